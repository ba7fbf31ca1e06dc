// glTF parsing from outside bytes. The only translation unit of the program that holds the
// tinygltf implementation.

// The system headers come before tinygltf's implementation, which declares some of their
// functions itself with other visibility.
#include <cerrno>
#include <optional>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#define TINYGLTF_IMPLEMENTATION
#include "utils/gltf/tinygltf.hpp"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string_view>
#include <system_error>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "utils/gltf/reader.hpp"
#include "utils/json_text.hpp"

namespace utils::gltf {

namespace {

std::uint32_t read_u32(const std::uint8_t* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void write_u32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    const auto* p = reinterpret_cast<const std::uint8_t*>(&v);
    out.insert(out.end(), p, p + 4);
}

bool is_data_uri(const std::string& uri) { return uri.rfind("data:", 0) == 0; }

// Images are never decoded: the model keeps what the file says about them and nothing more.
bool keep_image_undecoded(tinygltf::Image*, const int, std::string*, std::string*, int, int, const unsigned char*, int,
                          void*)
{
    return true;
}

// File access of tinygltf. With no directory every access is refused; otherwise only regular
// files below the directory, reached without any link, within the size bound, are read. The
// file is opened beneath a descriptor of the directory and read through the descriptor that was
// checked, so a name swapped for a link or a pipe after a check cannot lead out or block.
struct FileAccess {
    std::filesystem::path directory;
    std::size_t max_size = 0;
};

// The names below the directory, or none when the path is not a plain relative URI in it.
std::optional<std::string> relative_part(const FileAccess& access, const std::string& path)
{
    if (access.directory.empty())
        return std::nullopt;
    const std::string prefix = access.directory.string() + "/";
    if (path.rfind(prefix, 0) != 0 || !is_plain_relative_uri(path.substr(prefix.size())))
        return std::nullopt;
    return path.substr(prefix.size());
}

struct Descriptor {
    int fd = -1;
    Descriptor() = default;
    explicit Descriptor(int fd_) : fd(fd_) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Never blocks on a pipe, never becomes the controlling terminal, never follows a last link.
constexpr int read_flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW;

// Kernels without openat2: one name at a time, each refused when it is a link.
int open_name_by_name(int directory, const std::string& relative)
{
    Descriptor folder(::fcntl(directory, F_DUPFD_CLOEXEC, 0));
    std::size_t start = 0;
    for (std::size_t slash; folder.fd >= 0 && (slash = relative.find('/', start)) != std::string::npos;
         start = slash + 1) {
        Descriptor next(::openat(folder.fd, relative.substr(start, slash - start).c_str(),
                                 O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        std::swap(folder.fd, next.fd);
    }
    return folder.fd < 0 ? -1 : ::openat(folder.fd, relative.c_str() + start, read_flags);
}

// A descriptor of the regular file, or -1 with the reason.
int open_below(const FileAccess& access, const std::string& relative, std::string& reason)
{
    Descriptor directory(::open(access.directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (directory.fd < 0) {
        reason = "the model directory cannot be opened";
        return -1;
    }
    open_how how{};
    how.flags = static_cast<__u64>(read_flags);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    Descriptor file(static_cast<int>(::syscall(SYS_openat2, directory.fd, relative.c_str(), &how, sizeof how)));
    if (file.fd < 0 && errno == ENOSYS)
        file.fd = open_name_by_name(directory.fd, relative);
    if (file.fd < 0) {
        reason = errno == ELOOP || errno == EXDEV ? "it goes through a link" : std::strerror(errno);
        return -1;
    }
    struct stat status {};
    if (::fstat(file.fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        reason = "it is no regular file";
        return -1;
    }
    const int taken = file.fd;
    file.fd = -1;
    return taken;
}

bool file_exists(const std::string& path, void* user)
{
    const auto& access = *static_cast<const FileAccess*>(user);
    const std::optional<std::string> relative = relative_part(access, path);
    std::string reason;
    return relative && Descriptor(open_below(access, *relative, reason)).fd >= 0;
}

std::string keep_path(const std::string& path, void*) { return path; }

bool read_file(std::vector<unsigned char>* out, std::string* err, const std::string& path, void* user)
{
    const auto& access = *static_cast<const FileAccess*>(user);
    const std::optional<std::string> relative = relative_part(access, path);
    std::string reason;
    Descriptor file(relative ? open_below(access, *relative, reason) : -1);
    if (file.fd < 0) {
        if (err)
            *err += "external URI refused: " + path + (reason.empty() ? "" : " (" + reason + ")") + "\n";
        return false;
    }
    struct stat status {};
    if (::fstat(file.fd, &status) != 0 || std::uint64_t(status.st_size) > access.max_size) {
        if (err)
            *err += fmt::format("external file {} is larger than {} bytes\n", path, access.max_size);
        return false;
    }
    out->resize(std::size_t(status.st_size));
    std::size_t done = 0;
    while (done < out->size()) {
        const ssize_t got = ::read(file.fd, out->data() + done, out->size() - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += std::size_t(got);
    }
    if (done != out->size()) {
        if (err)
            *err += "cannot read " + path + "\n";
        return false;
    }
    return true;
}

bool refuse_write(std::string* err, const std::string&, const std::vector<unsigned char>&, void*)
{
    if (err)
        *err += "writing refused\n";
    return false;
}

constexpr std::uint32_t json_chunk_type = 0x4E4F534Au; // "JSON"
constexpr std::uint32_t bin_chunk_type = 0x004E4942u;  // "BIN\0"
constexpr std::size_t glb_header_size = 12;
constexpr std::size_t chunk_header_size = 8;

struct GlbChunks {
    std::string_view json;
    const std::uint8_t* bin = nullptr; // null when the file has no BIN chunk
    std::size_t bin_size = 0;
};

// Walks the chunk headers: a JSON chunk first, at most one BIN chunk after it, every chunk
// 4-byte aligned and inside the length the header declares, which itself lies inside the bytes.
bool split_chunks(const std::uint8_t* bytes, std::size_t size, GlbChunks& chunks, std::string& error)
{
    if (size < glb_header_size + chunk_header_size || std::memcmp(bytes, "glTF", 4) != 0) {
        error = "not a GLB file";
        return false;
    }
    const std::uint32_t version = read_u32(bytes + 4), total = read_u32(bytes + 8);
    if (version != 2) {
        error = fmt::format("unsupported GLB version {}", version);
        return false;
    }
    if (total > size || total < glb_header_size + chunk_header_size) {
        error = fmt::format("GLB header declares {} bytes but the file holds {}", total, size);
        return false;
    }
    if (total % 4 != 0) {
        error = fmt::format("GLB length {} is not a multiple of 4", total);
        return false;
    }
    std::size_t at = glb_header_size;
    for (int chunk = 0; at < total; ++chunk) {
        if (total - at < chunk_header_size) {
            error = fmt::format("GLB chunk {} header is cut off at byte {}", chunk, at);
            return false;
        }
        const std::uint32_t length = read_u32(bytes + at), type = read_u32(bytes + at + 4);
        const std::size_t body = at + chunk_header_size;
        if (length > total - body) {
            error = fmt::format("GLB chunk {} claims {} bytes but only {} follow", chunk, length, total - body);
            return false;
        }
        if (length % 4 != 0) {
            error = fmt::format("GLB chunk {} length {} is not a multiple of 4", chunk, length);
            return false;
        }
        if (chunk == 0 && type == json_chunk_type) {
            chunks.json = std::string_view(reinterpret_cast<const char*>(bytes + body), length);
        } else if (chunk == 1 && type == bin_chunk_type) {
            chunks.bin = bytes + body;
            chunks.bin_size = length;
        } else {
            error = chunk == 0 ? std::string("GLB has no JSON chunk first")
                               : fmt::format("GLB chunk {} has unexpected type 0x{:08x}", chunk, type);
            return false;
        }
        at = body + length;
    }
    return true;
}

std::string uri_text(const nlohmann::json& uri) { return uri.is_string() ? uri.get<std::string>() : uri.dump(); }

// Which URIs a file may carry: data URIs always; in a JSON model plain relative buffer names
// when a directory is given; image names only when images are kept (they are never read).
bool check_uris(const nlohmann::json& doc, bool glb, const ReadOptions& options, std::string& error)
{
    for (const char* key : {"buffers", "images"}) {
        const auto it = doc.find(key);
        if (it == doc.end() || !it->is_array())
            continue;
        const bool images = std::string_view(key) == "images";
        for (const auto& entry : *it) {
            if (!entry.is_object())
                continue;
            const auto uri = entry.find("uri");
            if (uri == entry.end())
                continue;
            if (uri->is_string() && is_data_uri(uri->get<std::string>()))
                continue;
            const bool named = uri->is_string() && is_plain_relative_uri(uri->get<std::string>());
            const bool allowed = images ? options.keep_images : (!glb && named && !options.buffer_directory.empty());
            if (!allowed) {
                error = fmt::format("external URI refused: {}", uri_text(*uri));
                return false;
            }
        }
    }
    return true;
}

// Every buffer without a URI is the BIN chunk: it must not claim more bytes than the chunk has.
bool check_bin_buffers(const nlohmann::json& doc, const GlbChunks& chunks, std::string& error)
{
    const auto buffers = doc.find("buffers");
    if (buffers == doc.end() || !buffers->is_array())
        return true;
    for (std::size_t i = 0; i < buffers->size(); ++i) {
        const nlohmann::json& buffer = (*buffers)[i];
        if (!buffer.is_object() || buffer.contains("uri"))
            continue;
        const auto length = buffer.find("byteLength");
        if (length == buffer.end() || !length->is_number_unsigned()) {
            error = fmt::format("buffer {} has no valid byteLength", i);
            return false;
        }
        if (chunks.bin == nullptr || length->get<std::uint64_t>() > chunks.bin_size) {
            error = fmt::format("buffer {} claims {} bytes but the BIN chunk holds {}", i, length->get<std::uint64_t>(),
                                chunks.bin_size);
            return false;
        }
    }
    return true;
}

// The JSON part of either form: bounded in depth, parsed, its URIs checked, images dropped
// unless kept. `what` names the part in messages.
bool check_document(std::string_view text, const char* what, bool glb, const ReadOptions& options, nlohmann::json& doc,
                    std::string& error)
{
    if (json_nests_deeper_than(text, max_json_depth)) {
        error = fmt::format("{} nests deeper than {} levels", what, max_json_depth);
        return false;
    }
    doc = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        error = fmt::format("{} does not parse", what);
        return false;
    }
    if (!check_uris(doc, glb, options, error))
        return false;
    if (!options.keep_images) {
        doc.erase("images");
        doc.erase("textures");
    }
    return true;
}

// The checked GLB rebuilt around the cleaned JSON text.
bool rebuild_glb(const std::uint8_t* bytes, const GlbChunks& chunks, std::string text, std::vector<std::uint8_t>& out,
                 std::string& error)
{
    while (text.size() % 4 != 0)
        text.push_back(' ');
    const std::size_t bin_part = chunks.bin ? chunk_header_size + chunks.bin_size : 0;
    const std::size_t new_total = glb_header_size + chunk_header_size + text.size() + bin_part;
    if (new_total > std::numeric_limits<std::uint32_t>::max()) {
        error = "GLB too large";
        return false;
    }
    out.clear();
    out.reserve(new_total);
    out.insert(out.end(), bytes, bytes + 8);
    write_u32(out, std::uint32_t(new_total));
    write_u32(out, std::uint32_t(text.size()));
    write_u32(out, json_chunk_type);
    out.insert(out.end(), text.begin(), text.end());
    if (chunks.bin) {
        write_u32(out, std::uint32_t(chunks.bin_size));
        write_u32(out, bin_chunk_type);
        out.insert(out.end(), chunks.bin, chunks.bin + chunks.bin_size);
    }
    return true;
}

std::string trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

// Runs tinygltf with our file access and image handling; `load` makes the one parser call.
template <typename Load>
bool run_parser(std::string& error, const ReadOptions& options, std::string* warnings, Load&& load)
{
    FileAccess access{options.buffer_directory, options.max_buffer_file_size};
    tinygltf::TinyGLTF loader;
    loader.SetFsCallbacks({&file_exists, &keep_path, &read_file, &refuse_write, &access});
    loader.SetImageLoader(&keep_image_undecoded, nullptr);
    std::string err, warn;
    const bool parsed = load(loader, err, warn);
    if (warnings && !warn.empty())
        *warnings += warn;
    if (!parsed) {
        err = trimmed(std::move(err));
        error = err.empty() ? "parse failed" : err;
        return false;
    }
    return true;
}

} // namespace

bool is_plain_relative_uri(const std::string& uri)
{
    if (uri.empty() || uri.front() == '/')
        return false;
    std::size_t start = 0;
    while (start <= uri.size()) {
        const std::size_t end = std::min(uri.find('/', start), uri.size());
        const std::string_view part(uri.data() + start, end - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        for (const char c : part)
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
                  c == '.'))
                return false;
        start = end + 1;
    }
    return true;
}

bool parse_glb(const std::uint8_t* bytes, std::size_t size, tinygltf::Model& model, std::string& error,
               const ReadOptions& options, std::string* warnings)
{
    GlbChunks chunks;
    if (!split_chunks(bytes, size, chunks, error))
        return false;
    nlohmann::json doc;
    if (!check_document(chunks.json, "GLB JSON chunk", true, options, doc, error) ||
        !check_bin_buffers(doc, chunks, error))
        return false;
    std::vector<std::uint8_t> clean;
    if (!rebuild_glb(bytes, chunks, doc.dump(), clean, error))
        return false;
    // A GLB reads no file, whatever directory the caller gave.
    ReadOptions confined = options;
    confined.buffer_directory.clear();
    return run_parser(error, confined, warnings, [&](tinygltf::TinyGLTF& loader, std::string& err, std::string& warn) {
        return loader.LoadBinaryFromMemory(&model, &err, &warn, clean.data(), static_cast<unsigned int>(clean.size()),
                                           "", tinygltf::REQUIRE_VERSION);
    });
}

bool parse_json(const std::uint8_t* bytes, std::size_t size, tinygltf::Model& model, std::string& error,
                const ReadOptions& options, std::string* warnings)
{
    if (size > std::numeric_limits<std::uint32_t>::max()) {
        error = "glTF text too large";
        return false;
    }
    const std::string_view text(reinterpret_cast<const char*>(bytes), size);
    nlohmann::json doc;
    if (!check_document(text, "glTF JSON", false, options, doc, error))
        return false;
    const std::string clean = doc.dump();
    return run_parser(error, options, warnings, [&](tinygltf::TinyGLTF& loader, std::string& err, std::string& warn) {
        return loader.LoadASCIIFromString(&model, &err, &warn, clean.data(), static_cast<unsigned int>(clean.size()),
                                          options.buffer_directory, tinygltf::REQUIRE_VERSION);
    });
}

} // namespace utils::gltf
