// The walk for kernels without openat2, forced where openat2 exists: no link is followed,
// neither on the way nor as the last name, and plain files below the root still open.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "detail/open_beneath.hpp"

namespace fs = std::filesystem;

namespace {

struct ComponentWalk : ::testing::Test {
    fs::path base = fs::temp_directory_path() / ("vorn_open_beneath_test_" + std::to_string(::getpid()));
    fs::path root = base / "root";
    fs::path outside = base / "outside";

    void SetUp() override
    {
        fs::remove_all(base);
        fs::create_directories(root / "in");
        fs::create_directories(outside);
        std::ofstream(root / "in" / "plain.txt") << "plain";
        std::ofstream(outside / "secret.txt") << "secret";
        fs::create_symlink(outside / "secret.txt", root / "in" / "last.txt");
        fs::create_directory_symlink(outside, root / "way");
        lfs::detail::force_component_walk(true);
    }

    void TearDown() override
    {
        lfs::detail::force_component_walk(false);
        fs::remove_all(base);
    }

    // The bytes read through the descriptor, or the error text.
    std::string open(const std::vector<std::string>& names) const
    {
        std::string error;
        const int fd = lfs::detail::open_beneath(root, names, error);
        if (fd < 0)
            return "error: " + error;
        char buffer[16] = {};
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        ::close(fd);
        return std::string(buffer, got > 0 ? static_cast<std::size_t>(got) : 0);
    }
};

TEST_F(ComponentWalk, NoLinkIsFollowedOutOfTheRoot)
{
    EXPECT_EQ(open({"in", "plain.txt"}), "plain");
    EXPECT_EQ(open({"in", "last.txt"}), "error: it leads out of the data root");
    EXPECT_TRUE(open({"way", "secret.txt"}).starts_with("error: "));
    // The same links with openat2 back in charge: still refused there.
    lfs::detail::force_component_walk(false);
    EXPECT_EQ(open({"in", "last.txt"}), "error: it leads out of the data root");
    EXPECT_EQ(open({"in", "plain.txt"}), "plain");
}

} // namespace
