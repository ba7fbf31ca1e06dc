// The interpreter on two small programs, written as our bytecode, beside Lua 5.4's figures for
// the same programs on this machine kind (143 ms and 18 ms). Each program runs five times; the
// line printed per program gives the median.
//
//   loop_1e7:  local s = 0; for i = 1, 10000000 do s = s + i * 2 - 1 end
//   fib_27:    local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end
//
// Also: 1,000,000 CALLs of a native reflected function from a script loop, and loop_1e7 with
// ADD_ANY in place of ADD_INT.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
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

namespace {

using namespace com::Reflection;

// s = l0, i = l1, t = l2, the loop condition l3; p0 is the result.
std::string loop_text(const char* add)
{
    return std::string(R"({"constants":[["int",0],["int",1],["int",10000000],["int",2],["string","touch"],["int",1000000]],"static":[],"functions":[)"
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
           R"([["RET","",[6,1]]]]}]})";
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
    double allocations = 0;  // of the last run
};
std::map<std::string, Runs> runs;

// One run of `function` per benchmark iteration; the result, when there is one, is checked.
enum class Argument { none, n27, probe };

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
        const std::size_t allocations_before = allocation_counter::allocations.load();
        const auto start = std::chrono::steady_clock::now();
        entry.call(args);
        const auto stop = std::chrono::steady_clock::now();
        Runs& record = runs[key];
        record.allocations = static_cast<double>(allocation_counter::allocations.load() - allocations_before);
        record.ms.push_back(std::chrono::duration<double, std::milli>(stop - start).count());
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

void BM_Loop1e7(benchmark::State& state) { run_program(state, "loop_1e7", loop_text("ADD_INT"), "loop", 276447232, Argument::none); }
void BM_Loop1e7AddAny(benchmark::State& state)
{
    run_program(state, "loop_1e7_add_any", loop_text("ADD_ANY"), "loop", 276447232, Argument::none);
}
void BM_Fib27(benchmark::State& state) { run_program(state, "fib_27", fib_text, "fib", 196418, Argument::n27); }
void BM_NativeCalls1e6(benchmark::State& state)
{
    run_program(state, "native_call_1e6", loop_text("ADD_INT"), "calls", 0, Argument::probe);
}

BENCHMARK(BM_Loop1e7)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fib27)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NativeCalls1e6)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Loop1e7AddAny)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// fib(n) makes calls(n) = 1 + calls(n - 1) + calls(n - 2) calls, 1 for n below 2.
double fib_calls(int n) { return n < 2 ? 1.0 : 1.0 + fib_calls(n - 1) + fib_calls(n - 2); }

void print_lines()
{
    const auto line = [](const char* key) -> const Runs* {
        const auto found = runs.find(key);
        return found == runs.end() || found->second.ms.empty() ? nullptr : &found->second;
    };
    if (const Runs* r = line("loop_1e7"))
        std::printf("script_loops program=loop_1e7 ms=%.1f allocs_per_iteration=%.3g lua_ms=143 ratio_to_lua=%.2f\n",
                    median(r->ms), r->allocations / 1e7, median(r->ms) / 143.0);
    if (const Runs* r = line("fib_27"))
        std::printf("script_loops program=fib_27 ms=%.1f allocs_per_call=%.3g calls=%.0f lua_ms=18 ratio_to_lua=%.2f\n",
                    median(r->ms), r->allocations / fib_calls(27), fib_calls(27), median(r->ms) / 18.0);
    if (const Runs* r = line("native_call_1e6"))
        std::printf("script_loops program=native_call_1e6 ms=%.1f ns_per_call=%.1f allocs_per_call=%.3g\n", median(r->ms),
                    median(r->ms) * 1e6 / 1e6, r->allocations / 1e6);
    if (const Runs* r = line("loop_1e7_add_any"))
        std::printf("script_loops program=loop_1e7_add_any ms=%.1f allocs_per_iteration=%.3g\n", median(r->ms),
                    r->allocations / 1e7);
}

}  // namespace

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
