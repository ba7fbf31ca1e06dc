/*
 * Builds an extrapolator out of a reflected function that another context item offers. The value
 * type is read from the setter of the property to be extrapolated, the adapter item is located by
 * path from the root, and its "extrapolate" must match that type exactly. If any step fails, the
 * result is false and the caller's extrapolator is left untouched.
 */
#include "net/systems/reflected_adapters.hpp"

#include "com/folder.hpp"
#include "com/item_ref.hpp"
#include "net/detail/item_call_error.hpp"

namespace net::detail {

using namespace com::Reflection;

namespace {

// Calls an item's reflected "extrapolate" with (out, from, dt), the very value objects passed in,
// while the item lives; once it is gone, `out` is left as it is.
struct ReflectionExtrapolator {
    ReflectionExtrapolator(com::ContextItem& item_, Function function_)
        : item(item_.ref()), function(std::move(function_)), arguments(3), parameter(std::make_shared<ValueFLOAT>())
    {
        // The slot and `parameter` share one value object, so writing parameter->value is enough
        // to pass a new dt.
        arguments[2] = parameter;
    }
    void operator()(const ValuePtr& out, const ValuePtr& from, float dt)
    {
        arguments[0] = out;
        arguments[1] = from;
        parameter->value = dt;
        if (item.get() && function.call)
            naming_errors(function.name, [this] { function.call(arguments); });
    }
    com::ItemRef item;
    Function function;
    Arguments arguments;
    std::shared_ptr<ValueFLOAT> parameter;
};

} // namespace

Type property_type(com::ContextItem& item, const std::string& name)
{
    auto& functions = item.functions();
    auto found = functions.find(name);
    // The test on `returns` is needed beside the size: a getter also has a signature of one entry,
    // its result.
    if (found == functions.end() || found->second.returns || found->second.signature.size() != 1)
        return Type::NONE;
    const Type type = found->second.signature.front();
    // ANY names no concrete type that the adapter's signature could be matched against.
    return type == Type::ANY ? Type::NONE : type;
}

const Function* adapter_function(com::ContextItem* item, const char* function, const std::vector<Type>& signature)
{
    if (!item)
        return nullptr;
    auto& functions = item->functions();
    auto found = functions.find(function);
    // Count, order and types must all agree: a FLOAT property needs exactly FLOAT, FLOAT, FLOAT.
    if (found == functions.end() || found->second.signature != signature)
        return nullptr;
    return &found->second;
}

com::ContextItem* locate_from_root(const std::vector<std::string>& path)
{
    com::Folder* root = com::root();
    return root ? root->locate(path) : nullptr;
}

bool make_reflected_extrapolator(com::ContextItem* item, const std::string& name, const std::vector<std::string>& path,
                                 Extrapolator& out)
{
    if (!item)
        return false;
    const Type type = property_type(*item, name);
    if (type == Type::NONE)
        return false;
    com::ContextItem* adapter = locate_from_root(path);
    const Function* function = adapter_function(adapter, "extrapolate", {type, type, Type::FLOAT});
    if (!function)
        return false;
    // The function is copied, as the pointer leads into the adapter's own function table.
    out = ReflectionExtrapolator(*adapter, *function);
    return true;
}

} // namespace net::detail
