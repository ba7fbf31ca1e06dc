// The shared reader's file access, image handling and checks beyond the GLB container (which
// the navigation mesh tests cover).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <nlohmann/json.hpp>

#include "utils/gltf/accessor.hpp"
#include "utils/gltf/reader.hpp"
#include "utils/gltf/tinygltf.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A directory of its own with one 12-byte buffer file "positions.bin" (one float VEC3).
struct ModelDirectory : ::testing::Test {
    // Places one copy of the buffer directly in the directory, one in a subfolder and one outside,
    // plus a link inside that leads to the outside copy. The path members are initialised before
    // this body runs, although they are declared further down.
    ModelDirectory()
    {
        fs::create_directories(dir / "sub");
        const float xyz[3] = {1, 2, 3};
        for (const fs::path& file : {dir / "positions.bin", dir / "sub" / "positions.bin", outside})
            std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(xyz), sizeof xyz);
        fs::create_symlink(outside, dir / "link.bin");
    }
    // remove_all deletes the link itself and not what it points to, so the outside file needs a
    // removal of its own.
    ~ModelDirectory() override
    {
        fs::remove_all(dir);
        fs::remove(outside);
    }

    // Describes one float VEC3 that fills its buffer exactly: 3 components of 4 bytes make the 12
    // bytes of both the buffer and the view. Only the URI varies, so a refusal can be traced to
    // it.
    static json model(const std::string& uri)
    {
        return {
            {"asset", {{"version", "2.0"}}},
            {"buffers", json::array({{{"byteLength", 12}, {"uri", uri}}})},
            {"bufferViews", json::array({{{"buffer", 0}, {"byteLength", 12}}})},
            {"accessors", json::array({{{"bufferView", 0}, {"componentType", 5126}, {"count", 1}, {"type", "VEC3"}}})}};
    }

    // Serialises the document and parses it with the fixture's directory as the base for external
    // buffers. The default limit of 1024 bytes leaves ample room for the 12-byte file.
    bool parse(const json& doc, std::string& error, std::size_t max_size = 1024, bool keep_images = false)
    {
        const std::string text = doc.dump();
        utils::gltf::ReadOptions options;
        options.buffer_directory = dir.string();
        options.max_buffer_file_size = max_size;
        options.keep_images = keep_images;
        // Tests call this repeatedly on the same member, so each run starts from an empty model
        // and cannot pass on leftovers of the one before.
        parsed = tinygltf::Model();
        return utils::gltf::parse_json(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), parsed, error,
                                       options);
    }

    // The process id keeps test processes that run at the same time out of each other's files.
    const fs::path dir = fs::temp_directory_path() / ("vorn_gltf_reader_" + std::to_string(::getpid()));
    const fs::path outside = fs::temp_directory_path() / ("vorn_gltf_outside_" + std::to_string(::getpid()) + ".bin");
    tinygltf::Model parsed;
};

TEST_F(ModelDirectory, ExternalBuffersArePlainFilesBelowTheDirectory)
{
    std::string error;
    for (const char* uri : {"positions.bin", "sub/positions.bin"}) {
        ASSERT_TRUE(parse(model(uri), error)) << uri << ": " << error;
        utils::gltf::Elements elements;
        ASSERT_TRUE(
            utils::gltf::typed_elements(parsed, 0, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3, elements, error));
        // Byte 4 of the element is where the second float starts, which is 2 in the values 1, 2,
        // 3. It is copied out with memcpy because the data is a plain byte pointer with no promise
        // of alignment.
        float y;
        std::memcpy(&y, elements.at(0) + 4, 4);
        EXPECT_EQ(y, 2.0f);
    }
    // Names a file that really exists next to the directory, so the refusal cannot be put down to
    // a missing file.
    const std::string escaping = "../" + outside.filename().string();
    // Most of these fail by their spelling: a parent step, an absolute path, a scheme, percent
    // encoding, an empty or a dot segment. The last two are spelled well and fail on disk, one as
    // a symbolic link and one as a missing file.
    for (const std::string& uri :
         {escaping, outside.string(), std::string("http://example.com/positions.bin"),
          std::string("%2e%2e/positions.bin"), std::string("sub//positions.bin"), std::string("./positions.bin"),
          std::string("link.bin"), std::string("missing.bin")}) {
        EXPECT_FALSE(parse(model(uri), error)) << uri;
        EXPECT_FALSE(error.empty()) << uri;
    }
    // The file has 12 bytes, so a limit of 8 refuses it although the URI is accepted.
    EXPECT_FALSE(parse(model("positions.bin"), error, 8));
    EXPECT_NE(error.find("larger than 8 bytes"), std::string::npos) << error;
}

