/*
 * Turns a refusal code into fixed readable text; a number outside the enumeration passes through
 * the switch and gets the last return.
 */
#include "net/refusal.hpp"

namespace net {

const char* refusal_text(Refusal refusal) noexcept
{
    switch (refusal) {
    case Refusal::none:
        return "not refused";
    case Refusal::cut_short:
        return "message cut short";
    case Refusal::over_limit:
        return "over a size limit";
    case Refusal::no_form:
        return "a value without a byte form";
    case Refusal::over_budget:
        return "more ids than the sender may send";
    case Refusal::collision:
        return "two texts of one id";
    case Refusal::no_item:
        return "no item";
    }
    return "unknown refusal";
}

} // namespace net
