/*
 * Declares at compile time which operand types each arithmetic family can compute. A row ties an
 * operation to its opcode and to its result, left and right types; forms.cpp hands out the records
 * of a list and searches them by the ordered pair of operand types. A pair must therefore stay
 * unique within its list, as the first match wins. ADD and MUL hold mixed scalar rows only with
 * the scalar on the right, because the run-time typed path swaps such operands beforehand. SUB,
 * DIV and MOD depend on order and so list scalars on both sides.
 */
#pragma once
// The forms of ADD, SUB, MUL, DIV and MOD, one line per typed opcode.

#include "handlers/arithmetic/typed_forms.hpp"

namespace scr::detail::forms {

// Short names for the rows below, whose last three arguments are result, left and right.
// SUB_INT_VEC2I is thus V2I, I, V2I: 10 - (1, 2) gives (9, 8). Mul works on one pair of components
// at a time, so matrix by matrix, quaternion by quaternion, and matrix or quaternion by vector use
// Product instead. Component-wise code could not even take MAT3X3 by VEC3, since elementwise
// demands that each operand have one component or as many as the result, and 9 does not fit 3.
// Rows that scale a matrix or quaternion by a FLOAT do use Mul.
constexpr Type I = Type::INT, F = Type::FLOAT, V2I = Type::VEC2I, V3I = Type::VEC3I, V2 = Type::VEC2, V3 = Type::VEC3,
               V4 = Type::VEC4, M3 = Type::MAT3X3, M4 = Type::MAT4X4, Q = Type::QUAT, S = Type::STRING;

using O = Opcode;

using AddForms = FormList<TypedForm<Add, O::ADD_INT, I, I, I>, TypedForm<Add, O::ADD_FLOAT, F, F, F>,
                          TypedForm<Add, O::ADD_VEC2I, V2I, V2I, V2I>, TypedForm<Add, O::ADD_VEC3I, V3I, V3I, V3I>,
                          TypedForm<Add, O::ADD_VEC2, V2, V2, V2>, TypedForm<Add, O::ADD_VEC3, V3, V3, V3>,
                          TypedForm<Add, O::ADD_VEC4, V4, V4, V4>, TypedForm<Add, O::ADD_MAT3X3, M3, M3, M3>,
                          TypedForm<Add, O::ADD_MAT4X4, M4, M4, M4>, TypedForm<Concat, O::ADD_STRING, S, S, S>,
                          TypedForm<Add, O::ADD_VEC2I_INT, V2I, V2I, I>, TypedForm<Add, O::ADD_VEC3I_INT, V3I, V3I, I>,
                          TypedForm<Add, O::ADD_VEC2_FLOAT, V2, V2, F>, TypedForm<Add, O::ADD_VEC3_FLOAT, V3, V3, F>,
                          TypedForm<Add, O::ADD_VEC4_FLOAT, V4, V4, F>, TypedForm<Add, O::ADD_MAT3X3_FLOAT, M3, M3, F>,
                          TypedForm<Add, O::ADD_MAT4X4_FLOAT, M4, M4, F>>;

using SubForms =
    FormList<TypedForm<Sub, O::SUB_INT, I, I, I>, TypedForm<Sub, O::SUB_FLOAT, F, F, F>,
             TypedForm<Sub, O::SUB_VEC2I, V2I, V2I, V2I>, TypedForm<Sub, O::SUB_VEC3I, V3I, V3I, V3I>,
             TypedForm<Sub, O::SUB_VEC2, V2, V2, V2>, TypedForm<Sub, O::SUB_VEC3, V3, V3, V3>,
             TypedForm<Sub, O::SUB_VEC4, V4, V4, V4>, TypedForm<Sub, O::SUB_MAT3X3, M3, M3, M3>,
             TypedForm<Sub, O::SUB_MAT4X4, M4, M4, M4>, TypedForm<Sub, O::SUB_VEC2I_INT, V2I, V2I, I>,
             TypedForm<Sub, O::SUB_VEC3I_INT, V3I, V3I, I>, TypedForm<Sub, O::SUB_VEC2_FLOAT, V2, V2, F>,
             TypedForm<Sub, O::SUB_VEC3_FLOAT, V3, V3, F>, TypedForm<Sub, O::SUB_VEC4_FLOAT, V4, V4, F>,
             TypedForm<Sub, O::SUB_MAT3X3_FLOAT, M3, M3, F>, TypedForm<Sub, O::SUB_MAT4X4_FLOAT, M4, M4, F>,
             TypedForm<Sub, O::SUB_INT_VEC2I, V2I, I, V2I>, TypedForm<Sub, O::SUB_INT_VEC3I, V3I, I, V3I>,
             TypedForm<Sub, O::SUB_FLOAT_VEC2, V2, F, V2>, TypedForm<Sub, O::SUB_FLOAT_VEC3, V3, F, V3>,
             TypedForm<Sub, O::SUB_FLOAT_VEC4, V4, F, V4>, TypedForm<Sub, O::SUB_FLOAT_MAT3X3, M3, F, M3>,
             TypedForm<Sub, O::SUB_FLOAT_MAT4X4, M4, F, M4>>;

using MulForms =
    FormList<TypedForm<Mul, O::MUL_INT, I, I, I>, TypedForm<Mul, O::MUL_FLOAT, F, F, F>,
             TypedForm<Mul, O::MUL_VEC2I, V2I, V2I, V2I>, TypedForm<Mul, O::MUL_VEC3I, V3I, V3I, V3I>,
             TypedForm<Mul, O::MUL_VEC2, V2, V2, V2>, TypedForm<Mul, O::MUL_VEC3, V3, V3, V3>,
             TypedForm<Mul, O::MUL_VEC4, V4, V4, V4>, TypedForm<Product, O::MUL_MAT3X3, M3, M3, M3>,
             TypedForm<Product, O::MUL_MAT4X4, M4, M4, M4>, TypedForm<Product, O::MUL_QUAT, Q, Q, Q>,
             TypedForm<Mul, O::MUL_VEC2I_INT, V2I, V2I, I>, TypedForm<Mul, O::MUL_VEC3I_INT, V3I, V3I, I>,
             TypedForm<Mul, O::MUL_VEC2_FLOAT, V2, V2, F>, TypedForm<Mul, O::MUL_VEC3_FLOAT, V3, V3, F>,
             TypedForm<Mul, O::MUL_VEC4_FLOAT, V4, V4, F>, TypedForm<Mul, O::MUL_MAT3X3_FLOAT, M3, M3, F>,
             TypedForm<Mul, O::MUL_MAT4X4_FLOAT, M4, M4, F>, TypedForm<Mul, O::MUL_QUAT_FLOAT, Q, Q, F>,
             TypedForm<Product, O::MUL_MAT3X3_VEC3, V3, M3, V3>, TypedForm<Product, O::MUL_MAT4X4_VEC4, V4, M4, V4>,
             TypedForm<Product, O::MUL_QUAT_VEC3, V3, Q, V3>>;

using DivForms = FormList<TypedForm<Div, O::DIV_INT, I, I, I>, TypedForm<Div, O::DIV_FLOAT, F, F, F>,
                          TypedForm<Div, O::DIV_VEC2I, V2I, V2I, V2I>, TypedForm<Div, O::DIV_VEC3I, V3I, V3I, V3I>,
                          TypedForm<Div, O::DIV_VEC2, V2, V2, V2>, TypedForm<Div, O::DIV_VEC3, V3, V3, V3>,
                          TypedForm<Div, O::DIV_VEC4, V4, V4, V4>, TypedForm<Div, O::DIV_VEC2I_INT, V2I, V2I, I>,
                          TypedForm<Div, O::DIV_VEC3I_INT, V3I, V3I, I>, TypedForm<Div, O::DIV_VEC2_FLOAT, V2, V2, F>,
                          TypedForm<Div, O::DIV_VEC3_FLOAT, V3, V3, F>, TypedForm<Div, O::DIV_VEC4_FLOAT, V4, V4, F>,
                          TypedForm<Div, O::DIV_MAT3X3_FLOAT, M3, M3, F>,
                          TypedForm<Div, O::DIV_MAT4X4_FLOAT, M4, M4, F>, TypedForm<Div, O::DIV_QUAT_FLOAT, Q, Q, F>,
                          TypedForm<Div, O::DIV_INT_VEC2I, V2I, I, V2I>, TypedForm<Div, O::DIV_INT_VEC3I, V3I, I, V3I>,
                          TypedForm<Div, O::DIV_FLOAT_VEC2, V2, F, V2>, TypedForm<Div, O::DIV_FLOAT_VEC3, V3, F, V3>,
                          TypedForm<Div, O::DIV_FLOAT_VEC4, V4, F, V4>, TypedForm<Div, O::DIV_FLOAT_MAT3X3, M3, F, M3>,
                          TypedForm<Div, O::DIV_FLOAT_MAT4X4, M4, F, M4>, TypedForm<Div, O::DIV_FLOAT_QUAT, Q, F, Q>>;

using ModForms = FormList<TypedForm<Mod, O::MOD_INT, I, I, I>, TypedForm<Mod, O::MOD_VEC2I, V2I, V2I, V2I>,
                          TypedForm<Mod, O::MOD_VEC3I, V3I, V3I, V3I>, TypedForm<Mod, O::MOD_INT_VEC2I, V2I, I, V2I>,
                          TypedForm<Mod, O::MOD_INT_VEC3I, V3I, I, V3I>, TypedForm<Mod, O::MOD_VEC2I_INT, V2I, V2I, I>,
                          TypedForm<Mod, O::MOD_VEC3I_INT, V3I, V3I, I>>;

} // namespace scr::detail::forms
