// The interpreter on two small programs, written as our bytecode, beside the same programs in
// Lua 5.4 and the LuaJIT interpreter (luajit -joff) when they are installed: they run through
// popen in the same process run, five times each, after ours. Times are CPU times of the
// running thread (ours) and of the process (os.clock in Lua), so a loaded machine moves both
// alike; each line gives the median of five runs.
//
// Also: 1,000,000 CALLs of a native reflected function from a script loop beside the same
// reflected call made from C++ (without and with a result), and loop_1e7 with ADD_ANY in place
// of ADD_INT.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "com/folder.hpp"
#include "com/reflection/bind.hpp"
#include "script/bytecode_loader.hpp"
#include "script/interpreter.hpp"
#include "script/module.hpp"
#include "script/script.hpp"

#include "allocation_counter.hpp"
#include "script_peers.hpp"

namespace {

using script_peers::installed;
using script_peers::median;
using script_peers::thread_cpu_ms;

using namespace com::Reflection;

// The same programs in Lua; each prints its CPU milliseconds and its result mod 2^32, since
// our ints wrap at 32 bits.
const char* const lua_loop = "local t = os.clock(); local s = 0; for i = 1, 10000000 do s = s + i * 2 - 1 end; "
                             "print((os.clock() - t) * 1000, s % 4294967296)";
const char* const lua_fib = "local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end; "
                            "local t = os.clock(); local r = fib(27); print((os.clock() - t) * 1000, r % 4294967296)";
constexpr std::uint32_t loop_result = 276447232;
constexpr std::uint32_t fib_result = 196418;

// s = l0, i = l1, t = l2, the loop condition l3; p0 is the result.
std::string loop_text(const char* add)
{
    return std::string(
               R"({"constants":[["int",0],["int",1],["int",10000000],["int",2],["string","touch"],["int",1000000],["string","add"],["string","twice"]],"static":[],"functions":[)"
               R"({"name":"__static_init__","returns":false,"params":[],"locals":[],"code":[[["RET","",[0,0]]]]},)"
               R"({"name":"loop","returns":true,"params":["int"],"locals":["int","int","int","bool"],"code":[)"
               R"([["ADD_INT","lcc",1,1,0,[1,1]],["JUMP","b",1,[1,2]]],)"
               R"([["MUL_INT","llc",2,1,3,[2,1]],[")") +
        add + R"(","lll",0,0,2,[2,2]],["SUB_INT","llc",0,0,1,[2,3]],[")" + add +
        R"(","llc",1,1,1,[2,4]],["LE_INT","llc",3,1,2,[2,5]],["BRANCH","lbb",3,2,1,[2,6]]],)"
        R"([["ADD_INT","plc",0,0,0,[3,1]],["RET","",[3,2]]]]},)"
        // 1,000,000 calls of the native "touch" of the item in p1.
        R"({"name":"calls","returns":false,"params":["item"],"locals":["int","bool"],"code":[)"
        R"([["ADD_INT","lcc",0,1,0,[4,1]],["JUMP","b",1,[4,2]]],)"
        R"([["CALL","pcll",0,4,0,0,[5,1]],["ADD_INT","llc",0,0,1,[5,2]],["LE_INT","llc",1,0,5,[5,3]],["BRANCH","lbb",1,2,1,[5,4]]],)"
        R"([["RET","",[6,1]]]]},)"
        // 1,000,000 calls of the native "add" of the item in p1, its result in the int l2.
        R"({"name":"results","returns":false,"params":["item"],"locals":["int","bool","int"],"code":[)"
        R"([["ADD_INT","lcc",0,1,0,[7,1]],["JUMP","b",1,[7,2]]],)"
        R"([["CALL","pclcl",0,6,2,1,0,[8,1]],["ADD_INT","llc",0,0,1,[8,2]],["LE_INT","llc",1,0,5,[8,3]],)"
        R"(["BRANCH","lbb",1,2,1,[8,4]]],)"
        R"([["RET","",[9,1]]]]},)"
        // The same loop calling the script's own "twice" through CALL on the script in p1.
        R"({"name":"script_calls","returns":false,"params":["item"],"locals":["int","bool","int"],"code":[)"
        R"([["ADD_INT","lcc",0,1,0,[10,1]],["JUMP","b",1,[10,2]]],)"
        R"([["CALL","pcll",0,7,2,0,[11,1]],["ADD_INT","llc",0,0,1,[11,2]],["LE_INT","llc",1,0,5,[11,3]],)"
        R"(["BRANCH","lbb",1,2,1,[11,4]]],)"
        R"([["RET","",[12,1]]]]},)"
        R"({"name":"twice","returns":true,"params":["int","int"],"locals":[],"code":[)"
        R"([["ADD_INT","ppp",0,1,1,[13,1]],["RET","",[13,2]]]]}]})";
}

