/*
 * Runs the crowd report writer, the XML writer beneath it, the console helpers and the hue colour
 * function, and compares their results with exact expected text or numbers. The report tests share
 * a fixture that moves the process into an empty directory, so reports written under relative
 * names land there and are read back from there. Small format and result builders supply the
 * input, and one long literal holds the full text expected for the air case. Console output is
 * captured around the calls, so a success line and an error line can be told apart.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "game/debug/hue_color.hpp"
#include "game/reports/console.hpp"
#include "game/reports/crowd_report.hpp"
#include "game/reports/xml_report.hpp"

namespace fs = std::filesystem;

namespace {

// Reports go to the working directory: each test writes in a fresh one of its own.
class InScratchDirectory : public ::testing::Test {
protected:
    void SetUp() override
    {
        previous_ = fs::current_path();
        // The process id keeps test processes running at the same time apart, and the test name
        // keeps the tests of one process apart.
        scratch_ = fs::temp_directory_path() /
            ("vorn_reports_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A process id can come round again, so a directory left by a run that never reached
        // TearDown is emptied first.
        fs::remove_all(scratch_);
        fs::create_directories(scratch_);
        fs::current_path(scratch_);
    }
    void TearDown() override
    {
        // Step out before deleting: the scratch directory is still the working directory here, and
        // some platforms refuse to remove that.
        fs::current_path(previous_);
        fs::remove_all(scratch_);
    }
    // Binary mode keeps line endings as they were written, which a byte-for-byte comparison needs.
    // A file that cannot be opened yields an empty string, so the comparison with the expected
    // text then fails.
    static std::string read(const std::string& name)
    {
        std::ifstream in(name, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    fs::path previous_, scratch_;
};

gam::CrowdReportFormat air_format()
{
    // Each row of the last list holds one value per attribute name, in the same order. Results
    // refer to the last three lists by index: cell size, agent count, then row.
    return {"air_rvo_bench",
            "air_rvo_benchmark.xml",
            "grid_gen_ms",
            {"rvo_lat", "rvo_lon", "rvo_rad"},
            {4.0f, 2.0f, 1.5f},
            {4, 8, 16, 32, 64},
            {{1, 3, 1}, {2, 5, 2}, {3, 8, 3}, {5, 12, 5}}};
}

gam::CrowdReportFormat terrain_format()
{
    // Two attribute names here, so the rows hold two values instead of three.
    return {"terrain_rvo_bench",
            "terrain_rvo_benchmark.xml",
            "navmesh_gen_ms",
            {"rvo_angles", "rvo_radii"},
            {2.0f, 1.0f, 0.5f},
            {4, 8, 16, 32, 64},
            {{8, 2}, {16, 3}, {32, 4}, {64, 6}}};
}

// Variant 0: an agent that was never added, one that arrived, one that found its path,
// travelled and timed out. Variant 1: nobody arrived.
std::vector<gam::VariantResult> air_results()
{
    // The three leading numbers are indices into the format's lists, not values: 0, 0, 0 selects
    // cell size 4, 4 agents and the row 1, 3, 1. The reported n_agents therefore stays 4 although
    // only three agents follow.
    gam::VariantResult first{0, 0, 0, 12.5f, {}};
    // The two flags are path found, then reached, the reverse of their order in the report.
    first.agents = {gam::AgentResult{}, {true, true, 20.0f, 3000.25f, 21.5f}, {true, false, 40.0f, -1.0f, 7.125f}};
    // Indices 2, 1, 3 select cell size 1.5, 8 agents and the row 5, 12, 5.
    gam::VariantResult second{2, 1, 3, 0.5f, {}};
    second.agents = {{true, false, 10.0f, -1.0f, 3.0f}, {true, false, 15.0f, -1.0f, 4.0f}};
    return {first, second};
}

// The averages skip agents without a value. In variant 0 the first path time is (20 + 40) / 2 =
// 30, leaving out the agent at -1, while goal time and path length count only the agent that
// arrived. Timed out means not reached, so the agent that was never added is included. With nobody
// arrived, as in variant 1, those two averages read -1.
const char* const air_report =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<air_rvo_benchmark>\n"
    "  <variant idx=\"0\" cell_size=\"4.000\" n_agents=\"4\" rvo_lat=\"1\" rvo_lon=\"3\" rvo_rad=\"1\">\n"
    "    <grid_gen_ms>12.500</grid_gen_ms>\n"
    "    <agents>\n"
    "      <agent id=\"0\" reached=\"false\" path_found=\"false\" first_path_ms=\"-1.000\" time_to_goal_ms=\"-1.000\" "
    "path_length_m=\"0.000\"/>\n"
    "      <agent id=\"1\" reached=\"true\" path_found=\"true\" first_path_ms=\"20.000\" time_to_goal_ms=\"3000.250\" "
    "path_length_m=\"21.500\"/>\n"
    "      <agent id=\"2\" reached=\"false\" path_found=\"true\" first_path_ms=\"40.000\" time_to_goal_ms=\"-1.000\" "
    "path_length_m=\"7.125\"/>\n"
    "    </agents>\n"
    "    <summary reached_count=\"1\" timed_out_count=\"2\" avg_first_path_ms=\"30.000\" "
    "avg_time_to_goal_ms=\"3000.250\" avg_path_length_m=\"21.500\"/>\n"
    "  </variant>\n"
    "  <variant idx=\"1\" cell_size=\"1.500\" n_agents=\"8\" rvo_lat=\"5\" rvo_lon=\"12\" rvo_rad=\"5\">\n"
    "    <grid_gen_ms>0.500</grid_gen_ms>\n"
    "    <agents>\n"
    "      <agent id=\"0\" reached=\"false\" path_found=\"true\" first_path_ms=\"10.000\" time_to_goal_ms=\"-1.000\" "
    "path_length_m=\"3.000\"/>\n"
    "      <agent id=\"1\" reached=\"false\" path_found=\"true\" first_path_ms=\"15.000\" time_to_goal_ms=\"-1.000\" "
    "path_length_m=\"4.000\"/>\n"
    "    </agents>\n"
    "    <summary reached_count=\"0\" timed_out_count=\"2\" avg_first_path_ms=\"12.500\" "
    "avg_time_to_goal_ms=\"-1.000\" avg_path_length_m=\"-1.000\"/>\n"
    "  </variant>\n"
    "</air_rvo_benchmark>\n";

} // namespace

using CrowdReport = InScratchDirectory;

TEST_F(CrowdReport, AirReportByteForByte)
{
    testing::internal::CaptureStdout();
    EXPECT_TRUE(gam::write_crowd_report(air_format(), air_results()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[air_rvo_bench] air_rvo_benchmark.xml written (2 variants)\n");
    EXPECT_EQ(read("air_rvo_benchmark.xml"), air_report);
}

TEST_F(CrowdReport, TerrainReportNamesItsOwnElements)
{
    // Indices 2, 0, 1 select cell size 0.5, 4 agents and the row 16, 3. The lone default agent has
    // no first path time either, so all three averages become -1.
    gam::VariantResult only{2, 0, 1, 2.25f, {gam::AgentResult{}}};
    testing::internal::CaptureStdout();
    EXPECT_TRUE(gam::write_crowd_report(terrain_format(), {only}));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[terrain_rvo_bench] terrain_rvo_benchmark.xml written (1 variants)\n");
    EXPECT_EQ(read("terrain_rvo_benchmark.xml"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<terrain_rvo_benchmark>\n"
              "  <variant idx=\"0\" cell_size=\"0.500\" n_agents=\"4\" rvo_angles=\"16\" rvo_radii=\"3\">\n"
              "    <navmesh_gen_ms>2.250</navmesh_gen_ms>\n"
              "    <agents>\n"
              "      <agent id=\"0\" reached=\"false\" path_found=\"false\" first_path_ms=\"-1.000\" "
              "time_to_goal_ms=\"-1.000\" path_length_m=\"0.000\"/>\n"
              "    </agents>\n"
              "    <summary reached_count=\"0\" timed_out_count=\"1\" avg_first_path_ms=\"-1.000\" "
              "avg_time_to_goal_ms=\"-1.000\" avg_path_length_m=\"-1.000\"/>\n"
              "  </variant>\n"
              "</terrain_rvo_benchmark>\n");
}

TEST_F(CrowdReport, SecondRunReplacesTheFile)
{
    testing::internal::CaptureStdout();
    gam::write_crowd_report(air_format(), air_results());
    // An empty result list still gives a well-formed file with a bare root element. Had the writer
    // appended, the two variants of the first call would still be there.
    gam::write_crowd_report(air_format(), {});
    // Ends the capture and drops the text; only the file matters here.
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(read("air_rvo_benchmark.xml"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<air_rvo_benchmark>\n</air_rvo_benchmark>\n");
}

TEST_F(CrowdReport, UnwritableFileIsReportedNotAnnounced)
{
    // A directory where the file should go: the stream cannot open it.
    fs::create_directory("air_rvo_benchmark.xml");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // Failure shows in three places: the false return, an empty stdout and one tagged line on
    // stderr.
    EXPECT_FALSE(gam::write_crowd_report(air_format(), air_results()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[air_rvo_bench] could not write air_rvo_benchmark.xml\n");
}

using XmlReportFile = InScratchDirectory;

TEST_F(XmlReportFile, ConventionsOfEveryReport)
{
    {
        gam::XmlReport report("three.xml");
        // nest() leaves the element open for children, which are indented by two more spaces,
        // whereas end() closes it on the spot as a self-closing tag.
        report.open("root").attribute("f", 1.5f).attribute("neg", -1.0f).attribute("n", 42).nest();
        report.open("child").attribute("yes", true).attribute("no", false).end();
        report.leaf("value", 0.5f);
        report.close("root");
        // The explicit close comes before the file is read, and its result tells whether the
        // writing succeeded.
        EXPECT_TRUE(report.close());
    }
    EXPECT_EQ(read("three.xml"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<root f=\"1.500\" neg=\"-1.000\" n=\"42\">\n"
              "  <child yes=\"true\" no=\"false\"/>\n"
              "  <value>0.500</value>\n"
              "</root>\n");
    {
        // The second argument sets the decimals, so 0.25 becomes 0.250000; without it floats get
        // three.
        gam::XmlReport report("six.xml", 6);
        report.open("r").attribute("us", 0.25f).end();
        EXPECT_TRUE(report.close());
    }
    EXPECT_EQ(read("six.xml"), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r us=\"0.250000\"/>\n");
}

TEST(ConsoleLine, WritesFlushesAndCutsAt511Characters)
{
    testing::internal::CaptureStdout();
    gam::log_line("[tag] variant %d/%d  cell=%.2f\n", 3, 60, 0.5);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[tag] variant 3/60  cell=0.50\n");

    const std::string long_text(600, 'x');
    testing::internal::CaptureStdout();
    // The text is 601 characters with its newline. Only the first 511 come out, so the newline is
    // lost as well.
    gam::log_line("%s\n", long_text.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(511, 'x'));
}

TEST(ConsoleLine, ElapsedMillisecondsFromASteadyTimePoint)
{
    // The start point lies 250 ms in the past and the clock is read again afterwards, so the
    // result cannot be below 250. The upper bound leaves a minute for a slow or busy machine.
    const float elapsed = gam::elapsed_ms(gam::Clock::now() - std::chrono::milliseconds(250));
    EXPECT_GE(elapsed, 250.0f);
    EXPECT_LT(elapsed, 250.0f + 60000.0f);
}

TEST(HueColor, SectorsOfTheHueCircle)
{
    struct Case {
        float t;
        glm::vec3 rgb;
    };
    // The circle has six sectors, so 6t gives the sector and the position in it. For t = 0.1 that
    // is 0.6: sector 0, red full, green risen to 0.6. For t = 0.9 it is 5.4: sector 5, red full,
    // blue fallen to 1 - 0.4 = 0.6.
    const std::vector<Case> cases = {
        {0.0f, {1, 0, 0}},
        {0.1f, {1, 0.6f, 0}},
        {0.25f, {0.5f, 1, 0}},
        {0.4f, {0, 1, 0.4f}},
        {0.5f, {0, 1, 1}},
        {0.75f, {0.5f, 0, 1}},
        {0.9f, {1, 0, 0.6f}},
        // Outside [0, 1) the hue wraps round; a value that is no number reads as 0.
        {1.25f, {0.5f, 1, 0}},
        {-0.75f, {0.5f, 1, 0}},
        {std::numeric_limits<float>::quiet_NaN(), {1, 0, 0}},
    };
    for (const Case& c : cases) {
        const glm::vec3 rgb = gam::hue_color(c.t);
        // Compared with a tolerance because values such as 0.1 and 0.9 have no exact float form.
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(rgb[i], c.rgb[i], 1e-5f) << "t = " << c.t << ", component " << i;
    }
}
