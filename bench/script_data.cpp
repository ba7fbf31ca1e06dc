// Data instructions, each called through a handler pointer as the dispatch does: typed forms
// against their run-time typed forms, containers built by NEW_ARRAY and NEW_ARRAY_RANGE, and
// the allocations each makes; then comparisons, sizes and equal_values on containers.
// Every workload prints one line:
//   script_data workload=<name> ns_per_instruction=<ns> allocs_per_instruction=<count>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "allocation_counter.hpp"
#include "com/folder.hpp"
#include "com/reflection/value.hpp"
#include "script/interpreter.hpp"
#include "script/script.hpp"

using namespace com::Reflection;

namespace {

// Measures single interpreter instructions in isolation: a Stage builds a minimal script tree and
// one frame, a workload puts boxed values in that frame's locals, and measure calls one handler on
// them over and over. The helpers that take a handler let a typed form and its run-time typed form
// run on identical locals, so the difference between their lines comes from the handlers. Locals
// must be filled before measure, since what happens earlier is neither timed nor counted. Results
// are left in the locals and not checked.
constexpr std::int64_t instructions_per_run = 10'000'000;

// A script at root/scripts/s with one frame whose locals the workloads fill.
class Stage {
public:
    // Builds the tree first, then program and bytecode, because push_frame needs the script and a
    // bytecode whose locals are already laid out.
    Stage()
    {
        com::set_root(root_);
        auto* scripts = new com::Folder("scripts");
        root_->push_back(scripts);
        script_ = new scr::Script("s", "");
        scripts->push_back(script_);
        auto program = std::make_shared<scr::Program>();
        script_->set_program(program);
        auto bytecode = std::make_shared<scr::Bytecode>();
        bytecode->program = program;
        // One empty entry only: measure hands its instruction straight to the handler, so none has
        // to be placed in the code.
        bytecode->code.emplace_back();
        // Type ANY lets the same slots take ints, floats, vectors, arrays or objects. The highest
        // local used below is 16, in BM_NewArray16, so a workload that needs index 32 or above
        // must raise this count.
        bytecode->locals.assign(32, com::Reflection::Type::ANY);
        frame_ = &interpreter_.push_frame(*script_, bytecode, nullptr, true);
    }
    // A copy would hold the same raw root_, and both destructors would delete it.
    Stage(const Stage&) = delete;
    Stage& operator=(const Stage&) = delete;
    // The frame was pushed for *script_, so it is popped while the script is still in the tree.
    // The global root is reset before the delete so that it never points at a deleted folder.
    // interpreter_ is a member and is destroyed after this body has run.
    ~Stage()
    {
        interpreter_.pop_frame();
        root_->clear();
        com::set_root(nullptr);
        delete root_;
    }

    // Returns a reference so that a workload can replace the pointer in the slot; i must be below
    // the 32 locals laid out in the constructor.
    ValuePtr& local(std::uint32_t i) { return frame_->locals[i]; }

    using Handler = void (scr::Interpreter::*)(scr::CallFrame&, const scr::Instruction&);

    // Operands and descriptors are parallel lists, so {0, 1, 2} gets three LOCAL descriptors.
    // Nothing else is set, since the caller picks the handler by pointer. The temporary returned
    // lives until the measure call it is passed to has ended.
    scr::Instruction instruction(const std::vector<std::uint32_t>& locals) const
    {
        scr::Instruction made;
        made.operands = locals;
        made.descriptors.assign(locals.size(), scr::Descriptor::LOCAL);
        return made;
    }

