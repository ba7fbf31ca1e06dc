/*
 * Blends two values of one type by a factor t and keeps a table that maps each type to its
 * blending function. The table is filled with built-in functions on initialize, and later
 * registrations can add or replace entries, either directly or by the path of an item that offers
 * an "interpolate" function. Such an item is wrapped in a ReflectionInterpolator, so callers of
 * get_interpolator use both kinds alike. The built-in functions leave the output untouched when a
 * value is not of the expected type.
 */
#include "net/interpolators.hpp"

#include "net/detail/item_call_error.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

#include "com/folder.hpp"
#include "com/reflection/bind.hpp"

namespace net {

using namespace com::Reflection;

namespace {

// Out-of-range results saturate instead of being converted with undefined behaviour.
std::int32_t to_int(float value)
{
    if (std::isnan(value))
        return 0;
    // The largest int32, 2147483647, has no exact float, so the test uses 2147483648, the first
    // value that no longer fits. The lower bound fits exactly, hence the strict comparison below.
    if (value >= 2147483648.0f)
        return std::numeric_limits<std::int32_t>::max();
    if (value < -2147483648.0f)
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

template <typename V>
void interpolate_linear(const ValuePtr& out, const ValuePtr& a, const ValuePtr& b, float t)
{
    V* result = value_cast<V>(out);
    const V* from = value_cast<V>(a);
    const V* to = value_cast<V>(b);
    if (!result || !from || !to)
        return;
    // t is not clamped: 0 gives from, 1 gives to, and values outside that range extrapolate.
    result->value = from->value + (to->value - from->value) * t;
}

} // namespace

void interpolate_int(const ValuePtr& out, const ValuePtr& a, const ValuePtr& b, float t)
{
    auto* result = value_cast<ValueINT>(out);
    const auto* from = value_cast<ValueINT>(a);
    const auto* to = value_cast<ValueINT>(b);
    if (!result || !from || !to)
        return;
    // The difference wraps as a 32-bit integer, as two's complement arithmetic does.
    const auto difference =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(to->value) - static_cast<std::uint32_t>(from->value));
    // Halves round away from zero: from 10 to 13 at t = 0.5 is 11.5, stored as 12. The sum may
    // leave the int32 range after a wrapped difference, which to_int catches.
    result->value = to_int(std::round(static_cast<float>(from->value) + static_cast<float>(difference) * t));
}

void interpolate_quat(const ValuePtr& out, const ValuePtr& a, const ValuePtr& b, float t)
{
    auto* result = value_cast<ValueQUAT>(out);
    const auto* from = value_cast<ValueQUAT>(a);
    const auto* to = value_cast<ValueQUAT>(b);
    if (!result || !from || !to)
        return;
    const glm::quat& x = from->value;
    glm::quat z = to->value;
    float cosine = x.x * z.x + x.y * z.y + x.z * z.z + x.w * z.w;
    // The shorter arc: q and -q are the same rotation.
    if (cosine < 0.0f) {
        // The constructor used here takes w first, then x, y, z.
        z = glm::quat(-z.w, -z.x, -z.y, -z.z);
        cosine = -cosine;
    }
    glm::quat blended;
    if (cosine > 1.0f - std::numeric_limits<float>::epsilon()) {
        // Nearly parallel: sin(theta) would vanish, so blend linearly.
        blended = glm::quat(x.w * (1.0f - t) + z.w * t, x.x * (1.0f - t) + z.x * t, x.y * (1.0f - t) + z.y * t,
                            x.z * (1.0f - t) + z.z * t);
    } else {
        // Spherical blend: at an angle of 90 degrees and t = 0.5 both weights are sin 45 / sin 90,
        // about 0.707. The branch above keeps s away from zero.
        const float angle = std::acos(cosine);
        const float wa = std::sin((1.0f - t) * angle);
        const float wb = std::sin(t * angle);
        const float s = std::sin(angle);
        blended = glm::quat((wa * x.w + wb * z.w) / s, (wa * x.x + wb * z.x) / s, (wa * x.y + wb * z.y) / s,
                            (wa * x.z + wb * z.z) / s);
    }
    // Written only at the end, since x still refers to from, which may be the same object as the
    // output.
    result->value = blended;
}

ReflectionInterpolator::ReflectionInterpolator(com::ContextItem& item_, Function function_)
    : item(item_.ref()), function(std::move(function_)), arguments(4), parameter(std::make_shared<ValueFLOAT>())
{
    // The fourth slot holds the same float value for every call, so a call only has to change its
    // number.
    arguments[3] = parameter;
}

void ReflectionInterpolator::operator()(const ValuePtr& out, const ValuePtr& a, const ValuePtr& b, float t)
{
    arguments[0] = out;
    arguments[1] = a;
    arguments[2] = b;
    parameter->value = t;
    // Nothing is called, and the output stays as it was, once the item is gone or if the function
    // has no callable.
    if (item.get() && function.call)
        detail::naming_errors(function.name, [this] { function.call(arguments); });
}

Interpolators::Interpolators() : com::Library(default_name()) {}

Interpolators::~Interpolators() noexcept(false) = default;

void Interpolators::initialize()
{
    com::Library::initialize();
    // Runs on each initialize, so it overwrites custom entries made earlier for the same types.
    register_default_interpolators();
}

void Interpolators::register_functions()
{
    com::Library::register_functions();
    register_function(bind("register_interpolator", [this](std::int32_t type, const std::vector<std::string>& path) {
        register_interpolator(static_cast<Type>(static_cast<std::uint8_t>(type)), path);
    }));
}

void Interpolators::register_interpolator(Type type, Interpolator interpolator)
{
    interpolators_[static_cast<int>(type)] = std::move(interpolator);
}

// Any failed lookup returns silently and keeps the entry the type had before. The four parameters
// required match the four slots that ReflectionInterpolator fills; their types are not checked
// here.
void Interpolators::register_interpolator(Type type, const std::vector<std::string>& path)
{
    com::Folder* root = com::root();
    if (!root)
        return;
    com::ContextItem* item = root->locate(path);
    if (!item)
        return;
    auto& table = item->functions();
    auto found = table.find("interpolate");
    if (found == table.end() || found->second.signature.size() != 4)
        return;
    register_interpolator(type, Interpolator(ReflectionInterpolator(*item, found->second)));
}

// A type without an entry yields a default-constructed Interpolator, which the caller has to test
// for before calling it.
Interpolator Interpolators::get_interpolator(Type type) const
{
    auto found = interpolators_.find(static_cast<int>(type));
    return found == interpolators_.end() ? Interpolator() : found->second;
}

void Interpolators::register_default_interpolators()
{
    register_interpolator(Type::INT, interpolate_int);
    register_interpolator(Type::FLOAT, interpolate_linear<ValueFLOAT>);
    register_interpolator(Type::VEC2, interpolate_linear<ValueVEC2>);
    register_interpolator(Type::VEC3, interpolate_linear<ValueVEC3>);
    register_interpolator(Type::VEC4, interpolate_linear<ValueVEC4>);
    register_interpolator(Type::QUAT, interpolate_quat);
}

} // namespace net
