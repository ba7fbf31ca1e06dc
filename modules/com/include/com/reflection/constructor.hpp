#pragma once
// Constructor registry: builds items from a type name and value arguments.

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "com/reflection/type.hpp"
#include "com/reflection/value.hpp"

namespace com {
class ContextItem;
}

namespace com::Reflection {

struct Constructor {
    /// Qualified class name; per-value-type kinds carry the value type: "osi::ClampProcessor<vec3>".
    std::string name;
    std::vector<Type> parameters;
    /// Runs only on arguments that match `parameters` in count and exact type.
    std::function<std::unique_ptr<ContextItem>(const Arguments&)> factory;
};

} // namespace com::Reflection

namespace com {

using ConstructorRegistry = std::unordered_map<std::string, Reflection::Constructor>;

/// The process-wide registry, created on first use.
ConstructorRegistry& constructors();

/// Registers a copy of the record unless its name is taken: the first record under a name stays.
/// An empty name or an empty factory fails an assumption check.
void register_constructor(const Reflection::Constructor& constructor);

/// Builds a detached item owned by the caller. TypeError when the name is not registered, the
/// argument count differs or an argument is not exactly of its parameter's type (an empty
/// argument counts as type none); nothing is built then. Whatever the factory throws passes on.
std::unique_ptr<ContextItem> construct_item(const std::string& type, const Reflection::Arguments& arguments);

/// Base type name -> whether the kind is registered once per value type ("Base<vec3>").
extern std::unordered_map<std::string, bool> template_types;

} // namespace com