    // Runs the instruction as the loop does, once per benchmark iteration, and prints its line.
    // Any handler member, also those returning whether a frame was pushed (CALL_ANY).
    template <typename Member>
    void measure(benchmark::State& state, const char* workload, Member handler, const scr::Instruction& instruction)
    {
        // Through a volatile pointer, so that the call stays indirect as in the loop.
        Member volatile called = handler;
        // The counter is read before the clock starts and again after it stops, which keeps both
        // reads out of the timed span.
        const std::size_t allocations_before = allocation_counter::allocations.load();
        const auto start = std::chrono::steady_clock::now();
        for (auto _ : state)
            (interpreter_.*called)(*frame_, instruction);
        const auto elapsed = std::chrono::steady_clock::now() - start;
        const double count = static_cast<double>(state.iterations());
        // Averaged over the run: 20,000,000 allocations in 10,000,000 iterations print as 2.00,
        // while a single one made only on the first pass prints as 0.00. The count is taken before
        // state.counters gains its entry, as that insertion allocates too.
        const double allocations =
            static_cast<double>(allocation_counter::allocations.load() - allocations_before) / count;
        const double ns =
            static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count()) / count;
        state.counters["allocs_per_instruction"] = allocations;
        std::printf("script_data workload=%s ns_per_instruction=%.2f allocs_per_instruction=%.2f\n", workload, ns,
                    allocations);
    }

private:
    com::Folder* root_ = new com::Folder("root");
    scr::Script* script_ = nullptr;
    scr::Interpreter interpreter_;
    scr::CallFrame* frame_ = nullptr;
};

// Each call makes a separate ValueINT, so two locals filled this way never share one.
ValuePtr int_value(std::int32_t v) { return std::make_shared<ValueINT>(v); }

void copy_int(benchmark::State& state, Stage::Handler handler, const char* workload)
{
    Stage stage;
    // Local 0 is the destination and already holds an int. It is not reset between iterations, so
    // later passes find what the first one left there.
    stage.local(0) = int_value(0);
    stage.local(1) = int_value(7);
    stage.measure(state, workload, handler, stage.instruction({0, 1}));
}

void cast_int_float(benchmark::State& state, Stage::Handler handler, const char* workload)
{
    Stage stage;
    stage.local(0) = std::make_shared<ValueFLOAT>(0.0f);
    stage.local(1) = int_value(7);
    stage.measure(state, workload, handler, stage.instruction({0, 1}));
}

void get_vec3(benchmark::State& state, Stage::Handler handler, const char* workload)
{
    Stage stage;
    stage.local(0) = std::make_shared<ValueFLOAT>(0.0f);
    stage.local(1) = std::make_shared<ValueVEC3>(glm::vec3(1, 2, 3));
    // Index 1 lies within the three components.
    stage.local(2) = int_value(1);
    stage.measure(state, workload, handler, stage.instruction({0, 1, 2}));
}

void set_array(benchmark::State& state, Stage::Handler handler, const char* workload, ValuePtr value)
{
    Stage stage;
    // The vector fill copies one pointer 16 times, so all elements start as the same ValueINT,
    // unlike those of int_array. Index 5 lies within the 16, and every iteration targets it again.
    stage.local(0) = std::make_shared<ValueARRAY>(std::vector<ValuePtr>(16, int_value(0)));
    stage.local(1) = int_value(5);
    stage.local(2) = std::move(value);
    stage.measure(state, workload, handler, stage.instruction({0, 1, 2}));
}

void BM_CopyValInt(benchmark::State& state)
{
    copy_int(state, &scr::Interpreter::execute_COPY_VAL_INT, "COPY_VAL_INT");
}
void BM_CopyValAny(benchmark::State& state)
{
    copy_int(state, &scr::Interpreter::execute_COPY_VAL_ANY_OPCODE, "COPY_VAL_ANY");
}
void BM_CastIntFloat(benchmark::State& state)
{
    cast_int_float(state, &scr::Interpreter::execute_CAST_INT_FLOAT, "CAST_INT_FLOAT");
}
void BM_CastAnyIntFloat(benchmark::State& state)
{
    cast_int_float(state, &scr::Interpreter::execute_CAST_ANY, "CAST_ANY_int_float");
}
void BM_GetElementVec3(benchmark::State& state)
{
    get_vec3(state, &scr::Interpreter::execute_GET_ELEMENT_VEC3, "GET_ELEMENT_VEC3");
}
void BM_GetElementAnyVec3(benchmark::State& state)
{
    get_vec3(state, &scr::Interpreter::execute_GET_ELEMENT_ANY, "GET_ELEMENT_ANY_vec3");
}
// An int value is copied into the array (the sharing rule); a string variable is shared.
void BM_SetElementArrayInt(benchmark::State& state)
{
    set_array(state, &scr::Interpreter::execute_SET_ELEMENT_ARRAY, "SET_ELEMENT_ARRAY_int", int_value(3));
}
void BM_SetElementAnyArrayInt(benchmark::State& state)
{
    set_array(state, &scr::Interpreter::execute_SET_ELEMENT_ANY, "SET_ELEMENT_ANY_array_int", int_value(3));
}
void BM_SetElementArrayString(benchmark::State& state)
{
    set_array(state, &scr::Interpreter::execute_SET_ELEMENT_ARRAY, "SET_ELEMENT_ARRAY_string",
              std::make_shared<ValueSTRING>("s"));
}
void BM_SetElementAnyArrayString(benchmark::State& state)
{
    set_array(state, &scr::Interpreter::execute_SET_ELEMENT_ANY, "SET_ELEMENT_ANY_array_string",
              std::make_shared<ValueSTRING>("s"));
}

