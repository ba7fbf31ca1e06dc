// The chart program on reports written by the benchmarks' own code: each report it draws gives
// PNGs that decode and are not blank, named by its index page; a file that is no report is refused,
// alone: the other reports are drawn and the page written all the same.

#include "benchmarks_run/benchmark_run.hpp"

#include <sys/wait.h>

#include <benchmark/benchmark.h>
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include <cstdlib>
#include <cstring>
#include <regex>
#include <set>

#include <fmt/format.h>

#include "game/benchmarks/crowd_benchmarks.hpp"
#include "game/benchmarks/nav_gen_benchmark.hpp"
#include "game/benchmarks/nav_path_scale_benchmark.hpp"
#include "game/benchmarks/nav_terrain_benchmark.hpp"
#include "game/phx_net/report.hpp"
#include "game/reports/crowd_report.hpp"

namespace {

namespace fs = std::filesystem;

// Runs the plotting script as a child process and judges it by its exit status, its output, the
// PNGs it leaves and the index page. Reports come from the benchmarks' own writers, from short
// real runs or from literal text; plot then draws them and expect_charts_drawn compares the page
// with the folder. Files are written and read by names relative to the current directory, so a
// test creates its WorkingDirectory before anything else and keeps it to the end. For what a PNG
// cannot tell, chart_facts asks matplotlib directly in a second Python process.
struct Plotted {
    int code = -1;
    std::string out;
};

// scripts/plot with `arguments` in the current directory; its output and its status.
Plotted plot(const std::string& arguments)
{
    // The script's path is quoted so that spaces in it survive; the arguments are not, so the
    // shell splits them into several file names. Standard error joins the same file, so tests can
    // search the messages of both streams.
    const std::string command =
        "bash '" + test_paths::source_dir() + "/scripts/plot' " + arguments + " >plot_out.txt 2>&1";
    // Waits for the script to end, so the output file is complete when it is read below.
    const int status = std::system(command.c_str());
    std::ifstream in("plot_out.txt");
    std::stringstream text;
    text << in.rdbuf();
    // The value from system is a wait status, not the exit code, and has to be unpacked. The -1
    // for a run that did not exit normally lies outside the range of exit codes, 0 to 255.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text.str()};
}

// Every PNG the index names, checked to decode and to hold more than the background colour.
std::set<std::string> expect_charts_drawn(const fs::path& folder)
{
    // A missing page reads as an empty string, so no image is named and the comparison below fails
    // if there are PNGs on disk.
    std::ifstream in(folder / "plots" / "index.html");
    std::stringstream page;
    page << in.rdbuf();
    const std::string html = page.str();
    std::set<std::string> named;
    // Captures the file name only when src is the first attribute of the tag, directly after "<img
    // ". A change in how the page writes its images has to be followed here.
    const std::regex image("<img src=\"([^\"]+\\.png)\"");
    for (auto it = std::sregex_iterator(html.begin(), html.end(), image); it != std::sregex_iterator(); ++it)
        named.insert((*it)[1].str());
    std::set<std::string> on_disk;
    for (const auto& entry : fs::directory_iterator(folder / "plots"))
        if (entry.path().extension() == ".png")
            on_disk.insert(entry.path().filename().string());
    // Equality checks both directions: a PNG the page forgets fails, and so does an image tag
    // whose file does not exist. Two empty sets are equal too, so a caller that needs a certain
    // chart must look for its name in the result.
    EXPECT_EQ(named, on_disk) << html;
    for (const std::string& name : on_disk) {
        int w = 0, h = 0, channels = 0;
        // The last argument makes the decoder give three channels whatever the file holds, so the
        // stride of 3 below fits PNGs with alpha as well.
        unsigned char* pixels = stbi_load((folder / "plots" / name).c_str(), &w, &h, &channels, 3);
        EXPECT_NE(pixels, nullptr) << name;
        // The expectation above records the failure but does not stop, so a null image has to be
        // skipped before its pixels are read.
        if (!pixels)
            continue;
        bool differs = false;
        // Compares each pixel with the first one and stops at the first difference. An image of
        // one colour runs to the end and counts as blank.
        for (int i = 1; i < w * h && !differs; ++i)
            differs = std::memcmp(pixels + 3 * i, pixels, 3) != 0;
        EXPECT_TRUE(differs) << name << " is blank";
        stbi_image_free(pixels);
    }
    return on_disk;
}

bool has(const std::set<std::string>& charts, const std::string& name) { return charts.count(name) == 1; }

// The crowds' report format as the benchmark itself states it.
struct AirFormat : gam::AirRvoBenchmark {
    // No agent counts are needed, as the object exists only to be asked for its format; the using
    // declaration below makes that member public here.
    AirFormat() : AirRvoBenchmark(std::vector<int>{}) {}
    using AirRvoBenchmark::format;
};
struct TerrainFormat : gam::TerrainRvoBenchmark {
    TerrainFormat() : TerrainRvoBenchmark(std::vector<int>{}) {}
    using TerrainRvoBenchmark::format;
};

// Results for three agent counts, made up without a simulation, so that the charts over the number
// of agents have more than one point.
std::vector<gam::VariantResult> crowd_results()
{
    std::vector<gam::VariantResult> results;
    for (int count_index : {0, 1, 2}) {
        gam::VariantResult variant;
        variant.agent_count_index = count_index;
        // The shift binds tighter than the comparison, so the variants hold 4, 8 and 16 agents.
        // The second flag is false for i = 4, 9 and 14: no agent of the first variant, one of the
        // second, three of the third.
        for (int i = 0; i < 4 << count_index; ++i)
            variant.agents.push_back({true, i % 5 != 4, 5.0f + float(i), 3000.0f + 100.0f * float(i), 20.0f});
        results.push_back(variant);
    }
    return results;
}

// Two phx_net variants, a small pile over ENet and the big one over a lossy loopback.
std::vector<gam::phx_net::VariantResult> phx_net_results()
{
    std::vector<gam::phx_net::VariantResult> results(2);
    results[0].variant.network.transport = gam::phx_net::Transport::enet;
    results[1].variant.pile_side = 10;
    results[1].variant.network = {gam::phx_net::Transport::loopback, 50.0f, 10.0f, 5.0f};
    for (std::size_t i = 0; i < results.size(); ++i) {
        gam::phx_net::VariantResult& r = results[i];
        // The second variant gets twice the first one's step times, client errors and download,
        // for example a median of 0.8 and 1.6 ms, so the two differ in the charts. The upload is
        // the same for both.
        const double scale = double(i + 1);
        r.seconds = 20.0f;
        r.steps = 1200;
        r.step_ms_median = 0.8 * scale;
        r.step_ms_p95 = 1.3 * scale;
        r.step_ms_max = 3.0 * scale;
        r.to_client_bytes_per_s = 40000.0 * scale;
        r.to_server_bytes_per_s = 1800.0;
        r.error = {0.002 * scale, 0.01 * scale, 0.04 * scale, 500};
    }
    return results;
}

// What matplotlib drew in the figure `chart` of `report`: a line "line #rrggbb" for every line and
// "ticks N" for the labelled build-time ticks within the view.
Plotted chart_facts(const std::string& report, const std::string& chart)
{
    // The stream is a temporary that closes at the end of this statement, so the script is
    // complete on disk before Python starts. The script draws the canvas before it reads the tick
    // labels, because matplotlib fills in their text only while drawing. Labels without text or
    // outside the axis limits are not counted. An unknown chart name prints nothing and still
    // exits with 0.
    std::ofstream("facts.py") << "import sys\n"
                                 "sys.path.insert(0, sys.argv[1])\n"
                                 "import matplotlib.colors, charts, reports\n"
                                 "r = reports.read(sys.argv[2])\n"
                                 "for name, _, fig in charts.CHARTS[r.kind](r):\n"
                                 "    if name != sys.argv[3]:\n"
                                 "        continue\n"
                                 "    axes = fig.axes[0]\n"
                                 "    fig.canvas.draw()\n"
                                 "    for line in axes.get_lines():\n"
                                 "        print('line', matplotlib.colors.to_hex(line.get_color()))\n"
                                 "    low, high = axes.get_ylim()\n"
                                 "    labels = [t for t in axes.yaxis.get_majorticklabels() if t.get_text()]\n"
                                 "    print('ticks', sum(1 for t in labels if low <= t.get_position()[1] <= high))\n";
    // The order of the arguments is fixed by the script: the folder to import charts and reports
    // from, then the report, then the chart's name.
    const std::string command = "/usr/bin/python3 facts.py '" + test_paths::source_dir() + "/tools/plot' " + report +
        " " + chart + " >facts.txt 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream in("facts.txt");
    std::stringstream text;
    text << in.rdbuf();
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text.str()};
}

