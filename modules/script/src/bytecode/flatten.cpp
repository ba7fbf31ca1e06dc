// The flat form of a prepared function (see flat_code.hpp). Three passes: which instructions
// the loop runs itself and what each of their operands must be, then which locals can live
// unboxed, then the records.

#include <optional>
#include <utility>

#include "script/flat_code.hpp"
#include "script/interpreter.hpp"

namespace scr {

using com::Reflection::Type;
using com::Reflection::Value;

namespace {

/// What a loop-run instruction needs of one operand: an int, a bool, any value (an argument of a
/// call or the value an element write copies), or an int or bool a result is written into (a
/// call's or an element read's, which the loop checks is one). Operands of handler-run
/// instructions have no role: a local named there stays boxed.
enum class Role : std::uint8_t { none, int_value, bool_value, float_value, argument, checked_result };

// What the first pass finds out about one instruction. A default Shape means the handler runs it,
// so the shape functions below refuse an instruction by returning {}. When code is int_forms, one
// of kind, unary and float_kind is set, and Builder::record picks the final code from it.
struct Shape {
    FlatCode code = FlatCode::handler;
    std::optional<FlatKind> kind;
    // One role per operand, in operand order. It stays empty for handler-run instructions, and
    // scalar_types reads a missing role as Role::none.
    std::vector<Role> roles;
    std::optional<UnaryKind> unary = std::nullopt;
    std::optional<FloatKind> float_kind = std::nullopt;
};

/// The unary forms: opcode, kind, and the types of the destination and of the source.
struct UnaryShape {
    Opcode opcode;
    UnaryKind kind;
    Type result;
    Type source;
};

// The types here decide both which constants unary_shape accepts as a source and which locals may
// stay unboxed, so a wrong type in a row would let the loop read a slot as something it does not
// hold.
constexpr UnaryShape unary_kinds[] = {
    {Opcode::COPY_VAL_INT, UnaryKind::copy_int, Type::INT, Type::INT},
    {Opcode::COPY_VAL_BOOL, UnaryKind::copy_bool, Type::BOOL, Type::BOOL},
    {Opcode::CAST_INT_BOOL, UnaryKind::int_to_bool, Type::BOOL, Type::INT},
    {Opcode::CAST_BOOL_INT, UnaryKind::bool_to_int, Type::INT, Type::BOOL},
    {Opcode::NOT, UnaryKind::not_bool, Type::BOOL, Type::BOOL},
    {Opcode::BIT_NOT_INT, UnaryKind::bit_not, Type::INT, Type::INT},
    {Opcode::COPY_VAL_FLOAT, UnaryKind::copy_float, Type::FLOAT, Type::FLOAT},
    {Opcode::CAST_FLOAT_INT, UnaryKind::float_to_int, Type::INT, Type::FLOAT},
    {Opcode::CAST_INT_FLOAT, UnaryKind::int_to_float, Type::FLOAT, Type::INT},
    {Opcode::CAST_FLOAT_BOOL, UnaryKind::float_to_bool, Type::BOOL, Type::FLOAT},
};

constexpr std::pair<Opcode, FloatKind> float_kinds[] = {
    {Opcode::ADD_FLOAT, FloatKind::add}, {Opcode::SUB_FLOAT, FloatKind::sub}, {Opcode::MUL_FLOAT, FloatKind::mul},
    {Opcode::DIV_FLOAT, FloatKind::div}, {Opcode::LT_FLOAT, FloatKind::lt},   {Opcode::LE_FLOAT, FloatKind::le},
    {Opcode::GT_FLOAT, FloatKind::gt},   {Opcode::GE_FLOAT, FloatKind::ge},   {Opcode::EQ_FLOAT, FloatKind::eq},
    {Opcode::NE_FLOAT, FloatKind::ne},
};

// Called with the types of the unary table, which are INT, BOOL and FLOAT, so the default case
// stands for FLOAT.
Role role_of(Type type)
{
    switch (type) {
    case Type::INT:
        return Role::int_value;
    case Type::BOOL:
        return Role::bool_value;
    default:
        return Role::float_value;
    }
}

// Binary operations on ints, and the two on bools at the end. The sources of AND and OR are told
// apart from the others by reads_bools, not by this table.
constexpr std::pair<Opcode, FlatKind> int_kinds[] = {
    {Opcode::ADD_INT, FlatKind::add},
    {Opcode::SUB_INT, FlatKind::sub},
    {Opcode::MUL_INT, FlatKind::mul},
    {Opcode::DIV_INT, FlatKind::div},
    {Opcode::MOD_INT, FlatKind::mod},
    {Opcode::BIT_AND_INT, FlatKind::bit_and},
    {Opcode::BIT_OR_INT, FlatKind::bit_or},
    {Opcode::BIT_XOR_INT, FlatKind::bit_xor},
    {Opcode::BIT_SHIFT_LEFT_INT, FlatKind::shift_left},
    {Opcode::BIT_SHIFT_RIGHT_INT, FlatKind::shift_right},
    {Opcode::LT_INT, FlatKind::lt},
    {Opcode::LE_INT, FlatKind::le},
    {Opcode::GT_INT, FlatKind::gt},
    {Opcode::GE_INT, FlatKind::ge},
    {Opcode::EQ_INT, FlatKind::eq},
    {Opcode::NE_INT, FlatKind::ne},
    {Opcode::AND, FlatKind::and_bool},
    {Opcode::OR, FlatKind::or_bool},
};

std::optional<FlatKind> int_kind(Opcode opcode)
{
    for (const auto& [code, kind] : int_kinds)
        if (code == opcode)
            return kind;
    return std::nullopt;
}

// Depends on the order of FlatKind: and_bool and whatever follows it count as reading bools, so a
// new kind that reads ints has to be declared before and_bool.
bool reads_bools(FlatKind kind) { return kind >= FlatKind::and_bool; }

// A borrowed pointer into the program's constants, null when the constant is the empty pointer.
// Builder stores it in the records, so the constants must stay in place as long as the flat
// function is used.
const Value* constant_object(const Bytecode& bytecode, std::uint32_t index)
{
    return bytecode.program->constants[index].get();
}

template <typename V>
bool constant_is(const Bytecode& bytecode, std::uint32_t index)
{
    // The dynamic type must be exactly V: an object of a class derived from V does not match, and
    // neither does a null constant.
    const Value* object = constant_object(bytecode, index);
    return object && typeid(*object) == typeid(V);
}

bool constant_of_type(const Bytecode& bytecode, std::uint32_t index, Type type)
{
    // Types other than INT and BOOL are tested as FLOAT; the callers pass no others than these
    // three.
    switch (type) {
    case Type::INT:
        return constant_is<com::Reflection::ValueINT>(bytecode, index);
    case Type::BOOL:
        return constant_is<com::Reflection::ValueBOOL>(bytecode, index);
    default:
        return constant_is<com::Reflection::ValueFLOAT>(bytecode, index);
    }
}

// True as well when no operand is left from `from` on, so callers check the operand count
// themselves.
bool all_blocks(const Instruction& instruction, std::size_t from)
{
    for (std::size_t i = from; i < instruction.descriptors.size(); ++i)
        if (instruction.descriptors[i] != Descriptor::BLOCK)
            return false;
    return true;
}

// A range test on the order of Descriptor: a descriptor declared between STATIC and PARAM becomes
// acceptable as the destination of a loop-run instruction.
bool is_slot(Descriptor descriptor) { return descriptor >= Descriptor::STATIC && descriptor <= Descriptor::PARAM; }

// Constants are checked here, once, because their objects are known. Slots are accepted without a
// look at their type: a local of the wrong type is found later by scalar_types, which keeps it
// boxed.
Shape int_shape(const Instruction& instruction, const Bytecode& bytecode, FlatKind kind)
{
    if (instruction.size() != 3 || !is_slot(instruction.descriptors[0]))
        return {};
    const bool bools = reads_bools(kind);
    for (std::size_t i = 1; i < 3; ++i) {
        const Descriptor descriptor = instruction.descriptors[i];
        if (descriptor == Descriptor::BLOCK ||
            (descriptor == Descriptor::CONSTANT &&
             !(bools ? constant_is<com::Reflection::ValueBOOL>(bytecode, instruction.operands[i])
                     : constant_is<com::Reflection::ValueINT>(bytecode, instruction.operands[i]))))
            return {};
    }
    // Destination and sources are decided apart because they can differ: LT_INT reads two ints and
    // writes a bool, while ADD_INT has the int role for all three operands and AND the bool role.
    const Role destination = gives_bool(kind) ? Role::bool_value : Role::int_value;
    const Role source = bools ? Role::bool_value : Role::int_value;
    return {FlatCode::int_forms, kind, {destination, source, source}};
}

// For CAST_INT_BOOL the roles become bool_value for operand 0 and int_value for operand 1, and a
// FLOAT constant as its source sends the instruction to the handler. The kind stays empty so that
// record takes the unary path.
Shape unary_shape(const Instruction& instruction, const Bytecode& bytecode, const UnaryShape& unary)
{
    if (instruction.size() != 2 || !is_slot(instruction.descriptors[0]) ||
        instruction.descriptors[1] == Descriptor::BLOCK)
        return {};
    if (instruction.descriptors[1] == Descriptor::CONSTANT &&
        !constant_of_type(bytecode, instruction.operands[1], unary.source))
        return {};
    return {FlatCode::int_forms, std::nullopt, {role_of(unary.result), role_of(unary.source)}, unary.kind};
}

Shape float_shape(const Instruction& instruction, const Bytecode& bytecode, FloatKind kind)
{
    if (instruction.size() != 3 || !is_slot(instruction.descriptors[0]))
        return {};
    for (std::size_t i = 1; i < 3; ++i) {
        const Descriptor descriptor = instruction.descriptors[i];
        if (descriptor == Descriptor::BLOCK ||
            (descriptor == Descriptor::CONSTANT && !constant_of_type(bytecode, instruction.operands[i], Type::FLOAT)))
            return {};
    }
    // A float comparison such as LT_FLOAT writes a bool, so its destination can be an unboxed bool
    // local while both sources are floats.
    const Role destination = gives_bool(kind) ? Role::bool_value : Role::float_value;
    return {FlatCode::int_forms, std::nullopt, {destination, Role::float_value, Role::float_value}, std::nullopt, kind};
}

// Operands are the function name as a string constant, the result slot, then any number of
// arguments. The type of the result is not known here, hence checked_result instead of a fixed
// type.
Shape call_shape(const Instruction& instruction, const Bytecode& bytecode)
{
    if (instruction.size() < 2 || instruction.descriptors[0] != Descriptor::CONSTANT ||
        !constant_is<com::Reflection::ValueSTRING>(bytecode, instruction.operands[0]) ||
        !is_slot(instruction.descriptors[1]))
        return {};
    std::vector<Role> roles{Role::none, Role::checked_result};
    for (std::size_t k = 2; k < instruction.size(); ++k) {
        if (instruction.descriptors[k] == Descriptor::BLOCK)
            return {};
        roles.push_back(Role::argument);
    }
    return {FlatCode::call_local, std::nullopt, std::move(roles)};
}

// CALL: the item, the name as a string constant, the result, the arguments. An unboxed result
// takes a native's int or bool result; a call the handler makes instead (a script's own
// function, a cast, another result type) boxes the frame for good first, since it writes the
// boxed slot.
Shape native_call_shape(const Instruction& instruction, const Bytecode& bytecode)
{
    if (instruction.size() < 3 || !is_slot(instruction.descriptors[0]) ||
        instruction.descriptors[1] != Descriptor::CONSTANT ||
        !constant_is<com::Reflection::ValueSTRING>(bytecode, instruction.operands[1]) ||
        !is_slot(instruction.descriptors[2]))
        return {};
    // The item and the name get no role, so a local that holds the item stays boxed; the result
    // and the arguments may be unboxed ints or bools.
    std::vector<Role> roles{Role::none, Role::none, Role::checked_result};
    for (std::size_t k = 3; k < instruction.size(); ++k) {
        if (instruction.descriptors[k] == Descriptor::BLOCK)
            return {};
        roles.push_back(Role::argument);
    }
    return {FlatCode::call_native, std::nullopt, std::move(roles)};
}

// Reads name the destination, the container and the index or key; writes the container, the
// index or key and the value. An array's index is an int; a key stays boxed or constant.
Shape element_shape(const Instruction& instruction, const Bytecode& bytecode, FlatCode code)
{
    if (instruction.size() != 3)
        return {};
    for (std::size_t i = 0; i < 3; ++i)
        if (instruction.descriptors[i] == Descriptor::BLOCK)
            return {};
    const bool reads = code == FlatCode::get_element_array || code == FlatCode::get_element_object;
    const bool array = code == FlatCode::get_element_array || code == FlatCode::set_element_array;
    // A read has destination, container, index (index at 2); a write has container, index, value
    // (index at 1).
    const std::size_t index = reads ? 2 : 1;
    if (reads && !is_slot(instruction.descriptors[0]))
        return {};
    if (array && instruction.descriptors[index] == Descriptor::CONSTANT &&
        !constant_is<com::Reflection::ValueINT>(bytecode, instruction.operands[index]))
        return {};
    // The container keeps Role::none. An array read ends up as checked_result, none, int_value and
    // an array write as none, int_value, argument; for objects the int_value is none as well, so a
    // local used as a key stays boxed.
    std::vector<Role> roles(3, Role::none);
    roles[index] = array ? Role::int_value : Role::none;
    roles[reads ? 0 : 2] = reads ? Role::checked_result : Role::argument;
    return {code, std::nullopt, std::move(roles)};
}

Shape shape_of(const Instruction& instruction, const Bytecode& bytecode)
{
    // An instruction already marked with a fault goes to the handler whatever its opcode, before
    // its operands are looked at.
    if (instruction.fault != Fault::none)
        return {};
    if (const std::optional<FlatKind> kind = int_kind(instruction.opcode))
        return int_shape(instruction, bytecode, *kind);
    for (const UnaryShape& unary : unary_kinds)
        if (unary.opcode == instruction.opcode)
            return unary_shape(instruction, bytecode, unary);
    for (const auto& [opcode, kind] : float_kinds)
        if (opcode == instruction.opcode)
            return float_shape(instruction, bytecode, kind);
    // Control flow, calls and elements. An unexpected operand count or descriptor gives the
    // default Shape, so the loop's own code can rely on the layout checked here.
    switch (instruction.opcode) {
    case Opcode::NOP:
        return instruction.size() == 0 ? Shape{FlatCode::nop, std::nullopt, {}} : Shape{};
    case Opcode::RET:
        return instruction.size() == 0 ? Shape{FlatCode::ret, std::nullopt, {}} : Shape{};
    case Opcode::JUMP:
        return instruction.size() == 1 && all_blocks(instruction, 0) ? Shape{FlatCode::jump, std::nullopt, {Role::none}}
                                                                     : Shape{};
    case Opcode::BRANCH:
        // A constant condition is left to the handler. The code chosen is provisional: whether the
        // condition lives unboxed is not known until all shapes exist, and record then switches to
        // branch_scalar.
        if (instruction.size() != 3 || !is_slot(instruction.descriptors[0]) || !all_blocks(instruction, 1))
            return {};
        return {FlatCode::branch_boxed, std::nullopt, {Role::bool_value, Role::none, Role::none}};
    case Opcode::CALL_LOCAL:
        return call_shape(instruction, bytecode);
    case Opcode::CALL:
        return native_call_shape(instruction, bytecode);
    case Opcode::GET_ELEMENT_ARRAY:
        return element_shape(instruction, bytecode, FlatCode::get_element_array);
    case Opcode::GET_ELEMENT_OBJECT:
        return element_shape(instruction, bytecode, FlatCode::get_element_object);
    case Opcode::SET_ELEMENT_ARRAY:
        return element_shape(instruction, bytecode, FlatCode::set_element_array);
    case Opcode::SET_ELEMENT_OBJECT:
        return element_shape(instruction, bytecode, FlatCode::set_element_object);
    default:
        return {};
    }
}

// A local lives unboxed when it is declared int or bool and every instruction naming it is one
// the loop runs itself, reading it as its declared type or passing it as an argument. So does a
// parameter of the called form, when it is named at all or is the result. A float local lives
// unboxed when only the scalar operations name it; calls and elements keep it boxed.
std::vector<Type> scalar_types(const Bytecode& bytecode, const std::vector<std::vector<Shape>>& shapes, bool called)
{
    const std::size_t locals = bytecode.locals.size();
    // One numbering for both: locals come first and parameter p is slot locals + p. With 3 locals,
    // parameter 1 is slot 4. Without `called` there are no parameter slots at all.
    std::vector<Type> types(locals + (called ? bytecode.params.size() : 0), Type::NONE);
    std::vector<bool> named(types.size(), false);
    for (std::size_t slot = 0; slot < types.size(); ++slot) {
        const Type declared = slot < locals ? bytecode.locals[slot] : bytecode.params[slot - locals];
        // Start from the declared types and take slots away below. Float parameters are left out
        // from the start, unlike float locals.
        if (declared == Type::INT || declared == Type::BOOL || (declared == Type::FLOAT && slot < locals))
            types[slot] = declared;
    }
    // Parameter 0 receives the result of a function that returns, so it counts as named even if no
    // instruction mentions it.
    if (called && bytecode.returns && !bytecode.params.empty())
        named[locals] = true;
    for (std::size_t b = 0; b < bytecode.code.size(); ++b) {
        for (std::size_t i = 0; i < bytecode.code[b].size(); ++i) {
            const Instruction& instruction = bytecode.code[b][i];
            const Shape& shape = shapes[b][i];
            for (std::size_t k = 0; k < instruction.size() && k < instruction.descriptors.size(); ++k) {
                const Descriptor descriptor = instruction.descriptors[k];
                std::size_t slot = instruction.operands[k];
                // Parameters move behind the locals. A LOCAL index past the declared locals is
                // skipped, since it would otherwise be taken for a parameter's slot.
                if (descriptor == Descriptor::PARAM)
                    slot += locals;
                else if (descriptor != Descriptor::LOCAL || slot >= locals)
                    continue;
                // Reached by parameters when the form is not the called one, and by parameter
                // indexes past the declared ones.
                if (slot >= types.size())
                    continue;
                named[slot] = true;
                // Handler-run instructions have no roles, so each slot they name gets none here,
                // which fits nothing and boxes the slot.
                const Role role = k < shape.roles.size() ? shape.roles[k] : Role::none;
                const bool fits =
                    ((role == Role::argument || role == Role::checked_result) && types[slot] != Type::FLOAT) ||
                    (role == Role::int_value && types[slot] == Type::INT) ||
                    (role == Role::bool_value && types[slot] == Type::BOOL) ||
                    (role == Role::float_value && types[slot] == Type::FLOAT);
                // One misfit is enough and is final: NONE is not turned back into a type, so the
                // order of the instructions does not matter. An INT local used by ADD_INT and then
                // by CAST_FLOAT_INT as its source fits the first, fails the second and ends up
                // boxed.
                if (!fits)
                    types[slot] = Type::NONE;
            }
        }
    }
    // An unnamed parameter may be missing from the frame: it stays boxed.
    for (std::size_t slot = locals; slot < types.size(); ++slot)
        if (!named[slot])
            types[slot] = Type::NONE;
    return types;
}

// Makes the records of the last pass. The block starts, scalar types and param_base of the flat
// function must be filled in before, as the records are worked out from them. Calls also append to
// its argument list, so each instruction is to be recorded once.
class Builder {
public:
    Builder(const Bytecode& bytecode, FlatFunction& flat) : bytecode_(bytecode), flat_(flat) {}