// n = p1, the result p0; n < 2 in l0, the two calls' results in l1 and l2, n - 1 or n - 2 in l3.
const char* const fib_text =
    R"({"constants":[["int",0],["int",1],["int",2],["string","fib"]],"static":[],"functions":[)"
    R"({"name":"__static_init__","returns":false,"params":[],"locals":[],"code":[[["RET","",[0,0]]]]},)"
    R"({"name":"fib","returns":true,"params":["int","int"],"locals":["bool","int","int","int"],"code":[)"
    R"([["LT_INT","lpc",0,1,2,[1,1]],["BRANCH","lbb",0,2,1,[1,2]]],)"
    R"([["ADD_INT","ppc",0,1,0,[1,3]],["RET","",[1,4]]],)"
    R"([["SUB_INT","lpc",3,1,1,[2,1]],["CALL_LOCAL","cll",3,1,3,[2,2]],["SUB_INT","lpc",3,1,2,[2,3]],)"
    R"(["CALL_LOCAL","cll",3,2,3,[2,4]],["ADD_INT","pll",0,1,2,[2,5]],["RET","",[2,6]]]]}]})";

// The scr folder with its interpreter and loader, without the log panel.
class Tree {
public:
    Tree()
    {
        com::set_root(root_.get());
        auto* folder = root_->push_back<com::Folder>(std::string("scr"));
        interpreter_ = folder->push_back<scr::Interpreter>();
        folder->push_back<scr::BytecodeLoader>();
        scr::reset_module_items();
        probe_ = root_->push_back<com::Folder>(std::string("probe"));
        probe_->register_function(bind("touch", [](std::int32_t i) { benchmark::DoNotOptimize(i); }));
        probe_->register_function(bind("add", [](std::int32_t a, std::int32_t b) {
            benchmark::DoNotOptimize(a);
            return a + b;
        }));
    }
    ~Tree()
    {
        root_->clear();
        com::set_root(nullptr);
        scr::reset_module_items();
    }

    scr::Script& script(const std::string& name, const std::string& text)
    {
        return *root_->push_back<scr::Script>(name, text);
    }
    com::Folder& probe() { return *probe_; }
    const scr::Interpreter& interpreter() const { return *interpreter_; }

private:
    std::unique_ptr<com::Folder> root_ = std::make_unique<com::Folder>("root");
    scr::Interpreter* interpreter_ = nullptr;
    com::Folder* probe_ = nullptr;
};

struct Runs {
    std::vector<double> ms;
    double allocations = 0; // of the last run
};
std::map<std::string, Runs> runs;

// One run of `function` per benchmark iteration; the result, when there is one, is checked.
enum class Argument { none, n27, probe, itself };

