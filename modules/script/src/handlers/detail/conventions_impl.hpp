#pragma once
// Inline bodies of the operand helpers: each is one call into the interpreter's operand check.

namespace scr::detail {

inline std::size_t Operands::count() const noexcept { return instruction_.descriptors.size(); }

inline Descriptor Operands::descriptor(std::size_t i) const
{
    // Operand counts come from outside: an operand past the list is an error, not a read.
    if (i >= instruction_.descriptors.size()) [[unlikely]]
        throw_slot_out_of_range();
    return instruction_.descriptors[i];
}

inline const ValuePtr& Operands::value(std::size_t i) const
{
    return interpreter_.get_operand_value(frame_, instruction_, i);
}

template <typename V>
V& Operands::read(std::size_t i) const
{
    return interpreter_.operand<V>(frame_, instruction_, i);
}

template <typename V>
std::shared_ptr<V> Operands::hold(std::size_t i) const
{
    return std::static_pointer_cast<V>(interpreter_.checked_operand(frame_, instruction_, i, V::static_type));
}

template <typename V>
V& Operands::in_place(std::size_t i) const
{
    return interpreter_.destination<V>(frame_, instruction_, i);
}

inline const ValuePtr& Operands::require_writable(std::size_t i) const
{
    return interpreter_.checked_operand(frame_, instruction_, i, com::Reflection::Type::ANY, Access::write);
}

inline void Operands::store(std::size_t i, ValuePtr value) const
{
    if (descriptor(i) == Descriptor::CONSTANT) [[unlikely]]
        interpreter_.operand_failure(frame_, instruction_, i, com::Reflection::Type::ANY, Access::write);
    interpreter_.set_value(frame_, instruction_, i, std::move(value));
}

inline com::ContextItem* Operands::script() const noexcept { return frame_.item_ref.get(); }

} // namespace scr::detail