// A folder link that leads out, and a pipe (which a plain open would wait on for ever): both
// are refused at once.
TEST_F(ModelDirectory, FolderLinksAndPipesAreRefused)
{
    const fs::path away = fs::temp_directory_path() / ("vorn_gltf_away_" + std::to_string(::getpid()));
    fs::create_directories(away);
    const float xyz[3] = {1, 2, 3};
    std::ofstream(away / "secret.bin", std::ios::binary).write(reinterpret_cast<const char*>(xyz), sizeof xyz);
    // Here the link is a folder in the middle of the path and the file at its end is a regular
    // one, so looking at the last component alone would not notice it.
    fs::create_directory_symlink(away, dir / "outlink");
    ASSERT_EQ(::mkfifo((dir / "pipe.bin").c_str(), 0600), 0);
    std::string error;
    EXPECT_FALSE(parse(model("outlink/secret.bin"), error));
    // The reason has to contain the URI, so that a user can find the offending entry in the model.
    EXPECT_NE(error.find("outlink/secret.bin"), std::string::npos) << error;
    EXPECT_FALSE(parse(model("pipe.bin"), error));
    EXPECT_FALSE(error.empty());
    fs::remove_all(away);
}

TEST_F(ModelDirectory, ImagesAreKeptByNameOrDroppedButNeverDecoded)
{
    json doc = model("positions.bin");
    // One image refers to an external file that the fixture never creates, the other carries its
    // data inline. Keeping the first by name therefore cannot depend on opening it.
    doc["images"] = json::array({{{"uri", "textures/skin.png"}}, {{"uri", "data:image/png;base64,AAAA"}}});
    doc["textures"] = json::array({{{"source", 0}}});
    std::string error;
    ASSERT_TRUE(parse(doc, error, 1024, true)) << error;
    ASSERT_EQ(parsed.images.size(), 2u);
    EXPECT_EQ(parsed.images[0].uri, "textures/skin.png");
    EXPECT_TRUE(parsed.images[0].image.empty());
    EXPECT_TRUE(parsed.images[1].image.empty());
    // The same document without keep_images: the external image is now refused rather than dropped
    // silently.
    EXPECT_FALSE(parse(doc, error));
    EXPECT_EQ(error, "external URI refused: textures/skin.png");
    // Only the inline image is left, and it is dropped without an error. The textures go too, so
    // no texture is left with an index into an empty image list.
    doc["images"].erase(0);
    ASSERT_TRUE(parse(doc, error)) << error;
    EXPECT_TRUE(parsed.images.empty());
    EXPECT_TRUE(parsed.textures.empty());
}

