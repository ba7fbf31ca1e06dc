/*
 * Searches everything reachable from a value for the container it is about to be put into, and
 * throws if it turns up. Cheap tests come first; the walk then follows arrays and objects alone,
 * since other values lead nowhere.
 */
#include "values/cycle_check.hpp"

#include <unordered_set>
#include <vector>

#include "com/reflection/execution_failure.hpp"
#include "script/interpreter.hpp"

namespace scr::detail {

using namespace com::Reflection;

namespace {

bool is_container(const ValuePtr& value)
{
    return value && (value->type() == Type::ARRAY || value->type() == Type::OBJECT);
}

[[noreturn]] void refuse() { throw RecursionError("Cannot put a container into itself."); }

void charge(std::size_t elements)
{
    // Outside a running interpreter there is no budget, so the walk goes uncharged.
    if (Interpreter* running = Interpreter::running())
        running->charge(elements);
}

} // namespace

void refuse_cycle_walk(const ValuePtr& container, const ValuePtr& value)
{
    if (!is_container(value))
        return;
    // Tested before the use count, because a container put directly into itself must be refused
    // even when held by a single pointer.
    if (value.get() == container.get())
        refuse();
    if (container.use_count() <= 1)
        return;
    // Depth first with a stack of our own: nesting is as deep as a script made it.
    std::vector<const Value*> pending{value.get()};
    std::unordered_set<const Value*> seen;
    const auto visit = [&](const ValuePtr& element) {
        if (!is_container(element))
            return;
        if (element.get() == container.get())
            refuse();
        // Only a container held by more than one pointer can be reached twice.
        if (element.use_count() > 1 && !seen.insert(element.get()).second)
            return;
        // Raw pointers are enough: value keeps everything below it alive during the walk.
        pending.push_back(element.get());
    };
    // Putting a into b = [[a]] is fine to trace backwards: with container a and value b, b is
    // popped, its inner array is pushed and popped, and a is met there and refused.
    while (!pending.empty()) {
        const Value* next = pending.back();
        pending.pop_back();
        if (next->type() == Type::ARRAY) {
            const auto& elements = static_cast<const ValueARRAY&>(*next).value;
            charge(elements.size());
            for (const ValuePtr& element : elements)
                visit(element);
        } else {
            const auto& members = static_cast<const ValueOBJECT&>(*next).value;
            charge(members.size());
            for (const auto& member : members)
                visit(member.second);
        }
    }
}

} // namespace scr::detail
