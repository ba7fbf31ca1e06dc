/*
 * Maps a type code to its value class and payload type at compile time, so a handler templated on
 * codes can name the concrete types it casts to and computes with.
 */
#pragma once
// The value class of a type code, for handlers whose operand types are template arguments.

#include "com/reflection/value.hpp"

namespace scr::detail {

// Left undefined on purpose of lookup: a code without a specialization below fails to compile
// instead of picking a wrong class.
template <com::Reflection::Type T>
struct value_of;

// The key is the class's own static_type, so a code and its class cannot be paired wrongly here.
#define VORN_SCRIPT_VALUE_OF_(Class)                                                                                   \
    template <>                                                                                                        \
    struct value_of<com::Reflection::Class::static_type> {                                                             \
        using type = com::Reflection::Class;                                                                           \
    }
VORN_SCRIPT_VALUE_OF_(ValueBOOL);
VORN_SCRIPT_VALUE_OF_(ValueINT);
VORN_SCRIPT_VALUE_OF_(ValueFLOAT);
VORN_SCRIPT_VALUE_OF_(ValueVEC2I);
VORN_SCRIPT_VALUE_OF_(ValueVEC3I);
VORN_SCRIPT_VALUE_OF_(ValueVEC2);
VORN_SCRIPT_VALUE_OF_(ValueVEC3);
VORN_SCRIPT_VALUE_OF_(ValueVEC4);
VORN_SCRIPT_VALUE_OF_(ValueMAT3X3);
VORN_SCRIPT_VALUE_OF_(ValueMAT4X4);
VORN_SCRIPT_VALUE_OF_(ValueQUAT);
VORN_SCRIPT_VALUE_OF_(ValueSTRING);
VORN_SCRIPT_VALUE_OF_(ValueBYTES);
#undef VORN_SCRIPT_VALUE_OF_

template <com::Reflection::Type T>
using value_of_t = typename value_of<T>::type;
template <com::Reflection::Type T>
using payload_of_t = typename value_of_t<T>::payload_type;

} // namespace scr::detail