void run_program(benchmark::State& state, const std::string& key, const std::string& text, const char* function,
                 std::int64_t expected, Argument argument)
{
    Tree tree;
    scr::Script& script = tree.script("bench", text);
    const Function& entry = script.functions().at(function);
    for (auto _ : state) {
        Arguments args;
        if (entry.returns)
            args.push_back(make_value(std::int32_t{0}));
        if (argument == Argument::n27)
            args.push_back(make_value(std::int32_t{27}));
        if (argument == Argument::probe)
            args.push_back(make_item_value(&tree.probe()));
        if (argument == Argument::itself)
            args.push_back(make_item_value(&script));
        const std::size_t allocations_before = allocation_counter::allocations.load();
        const auto start = std::chrono::steady_clock::now();
        const double cpu_start = thread_cpu_ms();
        entry.call(args);
        const double cpu_stop = thread_cpu_ms();
        const auto stop = std::chrono::steady_clock::now();
        Runs& record = runs[key];
        record.allocations = static_cast<double>(allocation_counter::allocations.load() - allocations_before);
        record.ms.push_back(cpu_stop - cpu_start);
        state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
        if (!tree.interpreter().last_traceback().empty()) {
            state.SkipWithError(tree.interpreter().last_traceback().front().c_str());
            break;
        }
        if (entry.returns && value_cast<ValueINT>(args[0])->value != expected) {
            state.SkipWithError("wrong result");
            break;
        }
    }
}

void BM_Loop1e7(benchmark::State& state)
{
    run_program(state, "loop_1e7", loop_text("ADD_INT"), "loop", loop_result, Argument::none);
}
void BM_Loop1e7AddAny(benchmark::State& state)
{
    run_program(state, "loop_1e7_add_any", loop_text("ADD_ANY"), "loop", loop_result, Argument::none);
}
void BM_Fib27(benchmark::State& state) { run_program(state, "fib_27", fib_text, "fib", fib_result, Argument::n27); }
void BM_NativeCalls1e6(benchmark::State& state)
{
    run_program(state, "native_call_1e6", loop_text("ADD_INT"), "calls", 0, Argument::probe);
}

// The same native called 1,000,000 times from C++ through its reflected record.
void BM_ReflectedCalls1e6(benchmark::State& state)
{
    Tree tree;
    const Function& touch = tree.probe().functions().at("touch");
    Arguments args{make_value(std::int32_t{0})};
    auto& argument = *value_cast<ValueINT>(args[0]);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const double cpu_start = thread_cpu_ms();
        for (std::int32_t i = 0; i < 1000000; ++i) {
            argument.value = i;
            touch.call(args);
        }
        const double cpu_stop = thread_cpu_ms();
        const auto stop = std::chrono::steady_clock::now();
        runs["reflected_call_1e6"].ms.push_back(cpu_stop - cpu_start);
        state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
    }
}

// The same pair for a native with a result: from the script into an unboxed int local, from
// C++ through its reflected record into the result value.
void BM_NativeResultCalls1e6(benchmark::State& state)
{
    run_program(state, "native_result_call_1e6", loop_text("ADD_INT"), "results", 0, Argument::probe);
}

// A CALL of a script's function with an int result into a local, which the handler makes.
void BM_ScriptCalls1e6(benchmark::State& state)
{
    run_program(state, "script_call_1e6", loop_text("ADD_INT"), "script_calls", 0, Argument::itself);
}

void BM_ReflectedResultCalls1e6(benchmark::State& state)
{
    Tree tree;
    const Function& add = tree.probe().functions().at("add");
    Arguments args{make_value(std::int32_t{0}), make_value(std::int32_t{0}), make_value(std::int32_t{1})};
    auto& argument = *value_cast<ValueINT>(args[1]);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const double cpu_start = thread_cpu_ms();
        for (std::int32_t i = 0; i < 1000000; ++i) {
            argument.value = i;
            add.call(args);
        }
        const double cpu_stop = thread_cpu_ms();
        const auto stop = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(value_cast<ValueINT>(args[0])->value);
        runs["reflected_result_call_1e6"].ms.push_back(cpu_stop - cpu_start);
        state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
    }
}

