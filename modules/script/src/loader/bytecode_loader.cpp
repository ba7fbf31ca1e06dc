/*
 * Turns the JSON text of a compiled script into constants, statics and functions installed on a
 * Script. load() measures the raw text against its limits before it builds a tree, then loads the
 * three sections in a fixed order, because each function keeps the Program that load_constants()
 * installs. The parse helpers share the script through target, which load() sets first. Bad input
 * ends the load with an exception, either BytecodeLoaderException or one of the property tree's
 * own.
 */
#include "script/bytecode_loader.hpp"

#include <sstream>

// g++ 12 takes the empty boost::optional that a failed number conversion returns for one read
// uninitialised (a false alarm inside Boost).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#pragma GCC diagnostic pop
#include <fmt/format.h>
#include <glm/gtc/type_ptr.hpp>

#include "script/interpreter.hpp"
#include "values/component_count.hpp"
#include "script/module.hpp"
#include "script/script.hpp"
#include "utils/assumptions.hpp"
#include "values/held_values.hpp"

namespace scr {

using namespace com::Reflection;

namespace {

using Node = boost::property_tree::ptree;

// The last member of that key (a later duplicate wins), or the tree's own path error.
const Node& member(const Node& node, const char* key)
{
    const Node* found = nullptr;
    for (const auto& [name, child] : node)
        if (name == key)
            found = &child;
    return found ? *found : node.get_child(key);
}

// The elements of an array node, refused when there are fewer than `minimum`.
std::vector<const Node*> elements(const Node& node, std::size_t minimum, const char* what)
{
    // The pointers lead into the node's own children, so the list is good only while the tree
    // lives and stays unchanged.
    std::vector<const Node*> list;
    list.reserve(node.size());
    for (const auto& entry : node)
        list.push_back(&entry.second);
    if (list.size() < minimum)
        throw BytecodeLoaderException(
            fmt::format("{} needs at least {} elements but {} found", what, minimum, list.size()));
    return list;
}

// The exact count matters to the callers: they index the list or hand its data() to glm without
// another check, and glm::make_mat4 reads 16 floats whatever the list holds.
template <typename Number>
std::vector<Number> numbers(Type type, const Node& node)
{
    std::vector<Number> list;
    for (const auto& entry : node)
        list.push_back(entry.second.get_value<Number>());
    const std::size_t expected = detail::component_count(type);
    // No components means that a caller passed a type that isn't a vector, matrix or quaternion,
    // which is a mistake in the code and not in the input.
    if (expected == 0)
        UNREACHABLE();
    if (list.size() != expected)
        throw BytecodeLoaderException(
            fmt::format("{} must have exactly {} values but {} found", com::type_name(type), expected, list.size()));
    return list;
}

// The callable of a loaded function: runs it in the module's interpreter. The script is held
// weakly, so a function record that outlives its script does nothing.
std::function<void(Arguments&)> callable(Script& script, std::shared_ptr<const Bytecode> bytecode)
{
    // The bytecode is held strongly, unlike the script, so it stays alive as long as the function
    // record does.
    return [item = script.ref(), bytecode = std::move(bytecode)](Arguments& arguments) {
        auto* target = static_cast<Script*>(item.get());
        // Looked up at each call and not at load, so the function does nothing when there is no
        // interpreter at that moment.
        Interpreter* interpreter = get_interpreter();
        if (target && interpreter)
            interpreter->execute(*target, bytecode, arguments);
    };
}

} // namespace

BytecodeLoader::BytecodeLoader(std::string name) : com::Library(std::move(name)) {}

BytecodeLoader::~BytecodeLoader() noexcept(false) = default;

void BytecodeLoader::load(const std::string& text, Script& script)
{
    target = &script;
    // A limit of 0 means no limit, here and in the two checks below; a text of exactly the limit
    // passes. A refusal before load_constants() leaves the script as it was.
    if (max_text_bytes != 0 && text.size() > max_text_bytes)
        throw BytecodeLoaderException(
            fmt::format("Bytecode text of {} bytes is past the limit of {}", text.size(), max_text_bytes));
    // Must come before read_json, which recurses for each level of nesting and could run out of
    // stack on a deep text.
    check_nesting(text, max_nesting);
    // Counted on the text, before the tree allocates a node for each value.
    if (const std::uint64_t values = count_text_values(text); max_text_values != 0 && values > max_text_values)
        throw BytecodeLoaderException(
            fmt::format("Bytecode holds about {} values, past the limit of {}", values, max_text_values));
    const std::uint64_t estimate = estimate_loaded_bytes(text);
    if (memory_quota != 0 && estimate > memory_quota)
        throw BytecodeLoaderException(fmt::format(
            "Bytecode would take about {} bytes to load, past the memory quota of {}", estimate, memory_quota));
    Node tree;
    std::istringstream stream(text);
    // The tree keeps scalars as text, so 5 and "5" load alike; the type is settled by each
    // get_value call. Malformed JSON throws the parser's own error.
    boost::property_tree::read_json(stream, tree);
    load_constants(member(tree, "constants"));
    load_static(member(tree, "static"));
    load_functions(member(tree, "functions"));
    // Only the presence of the function is required; it isn't run here.
    if (!script.functions().contains(std::string_view("__static_init__")))
        throw BytecodeLoaderException("function doesn't contain __static_init__ function");
}

void BytecodeLoader::load_constants(const Node& node)
{
    // A new program: frames of an earlier load keep the one they run on.
    auto program = std::make_shared<Program>();
    if (const auto& former = target->program())
        program->statics = former->statics;
    // Installed before it is filled: the loop below adds the constants to the same shared object.
    target->set_program(program);
    // A constant's index is its place in the array, so none may be skipped or reordered. Only the
    // outermost value goes through held_by; the elements of an array or object come straight from
    // parse_pair.
    for (const auto& entry : node)
        program->constants.push_back(detail::held_by(target->memory_account(), parse_pair(entry.second)));
}

void BytecodeLoader::load_static(const Node& node)
{
    std::vector<ValuePtr>& statics = target->statics();
    // A load replaces the statics instead of adding to them. A static of type ANY reaches held_by
    // as a null pointer.
    statics.clear();
    for (const auto& entry : node)
        statics.push_back(
            detail::held_by(target->memory_account(), parse_static(entry.second.get_value<std::string>())));
}

void BytecodeLoader::load_functions(const Node& node)
{
    for (const auto& entry : node) {
        const Node& function = entry.second;
        const std::string name = member(function, "name").get_value<std::string>();
        const bool returns = member(function, "returns").get_value<bool>();
        std::vector<Type> params = parse_params(returns, member(function, "params"));
        std::shared_ptr<Bytecode> bytecode = parse_bytecode(function, returns);
        // Copied, because the record below takes the list itself by move.
        bytecode->params = params;
        // Prepared before it is stored or captured, since the interpreter sees it only as const
        // from then on.
        prepare_bytecode(*bytecode);
        // The callable below must get this same object: the interpreter finds a running function's
        // name by comparing this pointer with its frame's. A repeated name replaces the former
        // entry.
        target->bytecode_functions()[name] = bytecode;

        Function record;
        record.name = name;
        record.signature = std::move(params);
        record.returns = returns;
        record.call = callable(*target, bytecode);
        target->register_function(record);
    }
}

ValuePtr BytecodeLoader::parse_pair(const Node& pair)
{
    // A type name, then the value in the form that type needs; further elements are ignored.
    const auto parts = elements(pair, 2, "A constant");
    return parse_constant(parts[0]->get_value<std::string>(), *parts[1]);
}

// Arrays and objects come back here through parse_pair for each element, so the recursion is as
// deep as the text nests, which load() has bounded.
ValuePtr BytecodeLoader::parse_constant(const std::string& type_name, const Node& node)
{
    const Type type = com::type_from_name(type_name);
    switch (type) {
    case Type::NONE:
    case Type::ANY:
        throw BytecodeLoaderException(fmt::format("constant can't be {}", type_name));
    case Type::BOOL:
        return std::make_shared<ValueBOOL>(node.get_value<bool>());
    // Read as 64 bits and cut to the low 32, so a number written unsigned keeps its bit pattern:
    // 4294967295 becomes -1.
    case Type::INT:
        return std::make_shared<ValueINT>(
            static_cast<std::int32_t>(static_cast<std::uint32_t>(node.get_value<std::int64_t>())));
    case Type::FLOAT:
        return std::make_shared<ValueFLOAT>(node.get_value<float>());
    case Type::VEC2I:
    case Type::VEC3I:
        return parse_veci(type, node);
    case Type::VEC2:
    case Type::VEC3:
    case Type::VEC4:
    case Type::MAT3X3:
    case Type::MAT4X4:
    case Type::QUAT:
        return parse_struct(type, node);
    case Type::STRING:
        return std::make_shared<ValueSTRING>(node.get_value<std::string>());
    case Type::BYTES: {
        auto value = std::make_shared<ValueBYTES>();
        for (const auto& entry : node) {
            // Read wide so that the range check sees the real number: 255 passes, while 256 is
            // refused instead of wrapping to 0.
            const auto byte = entry.second.get_value<std::uint64_t>();
            if (byte >= 256)
                throw BytecodeLoaderException(fmt::format("{} dosn't fit into uint8_t", byte));
            value->value.push_back(static_cast<std::uint8_t>(byte));
        }
        return value;
    }
    case Type::PATH: {
        auto value = std::make_shared<ValuePATH>();
        for (const auto& entry : node) {
            std::string name = entry.second.get_value<std::string>();
            // Each entry is one name of the path, so a '/' inside one would make it look like two.
            // An empty array gives an empty path.
            if (name.find('/') != std::string::npos)
                throw BytecodeLoaderException(fmt::format("{} contains '/'", name));
            value->value.push_back(std::move(name));
        }
        return value;
    }
    case Type::ITEM:
        // A live item can't be written in the text, so 0, for null, is the only value taken.
        if (node.get_value<std::int64_t>() != 0)
            throw BytecodeLoaderException("Item constant can be only nullptr");
        return std::make_shared<ValueITEM>();
    case Type::ARRAY: {
        auto value = std::make_shared<ValueARRAY>();
        for (const auto& entry : node)
            value->value.push_back(parse_pair(entry.second));
        return value;
    }
    case Type::OBJECT: {
        auto value = std::make_shared<ValueOBJECT>();
        for (const auto& [key, pair] : node)
            value->value[key] = parse_pair(pair);
        return value;
    }
    default:
        UNREACHABLE();
    }
}

ValuePtr BytecodeLoader::parse_veci(Type type, const Node& node)
{
    // numbers() has checked the count, so list[2] exists whenever the type is VEC3I.
    const auto list = numbers<std::int32_t>(type, node);
    if (type == Type::VEC2I)
        return std::make_shared<ValueVEC2I>(glm::ivec2(list[0], list[1]));
    return std::make_shared<ValueVEC3I>(glm::ivec3(list[0], list[1], list[2]));
}

ValuePtr BytecodeLoader::parse_struct(Type type, const Node& node)
{
    const auto list = numbers<float>(type, node);
    switch (type) {
    case Type::VEC2:
        return std::make_shared<ValueVEC2>(glm::make_vec2(list.data()));
    case Type::VEC3:
        return std::make_shared<ValueVEC3>(glm::make_vec3(list.data()));
    case Type::VEC4:
        return std::make_shared<ValueVEC4>(glm::make_vec4(list.data()));
    case Type::MAT3X3:
        // glm reads matrices column by column: the first three numbers are the first column, not
        // the first row.
        return std::make_shared<ValueMAT3X3>(glm::make_mat3(list.data()));
    case Type::MAT4X4:
        return std::make_shared<ValueMAT4X4>(glm::make_mat4(list.data()));
    default:
        // Only QUAT gets here from parse_constant. By default glm's constructor takes w first, so
        // the text lists w, x, y, z.
        return std::make_shared<ValueQUAT>(glm::quat(list[0], list[1], list[2], list[3]));
    }
}

ValuePtr BytecodeLoader::parse_static(const std::string& type_name)
{
    const Type type = com::type_from_name(type_name);
    if (type == Type::NONE)
        throw BytecodeLoaderException(fmt::format("Invalid static variable typ: {}", type_name));
    // The text gives a static's type but no value, so it starts at the type's default. ANY names
    // no concrete type to make one of, and its slot starts null.
    return type == Type::ANY ? nullptr : com::make_default_value(type);
}

// The order is kept because a type's place in the list is its slot's index in the frame. ANY is
// allowed here, unlike in constants.
std::vector<Type> BytecodeLoader::parse_types(const Node& node)
{
    std::vector<Type> types;
    for (const auto& entry : node) {
        const Type type = com::type_from_name(entry.second.get_value<std::string>());
        if (type == Type::NONE)
            throw BytecodeLoaderException("Variable can't be none");
        types.push_back(type);
    }
    return types;
}

std::vector<Type> BytecodeLoader::parse_params(bool returns, const Node& node)
{
    // With returns set, a list of INT and FLOAT means an INT result and one FLOAT argument;
    // Interpreter::enter() likewise takes args[0] as the result slot.
    std::vector<Type> types = parse_types(node);
    // The result slot's type comes first; without it a caller could not make the slot.
    if (returns && types.empty())
        throw BytecodeLoaderException("A function that returns a value must list its result type first in params");
    return types;
}

std::shared_ptr<Bytecode> BytecodeLoader::parse_bytecode(const Node& node, bool returns)
{
    auto bytecode = std::make_shared<Bytecode>();
    bytecode->returns = returns;
    bytecode->locals = parse_types(member(node, "locals"));
    // Shared with the other functions of this load. load_constants() must have run by now, or this
    // would be the former program.
    bytecode->program = target->program();
    for (const auto& entry : member(node, "code"))
        bytecode->code.push_back(parse_block(entry.second));
    return bytecode;
}

// An instruction is an array of opcode, descriptor letters, any operands, and last the position.
// Five elements therefore mean two operands.
std::vector<Instruction> BytecodeLoader::parse_block(const Node& node)
{
    std::vector<Instruction> block;
    for (const auto& entry : node) {
        const Node& array = entry.second;
        Instruction instruction;
        instruction.opcode = opcode_from_string(elements(array, 3, "An instruction")[0]->get_value<std::string>());
        instruction.operands = parse_operands(array);
        instruction.descriptors = parse_descriptors(array);
        instruction.position = parse_position(array);
        // Operand i is read through descriptor i, and the two lists come from separate parts of
        // the text: two letters with three operands are refused here.
        if (instruction.operands.size() != instruction.descriptors.size())
            throw BytecodeLoaderException(
                fmt::format("Instruction requires same number of operand({}) and descriptors({})",
                            instruction.operands.size(), instruction.descriptors.size()));
        block.push_back(std::move(instruction));
    }
    return block;
}

std::vector<std::uint32_t> BytecodeLoader::parse_operands(const Node& instruction)
{
    const auto parts = elements(instruction, 3, "An instruction");
    std::vector<std::uint32_t> operands;
    // elements() has refused arrays shorter than 3, so the subtraction can't wrap below zero.
    operands.reserve(parts.size() - 3);
    // Starts after the opcode and letters and stops before the position; an instruction of exactly
    // three elements gives no operands.
    for (std::size_t i = 2; i + 1 < parts.size(); ++i)
        operands.push_back(parts[i]->get_value<std::uint32_t>());
    return operands;
}

std::vector<Descriptor> BytecodeLoader::parse_descriptors(const Node& instruction)
{
    const std::string letters = elements(instruction, 3, "An instruction")[1]->get_value<std::string>();
    std::vector<Descriptor> descriptors;
    descriptors.reserve(letters.size());
    // One letter for each operand, in the same order; an empty string suits an instruction without
    // operands.
    for (const char letter : letters) {
        const std::optional<Descriptor> descriptor = descriptor_from_letter(letter);
        if (!descriptor)
            throw BytecodeLoaderException(fmt::format("Invalid descriptor: {}", letter));
        descriptors.push_back(*descriptor);
    }
    return descriptors;
}

Position BytecodeLoader::parse_position(const Node& instruction)
{
    const auto parts = elements(instruction, 3, "An instruction");
    // Taken from the end, since the number of operands before it varies. Line comes first, then
    // column.
    const auto place = elements(*parts.back(), 2, "A position");
    return {place[0]->get_value<std::int32_t>(), place[1]->get_value<std::int32_t>()};
}

} // namespace scr