// Lines of `text` that hold `word`.
int lines_naming(const std::string& text, const std::string& word)
{
    std::istringstream in(text);
    int count = 0;
    // Adds 0 or 1 for each line, so a line that holds the word twice still counts once.
    for (std::string line; std::getline(in, line);)
        count += line.find(word) != std::string::npos;
    return count;
}

std::string page_of(const fs::path& folder)
{
    // Gives an empty string when there is no page, which a search or a count of lines then treats
    // as not found.
    std::ifstream in(folder / "plots" / "index.html");
    std::stringstream page;
    page << in.rdbuf();
    return page.str();
}

void BM_Sum(benchmark::State& state)
{
    // The inner loop's length comes from the registered argument, 100 or 1000. DoNotOptimize keeps
    // the compiler from dropping a sum that nobody reads.
    for (auto _ : state) {
        int sum = 0;
        for (int i = 0; i < state.range(0); ++i)
            benchmark::DoNotOptimize(sum += i);
    }
}
void BM_SumTwice(benchmark::State& state)
{
    for (auto _ : state) {
        int sum = 0;
        // Twice the steps of BM_Sum for the same argument, so both families have points at the
        // same places but different times.
        for (int i = 0; i < 2 * state.range(0); ++i)
            benchmark::DoNotOptimize(sum += i);
    }
}

} // namespace

