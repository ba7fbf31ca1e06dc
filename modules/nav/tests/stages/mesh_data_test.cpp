/*
 * Checks the GLB reader and the mesh item that uses it, mostly on files built in memory. A builder
 * collects JSON and binary data, a test may spoil either the JSON before packing or the bytes
 * after it, and the reader's result is checked for data and error text. Refused input must leave
 * no vertices or indices behind. The benchmark terrain is read from disk as a real sample, and a
 * last test overwrites random bytes with a fixed seed.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "helpers.hpp"
#include "nav/inputs/mesh_data.hpp"
#include "test_paths.hpp"

namespace {

using nlohmann::json;

// A GLB built by hand: primitives over one BIN buffer.
struct GlbBuilder {
    // Starts with a single mesh without primitives; primitive() adds to it, and tests edit this
    // JSON directly before calling bytes().
    json doc = {{"asset", {{"version", "2.0"}}},
                {"accessors", json::array()},
                {"bufferViews", json::array()},
                {"meshes", json::array({{{"primitives", json::array()}}})}};
    std::vector<std::uint8_t> bin;

    // Appends the data to the buffer and returns the number of its new view. Each view starts at a
    // multiple of 4: after 36 bytes of positions and 3 bytes of 8-bit indices, the next view
    // begins at 40, not 39.
    int view(const void* data, std::size_t size)
    {
        while (bin.size() % 4)
            bin.push_back(0);
        const std::size_t offset = bin.size();
        const auto* p = static_cast<const std::uint8_t*>(data);
        bin.insert(bin.end(), p, p + size);
        doc["bufferViews"].push_back({{"buffer", 0}, {"byteOffset", offset}, {"byteLength", size}});
        return int(doc["bufferViews"].size()) - 1;
    }
    // Records what it is told without checking it against the view, which lets tests describe data
    // that isn't there. Returns the accessor's number.
    int accessor(int view, int component, std::size_t count, const char* type)
    {
        doc["accessors"].push_back(
            {{"bufferView", view}, {"componentType", component}, {"count", count}, {"type", type}});
        return int(doc["accessors"].size()) - 1;
    }
    // A primitive of n vertices (x = vertex number) and the given indices of one component type.
    json& primitive(int n, const std::vector<std::uint32_t>& idx, int component = 5125)
    {
        // Only x differs between vertices, so vertices[3 * i] tells which vertex of its primitive
        // was read.
        std::vector<float> pos;
        for (int i = 0; i < n; ++i)
            pos.insert(pos.end(), {float(i), 0.5f, -1.0f});
        json prim = {
            {"attributes", {{"POSITION", accessor(view(pos.data(), pos.size() * 4), 5126, std::size_t(n), "VEC3")}}}};
        // With an empty index list the primitive gets no "indices" key at all.
        if (!idx.empty()) {
            std::vector<std::uint8_t> raw;
            for (std::uint32_t v : idx) {
                // Copies the low 1, 2 or 4 bytes of the value, which relies on a little-endian
                // machine. A value too large for the component type would lose its high bytes.
                const std::size_t size = component == 5121 ? 1 : component == 5123 ? 2 : 4;
                // Float is no valid index type, so the number is converted and stored as a real
                // float instead of copied as an integer.
                if (component == 5126) {
                    const float f = float(v);
                    raw.insert(raw.end(), reinterpret_cast<const std::uint8_t*>(&f),
                               reinterpret_cast<const std::uint8_t*>(&f) + 4);
                } else {
                    raw.insert(raw.end(), reinterpret_cast<const std::uint8_t*>(&v),
                               reinterpret_cast<const std::uint8_t*>(&v) + size);
                }
            }
            prim["indices"] = accessor(view(raw.data(), raw.size()), component, idx.size(), "SCALAR");
        }
        // The array keeps a copy, so the reference returned is to the stored element and not to
        // the local. Use it before adding another primitive, since growing the array may move its
        // elements.
        doc["meshes"][0]["primitives"].push_back(prim);
        return doc["meshes"][0]["primitives"].back();
    }
    // Packs everything into one container: a 12-byte header, then the JSON chunk and the BIN
    // chunk, each with an 8-byte header of length and type.
    std::vector<std::uint8_t> bytes()
    {
        while (bin.size() % 4)
            bin.push_back(0);
        // A "buffers" entry set by the test is kept, which is how a test claims a wrong size or an
        // external file.
        if (!doc.contains("buffers"))
            doc["buffers"] = json::array({{{"byteLength", bin.size()}}});
        // Chunk lengths must be multiples of 4. Spaces after the JSON don't change its meaning.
        std::string text = doc.dump();
        while (text.size() % 4)
            text.push_back(' ');
        std::vector<std::uint8_t> out;
        auto u32 = [&](std::uint32_t v) {
            out.insert(out.end(), reinterpret_cast<std::uint8_t*>(&v), reinterpret_cast<std::uint8_t*>(&v) + 4);
        };
        out.insert(out.end(), {'g', 'l', 'T', 'F'});
        u32(2);
        // The total counts the file header, both chunk headers and both padded bodies, so padding
        // has to be done before this point.
        u32(std::uint32_t(12 + 8 + text.size() + 8 + bin.size()));
        u32(std::uint32_t(text.size()));
        u32(0x4E4F534A);
        out.insert(out.end(), text.begin(), text.end());
        u32(std::uint32_t(bin.size()));
        u32(0x004E4942);
        out.insert(out.end(), bin.begin(), bin.end());
        return out;
    }
};

// Everything one call of the reader gives back, so a test can check data and error together.
struct Read {
    bool ok;
    std::vector<float> vertices;
    std::vector<std::int32_t> indices;
    std::string error;
};

// The arrays start empty, so anything found in them after a refusal was left there by the reader.
Read read(const std::vector<std::uint8_t>& bytes)
{
    Read r;
    r.ok = nav::read_glb_triangles(bytes.data(), bytes.size(), r.vertices, r.indices, r.error);
    return r;
}

TEST(GlbTriangles, PrimitivesAppendWithRaisedIndices)
{
    GlbBuilder b;
    b.primitive(4, {0, 1, 2, 2, 3, 0});
    b.primitive(3, {0, 1, 2});
    const Read r = read(b.bytes());
    ASSERT_TRUE(r.ok) << r.error;
    // 4 and 3 vertices give 7 * 3 = 21 floats. The second primitive starts at vertex 4, so its 0,
    // 1, 2 becomes 4, 5, 6, and its first x is at float 12.
    EXPECT_EQ(r.vertices.size(), 21u);
    EXPECT_EQ(r.vertices[12], 0.0f); // first vertex of the second primitive
    EXPECT_EQ(r.indices, (std::vector<std::int32_t>{0, 1, 2, 2, 3, 0, 4, 5, 6}));
}

TEST(GlbTriangles, IndexComponentTypes)
{
    GlbBuilder b;
    b.primitive(10, {});             // 10 earlier vertices, no indices
    b.primitive(3, {0, 1, 2}, 5123); // 16-bit
    b.primitive(3, {2, 1, 0}, 5121); // 8-bit
    b.primitive(3, {0, 2, 1}, 5125); // 32-bit
    b.primitive(3, {0, 1, 2}, 5126); // float index data: vertices only
    const Read r = read(b.bytes());
    ASSERT_TRUE(r.ok) << r.error;
    // 10 vertices and four times 3 make 22. The indexed primitives start at 10, 13 and 16; the
    // last one, at 19, adds its vertices but no triangles.
    EXPECT_EQ(r.vertices.size(), 22u * 3u);
    EXPECT_EQ(r.indices, (std::vector<std::int32_t>{10, 11, 12, 15, 14, 13, 16, 18, 17}));
}

TEST(GlbTriangles, OnlyTrianglePrimitivesAreTaken)
{
    GlbBuilder b;
    // The mode is set through the returned reference right away. The line primitive adds neither
    // vertices nor indices, so the next one starts at vertex 0.
    b.primitive(3, {0, 1, 2})["mode"] = 1; // lines
    b.primitive(3, {0, 1, 2})["mode"] = 4;
    testing::internal::CaptureStderr();
    const Read r = read(b.bytes());
    // The skipped primitive is told in one line naming its mesh and mode.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[nav] read_glb_triangles: mesh 0: a primitive of mode 1 (lines) is no triangle list; skipped\n");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.vertices.size(), 9u);
    EXPECT_EQ(r.indices, (std::vector<std::int32_t>{0, 1, 2}));
}

// Primitives that share one position accessor read its vertices once: 300 primitives over 900
// shared vertices, each with its own triangles, give 900 vertices, not 270,000.
TEST(GlbTriangles, PrimitivesSharingAnAccessorReadItOnce)
{
    GlbBuilder b;
    // Triangles over vertices 0 to 899 without sharing: 300 triangles, 900 indices.
    std::vector<std::uint32_t> strip;
    for (std::uint32_t i = 0; i + 2 < 900; i += 3)
        strip.insert(strip.end(), {i, i + 1, i + 2});
    // The first primitive has vertices but no indices, so it serves as a template that adds no
    // triangles itself.
    b.primitive(900, {});
    for (std::uint32_t p = 0; p < 300; ++p) {
        const std::uint32_t triangle[3] = {3 * p, 3 * p + 2, 3 * p + 1};
        // A copy keeps the template's POSITION accessor number; only the index accessor is new for
        // each one.
        json prim = b.doc["meshes"][0]["primitives"][0];
        prim["indices"] = b.accessor(b.view(triangle, sizeof triangle), 5125, 3, "SCALAR");
        b.doc["meshes"][0]["primitives"].push_back(prim);
    }
    const Read r = read(b.bytes());
    ASSERT_TRUE(r.ok) << r.error;
    // 900 vertices of 3 floats, read once. The 300 triangles refer to the same vertices, so their
    // indices aren't raised: triangle 1 stays 3, 5, 4.
    EXPECT_EQ(r.vertices.size(), 2700u);
    ASSERT_EQ(r.indices.size(), 900u);
    for (std::size_t p = 0; p < 300; ++p) {
        EXPECT_EQ(r.indices[3 * p], std::int32_t(3 * p));
        EXPECT_EQ(r.indices[3 * p + 1], std::int32_t(3 * p + 2));
    }

    // Distinct accessors over the same bytes would multiply the work: what they add up to may
    // not exceed what the file holds.
    GlbBuilder aliased;
    aliased.primitive(1000, strip);
    const json first = aliased.doc["accessors"][0];
    // Each copy has its own accessor number but points at the same view, so sharing can't be seen
    // from the number. Together the 300 accessors claim 300,000 vertices, while the one position
    // view holds 1000.
    for (int p = 1; p < 300; ++p) {
        aliased.doc["accessors"].push_back(first);
        json prim = aliased.doc["meshes"][0]["primitives"][0];
        prim["attributes"]["POSITION"] = aliased.doc["accessors"].size() - 1;
        aliased.doc["meshes"][0]["primitives"].push_back(prim);
    }
    const Read refused = read(aliased.bytes());
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.error, "more vertices than the file can hold");
}

TEST(GlbTriangles, UntrustedFilesAreRefusedWhole)
{
    // Each spoil function changes the JSON of a sound one-triangle file. There, view 0 and
    // accessor 0 hold the positions (3 * 12 = 36 bytes), and view 1 and accessor 1 the indices. An
    // empty message accepts any error text.
    struct Case {
        const char* what;
        void (*spoil)(GlbBuilder&);
        const char* message;
    } cases[] = {
        {"external buffer",
         [](GlbBuilder& b) {
             b.doc["buffers"] = json::array({{{"byteLength", 12}, {"uri", "/etc/hostname"}}});
         },
         "external URI"},
        {"external image",
         [](GlbBuilder& b) {
             b.doc["images"] = json::array({{{"uri", "../secret.png"}}});
         },
         "external URI"},
        {"index at vertex count",
         [](GlbBuilder& b) {
             // Adds a second primitive with index 3 over 3 vertices, where 2 is the highest
             // allowed. The sound first primitive must not be kept either.
             b.primitive(3, {0, 1, 3});
         },
         "not below the vertex count"},
        {"missing accessor", [](GlbBuilder& b) { b.doc["meshes"][0]["primitives"][0]["indices"] = 42; }, "accessor"},
        {"view past buffer", [](GlbBuilder& b) { b.doc["bufferViews"][0]["byteLength"] = 4096; }, ""},
        {"accessor past view", [](GlbBuilder& b) { b.doc["accessors"][0]["count"] = 100; }, "past its buffer view"},
        {"accessor offset past view", [](GlbBuilder& b) { b.doc["accessors"][0]["byteOffset"] = 1000; }, ""},
        {"view without buffer", [](GlbBuilder& b) { b.doc["bufferViews"][0]["buffer"] = 3; }, ""},
        {"positions not float", [](GlbBuilder& b) { b.doc["accessors"][0]["componentType"] = 5123; }, "float VEC3"},
    };
    // A fresh builder for every case keeps one case's damage out of the next.
    for (const Case& c : cases) {
        GlbBuilder b;
        b.primitive(3, {0, 1, 2});
        c.spoil(b);
        const Read r = read(b.bytes());
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_TRUE(r.vertices.empty() && r.indices.empty()) << c.what;
        EXPECT_NE(r.error.find(c.message), std::string::npos) << c.what << ": " << r.error;
    }
    // Truncated and foreign bytes.
    GlbBuilder b;
    b.primitive(3, {0, 1, 2});
    auto bytes = b.bytes();
    // The cuts leave nothing, part of the 12-byte header, part of the JSON text, and all but the
    // last 5 bytes.
    for (std::size_t cut : {std::size_t(0), std::size_t(7), std::size_t(30), bytes.size() - 5}) {
        const std::vector<std::uint8_t> part(bytes.begin(), bytes.begin() + std::ptrdiff_t(cut));
        EXPECT_FALSE(read(part).ok) << cut;
    }
    // Plain JSON that would be valid glTF text is still refused, because the reader wants the
    // binary container.
    const std::string text = "{\"asset\":{\"version\":\"2.0\"}}";
    EXPECT_FALSE(read(std::vector<std::uint8_t>(text.begin(), text.end())).ok);
}

// Writes over four bytes in place, so at + 4 must not pass the end. The offsets used below are 8
// for the total length, 12 for the JSON length and 16 for the JSON chunk type.
void put_u32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t v) { std::memcpy(&bytes[at], &v, 4); }
std::uint32_t get_u32(const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    std::uint32_t v;
    std::memcpy(&v, &bytes[at], 4);
    return v;
}

// Damaged chunk headers are refused before the parser reads a byte of them.
TEST(GlbTriangles, ChunkHeadersAreCheckedFirst)
{
    GlbBuilder b;
    b.primitive(3, {0, 1, 2});
    const std::vector<std::uint8_t> good = b.bytes();
    // The JSON text starts at byte 20, after the 12-byte file header and its own 8-byte chunk
    // header, so the BIN header follows at 20 plus the JSON length.
    const std::size_t bin_header = 20 + get_u32(good, 12);
    struct Case {
        const char* what;
        void (*spoil)(std::vector<std::uint8_t>&, std::size_t bin_header);
        const char* message;
    } cases[] = {
        {"BIN shorter than its header claims",
         [](std::vector<std::uint8_t>& g, std::size_t) {
             // Wherever a case changes the file size it also patches the total length, so that the
             // chunk itself is what gets refused and not the file header.
             g.resize(g.size() - 4);
             put_u32(g, 8, std::uint32_t(g.size()));
         },
         "claims"},
        {"unknown chunk type", [](std::vector<std::uint8_t>& g, std::size_t at) { put_u32(g, at + 4, 0x12345678u); },
         "unexpected type"},
        {"second BIN chunk",
         [](std::vector<std::uint8_t>& g, std::size_t) {
             // A complete small chunk: length 4, the BIN type and four zero bytes. Only its being
             // the second one is wrong.
             g.insert(g.end(), {4, 0, 0, 0, 'B', 'I', 'N', 0, 0, 0, 0, 0});
             put_u32(g, 8, std::uint32_t(g.size()));
         },
         "unexpected type"},
        {"JSON not first", [](std::vector<std::uint8_t>& g, std::size_t) { put_u32(g, 16, 0x004E4942u); },
         "no JSON chunk"},
        {"unaligned chunk length",
         [](std::vector<std::uint8_t>& g, std::size_t at) {
             // Takes 2 from both the claimed length and the data: 48 bytes become 46, which agree
             // with each other but aren't a multiple of 4.
             put_u32(g, at, get_u32(g, at) - 2);
             g.resize(g.size() - 2);
             put_u32(g, 8, std::uint32_t(g.size()));
         },
         "multiple of 4"},
        {"header longer than the file",
         [](std::vector<std::uint8_t>& g, std::size_t) { put_u32(g, 8, std::uint32_t(g.size() + 4)); }, "declares"},
        {"cut chunk header",
         [](std::vector<std::uint8_t>& g, std::size_t) {
             // Four bytes are only half of a chunk header.
             g.insert(g.end(), {0, 0, 0, 0});
             put_u32(g, 8, std::uint32_t(g.size()));
         },
         "cut off"},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bytes = good;
        c.spoil(bytes, bin_header);
        const Read r = read(bytes);
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_NE(r.error.find(c.message), std::string::npos) << c.what << ": " << r.error;
    }
    // A buffer that claims more than the BIN chunk holds, in an otherwise sound container.
    GlbBuilder big;
    big.primitive(3, {0, 1, 2});
    // The BIN chunk really holds 48 bytes, 36 of positions and 12 of indices.
    big.doc["buffers"] = json::array({{{"byteLength", 4096}}});
    const Read r = read(big.bytes());
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("BIN chunk holds"), std::string::npos) << r.error;
}

// The benchmark terrain cut by its last four bytes, with the total length patched to match.
TEST(GlbTriangles, CutTerrainIsRefused)
{
    std::vector<std::uint8_t> bytes =
        nav_stages_test::read_file(test_paths::source_dir() + "/data/meshes/nav_test.glb");
    ASSERT_GT(bytes.size(), 100u);
    bytes.resize(bytes.size() - 4);
    // With the total length matching again, the file header no longer gives the cut away; the loss
    // shows only further in.
    put_u32(bytes, 8, std::uint32_t(bytes.size()));
    const Read r = read(bytes);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.vertices.empty() && r.indices.empty());
}

// A well-formed array nested 100,000 deep under "extras" is refused by its depth, with the
// loader's message, before any recursive parser walks it.
TEST(GlbTriangles, DeepJsonIsRefusedWithAReason)
{
    GlbBuilder b;
    b.primitive(3, {0, 1, 2});
    // A placeholder that appears in the dumped text as "@" with its quotes. It is swapped for raw
    // brackets in the text, so no json value of that depth has to be built here.
    b.doc["extras"] = "@";
    std::vector<std::uint8_t> bytes = b.bytes();
    const std::string marker = "\"@\"";
    const std::string text(bytes.begin() + 20, bytes.begin() + 20 + get_u32(bytes, 12));
    const std::size_t at = text.find(marker);
    ASSERT_NE(at, std::string::npos);
    std::string deep =
        text.substr(0, at) + std::string(100000, '[') + std::string(100000, ']') + text.substr(at + marker.size());
    // The new text needs its own padding, or the chunk would be refused for its length and not for
    // its depth.
    while (deep.size() % 4)
        deep.push_back(' ');
    // Puts the file together again: the first 20 bytes, the longer JSON, then the old BIN chunk
    // with its header. The JSON length and the total length are patched afterwards.
    std::vector<std::uint8_t> out(bytes.begin(), bytes.begin() + 20);
    out.insert(out.end(), deep.begin(), deep.end());
    out.insert(out.end(), bytes.begin() + 20 + std::ptrdiff_t(text.size()), bytes.end());
    put_u32(out, 12, std::uint32_t(deep.size()));
    put_u32(out, 8, std::uint32_t(out.size()));

    nav::MeshDataFile mesh("deep");
    testing::internal::CaptureStderr();
    // The mesh item is used here instead of read() so that the printed line is checked too:
    // prefix, reason and one line break.
    EXPECT_FALSE(mesh.load_glb_bytes(out, nullptr));
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed, "[nav] MeshDataFile::load_glb: GLB JSON chunk nests deeper than 64 levels\n");
    EXPECT_TRUE(mesh.vertices().empty());
    // Brackets inside strings are text, not nesting.
    b.doc["extras"] = std::string(1000, '[');
    EXPECT_TRUE(read(b.bytes()).ok);
}

TEST(MeshDataFile, LoadingReplacesAndAFailedLoadEmpties)
{
    nav::MeshDataFile mesh("mesh");
    // Starts with 3 vertices, so that 12 floats after loading can only mean the old data was
    // replaced and not added to.
    mesh.set_data({0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, 2});
    GlbBuilder b;
    b.primitive(4, {0, 1, 2, 0, 2, 3});
    EXPECT_TRUE(mesh.load_glb_bytes(b.bytes(), nullptr));
    EXPECT_EQ(mesh.vertices().size(), 12u);
    EXPECT_EQ(mesh.indices().size(), 6u);
    // Loading the same bytes again must still give 12 floats, not 24.
    EXPECT_TRUE(mesh.load_glb_bytes(b.bytes(), nullptr));
    EXPECT_EQ(mesh.vertices().size(), 12u);

    testing::internal::CaptureStderr();
    // Three bytes can't hold even the file header. The failed load must also drop the data of the
    // good load before it.
    EXPECT_FALSE(mesh.load_glb_bytes({1, 2, 3}, nullptr));
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed.rfind("[nav] MeshDataFile::load_glb: ", 0), 0u) << printed;
    EXPECT_EQ(printed.back(), '\n');
    EXPECT_TRUE(mesh.vertices().empty());
    EXPECT_TRUE(mesh.indices().empty());
}

TEST(MeshDataFile, BenchmarkTerrainIsAValidTriangleMesh)
{
    const auto bytes = nav_stages_test::read_file(test_paths::source_dir() + "/data/meshes/nav_test.glb");
    ASSERT_FALSE(bytes.empty());
    EXPECT_LT(bytes.size(), 1u << 20);
    nav::MeshDataFile mesh("nav_test");
    ASSERT_TRUE(mesh.load_glb_bytes(bytes, nullptr));
    const std::size_t n = mesh.vertices().size() / 3;
    EXPECT_GT(n, 128u * 128u);
    ASSERT_EQ(mesh.indices().size() % 3, 0u);
    // A negative index turns into a huge number in the cast, so this one comparison checks both
    // ends of the range.
    for (std::int32_t i : mesh.indices())
        ASSERT_LT(std::size_t(i), n);
    // About 100 m square, z up, hills of about 15 m.
    float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
    // Vertices lie as x, y, z in a row, so i % 3 picks the axis.
    for (std::size_t i = 0; i < mesh.vertices().size(); ++i) {
        lo[i % 3] = std::min(lo[i % 3], mesh.vertices()[i]);
        hi[i % 3] = std::max(hi[i % 3], mesh.vertices()[i]);
    }
    EXPECT_NEAR(hi[0] - lo[0], 100.0f, 1.0f);
    EXPECT_NEAR(hi[1] - lo[1], 100.0f, 1.0f);
    EXPECT_GT(hi[2], 12.0f);
    EXPECT_LT(hi[2], 25.0f);
}

} // namespace

namespace {

// Writes random bytes into a good file 300 times. A damaged file may still be accepted, but then
// its floats must form whole vertices and each index must name one of them; a refused file must
// give no data.
TEST(GlbTriangles, DamagedFilesNeverYieldOutOfRangeData)
{
    GlbBuilder b;
    b.primitive(4, {0, 1, 2, 0, 2, 3}, 5123);
    b.primitive(3, {0, 1, 2}, 5121);
    const std::vector<std::uint8_t> good = b.bytes();
    // The fixed seed makes every run damage the same bytes, so a failing round can be repeated by
    // its number.
    std::uint32_t state = 12345u;
    auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    int refused = 0;
    for (int round = 0; round < 300; ++round) {
        std::vector<std::uint8_t> bytes = good;
        // One to four writes per round. A write may hit the same byte twice or put back the old
        // value, so a round can leave the file as it was.
        const int flips = 1 + int(next() % 4);
        for (int f = 0; f < flips; ++f)
            bytes[next() % bytes.size()] = std::uint8_t(next());
        const Read r = read(bytes);
        if (!r.ok) {
            ++refused;
            EXPECT_TRUE(r.vertices.empty() && r.indices.empty());
            continue;
        }
        ASSERT_EQ(r.vertices.size() % 3, 0u);
        for (std::int32_t i : r.indices)
            ASSERT_LT(std::size_t(i), r.vertices.size() / 3) << "round " << round;
    }
    // Guards against a loop that proves nothing because the reader accepted every round.
    EXPECT_GT(refused, 0);
}

} // namespace