BENCHMARK(BM_Loop1e7)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fib27)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NativeCalls1e6)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Loop1e7AddAny)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReflectedCalls1e6)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NativeResultCalls1e6)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReflectedResultCalls1e6)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptCalls1e6)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// fib(n) makes calls(n) = 1 + calls(n - 1) + calls(n - 2) calls, 1 for n below 2.
double fib_calls(int n) { return n < 2 ? 1.0 : 1.0 + fib_calls(n - 1) + fib_calls(n - 2); }

// One line per program and interpreter, with our ratio to it.
void print_comparison(const char* program, double ours, const char* text, std::uint32_t expected)
{
    struct Other {
        const char* name;
        const char* binary;
        const char* command;
    };
    const Other others[] = {{"lua5.4", "lua5.4", "lua5.4"}, {"luajit_joff", "luajit", "luajit -joff"}};
    for (const Other& other : others) {
        if (!installed(other.binary)) {
            std::printf("script_loops compare=%s program=%s %s not installed\n", other.name, program, other.binary);
            continue;
        }
        const script_peers::LuaRuns peer = script_peers::lua_runs(other.command, text, expected);
        const std::vector<double>& ms = peer.ms;
        const bool agrees = peer.agrees;
        if (ms.empty()) {
            std::printf("script_loops compare=%s program=%s %s gave no time\n", other.name, program, other.binary);
            continue;
        }
        std::printf("script_loops compare=%s program=%s ms=%.1f ours_ms=%.1f ratio=%.2f result=%s\n", other.name,
                    program, median(ms), ours, ours / median(ms), agrees ? "same" : "DIFFERENT");
    }
}

void print_lines()
{
    const auto line = [](const char* key) -> const Runs* {
        const auto found = runs.find(key);
        return found == runs.end() || found->second.ms.empty() ? nullptr : &found->second;
    };
    if (const Runs* r = line("loop_1e7")) {
        // Six instructions an iteration.
        std::printf("script_loops program=loop_1e7 ms=%.1f ns_per_instruction=%.2f allocs_per_iteration=%.3g\n",
                    median(r->ms), median(r->ms) * 1e6 / 6e7, r->allocations / 1e7);
        print_comparison("loop_1e7", median(r->ms), lua_loop, loop_result);
    }
    if (const Runs* r = line("fib_27")) {
        std::printf("script_loops program=fib_27 ms=%.1f ns_per_call=%.1f allocs_per_call=%.3g calls=%.0f\n",
                    median(r->ms), median(r->ms) * 1e6 / fib_calls(27), r->allocations / fib_calls(27), fib_calls(27));
        print_comparison("fib_27", median(r->ms), lua_fib, fib_result);
    }
    const auto print_native = [&](const char* program, const char* reflected_key) {
        const Runs* reflected = line(reflected_key);
        if (const Runs* r = line(program)) {
            std::printf("script_loops program=%s ms=%.1f ns_per_call=%.1f allocs_per_call=%.3g", program, median(r->ms),
                        median(r->ms) * 1e6 / 1e6, r->allocations / 1e6);
            if (reflected)
                std::printf(" reflected_ns_per_call=%.1f ratio_to_reflected=%.2f", median(reflected->ms),
                            median(r->ms) / median(reflected->ms));
            std::printf("\n");
        }
    };
    print_native("native_call_1e6", "reflected_call_1e6");
    print_native("native_result_call_1e6", "reflected_result_call_1e6");
    if (const Runs* r = line("script_call_1e6"))
        std::printf("script_loops program=script_call_1e6 ms=%.1f ns_per_call=%.1f allocs_per_call=%.3g\n",
                    median(r->ms), median(r->ms) * 1e6 / 1e6, r->allocations / 1e6);
    if (const Runs* r = line("loop_1e7_add_any"))
        std::printf("script_loops program=loop_1e7_add_any ms=%.1f ns_per_iteration=%.1f allocs_per_iteration=%.3g\n",
                    median(r->ms), median(r->ms) * 1e6 / 1e7, r->allocations / 1e7);
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    print_lines();
    return 0;
}
