// The programs script users write, each as our bytecode and as the same algorithm in Lua,
// run through popen in lua5.4 and luajit -joff when they are installed. Ours is timed in CPU
// time of the running thread, Lua by os.clock in its process; each side runs five times and
// the median is kept. Every run's result is checked: ours against a C++ reference of the
// algorithm, Lua's against ours, both mod 2^32 since our ints wrap at 32 bits.
// Prints one line per program and peer with the ratio, and our allocations per run. The programs
// whose locals receive elements, members or call results run twice: typed, and with those locals
// declared any (the rows ending in "_any"), as script users write them.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "com/folder.hpp"
#include "script/bytecode_loader.hpp"
#include "script/interpreter.hpp"
#include "script/module.hpp"
#include "script/script.hpp"

#include "allocation_counter.hpp"
#include "script_peers.hpp"

namespace {

using script_peers::installed;
using script_peers::lua_runs;
using script_peers::LuaRuns;
using script_peers::median;
using script_peers::thread_cpu_ms;

using namespace com::Reflection;

// program_text puts this at the head of the function list of all the programs, ahead of their own
// functions. Its one block holds a lone RET, so it does no work of its own.
constexpr const char* static_init =
    R"({"name":"__static_init__","returns":false,"params":[],"locals":[],"code":[[["RET","",[0,0]]]]})";

// Callers pass the inside of each JSON list without its outer brackets, so an empty string gives
// an empty list. The comma after static_init is written unconditionally, so functions must hold at
// least one function object. Instructions name constants, statics and locals by position, counted
// from 0; inserting a constant anywhere but at the end shifts the operands that refer to later
// ones.
std::string program_text(const char* constants, const char* statics, const std::string& functions)
{
    // The pieces are joined as plain text with no escaping or checking here. A mistake in them
    // shows up later, when run_program looks for the entry in the loaded script.
    return std::string(R"({"constants":[)") + constants + R"(],"static":[)" + statics + R"(],"functions":[)" +
        static_init + "," + functions + "]}";
}

// Each program's entry takes the int result in p0, then its int arguments.
struct Program {
    // Also the benchmark's name and the key of its record in runs, so two programs with one name
    // would mix their times. It is a bare pointer, and the literals it is set from live as long as
    // the process.
    const char* name;
    std::string bytecode;
    // Must equal the "name" of a function in the bytecode, since run_program finds the function to
    // call by this text.
    const char* entry;
    // Values for p1 onwards; run_program puts the slot for p0 in front. An empty list means the
    // entry takes the result slot alone.
    std::vector<std::int32_t> arguments;
    // Computes the expected result in C++. It is called once per benchmark, outside the timed
    // loop, so its own cost does not matter.
    std::function<std::uint32_t()> reference;
    // Prints "<cpu ms> <result mod 2^32>"; holds no single quote.
    const char* lua;
};

// Unsigned, so additions would wrap mod 2^32 as the header describes. For n = 27 the result is
// 196418, reached through 635,621 calls, which is why the row measures call cost more than
// arithmetic.
std::uint32_t fib(std::uint32_t n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }
// For m = 2 the result is 2n + 3, so the row's arguments 2 and 400 give 803. The inner call
// ackermann(m, n - 1) nests 400 deep before the first of them returns, so the row also needs a
// deep call stack.
std::uint32_t ackermann(std::uint32_t m, std::uint32_t n)
{
    // Tested before n, because m - 1 below would wrap round to a huge value for m = 0.
    if (m == 0)
        return n + 1;
    // The n == 0 case must be split off too: n - 1 on an unsigned zero would wrap and the
    // recursion would not come down.
    return n == 0 ? ackermann(m - 1, 1) : ackermann(m - 1, ackermann(m, n - 1));
}
// Returns z, not y, once y < x fails: tak(1, 2, 5) is 5. Each of the three inner calls lowers a
// different argument and moves it to the front, and their results become the arguments of the
// outer call. The bytecode and the Lua text use the same test and the same order of arguments.
std::int32_t tak(std::int32_t x, std::int32_t y, std::int32_t z)
{
    return y < x ? tak(tak(x - 1, y, z), tak(y - 1, z, x), tak(z - 1, x, y)) : z;
}

// Hoare's partition around the middle element, both sides sorted by recursion.
void quicksort(std::vector<std::uint32_t>& a, std::int32_t lo, std::int32_t hi)
{
    // Copied by value, because the swaps below can move the pivot element to another index. For lo
    // = 0 and hi = 99999 the index is 0 + 99999 / 2 = 49999. The range must hold at least one
    // element.
    const std::uint32_t pivot = a[static_cast<std::size_t>(lo + (hi - lo) / 2)];
    std::int32_t i = lo;
    // Signed on purpose: j can end one below lo. Sorting {1, 2} takes 1 as the pivot, j walks down
    // to 0, the element swaps with itself and j becomes -1.
    std::int32_t j = hi;
    while (i <= j) {
        // The scan stops at elements equal to the pivot. In the first round the pivot itself halts
        // both scans, and in later rounds the elements already swapped do, so neither index needs
        // a bounds test.
        while (a[static_cast<std::size_t>(i)] < pivot)
            ++i;
        while (a[static_cast<std::size_t>(j)] > pivot)
            --j;
        // The scans may have carried i past j, and a swap then would put two well-placed elements
        // on the wrong sides. With i == j the element swaps with itself and both indexes move on,
        // which ends the loop.
        if (i <= j) {
            std::swap(a[static_cast<std::size_t>(i)], a[static_cast<std::size_t>(j)]);
            // Both indexes must step past the swapped pair. Without that, two elements equal to
            // the pivot would be swapped back and forth without end.
            ++i;
            --j;
        }
    }
    // After the loop lo..j holds nothing above the pivot and i..hi nothing below it. One element
    // equal to the pivot may lie between j and i, and it is already in place. The strict tests
    // also stop the recursion at ranges of one element or none.
    if (lo < j)
        quicksort(a, lo, j);
    if (i < hi)
        quicksort(a, i, hi);
}

// A typed program as script users write it: the locals that receive an element, a member or a
// call's result declared any. Each pair names a function's locals list and the list it becomes.
Program with_any_locals(const Program& typed, const char* name,
                        const std::vector<std::pair<std::string, std::string>>& locals)
{
    // A full copy, so the new row keeps the entry, arguments, reference and Lua text of the typed
    // one; the two rows differ in name and in the declared types of some locals.
    Program row = typed;
    // The pointer is stored, not the text, so name has to outlive the row; add_any_rows passes
    // literals.
    row.name = name;
    for (const auto& [from, to] : locals) {
        // The search text includes the key and the closing bracket, so a longer list that merely
        // starts with the same types does not match.
        const std::string list = R"("locals":[)" + from + "]";
        // Takes the first match in the whole bytecode. When two functions of a program declare the
        // same list, the earlier one is changed.
        const std::size_t at = row.bytecode.find(list);
        // Stops the whole run when a program's locals were edited without the matching pair in
        // add_any_rows. Otherwise the row would time the typed program again under the "_any"
        // name.
        if (at == std::string::npos) {
            std::fprintf(stderr, "%s: no locals list [%s]\n", name, from.c_str());
            std::abort();
        }
        // The replacement must keep the number and order of the slots, because the instructions
        // refer to locals by index. Only the declared type of a slot may differ.
        row.bytecode.replace(at, list.size(), R"("locals":[)" + to + "]");
    }
    return row;
}

// The rows of the typed programs with any locals, after them.
void add_any_rows(std::vector<Program>& list)
{
    // Says which program to copy, what to call the copy, and one pair per function whose locals
    // change.
    struct Row {
        const char* typed;
        const char* name;
        std::vector<std::pair<std::string, std::string>> locals;
    };
    // Slots that hold conditions, counters or plain arithmetic keep their types. In fib, l1 and l2
    // take the call results and become any, while l3 takes n - 1 or n - 2 and stays int. The
    // quicksort row has two pairs, as both qsort and run read array elements.
    const Row rows[] = {
        {"fib_27", "fib_27_any", {{R"("bool","int","int","int")", R"("bool","any","any","int")"}}},
        {"ackermann_2_400", "ackermann_2_400_any", {{R"("bool","int","int","int")", R"("bool","int","int","any")"}}},
        {"tak_22_16_8",
         "tak_22_16_8_any",
         {{R"("bool","int","int","int","int","int","int")", R"("bool","int","int","int","any","any","any")"}}},
        {"array_build_sum_1e5",
         "array_build_sum_1e5_any",
         {{R"("array","int","bool","int","int","int")", R"("array","int","bool","any","int","int")"}}},
        {"quicksort_1e5",
         "quicksort_1e5_any",
         {{R"("int","int","int","bool","int","int","int")", R"("any","int","int","bool","any","any","int")"},
          {R"("array","int","bool","int","int")", R"("array","int","bool","any","int")"}}},
        {"object_fields_1e6",
         "object_fields_1e6_any",
         {{R"("object","int","bool","int","int","int")", R"("object","int","bool","any","any","any")"}}},
    };
    // Fixed before anything is appended, so the inner loop looks at typed programs alone and does
    // not meet the rows it adds. with_any_locals returns a finished copy before push_back can move
    // the vector's storage.
    const std::size_t typed_count = list.size();
    for (const Row& row : rows)
        for (std::size_t i = 0; i < typed_count; ++i)
            if (std::string(list[i].name) == row.typed)
                list.push_back(with_any_locals(list[i], row.name, row.locals));
}

// Builds the list in the order it is printed. A program exists three times here, as bytecode, C++
// reference and Lua text, and a change to a loop bound or constant has to be made in all three, or
// the result checks fail.
std::vector<Program> programs()
{
    // Operand letters give the kind of each number after them: l local, p parameter, c constant, s
    // static, b block. The target comes first, so ADD_INT "lcc" 1,1,0 sets l1 to constant 1 plus
    // constant 0, which is how the programs load a constant. Blocks count from 0. BRANCH lists the
    // block for false before the one for true: "lbb" 3,2,1 goes to block 1 while l3 holds and to
    // block 2 after that.
    std::vector<Program> list;
    // s = l0, i = l1, t = l2, the condition l3.
    list.push_back(
        {"loop_1e7",
         program_text(R"(["int",0],["int",1],["int",10000000],["int",2])", "",
                      R"({"name":"run","returns":true,"params":["int"],"locals":["int","int","int","bool"],"code":[)"
                      R"([["ADD_INT","lcc",1,1,0,[1,1]],["ADD_INT","lcc",0,0,0,[1,2]],["JUMP","b",1,[1,3]]],)"
                      R"([["MUL_INT","llc",2,1,3,[2,1]],["ADD_INT","lll",0,0,2,[2,2]],["SUB_INT","llc",0,0,1,[2,3]],)"
                      R"(["ADD_INT","llc",1,1,1,[2,4]],["LE_INT","llc",3,1,2,[2,5]],["BRANCH","lbb",3,2,1,[2,6]]],)"
                      R"([["ADD_INT","plc",0,0,0,[3,1]],["RET","",[3,2]]]]})"),
         "run",
         {},
         [] {
             // The sum of the first n odd numbers is n * n, here 10^14, far beyond 32 bits. Mod
             // 2^32 that leaves 276447232, so this row does check the wrapping.
             std::uint32_t s = 0;
             for (std::uint32_t i = 1; i <= 10000000; ++i)
                 s += i * 2 - 1;
             return s;
         },
         "local t = os.clock(); local s = 0; for i = 1, 10000000 do s = s + i * 2 - 1 end; "
         "print((os.clock() - t) * 1000, s % 4294967296)"});
    // n = p1; n < 2 in l0, the two results in l1 and l2, n - 1 or n - 2 in l3.
    list.push_back(
        {"fib_27",
         program_text(
             R"(["int",0],["int",1],["int",2],["string","fib"])", "",
             R"({"name":"fib","returns":true,"params":["int","int"],"locals":["bool","int","int","int"],"code":[)"
             R"([["LT_INT","lpc",0,1,2,[1,1]],["BRANCH","lbb",0,2,1,[1,2]]],)"
             R"([["ADD_INT","ppc",0,1,0,[1,3]],["RET","",[1,4]]],)"
             R"([["SUB_INT","lpc",3,1,1,[2,1]],["CALL_LOCAL","cll",3,1,3,[2,2]],["SUB_INT","lpc",3,1,2,[2,3]],)"
             R"(["CALL_LOCAL","cll",3,2,3,[2,4]],["ADD_INT","pll",0,1,2,[2,5]],["RET","",[2,6]]]]})"),
         "fib",
         {27},
         [] { return fib(27); },
         "local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end; "
         "local t = os.clock(); local r = fib(27); print((os.clock() - t) * 1000, r % 4294967296)"});
    // m = p1, n = p2; the test in l0, m - 1 in l1, n - 1 in l2, the inner result in l3.
    list.push_back(
        {"ackermann_2_400",
         program_text(
             R"(["int",0],["int",1],["string","ack"])", "",
             R"({"name":"ack","returns":true,"params":["int","int","int"],"locals":["bool","int","int","int"],"code":[)"
             R"([["EQ_INT","lpc",0,1,0,[1,1]],["BRANCH","lbb",0,2,1,[1,2]]],)"
             R"([["ADD_INT","ppc",0,2,1,[2,1]],["RET","",[2,2]]],)"
             R"([["SUB_INT","lpc",1,1,1,[3,1]],["EQ_INT","lpc",0,2,0,[3,2]],["BRANCH","lbb",0,4,3,[3,3]]],)"
             R"([["CALL_LOCAL","cplc",2,0,1,1,[4,1]],["RET","",[4,2]]],)"
             R"([["SUB_INT","lpc",2,2,1,[5,1]],["CALL_LOCAL","clpl",2,3,1,2,[5,2]],)"
             R"(["CALL_LOCAL","cpll",2,0,1,3,[5,3]],["RET","",[5,4]]]]})"),
         "ack",
         {2, 400},
         [] { return ackermann(2, 400); },
         "local function ack(m, n) if m == 0 then return n + 1 end if n == 0 then return ack(m - 1, 1) end "
         "return ack(m - 1, ack(m, n - 1)) end; "
         "local t = os.clock(); local r = ack(2, 400); print((os.clock() - t) * 1000, r % 4294967296)"});
    // x, y, z = p1, p2, p3; the test in l0, the decremented arguments in l1 to l3, the inner
    // results in l4 to l6.
    list.push_back({"tak_22_16_8",
                    program_text(R"(["int",0],["int",1],["string","tak"])", "",
                                 R"({"name":"tak","returns":true,"params":["int","int","int","int"],)"
                                 R"("locals":["bool","int","int","int","int","int","int"],"code":[)"
                                 R"([["LT_INT","lpp",0,2,1,[1,1]],["BRANCH","lbb",0,2,1,[1,2]]],)"
                                 R"([["SUB_INT","lpc",1,1,1,[2,1]],["CALL_LOCAL","cllpp",2,4,1,2,3,[2,2]],)"
                                 R"(["SUB_INT","lpc",2,2,1,[2,3]],["CALL_LOCAL","cllpp",2,5,2,3,1,[2,4]],)"
                                 R"(["SUB_INT","lpc",3,3,1,[2,5]],["CALL_LOCAL","cllpp",2,6,3,1,2,[2,6]],)"
                                 R"(["CALL_LOCAL","cplll",2,0,4,5,6,[2,7]],["RET","",[2,8]]],)"
                                 R"([["ADD_INT","ppc",0,3,0,[3,1]],["RET","",[3,2]]]]})"),
                    "tak",
                    {22, 16, 8},
                    [] { return static_cast<std::uint32_t>(tak(22, 16, 8)); },
                    "local function tak(x, y, z) if y < x then return tak(tak(x - 1, y, z), tak(y - 1, z, x), "
                    "tak(z - 1, x, y)) end return z end; "
                    "local t = os.clock(); local r = tak(22, 16, 8); print((os.clock() - t) * 1000, r % 4294967296)"});
    // add(i) adds to the static s0; run calls it for i = 1 .. 1e6 (i = l0, the test l1).
    list.push_back(
        {"local_calls_1e6",
         program_text(R"(["int",0],["int",1],["int",1000000],["string","add"])", R"("int")",
                      R"({"name":"add","returns":false,"params":["int"],"locals":[],"code":[)"
                      R"([["ADD_INT","ssp",0,0,0,[1,1]],["RET","",[1,2]]]]},)"
                      R"({"name":"run","returns":true,"params":["int"],"locals":["int","bool"],"code":[)"
                      R"([["ADD_INT","scc",0,0,0,[2,1]],["ADD_INT","lcc",0,1,0,[2,2]],["JUMP","b",1,[2,3]]],)"
                      R"([["CALL_LOCAL","cll",3,0,0,[3,1]],["ADD_INT","llc",0,0,1,[3,2]],)"
                      R"(["LE_INT","llc",1,0,2,[3,3]],["BRANCH","lbb",1,2,1,[3,4]]],)"
                      R"([["ADD_INT","psc",0,0,0,[4,1]],["RET","",[4,2]]]]})"),
         "run",
         {},
         [] {
             // The true sum is 500000500000, which wraps to 1784293664. In the bytecode CALL_LOCAL
             // takes the function's name, a result slot and then the arguments. The slot is
             // present although add returns nothing, and it names the counter l0, so the loop
             // relies on such a call leaving that slot as it was.
             std::uint32_t s = 0;
             for (std::uint32_t i = 1; i <= 1000000; ++i)
                 s += i;
             return s;
         },
         "local s = 0; local function add(i) s = s + i end; "
         "local t = os.clock(); for i = 1, 1000000 do add(i) end; "
         "print((os.clock() - t) * 1000, s % 4294967296)"});
    // a = l0, i = l1, the test l2, the element l3, the sum l4, the pass l5. PUSH appends the
    // slot's own object, so MUL_ANY gives l3 a new one before each push.
    list.push_back(
        {"array_build_sum_1e5",
         program_text(
             R"(["int",0],["int",1],["int",100000],["int",7919],["int",100003],["int",10])", "",
             R"({"name":"run","returns":true,"params":["int"],"locals":["array","int","bool","int","int","int"],"code":[)"
             R"([["NEW_ARRAY","l",0,[1,1]],["ADD_INT","lcc",1,0,0,[1,2]],["JUMP","b",1,[1,3]]],)"
             R"([["MUL_ANY","llc",3,1,3,[2,1]],["MOD_INT","llc",3,3,4,[2,2]],["PUSH","ll",0,3,[2,3]],)"
             R"(["ADD_INT","llc",1,1,1,[2,4]],["LT_INT","llc",2,1,2,[2,5]],["BRANCH","lbb",2,2,1,[2,6]]],)"
             R"([["ADD_INT","lcc",4,0,0,[3,1]],["ADD_INT","lcc",5,0,0,[3,2]],["JUMP","b",3,[3,3]]],)"
             R"([["ADD_INT","lcc",1,0,0,[4,1]],["JUMP","b",4,[4,2]]],)"
             R"([["GET_ELEMENT_ARRAY","lll",3,0,1,[5,1]],["ADD_INT","lll",4,4,3,[5,2]],)"
             R"(["ADD_INT","llc",1,1,1,[5,3]],["LT_INT","llc",2,1,2,[5,4]],["BRANCH","lbb",2,5,4,[5,5]]],)"
             R"([["ADD_INT","llc",5,5,1,[6,1]],["LT_INT","llc",2,5,5,[6,2]],["BRANCH","lbb",2,6,3,[6,3]]],)"
             R"([["ADD_INT","plc",0,4,0,[7,1]],["RET","",[7,2]]]]})"),
         "run",
         {},
         [] {
             // The largest product is 99999 * 7919 = 791892081, which fits in 32 bits, so the
             // remainder is the same in all three versions. For i = 13 it is 102947 % 100003 =
             // 2944.
             std::vector<std::uint32_t> a;
             for (std::uint32_t i = 0; i < 100000; ++i)
                 a.push_back(i * 7919 % 100003);
             std::uint32_t sum = 0;
             // Ten passes over one build, so reading elements weighs more than appending them. The
             // count matches the last constant of the bytecode, which l5 is compared with.
             for (int pass = 0; pass < 10; ++pass)
                 for (std::uint32_t v : a)
                     sum += v;
             return sum;
         },
         "local t = os.clock(); local a = {}; for i = 0, 99999 do a[i + 1] = (i * 7919) % 100003 end; "
         "local sum = 0; for pass = 1, 10 do for i = 1, 100000 do sum = sum + a[i] end end; "
         "print((os.clock() - t) * 1000, sum % 4294967296)"});
    // qsort(a = p0, lo = p1, hi = p2): the pivot l0, i = l1, j = l2, the test l3, a[i] in l4,
    // a[j] in l5, the pivot's index l6. run builds a as the array program does (a = l0, i = l1,
    // the test l2, the element l3), sorts it and sums a[i] * (i + 1) into l4.
    list.push_back(
        {"quicksort_1e5",
         program_text(
             R"(["int",0],["int",1],["int",2],["string","qsort"],["int",7919],["int",100003],)"
             R"(["int",100000],["int",99999])",
             "",
             R"({"name":"qsort","returns":false,"params":["array","int","int"],)"
             R"("locals":["int","int","int","bool","int","int","int"],"code":[)"
             R"([["SUB_INT","lpp",6,2,1,[1,1]],["DIV_INT","llc",6,6,2,[1,2]],["ADD_INT","llp",6,6,1,[1,3]],)"
             R"(["GET_ELEMENT_ARRAY","lpl",0,0,6,[1,4]],["ADD_INT","lpc",1,1,0,[1,5]],)"
             R"(["ADD_INT","lpc",2,2,0,[1,6]],["JUMP","b",1,[1,7]]],)"
             R"([["LE_INT","lll",3,1,2,[2,1]],["BRANCH","lbb",3,8,2,[2,2]]],)"
             R"([["GET_ELEMENT_ARRAY","lpl",4,0,1,[3,1]],["LT_INT","lll",3,4,0,[3,2]],["BRANCH","lbb",3,4,3,[3,3]]],)"
             R"([["ADD_INT","llc",1,1,1,[4,1]],["JUMP","b",2,[4,2]]],)"
             R"([["GET_ELEMENT_ARRAY","lpl",5,0,2,[5,1]],["GT_INT","lll",3,5,0,[5,2]],["BRANCH","lbb",3,6,5,[5,3]]],)"
             R"([["SUB_INT","llc",2,2,1,[6,1]],["JUMP","b",4,[6,2]]],)"
             R"([["LE_INT","lll",3,1,2,[7,1]],["BRANCH","lbb",3,1,7,[7,2]]],)"
             R"([["SET_ELEMENT_ARRAY","pll",0,1,5,[8,1]],["SET_ELEMENT_ARRAY","pll",0,2,4,[8,2]],)"
             R"(["ADD_INT","llc",1,1,1,[8,3]],["SUB_INT","llc",2,2,1,[8,4]],["JUMP","b",1,[8,5]]],)"
             R"([["LT_INT","lpl",3,1,2,[9,1]],["BRANCH","lbb",3,10,9,[9,2]]],)"
             R"([["CALL_LOCAL","clppl",3,0,0,1,2,[10,1]],["JUMP","b",10,[10,2]]],)"
             R"([["LT_INT","llp",3,1,2,[11,1]],["BRANCH","lbb",3,12,11,[11,2]]],)"
             R"([["CALL_LOCAL","clplp",3,0,0,1,2,[12,1]],["JUMP","b",12,[12,2]]],)"
             R"([["RET","",[13,1]]]]},)"
             R"({"name":"run","returns":true,"params":["int"],"locals":["array","int","bool","int","int"],"code":[)"
             R"([["NEW_ARRAY","l",0,[20,1]],["ADD_INT","lcc",1,0,0,[20,2]],["JUMP","b",1,[20,3]]],)"
             R"([["MUL_ANY","llc",3,1,4,[21,1]],["MOD_INT","llc",3,3,5,[21,2]],["PUSH","ll",0,3,[21,3]],)"
             R"(["ADD_INT","llc",1,1,1,[21,4]],["LT_INT","llc",2,1,6,[21,5]],["BRANCH","lbb",2,2,1,[21,6]]],)"
             R"([["CALL_LOCAL","cllcc",3,3,0,0,7,[22,1]],["ADD_INT","lcc",4,0,0,[22,2]],)"
             R"(["ADD_INT","lcc",1,0,0,[22,3]],["JUMP","b",3,[22,4]]],)"
             R"([["GET_ELEMENT_ARRAY","lll",3,0,1,[23,1]],["ADD_INT","llc",1,1,1,[23,2]],)"
             R"(["MUL_INT","lll",3,3,1,[23,3]],["ADD_INT","lll",4,4,3,[23,4]],)"
             R"(["LT_INT","llc",2,1,6,[23,5]],["BRANCH","lbb",2,4,3,[23,6]]],)"
             R"([["ADD_INT","plc",0,4,0,[24,1]],["RET","",[24,2]]]]})"),
         "run",
         {},
         [] {
             // The same values as in the array program. 100003 is prime and i stays below it, so
             // no value occurs twice, and the order is scattered enough to give the sort real
             // work.
             std::vector<std::uint32_t> a;
             for (std::uint32_t i = 0; i < 100000; ++i)
                 a.push_back(i * 7919 % 100003);
             // hi is the index of the last element, 99999, which the bytecode passes as constant
             // 7. Lua's arrays start at 1, so its call uses 1 and 100000.
             quicksort(a, 0, static_cast<std::int32_t>(a.size()) - 1);
             std::uint32_t sum = 0;
             // Weighting each element by its place makes the sum depend on the order. A plain sum
             // would be the same before and after sorting and would not notice a broken sort.
             for (std::uint32_t i = 0; i < a.size(); ++i)
                 sum += a[i] * (i + 1);
             return sum;
         },
         "local function qsort(a, lo, hi) local p = a[lo + math.floor((hi - lo) / 2)]; local i, j = lo, hi; "
         "while i <= j do while a[i] < p do i = i + 1 end; while a[j] > p do j = j - 1 end; "
         "if i <= j then a[i], a[j] = a[j], a[i]; i = i + 1; j = j - 1 end end; "
         "if lo < j then qsort(a, lo, j) end; if i < hi then qsort(a, i, hi) end end; "
         "local t = os.clock(); local a = {}; for i = 0, 99999 do a[i + 1] = (i * 7919) % 100003 end; "
         "qsort(a, 1, 100000); local s = 0; for i = 1, 100000 do s = s + a[i] * i end; "
         "print((os.clock() - t) * 1000, s % 4294967296)"});
    // o = l0, i = l1, the test l2, x, y, z read into l3, l4, l5.
    list.push_back(
        {"object_fields_1e6",
         program_text(
             R"(["int",0],["int",1],["int",1000000],["string","x"],["string","y"],["string","z"])", "",
             R"({"name":"run","returns":true,"params":["int"],"locals":["object","int","bool","int","int","int"],"code":[)"
             R"([["NEW_OBJECT","lcccccc",0,3,0,4,0,5,0,[1,1]],["ADD_INT","lcc",1,0,0,[1,2]],["JUMP","b",1,[1,3]]],)"
             R"([["GET_ELEMENT_OBJECT","llc",3,0,3,[2,1]],["ADD_INT","llc",3,3,1,[2,2]],)"
             R"(["SET_ELEMENT_OBJECT","lcl",0,3,3,[2,3]],)"
             R"(["GET_ELEMENT_OBJECT","llc",4,0,4,[3,1]],["GET_ELEMENT_OBJECT","llc",3,0,3,[3,2]],)"
             R"(["ADD_INT","lll",4,4,3,[3,3]],["SET_ELEMENT_OBJECT","lcl",0,4,4,[3,4]],)"
             R"(["GET_ELEMENT_OBJECT","llc",4,0,4,[4,1]],["GET_ELEMENT_OBJECT","llc",5,0,5,[4,2]],)"
             R"(["SUB_INT","lll",5,4,5,[4,3]],["SET_ELEMENT_OBJECT","lcl",0,5,5,[4,4]],)"
             R"(["ADD_INT","llc",1,1,1,[5,1]],["LT_INT","llc",2,1,2,[5,2]],["BRANCH","lbb",2,2,1,[5,3]]],)"
             R"([["GET_ELEMENT_OBJECT","llc",5,0,5,[6,1]],["ADD_INT","plc",0,5,0,[6,2]],["RET","",[6,3]]]]})"),
         "run",
         {},
         [] {
             // The first rounds give (x, y, z) = (1, 1, 1), (2, 3, 2), (3, 6, 4), (4, 10, 6). Each
             // field depends on one written just before, so a stale member read changes the
             // result.
             std::uint32_t x = 0, y = 0, z = 0;
             for (int i = 0; i < 1000000; ++i) {
                 x = x + 1;
                 y = y + x;
                 // y passes 2^32 during the run and may then be smaller than z. Unsigned
                 // subtraction still gives the right value mod 2^32.
                 z = y - z;
             }
             return z;
         },
         "local o = {x = 0, y = 0, z = 0}; local t = os.clock(); "
         "for i = 1, 1000000 do o.x = o.x + 1; o.y = o.y + o.x; o.z = o.y - o.z end; "
         "print((os.clock() - t) * 1000, o.z % 4294967296)"});
    // i = l0, the test l1, the key l2, i as text l3, the total length l4, one length l5.
    list.push_back(
        {"string_keys_1e5",
         program_text(
             R"(["int",0],["int",1],["int",100000],["string","key"],["string",":"])", "",
             R"({"name":"run","returns":true,"params":["int"],"locals":["int","bool","string","string","int","int"],"code":[)"
             R"([["ADD_INT","lcc",0,0,0,[1,1]],["ADD_INT","lcc",4,0,0,[1,2]],["JUMP","b",1,[1,3]]],)"
             R"([["CAST_INT_STRING","ll",3,0,[2,1]],["ADD_STRING","lcl",2,3,3,[2,2]],["ADD_STRING","llc",2,2,4,[2,3]],)"
             R"(["SIZE_STRING","ll",5,2,[2,4]],["ADD_INT","lll",4,4,5,[2,5]],)"
             R"(["ADD_INT","llc",0,0,1,[2,6]],["LT_INT","llc",1,0,2,[2,7]],["BRANCH","lbb",1,2,1,[2,8]]],)"
             R"([["ADD_INT","plc",0,4,0,[3,1]],["RET","",[3,2]]]]})"),
         "run",
         {},
         [] {
             // A key is four characters plus the digits of i. The digits of 0 to 99999 add up to
             // 488890, so the total is 400000 + 488890 = 888890.
             std::uint32_t total = 0;
             for (int i = 0; i < 100000; ++i)
                 total += static_cast<std::uint32_t>(("key" + std::to_string(i) + ":").size());
             return total;
         },
         "local t = os.clock(); local n = 0; for i = 0, 99999 do local k = \"key\" .. i .. \":\"; n = n + #k end; "
         "print((os.clock() - t) * 1000, n % 4294967296)"});
    // i = l0, the test l1, the string l2.
    list.push_back(
        {"growing_string_1e4",
         program_text(R"(["int",0],["int",1],["int",10000],["string","x"],["string",""])", "",
                      R"({"name":"run","returns":true,"params":["int"],"locals":["int","bool","string"],"code":[)"
                      R"([["ADD_STRING","lcc",2,4,4,[1,1]],["ADD_INT","lcc",0,0,0,[1,2]],["JUMP","b",1,[1,3]]],)"
                      R"([["ADD_STRING","llc",2,2,3,[2,1]],["ADD_INT","llc",0,0,1,[2,2]],)"
                      R"(["LT_INT","llc",1,0,2,[2,3]],["BRANCH","lbb",1,2,1,[2,4]]],)"
                      R"([["SIZE_STRING","pl",0,2,[3,1]],["RET","",[3,2]]]]})"),
         "run",
         {},
         [] { return std::uint32_t{10000}; },
         "local t = os.clock(); local s = \"\"; for i = 1, 10000 do s = s .. \"x\" end; "
         "print((os.clock() - t) * 1000, #s % 4294967296)"});
    // Comes last because it copies programs already in the list; a typed program added after this
    // call would get no "_any" row.
    add_any_rows(list);
    return list;
}

// The scr folder with its interpreter and loader, without the log panel.
class Tree {
public:
    // Installs its own folder as the global root, so one Tree at a time: the destructor of a
    // second would unset the root of the first.
    Tree()
    {
        com::set_root(root_.get());
        auto* folder = root_->push_back<com::Folder>(std::string("scr"));
        interpreter_ = folder->push_back<scr::Interpreter>();
        folder->push_back<scr::BytecodeLoader>();
        scr::reset_module_items();
    }
    // The children are destroyed while the root is still set, and the global pointer is dropped
    // before root_ frees the folder it points to. After clear() interpreter_ no longer points to a
    // live object.
    ~Tree()
    {
        root_->clear();
        com::set_root(nullptr);
        scr::reset_module_items();
    }

