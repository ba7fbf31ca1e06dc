#pragma once

// The registry of interpolators, one per value type: the blend of two values at a fraction t,
// written into an output value of the same type (the object itself, so the caller's handle
// sees it). Built in: INT (rounded, halves away from zero), FLOAT, VEC2/3/4 (linear, t not
// clamped) and QUAT (slerp along the shorter arc). Scripts add their own through an item with a
// reflected "interpolate" (output, a, b, t).

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "com/item_ref.hpp"
#include "com/library.hpp"
#include "com/reflection/function.hpp"

namespace net {

using Interpolator = std::function<void(const com::Reflection::ValuePtr& out, const com::Reflection::ValuePtr& a,
                                        const com::Reflection::ValuePtr& b, float t)>;

// Calls an item's reflected "interpolate" with (out, a, b, t), the very value objects passed in,
// while the item lives; once it is gone, `out` is left as it is. A throw names "interpolate".
struct ReflectionInterpolator {
    ReflectionInterpolator(com::ContextItem& item, com::Reflection::Function function);
    void operator()(const com::Reflection::ValuePtr& out, const com::Reflection::ValuePtr& a,
                    const com::Reflection::ValuePtr& b, float t);

    com::ItemRef item;
    com::Reflection::Function function;
    com::Reflection::Arguments arguments;
    std::shared_ptr<com::Reflection::ValueFLOAT> parameter;
};

class Interpolators : public com::Library {
public:
    static std::string default_name() { return "interpolators.lib"; }

    Interpolators();
    ~Interpolators() noexcept(false) override;

    void initialize() override;
    void register_functions() override;

    void register_interpolator(com::Reflection::Type type, Interpolator interpolator);
    // Wraps the "interpolate" of the item at `path` (from below the root). Silently does
    // nothing when no item is there, it has no "interpolate", or its signature does not have
    // exactly four entries.
    void register_interpolator(com::Reflection::Type type, const std::vector<std::string>& path);
    // A copy (empty when the type has none): later registrations do not reach it.
    Interpolator get_interpolator(com::Reflection::Type type) const;
    void register_default_interpolators();

    com::ContextItem* clone() override { return nullptr; }

private:
    std::unordered_map<int, Interpolator> interpolators_;
};

// The built-in blends, usable without the registry.
void interpolate_int(const com::Reflection::ValuePtr& out, const com::Reflection::ValuePtr& a,
                     const com::Reflection::ValuePtr& b, float t);
void interpolate_quat(const com::Reflection::ValuePtr& out, const com::Reflection::ValuePtr& a,
                      const com::Reflection::ValuePtr& b, float t);

} // namespace net
