#include "handlers/conventions.hpp"

namespace scr::detail {

ValuePtr delivered(Descriptor from, const ValuePtr& value)
{
    if (!value)
        return nullptr;
    if (from == Descriptor::CONSTANT)
        return value->deep_copy();
    if (com::is_reference_type(value->type()))
        return value;
    return value->copy();
}

}  // namespace scr::detail