    // The script belongs to the root folder, so the reference holds until the Tree is destroyed.
    scr::Script& script(const std::string& name, const std::string& text)
    {
        return *root_->push_back<scr::Script>(name, text);
    }
    const scr::Interpreter& interpreter() const { return *interpreter_; }

private:
    std::unique_ptr<com::Folder> root_ = std::make_unique<com::Folder>("root");
    // Not owned; the "scr" folder holds the interpreter, and this pointer is kept so that
    // run_program can read its traceback.
    scr::Interpreter* interpreter_ = nullptr;
};

// What run_program gathers for one program and print_lines reads later. The times pile up, one per
// run, while the other two fields are overwritten.
struct Runs {
    std::vector<double> ms;
    double allocations = 0; // of the last run
    // The value the Lua peers are compared with, stored as unsigned so that it prints like Lua's
    // result mod 2^32.
    std::uint32_t result = 0;
};
// Filled while the benchmarks run and read after they have finished. A program left out by a
// filter on the command line has no entry.
std::map<std::string, Runs> runs;

// Loads the program into a fresh Tree, checks that its entry exists, then times one call per
// iteration and checks the outcome before the next. An error skips the rest of the benchmark with
// a message, and the other programs still run.
void run_program(benchmark::State& state, const Program& program)
{
    Tree tree;
    scr::Script& script = tree.script("bench", program.bytecode);
    // Text that failed to load shows up here as a missing entry, so this lookup doubles as the
    // load check.
    const auto found = script.functions().find(program.entry);
    if (found == script.functions().end()) {
        state.SkipWithError("entry missing: the bytecode did not load");
        return;
    }
    const Function& entry = found->second;
    const std::uint32_t expected = program.reference();
    for (auto _ : state) {
        // Built anew for each call, since the call writes its result into slot 0. The zero there
        // is a placeholder; for fib the list is {0, 27}.
        Arguments args{make_value(std::int32_t{0})};
        for (std::int32_t argument : program.arguments)
            args.push_back(make_value(argument));
        // Read after the arguments are made, so creating them is not counted as the program's own
        // allocations.
        const std::size_t allocations_before = allocation_counter::allocations.load();
        // Two clocks serve two readers: wall time goes to the benchmark library, CPU time of this
        // thread to the printed comparison with Lua. The CPU readings sit innermost, so reading
        // the wall clock does not fall between them.
        const auto start = std::chrono::steady_clock::now();
        const double cpu_start = thread_cpu_ms();
        entry.call(args);
        const double cpu_stop = thread_cpu_ms();
        const auto stop = std::chrono::steady_clock::now();
        Runs& record = runs[program.name];
        record.allocations = static_cast<double>(allocation_counter::allocations.load() - allocations_before);
        record.ms.push_back(cpu_stop - cpu_start);
        // The benchmarks are registered with UseManualTime, so each iteration has to report its
        // time here, in seconds.
        state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
        // Looked at before the result, because after a script error slot 0 need not hold one.
        // SkipWithError does not leave the loop by itself, hence the break.
        if (!tree.interpreter().last_traceback().empty()) {
            state.SkipWithError(tree.interpreter().last_traceback().front().c_str());
            break;
        }
        // The cast maps a negative int to its value mod 2^32, so -1 becomes 4294967295 and can be
        // compared with the unsigned reference.
        record.result = static_cast<std::uint32_t>(value_cast<ValueINT>(args[0])->value);
        if (record.result != expected) {
            state.SkipWithError("wrong result");
            break;
        }
    }
}

// Must run after the benchmarks, since it takes our times and results from runs. The Lua programs
// are started from here, one after another, so they do not compete with our own timed runs.
void print_lines(const std::vector<Program>& list)
{
    // name labels the output line, binary is what installed() looks for, and command is what gets
    // run; they differ where an option such as -joff is needed.
    struct Peer {
        const char* name;
        const char* binary;
        const char* command;
    };
    const Peer peers[] = {{"lua5.4", "lua5.4", "lua5.4"}, {"luajit_joff", "luajit", "luajit -joff"}};
    for (const Program& program : list) {
        // Passes over programs that recorded no time, so a filtered run prints lines for the
        // chosen programs alone.
        const auto found = runs.find(program.name);
        if (found == runs.end() || found->second.ms.empty())
            continue;
        const Runs& r = found->second;
        std::printf("script_programs program=%s ms=%.2f allocs_per_run=%.0f result=%u\n", program.name, median(r.ms),
                    r.allocations, r.result);
        for (const Peer& peer : peers) {
            if (!installed(peer.binary)) {
                std::printf("script_programs compare=%s program=%s %s not installed\n", peer.name, program.name,
                            peer.binary);
                continue;
            }
            // Our result goes along so that the outputs can be compared; a mismatch is printed as
            // DIFFERENT and does not stop the run.
            const LuaRuns lua = lua_runs(peer.command, program.lua, r.result);
            if (lua.ms.empty()) {
                std::printf("script_programs compare=%s program=%s %s gave no time and result\n", peer.name,
                            program.name, peer.binary);
                continue;
            }
            // The ratio is our median over Lua's: 30 ms against 20 ms prints 1.50, so a value
            // above 1 means ours took longer.
            std::printf("script_programs compare=%s program=%s ms=%.2f ours_ms=%.2f ratio=%.2f result=%s\n", peer.name,
                        program.name, median(lua.ms), median(r.ms), median(r.ms) / median(lua.ms),
                        lua.agrees ? "same" : "DIFFERENT");
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Takes the library's own flags out of argv, so whatever the next check still finds is unknown
    // and ends the program with 1.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // Has to stay alive and unchanged until print_lines is done, because the registered lambdas
    // hold references to its elements.
    const std::vector<Program> list = programs();
    // The fixed count of 5 iterations gives the five runs per program, so the median is the third
    // smallest time. Registration follows the list, which puts the "_any" rows last.
    for (const Program& program : list)
        benchmark::RegisterBenchmark(program.name, [&program](benchmark::State& state) { run_program(state, program); })
            ->Iterations(5)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    print_lines(list);
    return 0;
}