    FlatOperand operand(const Instruction& instruction, std::size_t k) const
    {
        FlatOperand made;
        made.descriptor = instruction.descriptors[k];
        made.index = instruction.operands[k];
        if (made.descriptor == Descriptor::CONSTANT) {
            made.constant = constant_object(bytecode_, made.index);
            made.place = Place::constant;
        } else if (made.descriptor == Descriptor::LOCAL && flat_.unboxed(made.index) != Type::NONE) {
            // The index needs no change here, because unboxed locals use their own number as slot.
            made.place = Place::scalar;
        } else if (made.descriptor == Descriptor::PARAM &&
                   flat_.unboxed(std::size_t{flat_.param_base} + made.index) != Type::NONE) {
            made.place = Place::scalar;
            // An unboxed parameter is addressed by its slot in the joint numbering, a boxed one by
            // its own index. With param_base 3, parameter 1 becomes index 4 when unboxed and stays
            // 1 when boxed.
            made.index += flat_.param_base;
        }
        return made;
    }

    FlatInstruction record(const Instruction& instruction, const Shape& shape, std::uint32_t block, std::uint32_t index)
    {
        FlatInstruction made;
        made.block = block;
        made.index = index;
        // Points into the bytecode, so the bytecode must outlive the flat function and its
        // instructions must not move.
        made.source = &instruction;
        made.code = shape.code;
        FlatOperand* operands = made.operands;
        switch (shape.code) {
        case FlatCode::int_forms:
            // The order of the tests matters: kind is empty for unary and float forms, so it may
            // be dereferenced after both have been ruled out.
            if (shape.unary) {
                operands[0] = operand(instruction, 0);
                operands[1] = operand(instruction, 1);
                // The flag says that the result goes to a boxed slot.
                made.code = unary_form_code(*shape.unary, operands[0].place != Place::scalar);
                break;
            }
            for (std::size_t k = 0; k < 3; ++k)
                operands[k] = operand(instruction, k);
            if (shape.float_kind) {
                made.code = float_form_code(*shape.float_kind, operands[0].place != Place::scalar);
                break;
            }
            // Unlike the unary and float codes, this one also depends on where each source lives,
            // so the places of all three operands must be known first.
            made.code =
                int_form_code(*shape.kind, operands[0].place != Place::scalar, operands[1].place, operands[2].place);
            break;
        case FlatCode::branch_boxed:
            operands[0] = operand(instruction, 0);
            if (operands[0].place == Place::scalar)
                made.code = FlatCode::branch_scalar;
            // Block numbers become positions in the flat code. With blocks of 3, 2 and 4
            // instructions the starts are 0, 3 and 5, so a branch to block 2 gets 5.
            made.operands[1].index = flat_.block_starts[instruction.operands[1]];
            made.operands[2].index = flat_.block_starts[instruction.operands[2]];
            break;
        case FlatCode::jump:
            made.operands[0].index = flat_.block_starts[instruction.operands[0]];
            break;
        case FlatCode::get_element_array:
        case FlatCode::get_element_object:
        case FlatCode::set_element_array:
        case FlatCode::set_element_object:
            for (std::size_t k = 0; k < 3; ++k)
                operands[k] = operand(instruction, k);
            break;
        case FlatCode::call_local:
            // Arguments of all calls share one list: operand 0 holds where this call's begin,
            // operand 2 how many there are. The start has to be taken before anything is pushed.
            // If the list holds 4 entries, a call with two arguments gets start 4 and count 2 and
            // fills entries 4 and 5.
            made.operands[0].index = static_cast<std::uint32_t>(flat_.arguments.size());
            made.operands[0].descriptor = Descriptor::CONSTANT;
            made.operands[0].constant = constant_object(bytecode_, instruction.operands[0]);
            made.operands[1] = operand(instruction, 1);
            made.operands[2].index = static_cast<std::uint32_t>(instruction.size() - 2);
            for (std::size_t k = 2; k < instruction.size(); ++k)
                flat_.arguments.push_back(operand(instruction, k));
            break;
        case FlatCode::call_native:
            made.operands[0].index = static_cast<std::uint32_t>(flat_.arguments.size());
            made.operands[0].descriptor = Descriptor::CONSTANT;
            made.operands[0].constant = constant_object(bytecode_, instruction.operands[1]);
            made.operands[1] = operand(instruction, 2);
            // Leaves out the item, which is pushed at the start position ahead of the arguments. A
            // CALL with 5 operands has count 2 but adds 3 entries, its first argument being at
            // start + 1.
            made.operands[2].index = static_cast<std::uint32_t>(instruction.size() - 3);
            flat_.arguments.push_back(operand(instruction, 0));
            for (std::size_t k = 3; k < instruction.size(); ++k)
                flat_.arguments.push_back(operand(instruction, k));
            break;
        // Handler-run instructions, NOP and RET get no flat operands; their record still leads to
        // the instruction through source.
        default:
            break;
        }
        return made;
    }

private:
    const Bytecode& bytecode_;
    FlatFunction& flat_;
};

// Calls and handler-run instructions do not end a run, they are counted within it.
bool ends_run(FlatCode code) noexcept
{
    return code == FlatCode::jump || code == FlatCode::branch_scalar || code == FlatCode::branch_boxed ||
        code == FlatCode::ret;
}

// Counted backwards through each block: a run ends at the loop's own control instructions.
void set_run_lengths(FlatFunction& flat)
{
    for (std::size_t b = 0; b < flat.block_starts.size(); ++b) {
        const std::size_t start = flat.block_starts[b];
        // The last block ends with the code. An empty block has start equal to end and is passed
        // over.
        const std::size_t end = b + 1 < flat.block_starts.size() ? flat.block_starts[b + 1] : flat.code.size();
        std::uint32_t length = 0;
        // Compares before decrementing, so the unsigned index cannot wrap when start is 0.
        for (std::size_t i = end; i-- > start;) {
            FlatInstruction& record = flat.code[i];
            // The length counts the record itself up to the control instruction or the end of the
            // block. Add, call, add, RET get 4, 3, 2 and 1; a record after a jump in the same
            // block starts a count of its own.
            length = ends_run(record.code) ? 1 : length + 1;
            record.run_length = length;
        }
    }
}

} // namespace

// With `called`, int and bool parameters may live unboxed too, and so may the result. The returned
// function borrows from the bytecode and its constants and does not keep them alive.
std::shared_ptr<const FlatFunction> flatten(const Bytecode& bytecode, bool called)
{
    auto flat = std::make_shared<FlatFunction>();
    std::vector<std::vector<Shape>> shapes(bytecode.code.size());
    std::uint32_t position = 0;
    for (std::size_t b = 0; b < bytecode.code.size(); ++b) {
        // All starts are collected before any record is made, since a jump may go forward to a
        // later block. An empty block shares its start with the block after it.
        flat->block_starts.push_back(position);
        position += static_cast<std::uint32_t>(bytecode.code[b].size());
        for (const Instruction& instruction : bytecode.code[b])
            shapes[b].push_back(shape_of(instruction, bytecode));
    }
    // Needs the shapes of the whole function, as a single instruction in the last block can still
    // box a local. The unboxed lookups below and in Builder depend on it.
    flat->scalar_types = scalar_types(bytecode, shapes, called);
    flat->param_base = static_cast<std::uint32_t>(bytecode.locals.size());
    for (std::uint32_t slot = 0; slot < flat->scalar_types.size(); ++slot)
        if (flat->scalar_types[slot] != Type::NONE)
            flat->scalar_slots.push_back(slot);
    // Boxed locals for which starts_with_value does not hold are left off the list, as are
    // parameters.
    for (std::uint32_t local = 0; local < bytecode.locals.size(); ++local)
        if (flat->unboxed(local) == Type::NONE && starts_with_value(bytecode.locals[local]))
            flat->boxed_locals.push_back(local);
    // The result is parameter 0, whose slot is param_base.
    flat->result_unboxed = called && bytecode.returns && flat->unboxed(flat->param_base) != Type::NONE;
    Builder builder(bytecode, *flat);
    flat->code.reserve(position);
    // The same order as the loop that counted the positions, so each block's first record lands at
    // its block start.
    for (std::uint32_t b = 0; b < bytecode.code.size(); ++b)
        for (std::uint32_t i = 0; i < bytecode.code[b].size(); ++i)
            flat->code.push_back(builder.record(bytecode.code[b][i], shapes[b][i], b, i));
    // Comes last because it needs the final codes and the full size of the code.
    set_run_lengths(*flat);
    return flat;
}

} // namespace scr
