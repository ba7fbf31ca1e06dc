// The scripting core: outside calls of a script function through its reflected function,
// loading a large text, and the shown script log taking a long message and idling a round.
// Headless at 1024 x 768 with osi, lfs, com, gfx and scr booted.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "com/folder.hpp"
#include "com/reflection/function.hpp"
#include "gfx/ui/text/static_text.hpp"
#include "gl_testing/headless_run.hpp"
#include "osi/index.hpp"
#include "osi/run.hpp"
#include "script/bytecode_loader.hpp"
#include "script/logger.hpp"
#include "script/module.hpp"
#include "script/script.hpp"

#include "allocation_counter.hpp"

using namespace com::Reflection;

namespace {

// Runs the loop body over the state's iterations and reports the allocations per call.
template <typename Body>
void counted(benchmark::State& state, Body body)
{
    const std::size_t before = allocation_counter::allocations.load();
    for (auto _ : state)
        body();
    const double made = static_cast<double>(allocation_counter::allocations.load() - before);
    state.counters["allocs_per_call"] =
        made / static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.SetItemsProcessed(state.iterations());
}

const char* const static_init =
    R"({"name": "__static_init__", "returns": false, "params": [], "locals": [], "code": [[["RET", "", [1, 1]]]]})";

std::string text_with(const std::string& function)
{
    return R"({"constants": [], "static": [], "functions": [)" + function + ", " + static_init + "]}";
}

// One function of `count` instructions in blocks of 100: NOPs, each block ending in a JUMP to
// the next and the last in RET.
std::string large_text(int count)
{
    std::string code = "[";
    const int blocks = count / 100;
    for (int b = 0; b < blocks; ++b) {
        code += b ? ", [" : "[";
        for (int i = 0; i < 99; ++i)
            code += R"(["NOP", "", [1, 1]], )";
        code += b + 1 < blocks ? R"(["JUMP", "b", )" + std::to_string(b + 1) + ", [1, 2]]]" : R"(["RET", "", [1, 2]]])";
    }
    code += "]";
    return text_with(R"({"name": "big", "returns": false, "params": [], "locals": ["int", "float"], "code": )" + code +
                     "}");
}

com::Folder* world()
{
    com::Folder* root = com::root();
    if (auto* folder = root->find<com::Folder>("bench"))
        return folder;
    return root->push_back<com::Folder>(std::string("bench"));
}

void BM_OutsideCallOfAScriptFunction(benchmark::State& state)
{
    auto* script = world()->push_back<scr::Script>(
        std::string("caller"),
        text_with(
            R"({"name": "noop", "returns": false, "params": [], "locals": [], "code": [[["RET", "", [1, 1]]]]})"));
    const Function function = script->functions().at("noop");
    Arguments arguments;
    function.call(arguments); // warm: the frame and its vectors exist from here on
    counted(state, [&] {
        function.call(arguments);
        benchmark::DoNotOptimize(arguments.data());
    });
    world()->erase(std::string_view("caller"));
}
BENCHMARK(BM_OutsideCallOfAScriptFunction)->Iterations(1000000);

// The same with a result slot and one argument: the callee returns its first parameter.
void BM_OutsideCallWithResult(benchmark::State& state)
{
    auto* script = world()->push_back<scr::Script>(
        std::string("returner"),
        text_with(
            R"({"name": "same", "returns": true, "params": ["int", "int"], "locals": [], "code": [[["RET", "", [1, 1]]]]})"));
    const Function function = script->functions().at("same");
    Arguments arguments{std::make_shared<ValueINT>(0), std::make_shared<ValueINT>(7)};
    function.call(arguments);
    counted(state, [&] {
        function.call(arguments);
        benchmark::DoNotOptimize(arguments.data());
    });
    world()->erase(std::string_view("returner"));
}
BENCHMARK(BM_OutsideCallWithResult)->Iterations(1000000);

void BM_LoadTenThousandInstructions(benchmark::State& state)
{
    const std::string text = large_text(10000);
    scr::BytecodeLoader loader;
    for (auto _ : state) {
        scr::Script script("loaded", "");
        loader.load(text, script);
        benchmark::DoNotOptimize(script.bytecode_functions().size());
    }
}
BENCHMARK(BM_LoadTenThousandInstructions)->Unit(benchmark::kMillisecond);

// The log shown, its fonts loaded, so that every new text builds real glyph objects.
scr::Logger& shown_logger()
{
    scr::Logger& logger = *scr::get_logger();
    if (!logger.is_shown())
        logger.toggle();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (logger.text_element() && logger.text_element()->fonts_pending() &&
           std::chrono::steady_clock::now() < deadline) {
        osi::run_runners(osi::get_updaters(), [](com::Runner*) { return true; });
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return logger;
}

std::string lines(int count)
{
    std::string message;
    for (int i = 0; i < count; ++i)
        message += "line " + std::to_string(i) + " of a message that fills the panel of the script log\n";
    return message;
}

void BM_TwoHundredLineMessageIntoTheShownLog(benchmark::State& state)
{
    scr::Logger& logger = shown_logger();
    const std::string message = lines(200);
    for (auto _ : state)
        logger.add_message(message);
    state.counters["kept_lines"] = static_cast<double>(logger.lines().size());
}
BENCHMARK(BM_TwoHundredLineMessageIntoTheShownLog)->Unit(benchmark::kMillisecond);

void BM_RoundOfTheShownLogWithNothingNew(benchmark::State& state)
{
    scr::Logger& logger = shown_logger();
    logger.add_message(lines(200));
    for (auto _ : state)
        logger.next_round();
}
BENCHMARK(BM_RoundOfTheShownLogWithNothingNew)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    auto modules = gl_testing::gfx_modules();
    modules.push_back(osi::Module{scr::boot, scr::shutdown});
    const gl_testing::HeadlessRun run("script_core", modules);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