TEST(Plots, NavigationReportsAreDrawn)
{
    const benchmark_run::WorkingDirectory directory;
    // The benchmark is handed over as a function that builds it, and 0 is the result wanted. These
    // runs write the real reports that the plot below reads, so they have to come first.
    EXPECT_EQ(benchmark_run::run(
                  [] {
                      return std::make_unique<gam::NavGenBenchmark>(std::vector<int>{0, 12}, std::vector<int>{0});
                  },
                  std::chrono::seconds(240)),
              0);
    EXPECT_EQ(benchmark_run::run(
                  [] {
                      return std::make_unique<gam::NavTerrainBenchmark>(std::vector<int>{0, 1});
                  },
                  std::chrono::seconds(240)),
              0);
    EXPECT_EQ(benchmark_run::run([] { return std::make_unique<gam::NavPathScaleBenchmark>(std::vector<int>{2}); },
                                 std::chrono::seconds(240)),
              0);
    // Without arguments every *_benchmark.xml of the folder is drawn.
    const Plotted run = plot("");
    // Stops here on a failed run and shows the program's output, since the chart checks below
    // would only repeat the failure.
    ASSERT_EQ(run.code, 0) << run.out;
    const std::set<std::string> charts = expect_charts_drawn(directory.path);
    for (const char* name : {"nav_gen_benchmark-navmesh_build_time.png", "nav_gen_benchmark-volume_build_time.png",
                             "nav_gen_benchmark-edges.png", "nav_terrain_benchmark-query_time.png",
                             "nav_terrain_benchmark-path_length.png", "nav_path_scale_benchmark-first_path_time.png"})
        EXPECT_TRUE(has(charts, name)) << name;
    // What the reports lack is said, not drawn empty.
    EXPECT_NE(run.out.find("nav_gen_benchmark.xml: not in the report: stage times"), std::string::npos) << run.out;
}

