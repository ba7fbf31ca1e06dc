/*
 * Implements copying, comparison and destruction of the reflected value classes. Simple classes
 * get copy and equals from macros, comparing exactly or, for floating-point payloads, within
 * float_tolerance. For arrays and objects, copy duplicates just the container and shares its
 * elements, while deep_copy and equals send a walk through the nesting that stops at cycles and
 * limits depth. Their destructors hand nested containers to release_flat, so that freeing a deep
 * structure needs no deep stack.
 */
#include "com/reflection/value.hpp"

#include <cmath>

#include <boost/container/small_vector.hpp>

#include "com/context_item.hpp"
#include "com/reflection/execution_failure.hpp"

namespace com::Reflection {

namespace {

// The limit itself counts as different. A NaN is close to nothing, itself included, and so is an
// infinity, because subtracting it from itself gives NaN.
bool close(float a, float b) { return std::abs(a - b) < float_tolerance; }

template <glm::length_t N, glm::qualifier Q>
bool close(const glm::vec<N, float, Q>& a, const glm::vec<N, float, Q>& b)
{
    for (glm::length_t i = 0; i < N; ++i)
        if (!close(a[i], b[i]))
            return false;
    return true;
}

template <glm::length_t C, glm::length_t R, glm::qualifier Q>
bool close(const glm::mat<C, R, float, Q>& a, const glm::mat<C, R, float, Q>& b)
{
    for (glm::length_t c = 0; c < C; ++c)
        if (!close(a[c], b[c]))
            return false;
    return true;
}

// Compares components, so q and -q differ although they describe the same rotation.
bool close(const glm::quat& a, const glm::quat& b)
{
    return close(a.x, b.x) && close(a.y, b.y) && close(a.z, b.z) && close(a.w, b.w);
}

template <typename V>
const typename V::payload_type& payload_of(const ValuePtr& other)
{
    // The cast is unchecked: callers must have confirmed with same_type that other is a V.
    return static_cast<const V&>(*other).value;
}

// Arrays and objects may share elements, and so can be made to contain themselves. The walks
// below keep the containers they are inside of, so that a cycle ends the walk instead of the
// stack, and they refuse nesting deeper than the stack can take.
constexpr std::size_t max_nesting = 1024;

bool is_container(const Value& value) { return value.type() == Type::ARRAY || value.type() == Type::OBJECT; }

// Copies nested containers recursively. Sharing is not preserved: an array holding the same inner
// array twice yields two separate inner copies.
class CopyWalk {
public:
    ValuePtr copy(const ValuePtr& value)
    {
        // An empty element stays empty.
        if (!value || !is_container(*value))
            return value ? value->copy() : nullptr;
        return copy_container(*value);
    }

    ValuePtr copy_container(const Value& value)
    {
        // Only the containers on the path from the root to here are listed, so one reached twice
        // side by side is fine, and one met inside itself is an error.
        for (const Value* open : open_)
            if (open == &value)
                throw RecursionError("Cannot deep copy a container that contains itself.");
        // With 1024 containers already open, the next level is refused.
        if (open_.size() >= max_nesting)
            throw RecursionError("Maximum recursion depth exceeded.");
        open_.push_back(&value);
        ValuePtr result;
        if (value.type() == Type::ARRAY) {
            const auto& source = static_cast<const ValueARRAY&>(value).value;
            std::vector<ValuePtr> elements;
            elements.reserve(source.size());
            for (const ValuePtr& element : source)
                elements.push_back(copy(element));
            result = std::make_shared<ValueARRAY>(std::move(elements));
        } else {
            const auto& source = static_cast<const ValueOBJECT&>(value).value;
            ValueOBJECT::payload_type members;
            members.reserve(source.size());
            for (const auto& [name, member] : source)
                members.emplace(name, copy(member));
            result = std::make_shared<ValueOBJECT>(std::move(members));
        }
        // Leaving the container takes it off the path, so a sibling may refer to it again. A throw
        // skips this, which is harmless because the walk is discarded with the failed call.
        open_.pop_back();
        return result;
    }

private:
    boost::container::small_vector<const Value*, 16> open_;
};

// Compares two nested structures in step, remembering the pairs of containers it is currently
// inside.
class EqualsWalk {
public:
    bool equal(const ValuePtr& a, const ValuePtr& b)
    {
        // Empty elements are equal only to empty elements.
        if (!a || !b)
            return !a && !b;
        // Testing a alone is enough: if just b is a container, the equals of a finds that the
        // types differ.
        if (!is_container(*a))
            return a->equals(b);
        return equal_containers(*a, b);
    }

