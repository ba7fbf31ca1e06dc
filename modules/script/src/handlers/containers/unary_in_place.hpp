#pragma once
// The shape of the one-source instructions of this family: operand 0's own object takes a
// result computed whole from operand 1 first, so both operands may name one slot.

#include "handlers/conventions.hpp"

namespace scr::detail {

template <typename To, typename From, typename Compute>
void compute_in_place(const Operands& operands, Compute compute)
{
    To& destination = operands.in_place<To>(0);
    const auto result = compute(operands.read<From>(1).value);
    destination.value = result;
}

} // namespace scr::detail