TEST(Plots, CrowdReportsAreDrawn)
{
    const benchmark_run::WorkingDirectory directory;
    // Both reports hold the same results and differ in their format alone, so a chart missing for
    // one of them points at how that format is read.
    ASSERT_TRUE(gam::write_crowd_report(AirFormat().format(), crowd_results()));
    ASSERT_TRUE(gam::write_crowd_report(TerrainFormat().format(), crowd_results()));
    // Names both files, unlike the navigation test, which leaves it to the program to find them.
    const Plotted run = plot("air_rvo_benchmark.xml terrain_rvo_benchmark.xml");
    ASSERT_EQ(run.code, 0) << run.out;
    const std::set<std::string> charts = expect_charts_drawn(directory.path);
    for (const char* stem : {"air_rvo_benchmark", "terrain_rvo_benchmark"})
        for (const char* chart : {"-time_to_goal.png", "-first_path_time.png", "-arrived.png"})
            EXPECT_TRUE(has(charts, std::string(stem) + chart)) << stem << chart;
}

TEST(Plots, GoogleBenchmarkFamiliesAreDrawnSideBySide)
{
    const benchmark_run::WorkingDirectory directory;
    // The library keeps registered benchmarks for the whole process, and the run below takes all
    // of them. Another one registered in this program would end up in bench.json too and could add
    // a chart to the exact set expected at the end.
    benchmark::RegisterBenchmark("BM_Sum", BM_Sum)->Arg(100)->Arg(1000);
    benchmark::RegisterBenchmark("BM_SumTwice", BM_SumTwice)->Arg(100)->Arg(1000);
    // The first entry stands for the program's name, which the library does not read as an option.
    // The tiny minimum time keeps the run short, as only the report's shape matters here.
    std::vector<std::string> options{"plot_test", "--benchmark_out=bench.json", "--benchmark_out_format=json",
                                     "--benchmark_min_time=0.001"};
    std::vector<char*> argv;
    // The pointers lead into the strings of options, so that vector must not grow or go away while
    // argv is in use.
    for (std::string& option : options)
        argv.push_back(option.data());
    int argc = int(argv.size());
    benchmark::Initialize(&argc, argv.data());
    // Keeps the library's console table out of the test's log. The matching call after the run
    // ends the capture, and its text is dropped.
    testing::internal::CaptureStdout();
    benchmark::RunSpecifiedBenchmarks();
    testing::internal::GetCapturedStdout();
    const Plotted run = plot("bench bench.json");
    ASSERT_EQ(run.code, 0) << run.out;
    const std::set<std::string> charts = expect_charts_drawn(directory.path);
    // Both families share their arguments, so they are one chart.
    EXPECT_EQ(charts, std::set<std::string>{"bench-group00.png"});
}

TEST(Plots, WhatIsNoReportIsRefused)
{
    const benchmark_run::WorkingDirectory directory;
    // Each input fails differently: plain text under a report's name, sound XML with a foreign
    // root, JSON without a list of benchmarks, and in the loop below a file that was never
    // written.
    std::ofstream("not_xml_benchmark.xml") << "navmesh: fast\n";
    std::ofstream("other.xml") << "<?xml version=\"1.0\"?>\n<inventory><item/></inventory>\n";
    std::ofstream("other.json") << "{\"rows\": []}\n";
    for (const char* arguments : {"not_xml_benchmark.xml", "other.xml", "bench other.json", "missing_benchmark.xml"}) {
        const Plotted run = plot(arguments);
        // Exactly 1, not just any failure: a command the shell cannot find gives 127. A Python
        // exception nobody catches also ends with 1, which is why the message is checked as well.
        EXPECT_EQ(run.code, 1) << arguments << ": " << run.out;
        EXPECT_NE(run.out.find("is not"), std::string::npos) << arguments << ": " << run.out;
    }
    EXPECT_NE(plot("other.xml").out.find("its root element <inventory> is none of"), std::string::npos);
    // Nothing drawn, so no page either.
    EXPECT_FALSE(fs::exists(directory.path / "plots" / "index.html"));
}

TEST(Plots, PhxNetReportIsDrawn)
{
    const benchmark_run::WorkingDirectory directory;
    ASSERT_TRUE(gam::phx_net::write_report(phx_net_results()));
    const Plotted run = plot("phx_net_benchmark.xml");
    ASSERT_EQ(run.code, 0) << run.out;
    const std::set<std::string> charts = expect_charts_drawn(directory.path);
    // Compares the whole set, so a chart too many fails as much as a missing one.
    EXPECT_EQ(charts,
              (std::set<std::string>{"phx_net_benchmark-server_step_time.png", "phx_net_benchmark-bandwidth.png",
                                     "phx_net_benchmark-client_error.png"}));
    // The report has every figure the charts draw.
    EXPECT_EQ(run.out.find("not in the report"), std::string::npos) << run.out;
}

