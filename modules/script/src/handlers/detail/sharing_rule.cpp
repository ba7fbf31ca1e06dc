#include "handlers/conventions.hpp"
#include "values/deep_copy.hpp"

namespace scr::detail {

ValuePtr delivered(Descriptor from, const ValuePtr& value)
{
    if (!value)
        return nullptr;
    if (from == Descriptor::CONSTANT)
        return deep_copy(value);
    if (com::is_reference_type(value->type()))
        return value;
    return value->copy();
}

}  // namespace scr::detail
