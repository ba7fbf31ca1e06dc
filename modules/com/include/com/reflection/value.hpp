#pragma once
// Dynamically typed values: the arguments and results of reflected calls and constructions.
// Values live on the heap behind a std::shared_ptr; the empty pointer is the absent value (NONE).

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "com/item_ref.hpp"
#include "com/reflection/type.hpp"

namespace com {
class ContextItem;
}

namespace com::Reflection {

struct Value;
using ValuePtr = std::shared_ptr<Value>;
/// Argument vector of a reflected call or construction.
using Arguments = std::vector<ValuePtr>;

struct Value {
    virtual ~Value();
    virtual Type type() const = 0;
    /// Same class, copied payload; arrays and objects share their elements with the source.
    virtual ValuePtr copy() const = 0;
    /// As copy, but arrays and objects are copied at every depth.
    virtual ValuePtr deep_copy() const;
    /// Same class and equal payload; floats compare within float_tolerance.
    virtual bool equals(const ValuePtr& other) const = 0;

    /// True when other is a value of this value's type.
    bool same_type(const ValuePtr& other) const { return other && other->type() == type(); }
};

/// Absolute tolerance of float, vector, matrix and quaternion comparison.
inline constexpr float float_tolerance = 1e-5f;

#define VORN_REFLECTION_VALUE_(Class, Code, Payload, Default)                                                          \
    struct Class final : public Value {                                                                                \
        using payload_type = Payload;                                                                                  \
        static constexpr Type static_type = Type::Code;                                                                \
        Class() : value(Default) {}                                                                                    \
        explicit Class(const Payload& payload) : value(payload) {}                                                     \
        explicit Class(Payload&& payload) : value(std::move(payload)) {}                                               \
        Type type() const override { return Type::Code; }                                                              \
        ValuePtr copy() const override;                                                                                \
        bool equals(const ValuePtr& other) const override;                                                             \
        Payload value;                                                                                                 \
    }

VORN_REFLECTION_VALUE_(ValueBOOL, BOOL, bool, false);
VORN_REFLECTION_VALUE_(ValueINT, INT, std::int32_t, 0);
VORN_REFLECTION_VALUE_(ValueUINT, UINT, std::uint32_t, 0u);
VORN_REFLECTION_VALUE_(ValueFLOAT, FLOAT, float, 0.0f);
VORN_REFLECTION_VALUE_(ValueVEC2I, VEC2I, glm::ivec2, glm::ivec2(0));
VORN_REFLECTION_VALUE_(ValueVEC3I, VEC3I, glm::ivec3, glm::ivec3(0));
VORN_REFLECTION_VALUE_(ValueVEC4I, VEC4I, glm::ivec4, glm::ivec4(0));
VORN_REFLECTION_VALUE_(ValueVEC2U, VEC2U, glm::uvec2, glm::uvec2(0u));
VORN_REFLECTION_VALUE_(ValueVEC3U, VEC3U, glm::uvec3, glm::uvec3(0u));
VORN_REFLECTION_VALUE_(ValueVEC4U, VEC4U, glm::uvec4, glm::uvec4(0u));
VORN_REFLECTION_VALUE_(ValueVEC2, VEC2, glm::vec2, glm::vec2(0.0f));
VORN_REFLECTION_VALUE_(ValueVEC3, VEC3, glm::vec3, glm::vec3(0.0f));
VORN_REFLECTION_VALUE_(ValueVEC4, VEC4, glm::vec4, glm::vec4(0.0f));
VORN_REFLECTION_VALUE_(ValueMAT2X2, MAT2X2, glm::mat2, glm::mat2(1.0f));
VORN_REFLECTION_VALUE_(ValueMAT3X3, MAT3X3, glm::mat3, glm::mat3(1.0f));
VORN_REFLECTION_VALUE_(ValueMAT4X4, MAT4X4, glm::mat4, glm::mat4(1.0f));
VORN_REFLECTION_VALUE_(ValueQUAT, QUAT, glm::quat, glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
VORN_REFLECTION_VALUE_(ValueSTRING, STRING, std::string, std::string());
VORN_REFLECTION_VALUE_(ValueBYTES, BYTES, std::vector<std::uint8_t>, std::vector<std::uint8_t>());
/// Names of a context path, as ContextItem::path makes them and Folder::locate reads them.
VORN_REFLECTION_VALUE_(ValuePATH, PATH, std::vector<std::string>, std::vector<std::string>());

#undef VORN_REFLECTION_VALUE_

/// Names an item without owning it. The reference turns null when the item is destroyed,
/// so a value that outlives its item reads as "no item" instead of dangling.
struct ValueITEM final : public Value {
    using payload_type = ItemRef;
    static constexpr Type static_type = Type::ITEM;
    ValueITEM() = default;
    explicit ValueITEM(const ItemRef& item) : value(item) {}
    /// Null allowed.
    explicit ValueITEM(ContextItem* item);
    Type type() const override { return Type::ITEM; }
    ValuePtr copy() const override;
    bool equals(const ValuePtr& other) const override;

    /// The item, or nullptr when none is held or it has been destroyed.
    ContextItem* item() const { return value.get(); }
    /// Points the value at another item (null allowed).
    void set(ContextItem* item);

    ItemRef value;
};

struct ValueARRAY final : public Value {
    using payload_type = std::vector<ValuePtr>;
    static constexpr Type static_type = Type::ARRAY;
    ValueARRAY() = default;
    explicit ValueARRAY(const std::vector<ValuePtr>& elements) : value(elements) {}
    explicit ValueARRAY(std::vector<ValuePtr>&& elements) : value(std::move(elements)) {}
    /// Releases nested containers one after another instead of recursively, so that however
    /// deep a script nests arrays, dropping them cannot exhaust the stack.
    ~ValueARRAY() override;
    Type type() const override { return Type::ARRAY; }
    ValuePtr copy() const override;
    ValuePtr deep_copy() const override;
    bool equals(const ValuePtr& other) const override;

    std::vector<ValuePtr> value;
};

struct ValueOBJECT final : public Value {
    using payload_type = std::unordered_map<std::string, ValuePtr>;
    static constexpr Type static_type = Type::OBJECT;
    ValueOBJECT() = default;
    explicit ValueOBJECT(const payload_type& members) : value(members) {}
    explicit ValueOBJECT(payload_type&& members) : value(std::move(members)) {}
    /// As ValueARRAY's.
    ~ValueOBJECT() override;
    Type type() const override { return Type::OBJECT; }
    ValuePtr copy() const override;
    ValuePtr deep_copy() const override;
    bool equals(const ValuePtr& other) const override;

    payload_type value;
};

/// Value class of a C++ payload type, e.g. value_class_t<glm::vec3> is ValueVEC3.
template <typename Payload>
struct value_class;
#define VORN_REFLECTION_VALUE_CLASS_(Class)                                                                            \
    template <>                                                                                                        \
    struct value_class<Class::payload_type> {                                                                          \
        using type = Class;                                                                                            \
    }
VORN_REFLECTION_VALUE_CLASS_(ValueBOOL);
VORN_REFLECTION_VALUE_CLASS_(ValueINT);
VORN_REFLECTION_VALUE_CLASS_(ValueUINT);
VORN_REFLECTION_VALUE_CLASS_(ValueFLOAT);
VORN_REFLECTION_VALUE_CLASS_(ValueVEC2I);
VORN_REFLECTION_VALUE_CLASS_(ValueVEC3I);
VORN_REFLECTION_VALUE_CLASS_(ValueVEC4I);
VORN_REFLECTION_VALUE_CLASS_(ValueVEC2U);
VORN_REFLECTION_VALUE_CLASS_(ValueVEC3U);
VORN_REFLECTION_VALUE_CLASS_(ValueVEC4U);
VORN_REFLECTION_VALUE_CLASS_(ValueVEC2);
VORN_REFLECTION_VALUE_CLASS_(ValueVEC3);
VORN_REFLECTION_VALUE_CLASS_(ValueVEC4);
VORN_REFLECTION_VALUE_CLASS_(ValueMAT2X2);
VORN_REFLECTION_VALUE_CLASS_(ValueMAT3X3);
VORN_REFLECTION_VALUE_CLASS_(ValueMAT4X4);
VORN_REFLECTION_VALUE_CLASS_(ValueQUAT);
VORN_REFLECTION_VALUE_CLASS_(ValueSTRING);
VORN_REFLECTION_VALUE_CLASS_(ValueBYTES);
VORN_REFLECTION_VALUE_CLASS_(ValueARRAY);
VORN_REFLECTION_VALUE_CLASS_(ValueOBJECT);
#undef VORN_REFLECTION_VALUE_CLASS_
// std::vector<std::string> is the PATH payload.
template <>
struct value_class<std::vector<std::string>> {
    using type = ValuePATH;
};
template <typename Payload>
using value_class_t = typename value_class<Payload>::type;

/// Views a value as class V when it is one, else nullptr (also for the empty pointer).
template <typename V>
V* value_cast(const ValuePtr& value)
{
    return value && value->type() == V::static_type ? static_cast<V*>(value.get()) : nullptr;
}

/// A new value of the class of the payload's type, e.g. make_value(glm::vec3(1.0f)).
template <typename Payload>
ValuePtr make_value(Payload&& payload)
{
    using V = value_class_t<std::remove_cvref_t<Payload>>;
    return std::make_shared<V>(std::forward<Payload>(payload));
}
inline ValuePtr make_value(const char* text) { return std::make_shared<ValueSTRING>(std::string(text)); }
inline ValuePtr make_item_value(ContextItem* item) { return std::make_shared<ValueITEM>(item); }

} // namespace com::Reflection