TEST(Plots, ThePageKeepsTheReportsOfEarlierCalls)
{
    const benchmark_run::WorkingDirectory directory;
    ASSERT_TRUE(gam::write_crowd_report(AirFormat().format(), crowd_results()));
    ASSERT_TRUE(gam::phx_net::write_report(phx_net_results()));
    ASSERT_EQ(plot("air_rvo_benchmark.xml").code, 0);
    // Names only the second report, so the crowd charts found on the page afterwards must have
    // been kept from the first call.
    const Plotted second = plot("phx_net_benchmark.xml");
    ASSERT_EQ(second.code, 0) << second.out;
    const std::set<std::string> charts = expect_charts_drawn(directory.path);
    EXPECT_TRUE(has(charts, "air_rvo_benchmark-arrived.png"));
    EXPECT_TRUE(has(charts, "phx_net_benchmark-bandwidth.png"));
    // Drawing a report again replaces its section instead of adding a second one.
    ASSERT_EQ(plot("phx_net_benchmark.xml").code, 0);
    const std::string page = page_of(directory.path);
    // Zero would mean that the section was lost, two that the repeated drawing was appended. The
    // crowd's section must come through the redrawing as well.
    EXPECT_EQ(lines_naming(page, "From <code>phx_net_benchmark.xml</code>"), 1) << page;
    EXPECT_EQ(lines_naming(page, "From <code>air_rvo_benchmark.xml</code>"), 1) << page;
}

// A report that is broken in one way, written beside a good one; the whole folder is drawn.
struct BrokenReport {
    // Put into the trace of each failure, as several rows use the same file name.
    const char* what;
    // Has to end in _benchmark.xml, because the program is run without arguments and must find the
    // file by its name.
    const char* file;
    // The report without the XML declaration, which the test writes in front.
    const char* text;
    bool drawn;          // drawn with what it lacks, or refused
    const char* said;    // in the program's output
    // Either the part of a chart's file name after the stem and the dash, or a text on the page.
    // It is null in refused rows and is read only when drawn is true.
    const char* on_page; // in the page, when drawn
};

// Must be the very start of a file, as XML allows nothing before its declaration.
constexpr const char* xml = "<?xml version=\"1.0\"?>\n";

