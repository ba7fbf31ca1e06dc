/*
 * Keeps the table from type names to factories and builds items from it. Modules fill the table
 * through register_constructor; construct_item then looks a name up, checks the argument count and
 * each type, and only then runs the factory.
 */
#include "com/reflection/constructor.hpp"

#include <fmt/format.h>

#include "com/context_item.hpp"
#include "com/reflection/execution_failure.hpp"
#include "utils/assumptions.hpp"

namespace com {

std::unordered_map<std::string, bool> template_types;

ConstructorRegistry& constructors()
{
    // Created on first use, so registration works even from another source's static initialisers.
    static ConstructorRegistry registry;
    return registry;
}

void register_constructor(const Reflection::Constructor& constructor)
{
    ASSUMPTION(!constructor.name.empty());
    ASSUMPTION(static_cast<bool>(constructor.factory));
    for (Reflection::Type parameter : constructor.parameters)
        ASSUMPTION(static_cast<std::size_t>(parameter) < Reflection::type_count);
    // The first registration of a name wins; a repeated one is silently ignored.
    constructors().try_emplace(constructor.name, constructor);
}

std::unique_ptr<ContextItem> construct_item(const std::string& type, const Reflection::Arguments& arguments)
{
    const auto& registry = constructors();
    auto found = registry.find(type);
    if (found == registry.end())
        throw Reflection::TypeError(fmt::format("Constructor for type {} is not defined.", type));
    // A copy, so that a factory registering further kinds cannot pull the record from under us.
    const Reflection::Constructor constructor = found->second;
    if (arguments.size() != constructor.parameters.size())
        throw Reflection::TypeError(fmt::format("Constructor for type {} requires {} arguments byt {} givven.", type,
                                                constructor.parameters.size(), arguments.size()));
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const Reflection::ValuePtr& argument = arguments[i];
        // An empty argument is the absent value: it matches no parameter type.
        const Reflection::Type given = argument ? argument->type() : Reflection::Type::NONE;
        // Types must match exactly, with no conversion: an INT given for a FLOAT parameter is
        // refused.
        if (!argument || given != constructor.parameters[i])
            throw Reflection::TypeError(
                fmt::format("When trying to construct {}. Param {} expected to be {} but {} found", type, i,
                            type_name(constructor.parameters[i]), type_name(given)));
    }
    // Factories can rely on the count and types checked above, and must return an item, never
    // null.
    auto item = constructor.factory(arguments);
    INVARIANT(item != nullptr);
    return item;
}

} // namespace com
