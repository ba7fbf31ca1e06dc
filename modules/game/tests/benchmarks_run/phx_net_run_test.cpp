/*
 * Runs the phx_net benchmark from start to exit and judges it from outside, by the exit status,
 * the captured console text and the XML report in the test's working directory. A short good run
 * must leave a report with plausible figures, while a malformed network option must end in an
 * error message and no report. The report is searched as plain text, so the checks depend on its
 * exact spelling and attribute order.
 */
#include "benchmark_run.hpp"

#include <cstdlib>
#include <regex>

#include "game/benchmarks/phx_net_benchmark.hpp"

namespace {

using benchmark_run::count;

// The number in `attribute="..."` of the first element `element` of the report.
double figure(const std::string& report, const std::string& element, const std::string& attribute)
{
    // The space after the name makes it match as a whole, so "server" does not stop at an element
    // whose name merely begins with it.
    const std::size_t at = report.find("<" + element + " ");
    if (at == std::string::npos)
        return -1.0;
    const std::size_t end = report.find('>', at);
    const std::string tag = report.substr(at, end - at);
    const std::size_t value = tag.find(" " + attribute + "=\"");
    if (value == std::string::npos)
        return -1.0;
    // Skips the space, the name, the equals sign and the quote: for steps="180" that is 5 + 3
    // characters, and strtod stops at the closing quote.
    return std::strtod(tag.c_str() + value + attribute.size() + 3, nullptr);
}

TEST(PhxNetRuns, TheShortestVariantForThreeSecondsStaysFiniteCloseAndTalksBothWays)
{
    const benchmark_run::WorkingDirectory directory;
    testing::internal::CaptureStdout();
    const gam::phx_net::Variant shortest{6, {gam::phx_net::Transport::loopback, 0.0f, 0.0f, 0.0f}};
    EXPECT_EQ(
        benchmark_run::run([shortest] { return std::make_unique<gam::PhxNetBenchmark>(std::vector{shortest}, 3.0f); },
                           std::chrono::seconds(120)),
        0);
    const std::string console = testing::internal::GetCapturedStdout();
    const std::string report = directory.read("phx_net_benchmark.xml");
    ASSERT_EQ(report.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<phx_net_benchmark>\n", 0), 0u) << report;
    EXPECT_NE(
        report.find("  <variant idx=\"0\" boxes=\"216\" spheres=\"1\" transport=\"loopback\" latency_ms=\"0.0000\" "
                    "jitter_ms=\"0.0000\" loss_percent=\"0.0000\" seconds=\"3.0000\">"),
        std::string::npos)
        << report;
    EXPECT_EQ(count(report, " all_finite=\"true\""), 2) << report;
    // 3 seconds at 60 steps a second make 180.
    EXPECT_EQ(figure(report, "server", "steps"), 180.0) << report;
    EXPECT_GT(figure(report, "client", "error_samples"), 0.0) << report;
    EXPECT_LT(figure(report, "client", "error_mean_m"), 0.1) << report;
    // A missing figure reads as -1.0 and would pass the upper bound alone.
    EXPECT_GE(figure(report, "client", "error_mean_m"), 0.0) << report;
    EXPECT_GT(figure(report, "traffic", "to_client_bytes_per_s"), 0.0) << report;
    EXPECT_GT(figure(report, "traffic", "to_server_bytes_per_s"), 0.0) << report;
    // The avatar was simulated by the server from the client's inputs.
    EXPECT_GT(figure(report, "prediction", "server_simulations"), 0.0) << report;
    EXPECT_EQ(count(console, "[phx_net] variant 1/1  boxes=216 spheres=1  net=loopback 0/0/0  step median "), 1)
        << console;
    EXPECT_NE(console.find("[phx_net] phx_net_benchmark.xml written (1 variants)\n"), std::string::npos) << console;
}

TEST(PhxNetRuns, ABadNetworkEndsTheRunWithoutAReport)
{
    const benchmark_run::WorkingDirectory directory;
    testing::internal::CaptureStdout();
    // The empty third argument is the callback for each round; the x stands where the jitter's
    // number belongs.
    const int status = benchmark_run::run([] { return std::make_unique<gam::PhxNetBenchmark>(); },
                                          std::chrono::seconds(60), {}, {"--net", "loopback:50:x:5"});
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_NE(status, 0);
    EXPECT_NE(console.find("[phx_net] Option '--net' got 'loopback:50:x:5': expected enet or "
                           "loopback:LATENCY_MS:JITTER_MS:LOSS_PERCENT.\n"),
              std::string::npos)
        << console;
    EXPECT_FALSE(std::filesystem::exists(directory.path / "phx_net_benchmark.xml"));
}

} // namespace