// Rows that are drawn pair the flaw with something that must survive it. With build times of inf,
// 20 and 5 the output must name gen_ms, yet the build time chart is still expected. Among the
// three searches, pair 1 has no waypoints and a length of 0, hence the "1 search" in the text
// wanted on the page.
const BrokenReport broken_reports[] = {
    {"a navmesh variant without its agent radius", "nav_gen_benchmark.xml",
     "<nav_gen_benchmark><navmesh_variants>"
     "<variant idx=\"0\" cell_size=\"0.1\" max_simplification_error=\"1.3\" gen_ms=\"40\" edge_count=\"90\"/>"
     "<variant idx=\"1\" cell_size=\"0.2\" max_simplification_error=\"1.3\" gen_ms=\"20\" edge_count=\"60\"/>"
     "</navmesh_variants><volume_variants/></nav_gen_benchmark>",
     true, "agent_radius", "edges"},
    {"the radius on some variants only", "nav_gen_benchmark.xml",
     "<nav_gen_benchmark><navmesh_variants>"
     "<variant cell_size=\"0.1\" agent_radius=\"0.4\" max_simplification_error=\"1.3\" gen_ms=\"40\"/>"
     "<variant cell_size=\"0.2\" max_simplification_error=\"1.3\" gen_ms=\"20\"/>"
     "</navmesh_variants><volume_variants>"
     "<variant cell_size=\"0.5\" agent_radius=\"0.4\" gen_ms=\"9\"/><variant cell_size=\"1\" gen_ms=\"3\"/>"
     "</volume_variants></nav_gen_benchmark>",
     true, "agent_radius", "volume_build_time"},
    {"stage times that are no number or empty", "nav_gen_benchmark.xml",
     "<nav_gen_benchmark><navmesh_variants>"
     "<variant cell_size=\"0.1\" agent_radius=\"0.4\" max_simplification_error=\"1.3\" gen_ms=\"40\">"
     "<stages><rasterize>abc</rasterize><regions/><contours>4.5</contours></stages></variant>"
     "</navmesh_variants><volume_variants/></nav_gen_benchmark>",
     true, "some stage times", "navmesh_stages"},
    {"an infinite build time on a log axis", "nav_gen_benchmark.xml",
     "<nav_gen_benchmark><navmesh_variants>"
     "<variant cell_size=\"0.1\" agent_radius=\"0.4\" max_simplification_error=\"1.3\" gen_ms=\"inf\"/>"
     "<variant cell_size=\"0.2\" agent_radius=\"0.4\" max_simplification_error=\"1.3\" gen_ms=\"20\"/>"
     "<variant cell_size=\"0.4\" agent_radius=\"0.4\" max_simplification_error=\"1.3\" gen_ms=\"5\"/>"
     "</navmesh_variants><volume_variants/></nav_gen_benchmark>",
     true, "gen_ms", "navmesh_build_time"},
    {"an agent count that is NaN", "air_rvo_benchmark.xml",
     "<air_rvo_benchmark><variant cell_size=\"1\" n_agents=\"nan\"><agents>"
     "<agent reached=\"true\" path_found=\"true\" first_path_ms=\"3\" time_to_goal_ms=\"4000\"/></agents></variant>"
     "<variant cell_size=\"1\" n_agents=\"8\"><agents>"
     "<agent reached=\"true\" path_found=\"true\" first_path_ms=\"3\" time_to_goal_ms=\"4000\"/></agents></variant>"
     "</air_rvo_benchmark>",
     true, "n_agents", "arrived"},
    {"an infinite agent count", "air_rvo_benchmark.xml",
     "<air_rvo_benchmark><variant cell_size=\"1\" n_agents=\"-inf\"><agents>"
     "<agent reached=\"false\" path_found=\"true\" first_path_ms=\"3\" time_to_goal_ms=\"0\"/></agents></variant>"
     "<variant cell_size=\"1\" n_agents=\"4\"><agents>"
     "<agent reached=\"true\" path_found=\"true\" first_path_ms=\"2\" time_to_goal_ms=\"3000\"/></agents></variant>"
     "</air_rvo_benchmark>",
     true, "n_agents", "time_to_goal"},
    {"a found path without its time", "nav_path_scale_benchmark.xml",
     "<nav_path_scale_benchmark><variant world_size=\"100\"><navmesh_gen_ms>12</navmesh_gen_ms>"
     "<volume_gen_ms>30</volume_gen_ms><terrain_agents><agent path_found=\"true\"/>"
     "<agent path_found=\"true\" first_path_ms=\"2\"/></terrain_agents><volume_agents/></variant>"
     "</nav_path_scale_benchmark>",
     true, "first_path_ms", "first_path_time"},
    {"searches that found no path", "nav_terrain_benchmark.xml",
     "<terrain_nav_benchmark><navmesh cell_size=\"0.3\"><generation_ms>50</generation_ms><paths>"
     "<path pair=\"0\" time_us=\"30\" waypoints=\"5\" length=\"12\"/>"
     "<path pair=\"1\" time_us=\"20\" waypoints=\"0\" length=\"0\"/>"
     "<path pair=\"2\" time_us=\"25\" waypoints=\"4\" length=\"9\"/>"
     "</paths></navmesh></terrain_nav_benchmark>",
     true, "nav_terrain_benchmark.xml: 3 charts", "1 search that found no path (or no length) are left out"},
    {"a report cut short", "nav_gen_benchmark.xml", "<nav_gen_benchmark><navmesh_variants><variant cell_size=", false,
     "nav_gen_benchmark.xml is not a benchmark report", nullptr},
    {"a root element of no report", "odd_benchmark.xml", "<odd_benchmark/>", false,
     "its root element <odd_benchmark> is none of", nullptr},
};

