#pragma once

// What the playback systems share: the type of a property (its setter's one typed parameter)
// and extrapolators made from an item's reflected "extrapolate" (output, from, dt).

#include <memory>
#include <string>
#include <vector>

#include "com/context_item.hpp"
#include "com/reflection/function.hpp"
#include "net/interpolation/interpolation.hpp"

namespace net::detail {

// NONE when the item has no such setter, or it does not take exactly one typed value.
com::Reflection::Type property_type(com::ContextItem& item, const std::string& name);

// The reflected function `function` of `item` when its signature is exactly `signature`.
const com::Reflection::Function* adapter_function(com::ContextItem* item, const char* function,
                                                  const std::vector<com::Reflection::Type>& signature);

// The item at `path` below the root, or null.
com::ContextItem* locate_from_root(const std::vector<std::string>& path);

// An extrapolator over the "extrapolate" of the item at `path` whose entries are (type, type,
// FLOAT) for the type of `item`'s property `name`; false when there is none.
bool make_reflected_extrapolator(com::ContextItem* item, const std::string& name, const std::vector<std::string>& path,
                                 Extrapolator& out);

} // namespace net::detail
