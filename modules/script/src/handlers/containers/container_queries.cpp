/*
 * Reads an object's names and drops an array's last element on bare vectors; KEYS and POP adjust
 * the container's memory charge themselves.
 */
#include "handlers/containers/container_queries.hpp"

#include <memory>

#include "com/reflection/execution_failure.hpp"
#include "values/held_values.hpp"

namespace scr::detail {

using namespace com::Reflection;

void append_member_names(const ValueOBJECT& object, std::vector<ValuePtr>& names)
{
    // Entries already in names stay in front: two of them plus three members reserve five.
    names.reserve(names.size() + object.value.size());
    for (const auto& member : object.value)
        names.push_back(make_held<ValueSTRING>(member.first.size(), member.first));
}

void pop_last(std::vector<ValuePtr>& elements)
{
    // pop_back on an empty vector is undefined; throwing here also stops POP before it lowers the
    // array's charge.
    if (elements.empty())
        throw IndexError("Can't pop from an empty array.");
    elements.pop_back();
}

} // namespace scr::detail