TEST(Plots, ABrokenReportIsDrawnOrRefusedAlone)
{
    for (const BrokenReport& row : broken_reports) {
        SCOPED_TRACE(row.what);
        // Made inside the loop because many rows write the same file name; each row starts in a
        // folder of its own and sees no charts or page of the row before.
        const benchmark_run::WorkingDirectory directory;
        ASSERT_TRUE(gam::phx_net::write_report(phx_net_results()));
        std::ofstream(row.file) << xml << row.text << "\n";
        const Plotted run = plot("");
        // One refused report turns the status of the whole run to 1, even though the good report
        // beside it is drawn.
        EXPECT_EQ(run.code, row.drawn ? 0 : 1) << run.out;
        // An uncaught Python exception exits with 1 just like a refusal, so the status alone could
        // not tell them apart.
        EXPECT_EQ(run.out.find("Traceback"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find(row.said), std::string::npos) << run.out;
        // The good report is drawn and on the page whatever became of the broken one.
        const std::set<std::string> charts = expect_charts_drawn(directory.path);
        EXPECT_TRUE(has(charts, "phx_net_benchmark-server_step_time.png")) << run.out;
        const std::string stem = fs::path(row.file).stem().string();
        if (row.drawn) {
            // One of the two is enough: "edges" is met by nav_gen_benchmark-edges.png, while the
            // sentence about searches without a path can only be found in the page's text.
            EXPECT_TRUE(has(charts, stem + "-" + row.on_page + ".png") ||
                        page_of(directory.path).find(row.on_page) != std::string::npos)
                << run.out << page_of(directory.path);
        } else {
            // Refused with one line, and nothing of it drawn.
            EXPECT_EQ(lines_naming(run.out, row.file), 1) << run.out;
            // Searching backwards from position 0 can match only at the start, so this says that
            // no chart's name begins with the refused report's stem.
            for (const std::string& chart : charts)
                EXPECT_EQ(chart.rfind(stem + "-", 0), std::string::npos) << chart;
        }
    }
}

TEST(Plots, EveryVariantHasItsOwnColourOnALabelledLogAxis)
{
    // nav_gen's twelve radius and simplification pairs (the default colour cycle holds ten), with
    // build times within a factor of about two, where a plain log axis shows a single tick.
    const benchmark_run::WorkingDirectory directory;
    std::string text = "<nav_gen_benchmark><navmesh_variants>";
    for (int line = 0; line < 12; ++line)
        for (const char* cell : {"0.1", "0.2", "0.4"})
            text += fmt::format("<variant cell_size=\"{}\" agent_radius=\"{:g}\" max_simplification_error=\"{:g}\" "
                                "gen_ms=\"{}\"/>",
                                cell, 0.1 * (line / 3 + 1), 0.5 * (line % 3 + 1), 10 + line);
    std::ofstream("nav_gen_benchmark.xml")
        << xml << text << "</navmesh_variants><volume_variants/></nav_gen_benchmark>\n";
    const Plotted run = plot("nav_gen_benchmark.xml");
    ASSERT_EQ(run.code, 0) << run.out;
    expect_charts_drawn(directory.path);
    // Builds the figure again in another process, because colours by line and tick labels cannot
    // be read from the PNG.
    const Plotted facts = chart_facts("nav_gen_benchmark.xml", "navmesh_build_time");
    ASSERT_EQ(facts.code, 0) << facts.out;
    std::istringstream lines(facts.out);
    std::set<std::string> colours;
    int count = 0, ticks = 0;
    for (std::string line; std::getline(lines, line);) {
        // Counts the lines and collects their colours separately: two lines of one colour would
        // give a count of 12 but a set of 11. Other output, such as a warning from Python, matches
        // neither prefix and is passed over.
        if (line.starts_with("line ")) {
            ++count;
            colours.insert(line);
        } else if (line.starts_with("ticks ")) {
            ticks = std::stoi(line.substr(6));
        }
    }
    EXPECT_EQ(count, 12) << facts.out;
    EXPECT_EQ(colours.size(), 12u) << facts.out;
    // Between 10 and 21 ms the only power of ten is 10, so three labels need ticks between the
    // decades. Without a "ticks" line the number stays 0 and fails here.
    EXPECT_GE(ticks, 3) << facts.out;
}
