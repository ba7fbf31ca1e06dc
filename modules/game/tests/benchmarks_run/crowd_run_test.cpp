/*
 * Runs the crowd and path-scale benchmarks in this process through benchmark_run::run and judges
 * them by exit status, console text and report. A CrowdRun describes one run and what it should
 * produce, and expect_every_agent_arrives carries it out in a fresh working directory. The
 * remaining tests cover an unknown solver and a poll limit of zero, which need different
 * expectations. Only a few variants are picked from each table, to which the scene constructors
 * take indices.
 */
#include "benchmark_run.hpp"

#include "game/benchmarks/crowd_benchmarks.hpp"
#include "game/benchmarks/nav_path_scale_benchmark.hpp"

namespace {

using benchmark_run::count;

struct CrowdRun {
    const char* name;
    std::function<std::unique_ptr<gam::Scene>()> make;
    const char* file;
    std::vector<std::string> variant_lines; // the report's variant elements, in order
    // Total over the chosen variants, not per variant.
    int agents;
    std::vector<const char*> options = {};
    const char* variant_console = nullptr; // a console line of the first variant, when given
};

// Finding the expected lines is not enough, so the counts must match too: they rule out extra
// variants, and agents that are listed but did not arrive.
void expect_every_agent_arrives(const CrowdRun& c)
{
    // Must exist before the run, because it switches the process to the directory the report is
    // written to. Its destructor switches back and deletes the report, so that is read within this
    // function.
    const benchmark_run::WorkingDirectory directory;
    // GoogleTest allows one capture of a stream at a time, so it is closed right after the run,
    // before the checks.
    testing::internal::CaptureStdout();
    EXPECT_EQ(benchmark_run::run(c.make, std::chrono::seconds(240), {}, c.options), 0) << c.name;
    const std::string console = testing::internal::GetCapturedStdout();
    const std::string report = directory.read(c.file);

    // The trailing "<" requires the root element to follow the declaration directly.
    EXPECT_EQ(report.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<", 0), 0u) << c.name;
    for (const std::string& line : c.variant_lines)
        EXPECT_NE(report.find(line), std::string::npos) << line;
    EXPECT_EQ(count(report, "  <variant "), int(c.variant_lines.size())) << c.name;
    EXPECT_EQ(count(report, "      <agent id="), c.agents) << c.name;
    EXPECT_EQ(count(report, " reached=\"true\" path_found=\"true\""), c.agents) << c.name;
    EXPECT_EQ(count(report, " timed_out_count=\"0\""), int(c.variant_lines.size())) << c.name;
    // -1.000 is written in place of a time that was not measured, so one occurrence means an agent
    // is missing a result.
    EXPECT_EQ(count(report, "-1.000"), 0) << c.name;
    EXPECT_EQ(count(console, " arrived  time to goal mean "), int(c.variant_lines.size())) << console;
    EXPECT_NE(
        console.find(std::string(c.file) + " written (" + std::to_string(c.variant_lines.size()) + " variants)\n"),
        std::string::npos)
        << console;
    if (c.variant_console) {
        EXPECT_NE(console.find(c.variant_console), std::string::npos) << console;
    }
}

} // namespace

TEST(CrowdRuns, AirVariantsZeroOneAndFourEveryAgentArrives)
{
    // The report numbers variants by their place in the chosen list: table index 4 appears as idx
    // 2. The agents add up to 4 + 4 + 8 = 16.
    expect_every_agent_arrives(
        {"air",
         [] {
             return std::make_unique<gam::AirRvoBenchmark>(std::vector<int>{0, 1, 4});
         },
         "air_rvo_benchmark.xml",
         {"  <variant idx=\"0\" cell_size=\"4.000\" n_agents=\"4\" rvo_lat=\"1\" rvo_lon=\"3\" rvo_rad=\"1\">",
          "  <variant idx=\"1\" cell_size=\"4.000\" n_agents=\"4\" rvo_lat=\"2\" rvo_lon=\"5\" rvo_rad=\"2\">",
          "  <variant idx=\"2\" cell_size=\"4.000\" n_agents=\"8\" rvo_lat=\"1\" rvo_lon=\"3\" rvo_rad=\"1\">"},
         16});
}

TEST(CrowdRuns, TerrainVariantsZeroAndFourEveryAgentArrives)
{
    expect_every_agent_arrives(
        {"terrain",
         [] {
             return std::make_unique<gam::TerrainRvoBenchmark>(std::vector<int>{0, 4});
         },
         "terrain_rvo_benchmark.xml",
         {"  <variant idx=\"0\" cell_size=\"2.000\" n_agents=\"4\" rvo_angles=\"8\" rvo_radii=\"2\">",
          "  <variant idx=\"1\" cell_size=\"2.000\" n_agents=\"8\" rvo_angles=\"8\" rvo_radii=\"2\">"},
         12});
}

TEST(CrowdRuns, WithTheOptimalSolverEveryAgentArrivesAndTheReportSaysSo)
{
    // The console line counts from 1 within the full table, so index 4 shows as 5/60, while the
    // report calls it idx 0. The 16 candidates are 8 angles times 2 radii.
    expect_every_agent_arrives(
        {"terrain optimal",
         [] { return std::make_unique<gam::TerrainRvoBenchmark>(std::vector<int>{4}); },
         "terrain_rvo_benchmark_optimal.xml",
         {"  <variant idx=\"0\" cell_size=\"2.000\" n_agents=\"8\" rvo_angles=\"8\" rvo_radii=\"2\">"},
         8,
         {"--solver", "optimal"},
         "[terrain_rvo_bench] variant 5/60  cell=2.00  agents=8  rvo={8,2} (16 cand.)  solver=optimal\n"});
    // Both runs use the same directory path, built from process id and test name. That works
    // because the first call has removed it by the time it returns.
    expect_every_agent_arrives(
        {"air optimal",
         [] { return std::make_unique<gam::AirRvoBenchmark>(std::vector<int>{4}); },
         "air_rvo_benchmark_optimal.xml",
         {"  <variant idx=\"0\" cell_size=\"4.000\" n_agents=\"8\" rvo_lat=\"1\" rvo_lon=\"3\" rvo_rad=\"1\">"},
         8,
         {"--solver", "optimal"},
         "solver=optimal\n"});
}

TEST(CrowdRuns, AnUnknownSolverEndsTheRunWithoutAReport)
{
    const benchmark_run::WorkingDirectory directory;
    // The refusal is expected on standard error, unlike the console lines of the successful runs.
    testing::internal::CaptureStderr();
    const int status =
        benchmark_run::run([] { return std::make_unique<gam::TerrainRvoBenchmark>(std::vector<int>{0}); },
                           std::chrono::seconds(60), {}, {"--solver", "fastest"});
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_NE(status, 0);
    EXPECT_NE(errors.find("[terrain_rvo_bench] Unknown velocity solver 'fastest'; use sampled or optimal.\n"),
              std::string::npos)
        << errors;
    // The directory is fresh, so a report found here could only come from this run.
    EXPECT_FALSE(std::filesystem::exists(directory.path / "terrain_rvo_benchmark.xml"));
}

// The first poll round always leaves the round's new paths unconfirmed, so a limit of 0 s ends
// the world there: the run finishes instead of waiting.
TEST(PathScaleRuns, PollingEndsAtItsLimitAndRecordsTheMissingPaths)
{
    const benchmark_run::WorkingDirectory directory;
    testing::internal::CaptureStdout();
    // Index 2 is the 40 m world, the first behind the two warm-ups, and 0.0f is the poll limit in
    // seconds. The run must still end with status 0.
    EXPECT_EQ(benchmark_run::run([] { return std::make_unique<gam::NavPathScaleBenchmark>(std::vector<int>{2}, 0.0f); },
                                 std::chrono::seconds(120)),
              0);
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_NE(console.find("poll limit reached: "), std::string::npos) << console;
    const std::string report = directory.read("nav_path_scale_benchmark.xml");
    EXPECT_NE(report.find("  <variant idx=\"0\" world_size=\"40.000\" cell_size=\"1.000\" n_obstacles=\"9\">"),
              std::string::npos)
        << report;
    // Every agent is accounted for, found or not.
    EXPECT_EQ(count(report, "      <agent id="), 40);
    // How many paths are found in the first round may vary, so only the sum is fixed. An agent
    // without a path has to carry -1.000 to be counted.
    EXPECT_EQ(count(report, " path_found=\"false\" first_path_ms=\"-1.000\"/>") +
                  count(report, " path_found=\"true\" first_path_ms=\""),
              40);
}
