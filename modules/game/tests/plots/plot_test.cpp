// The chart program on reports written by the benchmarks' own code: each report it draws gives
// PNGs that decode and are not blank, named by its index page; a file that is no report is refused.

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

#include "game/benchmarks/crowd_benchmarks.hpp"
#include "game/benchmarks/nav_gen_benchmark.hpp"
#include "game/benchmarks/nav_path_scale_benchmark.hpp"
#include "game/benchmarks/nav_terrain_benchmark.hpp"
#include "game/reports/crowd_report.hpp"

namespace {

namespace fs = std::filesystem;

struct Plotted {
    int code = -1;
    std::string out;
};

// scripts/plot with `arguments` in the current directory; its output and its status.
Plotted plot(const std::string& arguments)
{
    const std::string command =
        "bash '" + test_paths::source_dir() + "/scripts/plot' " + arguments + " >plot_out.txt 2>&1";
    const int status = std::system(command.c_str());
    std::ifstream in("plot_out.txt");
    std::stringstream text;
    text << in.rdbuf();
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text.str()};
}

// Every PNG the index names, checked to decode and to hold more than the background colour.
std::set<std::string> expect_charts_drawn(const fs::path& folder)
{
    std::ifstream in(folder / "plots" / "index.html");
    std::stringstream page;
    page << in.rdbuf();
    const std::string html = page.str();
    std::set<std::string> named;
    const std::regex image("<img src=\"([^\"]+\\.png)\"");
    for (auto it = std::sregex_iterator(html.begin(), html.end(), image); it != std::sregex_iterator(); ++it)
        named.insert((*it)[1].str());
    std::set<std::string> on_disk;
    for (const auto& entry : fs::directory_iterator(folder / "plots"))
        if (entry.path().extension() == ".png")
            on_disk.insert(entry.path().filename().string());
    EXPECT_EQ(named, on_disk) << html;
    for (const std::string& name : on_disk) {
        int w = 0, h = 0, channels = 0;
        unsigned char* pixels = stbi_load((folder / "plots" / name).c_str(), &w, &h, &channels, 3);
        EXPECT_NE(pixels, nullptr) << name;
        if (!pixels)
            continue;
        bool differs = false;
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
    AirFormat() : AirRvoBenchmark(std::vector<int>{}) {}
    using AirRvoBenchmark::format;
};
struct TerrainFormat : gam::TerrainRvoBenchmark {
    TerrainFormat() : TerrainRvoBenchmark(std::vector<int>{}) {}
    using TerrainRvoBenchmark::format;
};

std::vector<gam::VariantResult> crowd_results()
{
    std::vector<gam::VariantResult> results;
    for (int count_index : {0, 1, 2}) {
        gam::VariantResult variant;
        variant.agent_count_index = count_index;
        for (int i = 0; i < 4 << count_index; ++i)
            variant.agents.push_back({true, i % 5 != 4, 5.0f + float(i), 3000.0f + 100.0f * float(i), 20.0f});
        results.push_back(variant);
    }
    return results;
}

void BM_Sum(benchmark::State& state)
{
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
        for (int i = 0; i < 2 * state.range(0); ++i)
            benchmark::DoNotOptimize(sum += i);
    }
}

} // namespace

TEST(Plots, NavigationReportsAreDrawn)
{
    const benchmark_run::WorkingDirectory directory;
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
    ASSERT_TRUE(gam::write_crowd_report(AirFormat().format(), crowd_results()));
    ASSERT_TRUE(gam::write_crowd_report(TerrainFormat().format(), crowd_results()));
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
    benchmark::RegisterBenchmark("BM_Sum", BM_Sum)->Arg(100)->Arg(1000);
    benchmark::RegisterBenchmark("BM_SumTwice", BM_SumTwice)->Arg(100)->Arg(1000);
    std::vector<std::string> options{"plot_test", "--benchmark_out=bench.json", "--benchmark_out_format=json",
                                     "--benchmark_min_time=0.001"};
    std::vector<char*> argv;
    for (std::string& option : options)
        argv.push_back(option.data());
    int argc = int(argv.size());
    benchmark::Initialize(&argc, argv.data());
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
    std::ofstream("not_xml_benchmark.xml") << "navmesh: fast\n";
    std::ofstream("other.xml") << "<?xml version=\"1.0\"?>\n<inventory><item/></inventory>\n";
    std::ofstream("other.json") << "{\"rows\": []}\n";
    for (const char* arguments : {"not_xml_benchmark.xml", "other.xml", "bench other.json", "missing_benchmark.xml"}) {
        const Plotted run = plot(arguments);
        EXPECT_EQ(run.code, 1) << arguments << ": " << run.out;
        EXPECT_NE(run.out.find("is not"), std::string::npos) << arguments << ": " << run.out;
    }
    EXPECT_NE(plot("other.xml").out.find("its root element <inventory> is none of"), std::string::npos);
    // Nothing drawn, so no page either.
    EXPECT_FALSE(fs::exists(directory.path / "plots" / "index.html"));
}
