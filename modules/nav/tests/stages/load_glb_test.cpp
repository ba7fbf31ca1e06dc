/*
 * Loads GLB files by path through the booted osi and lfs modules into a mesh item. The fixture
 * builds a temporary data root with one good and one broken file, boots the modules over it and
 * takes all of it down again after the test. The test then reloads one mesh item several times to
 * see that each load replaces or empties its data.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "com/folder.hpp"
#include "com/frame.hpp"
#include "helpers.hpp"
#include "lfs/index.hpp"
#include "nav/inputs/mesh_data.hpp"
#include "osi/config.hpp"
#include "osi/index.hpp"
#include "test_paths.hpp"

namespace fs = std::filesystem;

namespace {

// A data root holding the benchmark terrain, with the osi and lfs modules booted over it.
struct LoaderMesh : ::testing::Test {
    // The process id keeps test processes that run at the same time out of each other's folder.
    fs::path data_root = fs::temp_directory_path() / ("vorn_nav_glb_test_" + std::to_string(::getpid()));
    com::Folder* root = nullptr;
    osi::Config config;

    void SetUp() override
    {
        // A run that was cut short may have left a folder with the same process id.
        fs::remove_all(data_root);
        fs::create_directories(data_root / "meshes");
        fs::copy_file(fs::path(test_paths::source_dir()) / "data/meshes/nav_test.glb",
                      data_root / "meshes/nav_test.glb");
        // Starts with the right four letters but has no valid container after them.
        std::ofstream(data_root / "meshes/broken.glb", std::ios::binary) << "glTF but not really";
        root = new com::Folder("root");
        com::set_root(root);
        config.data_root = data_root;
        osi::boot(root, config);
        lfs::boot(root);
    }
    void TearDown() override
    {
        // The modules go down in the reverse order of booting and before the tree they were booted
        // on is cleared.
        lfs::shutdown(root);
        osi::shutdown(root);
        root->clear();
        com::set_root(nullptr);
        delete root;
        fs::remove_all(data_root);
    }
};

TEST_F(LoaderMesh, LoadsThroughTheLoaderAndEmptiesOnMissingOrBrokenFiles)
{
    auto* mesh = root->push_back<nav::MeshDataFile>(std::string("terrain"));
    mesh->load_glb({"meshes", "nav_test.glb"}, nullptr);
    const std::size_t floats = mesh->vertices().size();
    ASSERT_GT(floats, 0u);
    EXPECT_GT(mesh->indices().size(), 0u);

    // A frame moves every vertex after reading.
    auto* frame = root->push_back<com::Frame>();
    // The quaternion is the identity (w comes first), so only the offset acts: x grows by 10, y
    // stays and z drops by 2.
    frame->set_frame(frame3{glm::vec3(10.0f, 0.0f, -2.0f), glm::quat(1.0f, 0.0f, 0.0f, 0.0f)});
    const std::vector<float> before = mesh->vertices();
    mesh->load_glb({"meshes", "nav_test.glb"}, frame);
    ASSERT_EQ(mesh->vertices().size(), floats);
    EXPECT_FLOAT_EQ(mesh->vertices()[0], before[0] + 10.0f);
    EXPECT_FLOAT_EQ(mesh->vertices()[1], before[1]);
    EXPECT_FLOAT_EQ(mesh->vertices()[2], before[2] - 2.0f);

    // A missing file empties the mesh without printing, while a broken one also prints a message.
    testing::internal::CaptureStderr();
    mesh->load_glb({"meshes", "missing.glb"}, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(mesh->vertices().empty() && mesh->indices().empty());

    // Fills the mesh again, so that the broken load below has something to empty.
    mesh->load_glb({"meshes", "nav_test.glb"}, nullptr);
    ASSERT_FALSE(mesh->vertices().empty());
    testing::internal::CaptureStderr();
    mesh->load_glb({"meshes", "broken.glb"}, nullptr);
    // rfind with position 0 matches only at the start, so this checks the prefix and leaves the
    // reason open.
    EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("[nav] MeshDataFile::load_glb: ", 0), 0u);
    EXPECT_TRUE(mesh->vertices().empty() && mesh->indices().empty());
}

} // namespace
