/*
 * Chooses between sharing, copying and deep copying: the first overload settles none and fetches
 * the type, the second decides.
 */
#include "handlers/conventions.hpp"
#include "values/deep_copy.hpp"

namespace scr::detail {

ValuePtr delivered(Descriptor from, const ValuePtr& value)
{
    if (!value)
        return nullptr;
    return delivered(from, value, value->type());
}

ValuePtr delivered(Descriptor from, const ValuePtr& value, com::Reflection::Type type)
{
    // Tested before the type, or an array constant would be shared.
    if (from == Descriptor::CONSTANT)
        return deep_copy(value);
    if (com::is_reference_type(type))
        return value;
    return value->copy();
}

} // namespace scr::detail