TEST_F(ModelDirectory, DeepOrBrokenJsonIsRefusedBeforeTheParser)
{
    std::string error;
    // The brackets balance, so the depth of 100 is the only thing that the depth check can object
    // to.
    std::string text = std::string(100, '[') + std::string(100, ']');
    tinygltf::Model model;
    EXPECT_FALSE(
        utils::gltf::parse_json(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), model, error));
    EXPECT_EQ(error, "glTF JSON nests deeper than 64 levels");
    // Cut off after the colon: shallow enough for the depth check but not valid JSON.
    text = "{\"asset\": ";
    EXPECT_FALSE(
        utils::gltf::parse_json(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), model, error));
    EXPECT_EQ(error, "glTF JSON does not parse");
    // The parser's own refusal comes back as the reason.
    text = "{\"asset\": {}}";
    EXPECT_FALSE(
        utils::gltf::parse_json(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), model, error));
    EXPECT_FALSE(error.empty());
}

TEST(GltfReader, PlainRelativeUris)
{
    // Letters, digits, dots, dashes and underscores are accepted, with single slashes between the
    // segments.
    for (const char* good : {"a.bin", "models/robot.bin", "a-b_c.2/d"})
        EXPECT_TRUE(utils::gltf::is_plain_relative_uri(good)) << good;
    // A colon is refused wherever it stands, which covers drive letters as well as schemes.
    // Percent signs are refused instead of decoded, so an encoded parent step cannot slip past the
    // check on segments.
    for (const char* bad :
         {"", "/abs.bin", "../up.bin", "a/../b", "./a", "a//b", "a/", "c:x", "a b", "a%20b", "data:x", "a\\\\b"})
        EXPECT_FALSE(utils::gltf::is_plain_relative_uri(bad)) << bad;
}

TEST(GltfReader, AccessorTypesAndSkippedPrimitivesAreNamed)
{
    tinygltf::Model model;
    // Sized for the accessor below: a VEC4 of unsigned shorts takes 4 times 2, or 8 bytes, and two
    // of them fill the 16 exactly.
    model.buffers.emplace_back().data.resize(16);
    tinygltf::BufferView view;
    view.buffer = 0;
    view.byteLength = 16;
    model.bufferViews.push_back(view);
    tinygltf::Accessor acc;
    acc.bufferView = 0;
    acc.componentType = TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT;
    acc.type = TINYGLTF_TYPE_VEC4;
    acc.count = 2;
    model.accessors.push_back(acc);
    utils::gltf::Elements elements;
    std::string error;
    EXPECT_TRUE(utils::gltf::typed_elements(model, 0, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, TINYGLTF_TYPE_VEC4,
                                            elements, error));
    EXPECT_EQ(elements.count, 2u);
    // The view sets no stride of its own, so the elements are tightly packed and the stride equals
    // the element size.
    EXPECT_EQ(elements.stride, 8u);
    // Same data, but floats are asked for: the type matches and the component type does not, and
    // the message gives both pairs.
    EXPECT_FALSE(
        utils::gltf::typed_elements(model, 0, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC4, elements, error));
    EXPECT_EQ(error, "accessor 0 has component type 5123 and type 4 where 5126 and 4 are needed");
    // Three elements need 24 bytes and the view has 16.
    model.accessors[0].count = 3;
    EXPECT_FALSE(utils::gltf::typed_elements(model, 0, TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT, TINYGLTF_TYPE_VEC4,
                                             elements, error));
    EXPECT_EQ(error, "accessor 0 reads past its buffer view");

    // A mesh without a name is identified by its index; a named one is quoted and its index left
    // out.
    EXPECT_EQ(utils::gltf::skipped_primitive_note("", 3, 0),
              "mesh 3: a primitive of mode 0 (points) is no triangle list; skipped");
    EXPECT_EQ(utils::gltf::skipped_primitive_note("Rope", 1, 5),
              "mesh 'Rope': a primitive of mode 5 (triangle strip) is no triangle list; skipped");
    // The mode is left unset here, and that counts as a triangle list, in line with glTF's default
    // mode.
    tinygltf::Primitive prim;
    EXPECT_TRUE(utils::gltf::is_triangle_list(prim));
    prim.mode = TINYGLTF_MODE_LINE;
    EXPECT_FALSE(utils::gltf::is_triangle_list(prim));
}

} // namespace
