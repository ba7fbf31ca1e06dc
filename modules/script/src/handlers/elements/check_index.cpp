/*
 * Throws for an index outside a container: size 3 accepts 0 to 2, size 0 nothing.
 */
#include "handlers/elements/check_index.hpp"

#include "com/reflection/execution_failure.hpp"

namespace scr {

void check_index(std::int64_t index, std::int64_t size)
{
    if (index < 0 || index >= size) [[unlikely]]
        throw com::Reflection::IndexError("Index out of range.");
}

} // namespace scr