    bool equal_containers(const Value& a, const ValuePtr& b)
    {
        // Needed before payload_of below, which casts b to the class of a without checking.
        if (!a.same_type(b))
            return false;
        // A pair already under comparison is taken as equal: a difference, if any, shows up
        // along some finite part of the walk that is still running.
        for (const auto& [x, y] : open_)
            if (x == &a && y == b.get())
                return true;
        if (open_.size() >= max_nesting)
            throw RecursionError("Maximum recursion depth exceeded.");
        open_.emplace_back(&a, b.get());
        bool result = true;
        if (a.type() == Type::ARRAY) {
            const auto& left = static_cast<const ValueARRAY&>(a).value;
            const auto& right = payload_of<ValueARRAY>(b);
            result = left.size() == right.size();
            // A size mismatch has already cleared result, so right[i] is never read past its end.
            for (std::size_t i = 0; result && i < left.size(); ++i)
                result = equal(left[i], right[i]);
        } else {
            const auto& left = static_cast<const ValueOBJECT&>(a).value;
            const auto& right = payload_of<ValueOBJECT>(b);
            result = left.size() == right.size();
            for (auto it = left.begin(); result && it != left.end(); ++it) {
                // Keys are unique, so equal sizes plus finding every left key on the right means
                // both have the same keys, in whatever order they are stored.
                auto found = right.find(it->first);
                result = found != right.end() && equal(it->second, found->second);
            }
        }
        open_.pop_back();
        return result;
    }

private:
    boost::container::small_vector<std::pair<const Value*, const Value*>, 16> open_;
};

// Drops the given values; containers about to die hand their elements over first, so that
// each destructor finds nothing nested to recurse into.
void release_flat(std::vector<ValuePtr>& pending)
{
    while (!pending.empty()) {
        ValuePtr value = std::move(pending.back());
        pending.pop_back();
        // Another owner remains, so dropping this reference destroys nothing and the contents must
        // stay untouched.
        if (!value || value.use_count() != 1)
            continue;
        if (value->type() == Type::ARRAY) {
            auto& elements = static_cast<ValueARRAY&>(*value).value;
            // For [[1], [2]] the outer destructor queues both inner arrays; each one popped moves
            // its number to the list, is emptied, and dies at the end of the iteration without
            // recursing.
            for (ValuePtr& element : elements)
                pending.push_back(std::move(element));
            elements.clear();
        } else if (value->type() == Type::OBJECT) {
            auto& members = static_cast<ValueOBJECT&>(*value).value;
            for (auto& member : members)
                pending.push_back(std::move(member.second));
            members.clear();
        }
    }
}

bool holds_containers(const std::vector<ValuePtr>& elements)
{
    for (const ValuePtr& element : elements)
        if (element && is_container(*element))
            return true;
    return false;
}

} // namespace

Value::~Value() = default;

ValueARRAY::~ValueARRAY()
{
    // Flat arrays, the common case, die as they are.
    if (!holds_containers(value))
        return;
    // Takes the whole vector, leaving this array empty before its elements are released.
    std::vector<ValuePtr> pending = std::move(value);
    release_flat(pending);
}

ValueOBJECT::~ValueOBJECT()
{
    std::vector<ValuePtr> pending;
    // Only containers can recurse, so other members stay and die with the map.
    for (auto& member : value)
        if (member.second && is_container(*member.second))
            pending.push_back(std::move(member.second));
    release_flat(pending);
}

// Values without nested elements need nothing more than copy; arrays and objects override this.
ValuePtr Value::deep_copy() const { return copy(); }

#define VORN_VALUE_COPY_(Class)                                                                                        \
    ValuePtr Class::copy() const { return std::make_shared<Class>(value); }

// same_type has to stand first, since it guards the cast inside payload_of.
#define VORN_VALUE_EXACT_(Class)                                                                                       \
    VORN_VALUE_COPY_(Class)                                                                                            \
    bool Class::equals(const ValuePtr& other) const { return same_type(other) && payload_of<Class>(other) == value; }

#define VORN_VALUE_CLOSE_(Class)                                                                                       \
    VORN_VALUE_COPY_(Class)                                                                                            \
    bool Class::equals(const ValuePtr& other) const                                                                    \
    {                                                                                                                  \
        return same_type(other) && close(value, payload_of<Class>(other));                                             \
    }

VORN_VALUE_EXACT_(ValueBOOL)
VORN_VALUE_EXACT_(ValueINT)
VORN_VALUE_EXACT_(ValueUINT)
VORN_VALUE_CLOSE_(ValueFLOAT)
VORN_VALUE_EXACT_(ValueVEC2I)
VORN_VALUE_EXACT_(ValueVEC3I)
VORN_VALUE_EXACT_(ValueVEC4I)
VORN_VALUE_EXACT_(ValueVEC2U)
VORN_VALUE_EXACT_(ValueVEC3U)
VORN_VALUE_EXACT_(ValueVEC4U)
VORN_VALUE_CLOSE_(ValueVEC2)
VORN_VALUE_CLOSE_(ValueVEC3)
VORN_VALUE_CLOSE_(ValueVEC4)
VORN_VALUE_CLOSE_(ValueMAT2X2)
VORN_VALUE_CLOSE_(ValueMAT3X3)
VORN_VALUE_CLOSE_(ValueMAT4X4)
VORN_VALUE_CLOSE_(ValueQUAT)
VORN_VALUE_EXACT_(ValueSTRING)
VORN_VALUE_EXACT_(ValueBYTES)
VORN_VALUE_EXACT_(ValuePATH)

ValueITEM::ValueITEM(ContextItem* item) { set(item); }

// A null item gives an empty reference instead of a call through null.
void ValueITEM::set(ContextItem* item) { value = item ? item->ref() : ItemRef(); }

VORN_VALUE_COPY_(ValueITEM)

bool ValueITEM::equals(const ValuePtr& other) const
{
    // Compares identity, not contents: two references are equal when they lead to the same item,
    // or both to none.
    return same_type(other) && payload_of<ValueITEM>(other).get() == value.get();
}

VORN_VALUE_COPY_(ValueARRAY)
VORN_VALUE_COPY_(ValueOBJECT)

ValuePtr ValueARRAY::deep_copy() const { return CopyWalk().copy_container(*this); }
ValuePtr ValueOBJECT::deep_copy() const { return CopyWalk().copy_container(*this); }

// Each call starts a walk of its own, so no open pairs carry over from an earlier comparison.
bool ValueARRAY::equals(const ValuePtr& other) const { return EqualsWalk().equal_containers(*this, other); }
bool ValueOBJECT::equals(const ValuePtr& other) const { return EqualsWalk().equal_containers(*this, other); }

#undef VORN_VALUE_COPY_
#undef VORN_VALUE_EXACT_
#undef VORN_VALUE_CLOSE_

} // namespace com::Reflection
