// Image files for the texture tests, made at run time.

#include <array>
#include <fstream>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "graph_testing.hpp"

namespace graph_testing {

namespace {

// Returns the running register without the final inversion, so the caller must XOR the result with
// 0xFFFFFFFF to get the value a PNG chunk stores.
std::uint32_t crc32(const std::uint8_t* bytes, std::size_t length, std::uint32_t crc = 0xFFFFFFFFu)
{
    for (std::size_t i = 0; i < length; ++i) {
        crc ^= bytes[i];
        // The subtraction gives all ones when the low bit is set and zero otherwise, so the
        // polynomial is applied without a branch.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc;
}

// Appends the high byte first, the order PNG needs on any host: 0x01020304 becomes 01 02 03 04.
void put32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void put_chunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data)
{
    // The length counts the data alone, not the type or the checksum.
    put32(out, static_cast<std::uint32_t>(data.size()));
    // The checksum covers type and data but not the length. The start is kept as an index because
    // the inserts may reallocate the vector.
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    put32(out, crc32(out.data() + start, out.size() - start) ^ 0xFFFFFFFFu);
}

} // namespace

// Binary mode keeps newline bytes untranslated, and the stream closes on return, so the file can
// be read straight away.
void write_bytes(const std::string& file, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(data_root() / file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void write_png(const std::string& file, int width, int height, int channels, const std::vector<std::uint8_t>& pixels)
{
    std::vector<std::uint8_t> bytes;
    // The callback appends, so the image is complete however many pieces it comes in. The stride
    // means rows are packed without padding.
    stbi_write_png_to_func(
        [](void* context, void* data, int size) {
            auto* out = static_cast<std::vector<std::uint8_t>*>(context);
            out->insert(out->end(), static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
        },
        &bytes, width, height, channels, pixels.data(), width * channels);
    write_bytes(file, bytes);
}

// Assembles the PNG by hand, since stb's writer takes 8-bit samples only. Every pixel gets the
// same colour.
void write_png16(const std::string& file, int width, int height, std::uint16_t red, std::uint16_t green,
                 std::uint16_t blue)
{
    std::vector<std::uint8_t> rows;
    for (int y = 0; y < height; ++y) {
        rows.push_back(0); // no filter
        for (int x = 0; x < width; ++x)
            for (std::uint16_t channel : {red, green, blue}) {
                rows.push_back(static_cast<std::uint8_t>(channel >> 8));
                rows.push_back(static_cast<std::uint8_t>(channel & 0xFF));
            }
    }
    int compressed_length = 0;
    unsigned char* compressed = stbi_zlib_compress(rows.data(), static_cast<int>(rows.size()), &compressed_length, 8);
    std::vector<std::uint8_t> header;
    put32(header, static_cast<std::uint32_t>(width));
    put32(header, static_cast<std::uint32_t>(height));
    header.insert(header.end(), {16, 2, 0, 0, 0}); // 16 bits, RGB, deflate, no filter set, no interlace
    std::vector<std::uint8_t> bytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    put_chunk(bytes, "IHDR", header);
    put_chunk(bytes, "IDAT", std::vector<std::uint8_t>(compressed, compressed + compressed_length));
    put_chunk(bytes, "IEND", {});
    // The compressor allocated this buffer; it is freed only after IDAT has copied it.
    STBIW_FREE(compressed);
    write_bytes(file, bytes);
}

// Draws with whatever program and textures are current, so activate the shader first. Both
// coordinates must be 0 or 1.
glm::u8vec4 quad_pixel(int x, int y)
{
    gl_testing::Framebuffer framebuffer(2, 2);
    framebuffer.clear(glm::vec4(0.0f));
    Quad().draw();
    return framebuffer.pixel(x, y);
}

} // namespace graph_testing
