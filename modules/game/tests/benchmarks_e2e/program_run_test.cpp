// The benchmarks as the built program runs them headless: full runs of the three that take
// seconds, and the runs that cannot go ahead, which must end with a failure status instead of
// idling or reporting success.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include "test_paths.hpp"

namespace {

namespace fs = std::filesystem;

struct Outcome {
    // Stays apart from real exit statuses, which run from 0 to 255.
    int code = -1;
    // out holds standard output only. report is empty both when no report was asked for and when
    // the program wrote none.
    std::string out, report;
};

// Counts occurrences that do not overlap, since each search resumes behind the last match. The
// needle must not be empty: the search would then resume at the same place forever.
int count(const std::string& text, const std::string& needle)
{
    int n = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size()))
        ++n;
    return n;
}

// A file that cannot be opened gives an empty string, which the tests use to tell that no report
// was written.
std::string slurp(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A working directory of the test's own; `data` says what its data folder holds.
class Directory {
public:
    // without_inputs holds only what the program itself needs at start (its icon).
    // non_finite_mesh holds the repository's inputs with one vertex of nav_test.glb made NaN.
    enum Data { repository, without_inputs, meshes_only, non_finite_mesh };

    // Only the repository case links the whole data folder. The others get a real data folder
    // filled piece by piece, so a test can leave inputs out or add its own files without touching
    // the repository.
    explicit Directory(Data data)
        : path_(fs::temp_directory_path() /
                ("vorn_e2e_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name()))
    {
        // Clears what an earlier process with the same id may have left behind; creating a link
        // fails if its name is taken.
        fs::remove_all(path_);
        fs::create_directories(path_);
        const fs::path source = fs::path(test_paths::source_dir()) / "data";
        if (data == repository)
            fs::create_directory_symlink(source, path_ / "data");
        if (data != repository) {
            fs::create_directories(path_ / "data");
            fs::create_directory_symlink(source / "vorn", path_ / "data" / "vorn");
        }
        if (data == meshes_only)
            fs::create_directory_symlink(source / "meshes", path_ / "data" / "meshes");
        if (data == non_finite_mesh) {
            // Copies: a link out of the data root is refused by the loader.
            fs::remove(path_ / "data" / "vorn");
            // The remove before this took away just the link, not the folder it points to, which
            // frees the name for a real copy.
            fs::copy(source / "vorn", path_ / "data" / "vorn", fs::copy_options::recursive);
            fs::copy_file(source / "navmesh_points.txt", path_ / "data" / "navmesh_points.txt");
            fs::create_directories(path_ / "data" / "meshes");
            write_with_a_nan_vertex(source / "meshes" / "nav_test.glb", path_ / "data" / "meshes" / "nav_test.glb");
        }
    }
    // remove_all deletes symbolic links without following them, so the repository's data survives.
    ~Directory() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }

    // The program with `arguments`, headless, ended by `timeout` should it hang.
    Outcome run(const std::string& arguments, const std::string& report_file, int limit_s) const
    {
        // The output file lies in the test's own directory, so it is cleaned up together with it.
        const fs::path out = path_ / "stdout.txt";
        // Leak detection is off so that a leak report cannot change the exit status under test,
        // and the dummy driver removes the need for a sound device.
        std::string environment = "ASAN_OPTIONS=detect_leaks=0 SDL_AUDIODRIVER=dummy";
        // Without an X display SDL renders offscreen; with one its default video driver is kept.
        if (!std::getenv("DISPLAY"))
            environment += " SDL_VIDEODRIVER=offscreen";
        // The cd comes first because the program finds data/ and writes its report relative to the
        // working directory. timeout exits with 124 when the limit is reached, a value the tests
        // check for. The single quotes allow spaces in paths, but not a single quote.
        const std::string command = "cd '" + path_.string() + "' && " + environment + " timeout " +
            std::to_string(limit_s) + " '" + test_paths::game_program() + "' " + arguments + " >'" + out.string() +
            "' 2>/dev/null";
        const int status = std::system(command.c_str());
        Outcome outcome;
        // std::system returns a wait status, not the exit code: an exit with 1 typically arrives
        // as 256 and is unpacked to 1 here.
        outcome.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        outcome.out = slurp(out);
        if (!report_file.empty())
            outcome.report = slurp(path_ / report_file);
        return outcome;
    }

private:
    // The copy's first position attribute gets a NaN in vertex 1.
    static void write_with_a_nan_vertex(const fs::path& from, const fs::path& to)
    {
        std::ifstream in(from, std::ios::binary);
        std::vector<char> glb((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Reads a 32-bit word through memcpy, which is valid at unaligned offsets. GLB stores
        // little-endian words, so this expects a little-endian host.
        auto word = [&](std::size_t at) {
            std::uint32_t value = 0;
            std::memcpy(&value, glb.data() + at, 4);
            return value;
        };
        // A GLB file starts with a 12-byte header, followed by the JSON chunk's length at 12, its
        // type at 16 and its text at 20.
        const std::uint32_t json_length = word(12);
        const nlohmann::json gltf = nlohmann::json::parse(glb.begin() + 20, glb.begin() + 20 + json_length);
        // The 8 bytes skipped after the JSON are the binary chunk's own length and type.
        const std::size_t bin = 20 + json_length + 8;
        const auto& accessor =
            gltf["accessors"][gltf["meshes"][0]["primitives"][0]["attributes"]["POSITION"].get<int>()];
        const auto& view = gltf["bufferViews"][accessor["bufferView"].get<int>()];
        // A view without byteStride is tightly packed, and a position is three floats, hence 12
        // bytes.
        const std::size_t stride = view.value("byteStride", 12);
        // Adding one stride moves from vertex 0 to vertex 1. With a JSON length of 1000, no
        // offsets and a stride of 12, bin is 1028 and the NaN goes to 1040.
        const std::size_t at = bin + view.value("byteOffset", 0) + accessor.value("byteOffset", 0) + stride;
        const float nan = std::numeric_limits<float>::quiet_NaN();
        // Only the x coordinate is overwritten. The file keeps its size, so the lengths in its
        // headers stay valid and the mesh still parses as GLB.
        std::memcpy(glb.data() + at, &nan, 4);
        std::ofstream(to, std::ios::binary).write(glb.data(), static_cast<std::streamsize>(glb.size()));
    }

    fs::path path_;
};

} // namespace

TEST(ProgramRuns, NavGenBuildsEveryVariantAndReportsThem)
{
    const Directory directory(Directory::repository);
    const Outcome run = directory.run("--benchmark nav_gen", "nav_gen_benchmark.xml", 500);
    // Ends the test on failure, because the substr calls below throw when the text is shorter than
    // the ending they cut out.
    ASSERT_EQ(run.code, 0) << run.out;
    EXPECT_EQ(count(run.out, "[nav_gen_bench] nm "), 72);
    EXPECT_EQ(count(run.out, "[nav_gen_bench] vol "), 15);
    // The console counts from 1 and the report from 0, so 18/72 is variant 17.
    EXPECT_NE(run.out.find("[nav_gen_bench] nm 18/72  cell=0.50  radius=0.60  simp=0.8  gen="), std::string::npos);
    const std::string written = "[nav_gen_bench] nav_gen_benchmark.xml written.\n";
    EXPECT_EQ(run.out.substr(run.out.size() - written.size()), written);
    EXPECT_NE(run.out.find("[nav_gen_bench] summary: 72 navmesh builds in "), std::string::npos);
    EXPECT_NE(run.out.find(" ms, 15 volume builds in "), std::string::npos);
    // rfind with position 0 can match only at the very start, which makes this a prefix check.
    EXPECT_EQ(run.report.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<nav_gen_benchmark>\n  <navmesh_variants>\n"
                               "    <variant idx=\"0\" cell_size=\"1.000\" agent_radius=\"0.300\" "
                               "max_simplification_error=\"0.500\" gen_ms=\"",
                               0),
              0u)
        << run.report.substr(0, 300);
    EXPECT_NE(run.report.find("    <variant idx=\"71\" cell_size=\"0.100\" agent_radius=\"1.000\" "
                              "max_simplification_error=\"3.000\" gen_ms=\""),
              std::string::npos);
    EXPECT_NE(run.report.find("  </navmesh_variants>\n  <volume_variants>\n    <variant idx=\"0\" cell_size=\"1.500\" "
                              "agent_radius=\"0.200\" gen_ms=\""),
              std::string::npos);
    // 72 navmesh variants plus 15 volume variants.
    EXPECT_EQ(count(run.report, "<variant "), 87);
    EXPECT_EQ(count(run.report, " edge_count=\"0\""), 0);
    // 42 is the length of the two closing lines, 21 characters each with their line break.
    EXPECT_EQ(run.report.substr(run.report.size() - 42), "  </volume_variants>\n</nav_gen_benchmark>\n");
}

TEST(ProgramRuns, NavTerrainSearchesEveryPairAtEveryCellSize)
{
    const Directory directory(Directory::repository);
    // No arguments: the terrain benchmark is what the program runs by default.
    const Outcome run = directory.run("", "nav_terrain_benchmark.xml", 300);
    ASSERT_EQ(run.code, 0) << run.out;
    EXPECT_EQ(run.out.rfind("[nav_terrain] 32 points (496 pairs) from data/navmesh_points.txt\n"
                            "[nav_terrain] glb loaded: ",
                            0),
              0u)
        << run.out;
    EXPECT_NE(run.out.find("[nav_terrain] variant 10/10  cell_size=0.10\n"), std::string::npos);
    EXPECT_NE(run.out.find("[nav_terrain] nav_terrain_benchmark.xml written (10 variants)\n"), std::string::npos);
    // The figures a reader wants, on the console too.
    EXPECT_EQ(count(run.out, "[nav_terrain]   496 queries  mean="), 10) << run.out;
    EXPECT_NE(run.out.find("[nav_terrain] summary: 10 cell sizes, 4960 queries, mean "), std::string::npos);
    EXPECT_EQ(run.report.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<terrain_nav_benchmark>\n"
                               "  <navmesh cell_size=\"1.000000\" cell_height=\"0.100000\">\n    <generation_ms>",
                               0),
              0u);
    EXPECT_EQ(count(run.report, "  <navmesh "), 10);
    EXPECT_EQ(count(run.report, "cell_height=\"0.100000\""), 10);
    // 10 cell sizes times 496 pairs. Pairs are numbered from 0, so 495 in the next check is the
    // last one.
    EXPECT_EQ(count(run.report, "      <path pair="), 4960);
    EXPECT_EQ(count(run.report, "<path pair=\"495\" "), 10);
    // The two plateau points reach nothing of the main area, and each other only.
    EXPECT_EQ(count(run.report, " waypoints=\"0\" length=\"0.000000\"/>"), 600);
}

TEST(ProgramRuns, NavPathScaleRecordsTwelveWorldsAfterTwoWarmUps)
{
    const Directory directory(Directory::repository);
    const Outcome run = directory.run("--benchmark nav_path_scale", "nav_path_scale_benchmark.xml", 300);
    ASSERT_EQ(run.code, 0) << run.out;
    // The warm-up worlds must not be announced as variants; numbering starts at 1 with the first
    // recorded world.
    EXPECT_EQ(run.out.find("[nav_path_scale] variant 0/"), std::string::npos);
    EXPECT_NE(run.out.find("[nav_path_scale] variant 1/12  world=40 m\n[nav_path_scale]   9 pillars\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("[nav_path_scale] variant 12/12  world=150 m\n"), std::string::npos);
    EXPECT_NE(run.out.find("[nav_path_scale] nav_path_scale_benchmark.xml written (12 variants)\n"), std::string::npos);
    EXPECT_NE(run.out.find("[nav_path_scale] summary: 12 worlds, first path median "), std::string::npos);
    EXPECT_NE(run.report.find("  <variant idx=\"0\" world_size=\"40.000\" cell_size=\"1.000\" n_obstacles=\"9\">\n"
                              "    <navmesh_gen_ms>"),
              std::string::npos);
    EXPECT_NE(run.report.find("  <variant idx=\"11\" world_size=\"150.000\" cell_size=\"1.000\""), std::string::npos);
    // 40 agents in each of the 12 recorded worlds.
    EXPECT_EQ(count(run.report, "      <agent id="), 12 * 40);
    // Each world reports its agents in two groups of 20, so 24 matches mean that no agent was left
    // without a path.
    EXPECT_EQ(count(run.report, "path_found_count=\"20\" failed_count=\"0\""), 24);
}

// Runs that cannot go ahead: the line saying why, and a failure status instead of idling.
TEST(ProgramRuns, RunsThatCannotGoAheadEndAsFailed)
{
    const struct {
        Directory::Data data;
        const char* arguments;
        const char* line;
    } cases[] = {
        {Directory::without_inputs, "--benchmark nav_gen", "[nav_gen_bench] failed to load nav_test.glb\n"},
        {Directory::without_inputs, "--benchmark nav_terrain",
         "[nav_terrain] data/navmesh_points.txt not found or has fewer than 2 points\n"},
        {Directory::repository, "--benchmark air_rvo --visual --variant 60",
         "[air_rvo_bench] variant 60 is outside 0..59\n"},
        {Directory::repository, "--benchmark terrain_rvo --visual --variant -1",
         "[terrain_rvo_bench] variant -1 is outside 0..59\n"},
        {Directory::repository, "--benchmark nav_gen --visual --variant 72",
         "[nav_gen_bench] variant 72 is outside 0..71\n"},
        {Directory::repository, "--benchmark nav_path_scale --visual --variant 14",
         "[nav_path_scale] variant 14 is outside 0..13\n"},
    };
    for (const auto& c : cases) {
        const Directory directory(c.data);
        // No report name is passed, so only the exit status and the console line are judged.
        const Outcome run = directory.run(c.arguments, "", 120);
        EXPECT_NE(run.code, 0) << c.arguments;
        // 124 is also nonzero, so a program that idles until timeout ends it would pass the check
        // above.
        EXPECT_NE(run.code, 124) << c.arguments << ": still running at the limit";
        EXPECT_NE(run.out.find(c.line), std::string::npos) << c.arguments << "\n" << run.out;
    }
}

// A benchmark that could build or find nothing still writes what it has, then says so and ends
// with the failure status.
TEST(ProgramRuns, BenchmarksThatBuiltNothingEndAsFailed)
{
    const struct {
        const char* arguments;
        const char* report;
        const char* line;
    } cases[] = {
        {"--benchmark nav_gen", "nav_gen_benchmark.xml",
         "[nav_gen_bench] FAILED: every build was refused, nothing was built.\n"},
        {"--benchmark nav_terrain", "nav_terrain_benchmark.xml",
         "[nav_terrain] FAILED: every build or query failed, no path was found.\n"},
    };
    for (const auto& c : cases) {
        const Directory directory(Directory::non_finite_mesh);
        const Outcome run = directory.run(c.arguments, c.report, 300);
        // Exactly 1, not just nonzero, so that a timeout (124) or a crash cannot pass for the
        // intended failure.
        EXPECT_EQ(run.code, 1) << c.arguments << "\n" << run.out;
        EXPECT_NE(run.out.find(c.line), std::string::npos) << c.arguments << "\n" << run.out;
        EXPECT_FALSE(run.report.empty()) << c.arguments;
    }
}

TEST(ProgramRuns, PointListsBeyondTheLimitAreRefused)
{
    // Here data is a real folder without a point list. With the repository case it would be a
    // link, and the write below would replace the shipped file.
    const Directory directory(Directory::meshes_only);
    {
        // The inner block closes the stream, so the whole list is on disk before the program
        // starts.
        std::ofstream points(directory.path() / "data" / "navmesh_points.txt");
        // One point more than the limit of 4096, laid out in rows of 40 so that no two coincide;
        // the last, k = 4096, is "16 102 0.05".
        for (int k = 0; k < 4097; ++k)
            points << k % 40 << " " << k / 40 << " 0.05\n";
    }
    const Outcome run = directory.run("", "nav_terrain_benchmark.xml", 120);
    EXPECT_NE(run.code, 0);
    EXPECT_NE(run.code, 124);
    // Comparing the whole output shows that the run stopped at the list, before it reported a
    // loaded mesh.
    EXPECT_EQ(run.out, "[nav_terrain] data/navmesh_points.txt has more than 4096 points\n");
    EXPECT_TRUE(run.report.empty());
}