// A fixed count makes the library call each function once by default, instead of repeating it with
// growing counts to find a suitable one; otherwise measure would print a line for every trial.
// Typed and run-time typed forms are registered side by side so that their lines come out
// together.
BENCHMARK(BM_CopyValInt)->Iterations(instructions_per_run);
BENCHMARK(BM_CopyValAny)->Iterations(instructions_per_run);
BENCHMARK(BM_CastIntFloat)->Iterations(instructions_per_run);
BENCHMARK(BM_CastAnyIntFloat)->Iterations(instructions_per_run);
BENCHMARK(BM_GetElementVec3)->Iterations(instructions_per_run);
BENCHMARK(BM_GetElementAnyVec3)->Iterations(instructions_per_run);
BENCHMARK(BM_SetElementArrayInt)->Iterations(instructions_per_run);
BENCHMARK(BM_SetElementAnyArrayInt)->Iterations(instructions_per_run);
BENCHMARK(BM_SetElementArrayString)->Iterations(instructions_per_run);
BENCHMARK(BM_SetElementAnyArrayString)->Iterations(instructions_per_run);

// NEW_ARRAY of 16 int locals: one array, its element list and 16 copies.
void BM_NewArray16(benchmark::State& state)
{
    Stage stage;
    // Operand 0 is the destination, followed by the 16 element locals, 17 operands in all.
    std::vector<std::uint32_t> operands{0};
    for (std::uint32_t i = 1; i <= 16; ++i) {
        stage.local(i) = int_value(static_cast<std::int32_t>(i));
        operands.push_back(i);
    }
    stage.measure(state, "NEW_ARRAY_16", &scr::Interpreter::execute_NEW_ARRAY, stage.instruction(operands));
}
BENCHMARK(BM_NewArray16)->Iterations(1'000'000);

