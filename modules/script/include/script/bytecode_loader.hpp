#pragma once
// Turns JSON bytecode text into a script's constants, statics and functions, and registers each
// function as a reflected function of the script.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/property_tree/ptree_fwd.hpp>

#include "com/library.hpp"
#include "com/reflection/type.hpp"
#include "com/reflection/value.hpp"
#include "script/instruction.hpp"
#include "script/interpreter.hpp"

namespace scr {

class Script;

class BytecodeLoaderException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class BytecodeLoader : public com::Library {
public:
    /// Deeper nesting of arrays and objects is refused before the text is parsed, since the
    /// reader and the constant parser both descend recursively.
    static constexpr std::size_t max_nesting = 256;

    explicit BytecodeLoader(std::string name = "bytecode_loader.lib");
    ~BytecodeLoader() noexcept(false) override;

    /// Fills the script from the text or throws; what was stored before a failure stays.
    void load(const std::string& text, Script& script);

    /// Texts whose loading would take more bytes than this are refused before they are parsed.
    std::uint64_t memory_quota = Interpreter::default_memory_quota;
    /// The reader's time and memory grow with the text and with its values (about a microsecond
    /// and 300 bytes each), so longer texts and texts of more values are refused before they are
    /// parsed. 0 sets no limit.
    static constexpr std::uint64_t default_max_text_bytes = std::uint64_t{16} << 20;
    static constexpr std::uint64_t default_max_text_values = 250'000;
    std::uint64_t max_text_bytes = default_max_text_bytes;
    std::uint64_t max_text_values = default_max_text_values;

    /// The script of the last load.
    Script* target = nullptr;

private:
    using Node = boost::property_tree::ptree;

    void load_constants(const Node& node);
    void load_static(const Node& node);
    void load_functions(const Node& node);

    com::Reflection::ValuePtr parse_constant(const std::string& type_name, const Node& node);
    com::Reflection::ValuePtr parse_pair(const Node& pair);
    com::Reflection::ValuePtr parse_veci(com::Reflection::Type type, const Node& node);
    com::Reflection::ValuePtr parse_struct(com::Reflection::Type type, const Node& node);
    com::Reflection::ValuePtr parse_static(const std::string& type_name);
    std::vector<com::Reflection::Type> parse_types(const Node& node);
    std::vector<com::Reflection::Type> parse_params(bool returns, const Node& node);
    std::shared_ptr<Bytecode> parse_bytecode(const Node& node, bool returns);
    std::vector<Instruction> parse_block(const Node& node);
    std::vector<std::uint32_t> parse_operands(const Node& instruction);
    std::vector<Descriptor> parse_descriptors(const Node& instruction);
    Position parse_position(const Node& instruction);
};

/// Refuses text whose arrays and objects nest deeper than `limit` (strings are skipped).
void check_nesting(const std::string& text, std::size_t limit);

/// An upper estimate of the bytes loading the text takes (the reader's tree, then the values
/// built from it), counted before anything is parsed.
std::uint64_t estimate_loaded_bytes(const std::string& text);

/// How many values the text holds outside its strings: each starts at an opening bracket or
/// after a separator.
std::uint64_t count_text_values(const std::string& text);

} // namespace scr
