/*
 * Tests the GLB reader on models assembled in memory. Model gathers a JSON document and a binary
 * buffer, and glb() packs both into the bytes of one file. read() passes those bytes straight to
 * the reader, while GlbFile puts them on disk for the functions that take a path. The tests expect
 * unusable primitives to be dropped without spoiling their neighbours, and failed loads to report
 * or stay quiet as each case demands.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "game/glb/glb_mesh.hpp"

namespace {

using nlohmann::json;

// A glTF model built by hand: one binary buffer, views and accessors over it, one mesh.
class Model {
public:
    // A view over `bytes` appended to the buffer, with a stride when it is not 0.
    int view(const std::vector<std::uint8_t>& bytes, int stride = 0)
    {
        // Starts each view at a multiple of 4, which keeps floats aligned: after three one-byte
        // indices one zero is added. The filler belongs to no view.
        while (bin_.size() % 4 != 0)
            bin_.push_back(0);
        // The offset is the buffer's size before the bytes are appended, so this must precede the
        // insert.
        json v{{"buffer", 0}, {"byteOffset", bin_.size()}, {"byteLength", bytes.size()}};
        if (stride != 0)
            v["byteStride"] = stride;
        bin_.insert(bin_.end(), bytes.begin(), bytes.end());
        doc_["bufferViews"].push_back(v);
        return int(doc_["bufferViews"].size()) - 1;
    }
    // Nothing here compares count and offset with the view, which lets the tests describe
    // accessors that reach past their data.
    int accessor(int view, int component_type, const char* type, std::size_t count, std::size_t offset = 0)
    {
        doc_["accessors"].push_back({{"bufferView", view},
                                     {"byteOffset", offset},
                                     {"componentType", component_type},
                                     {"type", type},
                                     {"count", count}});
        return int(doc_["accessors"].size()) - 1;
    }
    // Three floats make one vertex, so the 12 floats of the quad are counted as 4.
    int positions(const std::vector<float>& xyz) { return accessor(view(bytes_of(xyz)), 5126, "VEC3", xyz.size() / 3); }
    template <class T>
    int indices(const std::vector<T>& values, int component_type)
    {
        // The component type is not derived from T; the caller has to keep the two in step.
        return accessor(view(bytes_of(values)), component_type, "SCALAR", values.size());
    }
    void primitive(json attributes, int indices = -1)
    {
        json p{{"attributes", attributes}};
        // A negative index leaves the key out, which makes the primitive a non-indexed one.
        if (indices >= 0)
            p["indices"] = indices;
        // The first primitive creates the mesh and later ones join it, so a model has at most one
        // mesh.
        if (!doc_.contains("meshes"))
            doc_["meshes"] = json::array({json{{"primitives", json::array()}}});
        doc_["meshes"][0]["primitives"].push_back(p);
    }
    void material(std::vector<double> factor)
    {
        doc_["materials"].push_back({{"pbrMetallicRoughness", {{"baseColorFactor", factor}}}});
    }

    std::vector<std::uint8_t> glb()
    {
        // The buffer is padded before its length goes into the JSON, and the JSON is complete
        // before it is dumped. Otherwise the recorded lengths would disagree with the chunks.
        while (bin_.size() % 4 != 0)
            bin_.push_back(0);
        doc_["asset"] = {{"version", "2.0"}};
        doc_["buffers"] = json::array({json{{"byteLength", bin_.size()}}});
        std::string text = doc_.dump();
        // Spaces pad the text because a JSON parser skips them, unlike zero bytes.
        while (text.size() % 4 != 0)
            text.push_back(' ');
        std::vector<std::uint8_t> out;
        auto u32 = [&](std::uint32_t v) {
            // Lowest byte first, as GLB demands: 2 becomes 2, 0, 0, 0.
            for (int k = 0; k < 4; ++k)
                out.push_back(std::uint8_t(v >> (8 * k)));
        };
        out.insert(out.end(), {'g', 'l', 'T', 'F'});
        u32(2);
        // The total covers the 12-byte header and two chunks with 8 bytes of header each: 100
        // bytes of text and 48 of data give 176.
        u32(std::uint32_t(12 + 8 + text.size() + 8 + bin_.size()));
        u32(std::uint32_t(text.size()));
        u32(0x4E4F534Au);
        out.insert(out.end(), text.begin(), text.end());
        u32(std::uint32_t(bin_.size()));
        u32(0x004E4942u);
        out.insert(out.end(), bin_.begin(), bin_.end());
        return out;
    }

    template <class T>
    static std::vector<std::uint8_t> bytes_of(const std::vector<T>& values)
    {
        std::vector<std::uint8_t> out(values.size() * sizeof(T));
        std::memcpy(out.data(), values.data(), out.size());
        return out;
    }

private:
    json doc_ = json::object();
    std::vector<std::uint8_t> bin_;
};

// The quad lies at z = 0 and the triangle at z = 1, so a position shows which primitive it came
// from.
const std::vector<float> quad{0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
const std::vector<float> triangle{0, 0, 1, 1, 0, 1, 0, 1, 1};

// Expects the reader to succeed, even for models with an unusable primitive, and prints its error
// if it does not.
gam::GlbMeshData read(Model& model)
{
    gam::GlbMeshData data;
    std::string error;
    EXPECT_TRUE(
        gam::detail::read_glb_mesh(model.glb(), {data.positions, data.normals, data.indices, data.color}, error))
        << error;
    return data;
}

// Writes the model to a file of its own and removes it at the end of the test.
struct GlbFile {
    // The name joins the random seed and the test's name, so two files of one test share a path
    // and the later one replaces the earlier one's contents.
    explicit GlbFile(const std::vector<std::uint8_t>& bytes)
        : path(std::filesystem::temp_directory_path() /
               ("vorn_glb_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".glb"))
    {
        // The stream is a temporary and closes at the end of this statement, so the file is
        // complete before a test opens it.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    ~GlbFile() { std::filesystem::remove(path); }
    std::filesystem::path path;
};

} // namespace

TEST(GlbMesh, PrimitivesFollowEachOtherWithTheirIndicesRaised)
{
    Model model;
    model.primitive({{"POSITION", model.positions(quad)}}, model.indices(std::vector<std::uint16_t>{0, 1, 2}, 5123));
    model.primitive({{"POSITION", model.positions(triangle)}}, model.indices(std::vector<std::uint8_t>{0, 1, 2}, 5121));
    const gam::GlbMeshData data = read(model);
    // The quad's 4 vertices come first, so the triangle begins at position 4 and its indices 0, 1,
    // 2 become 4, 5, 6.
    ASSERT_EQ(data.positions.size(), 7u);
    EXPECT_EQ(data.positions[4], glm::vec3(0, 0, 1));
    EXPECT_EQ(data.indices, (std::vector<std::uint32_t>{0, 1, 2, 4, 5, 6}));
    EXPECT_EQ(data.color, gam::glb_default_color);
}

TEST(GlbMesh, FirstMaterialGivesTheColour)
{
    Model model;
    model.material({0.2, 0.4, 0.6, 1.0});
    model.material({0.9, 0.9, 0.9, 1.0});
    // The primitive names no material, yet the first one's factor is expected, without its fourth
    // component.
    model.primitive({{"POSITION", model.positions(triangle)}});
    EXPECT_EQ(read(model).color, glm::vec3(0.2f, 0.4f, 0.6f));
}

TEST(GlbMesh, StrideZeroIsPackedAndALargerStrideSkipsTheRest)
{
    // Position, then 12 bytes of something else, per vertex.
    const std::vector<float> interleaved{0, 0, 0, 9, 9, 9, 1, 0, 0, 9, 9, 9, 0, 1, 0, 9, 9, 9};
    Model model;
    // A stride of 24 bytes is 12 for the position and 12 to skip, so none of the nines may turn up
    // in the result.
    model.primitive({{"POSITION", model.accessor(model.view(Model::bytes_of(interleaved), 24), 5126, "VEC3", 3)}});
    model.primitive({{"POSITION", model.positions(triangle)}});
    const gam::GlbMeshData data = read(model);
    EXPECT_EQ(data.positions,
              (std::vector<glm::vec3>{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {0, 1, 1}}));
}

TEST(GlbMesh, NormalsOnlyFromPrimitivesThatHaveThem)
{
    Model model;
    model.primitive(
        {{"POSITION", model.positions(triangle)}, {"NORMAL", model.positions({0, 0, 1, 0, 0, 1, 0, 0, 1})}});
    model.primitive({{"POSITION", model.positions(quad)}});
    const gam::GlbMeshData data = read(model);
    EXPECT_EQ(data.positions.size(), 7u);
    // Seven positions but three normals: after mixed primitives the two arrays no longer run in
    // parallel.
    EXPECT_EQ(data.normals, std::vector<glm::vec3>(3, glm::vec3(0, 0, 1)));
}

// Each case: one bad primitive before a good triangle. What the bad one still adds.
struct BadPrimitive {
    const char* what;
    // A plain function pointer suffices because the lambdas capture nothing.
    void (*add)(Model&);
    std::size_t positions; // of the bad primitive
};

TEST(GlbMesh, UnusablePrimitivesAddNothingOutsideTheirData)
{
    const BadPrimitive cases[] = {
        {"float indices are not read",
         [](Model& m) {
             // The positions are good, so the 4 vertices stay and just the index list is dropped.
             m.primitive({{"POSITION", m.positions(quad)}}, m.indices(std::vector<float>{0, 1, 2}, 5126));
         },
         4},
        {"an index at the vertex count",
         [](Model& m) {
             // The quad's vertices are 0 to 3, so 4 is the first index out of range. The valid 0
             // and 1 go with it.
             m.primitive({{"POSITION", m.positions(quad)}}, m.indices(std::vector<std::uint32_t>{0, 1, 4}, 5125));
         },
         4},
        {"indices reaching past their view",
         [](Model& m) {
             // The view's 6 bytes hold 3 indices, while a count of 30 needs 60 bytes.
             const int view = m.view(Model::bytes_of(std::vector<std::uint16_t>{0, 1, 2}));
             m.primitive({{"POSITION", m.positions(quad)}}, m.accessor(view, 5123, "SCALAR", 30));
         },
         4},
        {"no POSITION",
         [](Model& m) {
             m.primitive({{"NORMAL", m.positions(quad)}});
         },
         0},
        {"POSITION of unsigned ints",
         [](Model& m) {
             // Nine values fill exactly 3 elements, so the size is right and the component type
             // alone is unusable.
             m.primitive({{"POSITION",
                           m.accessor(m.view(Model::bytes_of(std::vector<std::uint32_t>(9, 1))), 5125, "VEC3", 3)}});
         },
         0},
        {"POSITION of VEC2",
         [](Model& m) {
             // Four pairs need 32 of the 48 bytes, so the size fits and the element type is what
             // fails.
             m.primitive({{"POSITION", m.accessor(m.view(Model::bytes_of(quad)), 5126, "VEC2", 4)}});
         },
         0},
        {"NORMAL of VEC4",
         [](Model& m) {
             // The normals fit their 48 bytes, but their type does not. Unlike bad indices, a bad
             // normal accessor costs the primitive its positions too.
             m.primitive({{"POSITION", m.positions(quad)},
                          {"NORMAL", m.accessor(m.view(Model::bytes_of(quad)), 5126, "VEC4", 3)}});
         },
         0},
        {"POSITION count past its view",
         [](Model& m) {
             // Five positions need 60 bytes and the view has 48.
             m.primitive({{"POSITION", m.accessor(m.view(Model::bytes_of(quad)), 5126, "VEC3", 5)}});
         },
         0},
        {"POSITION offset past its view",
         [](Model& m) {
             // Four positions would fill the view exactly, but from offset 8 they end at byte 56
             // of 48.
             m.primitive({{"POSITION", m.accessor(m.view(Model::bytes_of(quad)), 5126, "VEC3", 4, 8)}});
         },
         0},
        {"a buffer view that does not exist",
         [](Model& m) {
             // The finished model has just the two views of the good triangle, so index 7 stays
             // out of range.
             m.primitive({{"POSITION", m.accessor(7, 5126, "VEC3", 3)}});
         },
         0},
        {"a stride below an element",
         [](Model& m) {
             // Two elements 4 bytes apart would end at byte 16 and fit, so the refusal comes from
             // the stride being less than the 12 bytes of a position.
             m.primitive({{"POSITION", m.accessor(m.view(Model::bytes_of(quad), 4), 5126, "VEC3", 2)}});
         },
         0},
    };
    for (const BadPrimitive& c : cases) {
        Model model;
        c.add(model);
        model.primitive({{"POSITION", model.positions(triangle)}},
                        model.indices(std::vector<std::uint8_t>{0, 1, 2}, 5121));
        const gam::GlbMeshData data = read(model);
        // The good triangle's indices are raised by what the bad primitive left behind: 4 gives 4,
        // 5, 6 and 0 gives 0, 1, 2.
        const auto base = std::uint32_t(c.positions);
        EXPECT_EQ(data.positions.size(), c.positions + 3) << c.what;
        EXPECT_EQ(data.indices, (std::vector<std::uint32_t>{base, base + 1, base + 2})) << c.what;
    }
}

TEST(GlbMesh, ParseFillsTheFlatNavigationArraysToo)
{
    Model model;
    model.primitive({{"POSITION", model.positions(quad)}},
                    model.indices(std::vector<std::uint16_t>{0, 1, 2, 0, 2, 3}, 5123));
    const GlbFile file(model.glb());
    gam::GlbNavMeshData data;
    ASSERT_TRUE(gam::parse_glb(file.path.string(), data));
    // The flat array holds three floats per vertex, so it equals the quad's own list.
    EXPECT_EQ(data.vertices, quad);
    EXPECT_EQ(data.nav_indices, (std::vector<std::int32_t>{0, 1, 2, 0, 2, 3}));
    EXPECT_EQ(data.indices, (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3}));
}

TEST(GlbMesh, FilesThatFailSayWhyAndAModelWithoutPositionsFailsQuietly)
{
    // One capture spans both failing calls, so the messages are checked in order: the first at the
    // very start, the second after a line break.
    testing::internal::CaptureStdout();
    gam::GlbMeshData mesh;
    EXPECT_FALSE(gam::load_glb_buffer("no/such/file.glb", mesh));
    gam::GlbNavMeshData nav;
    const std::vector<std::uint8_t> junk{'n', 'o', 't', ' ', 'a', ' ', 'g', 'l', 'b', '!', '!', '!'};
    const GlbFile broken(junk);
    EXPECT_FALSE(gam::parse_glb(broken.path.string(), nav));
    const std::string printed = testing::internal::GetCapturedStdout();
    // rfind with position 0 can match just at the start, which makes this a prefix test.
    EXPECT_EQ(printed.rfind("load_glb_buffer: 'no/such/file.glb': ", 0), 0u) << printed;
    EXPECT_NE(printed.find("\n[nav_gen_bench] parse_glb failed: '" + broken.path.string() + "': "), std::string::npos)
        << printed;

    Model model;
    // This file is well formed but yields no vertex, so loading returns false and prints nothing.
    model.primitive({{"NORMAL", model.positions(triangle)}});
    const GlbFile empty(model.glb());
    testing::internal::CaptureStdout();
    EXPECT_FALSE(gam::load_glb_buffer(empty.path.string(), mesh));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(mesh.positions.empty());
}