void BM_NewArrayRange1000(benchmark::State& state)
{
    Stage stage;
    // Locals 1 to 4 hold 0, 1000, 1 and false; local 0 is not filled here because it takes the new
    // array.
    stage.local(1) = int_value(0);
    stage.local(2) = int_value(1000);
    stage.local(3) = int_value(1);
    stage.local(4) = std::make_shared<ValueBOOL>(false);
    stage.measure(state, "NEW_ARRAY_RANGE_1000", &scr::Interpreter::execute_NEW_ARRAY_RANGE,
                  stage.instruction({0, 1, 2, 3, 4}));
}
// Far fewer iterations, as each one builds a whole array: 20,000 arrays of 1000 elements are
// already 20 million elements.
BENCHMARK(BM_NewArrayRange1000)->Iterations(20'000);

// Comparisons, containers and methods -------------------------------------------------------

// A typed comparison of two int locals against its run-time typed form.
void compare_ints(benchmark::State& state, Stage::Handler handler, const char* workload)
{
    // With 3 and 7 the less-than forms have a true result and the equality forms a false one;
    // local 0 holds a bool to receive it.
    Stage stage;
    stage.local(0) = std::make_shared<ValueBOOL>(false);
    stage.local(1) = int_value(3);
    stage.local(2) = int_value(7);
    stage.measure(state, workload, handler, stage.instruction({0, 1, 2}));
}

void BM_LtInt(benchmark::State& state) { compare_ints(state, &scr::Interpreter::execute_LT_INT, "LT_INT"); }
void BM_LtAny(benchmark::State& state) { compare_ints(state, &scr::Interpreter::execute_LT_ANY, "LT_ANY_int_int"); }
void BM_EqInt(benchmark::State& state) { compare_ints(state, &scr::Interpreter::execute_EQ_INT, "EQ_INT"); }
void BM_EqAny(benchmark::State& state) { compare_ints(state, &scr::Interpreter::execute_EQ_ANY, "EQ_ANY_int_int"); }

// Gives an array of 0 to size - 1 with a separate ValueINT per element; size 0 gives an empty
// array.
ValuePtr int_array(std::size_t size)
{
    std::vector<ValuePtr> elements;
    for (std::size_t i = 0; i < size; ++i)
        elements.push_back(int_value(static_cast<std::int32_t>(i)));
    return std::make_shared<ValueARRAY>(std::move(elements));
}

void BM_SizeArray(benchmark::State& state)
{
    Stage stage;
    stage.local(0) = int_value(0);
    stage.local(1) = int_array(16);
    stage.measure(state, "SIZE_ARRAY", &scr::Interpreter::execute_SIZE_ARRAY, stage.instruction({0, 1}));
}

// array.size() through CALL_ANY: the name is matched, then a new int is stored.
void BM_CallAnySize(benchmark::State& state)
{
    Stage stage;
    stage.local(0) = int_value(0);
    stage.local(1) = int_array(16);
    stage.local(2) = std::make_shared<ValueSTRING>("size");
    // The operand order differs from SIZE_ARRAY: the array comes first, then the name, and the
    // result local last. This handler returns a value, so it does not fit Stage::Handler; measure
    // takes it through its template parameter and drops what it returns.
    stage.measure(state, "CALL_ANY_size_array", &scr::Interpreter::execute_CALL_ANY, stage.instruction({1, 2, 0}));
}

void BM_EqAnyArrays1000(benchmark::State& state)
{
    Stage stage;
    stage.local(0) = std::make_shared<ValueBOOL>(false);
    // The arrays are equal but built separately, so neither a shared pointer nor an early mismatch
    // can settle the comparison: all 1000 pairs count.
    stage.local(1) = int_array(1000);
    stage.local(2) = int_array(1000);
    stage.measure(state, "EQ_ANY_arrays_1000_ints", &scr::Interpreter::execute_EQ_ANY, stage.instruction({0, 1, 2}));
}

// Three levels of objects, each with four int members and the next level under "next".
ValuePtr nested_object(int levels)
{
    auto object = std::make_shared<ValueOBJECT>();
    for (int i = 0; i < 4; ++i)
        object->value["m" + std::to_string(i)] = int_value(i);
    // The recursion ends at level 1, which has no "next". nested_object(3) thus makes three
    // objects with 5, 5 and 4 members, 12 of them ints; a level below 1 gives the same single
    // object as 1.
    if (levels > 1)
        object->value["next"] = nested_object(levels - 1);
    return object;
}

void BM_EqAnyObjects3Deep(benchmark::State& state)
{
    Stage stage;
    stage.local(0) = std::make_shared<ValueBOOL>(false);
    stage.local(1) = nested_object(3);
    stage.local(2) = nested_object(3);
    stage.measure(state, "EQ_ANY_objects_3_deep", &scr::Interpreter::execute_EQ_ANY, stage.instruction({0, 1, 2}));
}

BENCHMARK(BM_LtInt)->Iterations(instructions_per_run);
BENCHMARK(BM_LtAny)->Iterations(instructions_per_run);
BENCHMARK(BM_EqInt)->Iterations(instructions_per_run);
BENCHMARK(BM_EqAny)->Iterations(instructions_per_run);
BENCHMARK(BM_SizeArray)->Iterations(instructions_per_run);
BENCHMARK(BM_CallAnySize)->Iterations(instructions_per_run);
// At 1000 pairs a comparison, 100,000 iterations come to 100 million pairs.
BENCHMARK(BM_EqAnyArrays1000)->Iterations(100'000);
BENCHMARK(BM_EqAnyObjects3Deep)->Iterations(1'000'000);

} // namespace

// Expands to main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
