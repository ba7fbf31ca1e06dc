#include "net/systems/reflected_adapters.hpp"

#include "com/folder.hpp"

namespace net::detail {

using namespace com::Reflection;

namespace {

// Calls an item's reflected "extrapolate" with (out, from, dt), the very value objects passed in.
struct ReflectionExtrapolator {
    explicit ReflectionExtrapolator(Function function_)
        : function(std::move(function_)), arguments(3), parameter(std::make_shared<ValueFLOAT>())
    {
        arguments[2] = parameter;
    }
    void operator()(const ValuePtr& out, const ValuePtr& from, float dt)
    {
        arguments[0] = out;
        arguments[1] = from;
        parameter->value = dt;
        if (function.call)
            function.call(arguments);
    }
    Function function;
    Arguments arguments;
    std::shared_ptr<ValueFLOAT> parameter;
};

} // namespace

Type property_type(com::ContextItem& item, const std::string& name)
{
    auto& functions = item.functions();
    auto found = functions.find(name);
    if (found == functions.end() || found->second.returns || found->second.signature.size() != 1)
        return Type::NONE;
    const Type type = found->second.signature.front();
    return type == Type::ANY ? Type::NONE : type;
}

const Function* adapter_function(com::ContextItem* item, const char* function, const std::vector<Type>& signature)
{
    if (!item)
        return nullptr;
    auto& functions = item->functions();
    auto found = functions.find(function);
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
    const Function* function = adapter_function(locate_from_root(path), "extrapolate", {type, type, Type::FLOAT});
    if (!function)
        return false;
    out = ReflectionExtrapolator(*function);
    return true;
}

} // namespace net::detail
