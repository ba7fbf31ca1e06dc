/*
 * Checks that an item value stands for one particular item: it compares by identity, its copies
 * name the same item instead of cloning it, and it reads null once that item is erased. Bound
 * functions then take such values as arguments, where the C++ parameter type decides about null.
 */
#include <gtest/gtest.h>

#include "com/file.hpp"
#include "com/folder.hpp"
#include "com/reflection/bind.hpp"
#include "com/reflection/function.hpp"
#include "com/reflection/value.hpp"

using namespace com::Reflection;

namespace {

TEST(ItemValue, IdentityNotName)
{
    com::File a("same");
    com::File b("same");
    const ValuePtr of_a = make_item_value(&a);
    EXPECT_TRUE(of_a->equals(make_item_value(&a)));
    EXPECT_FALSE(of_a->equals(make_item_value(&b)));
    EXPECT_TRUE(make_item_value(nullptr)->equals(std::make_shared<ValueITEM>()));
    EXPECT_FALSE(make_item_value(nullptr)->equals(of_a));
}

TEST(ItemValue, CopiesAtAnyDepthNameTheSameItem)
{
    com::File a("a");
    auto source = std::make_shared<ValueOBJECT>(ValueOBJECT::payload_type{{"target", make_item_value(&a)}});
    EXPECT_EQ(value_cast<ValueITEM>(make_item_value(&a)->deep_copy())->item(), &a);
    auto deep = std::static_pointer_cast<ValueOBJECT>(source->deep_copy());
    // The deep copy holds a new value object, yet that object still names a: copying stops at the
    // item.
    EXPECT_NE(deep->value.at("target"), source->value.at("target"));
    EXPECT_EQ(value_cast<ValueITEM>(deep->value.at("target"))->item(), &a);
}

TEST(ItemValue, ReadsNullOnceItsItemIsErased)
{
    com::Folder folder("f");
    auto* file = new com::File("x");
    // The folder takes the raw pointer over, so the test never deletes it and relies only on the
    // values after the erase.
    folder.push_back(file);
    const ValuePtr value = make_item_value(file);
    const ValuePtr copy = value->copy();
    Arguments arguments{value};
    EXPECT_EQ(&slot_item(arguments, 0), file);

    folder.erase("x");
    EXPECT_EQ(value_cast<ValueITEM>(value)->item(), nullptr);
    EXPECT_EQ(value_cast<ValueITEM>(copy)->item(), nullptr);
    // A reference cannot express null, so slot_item throws where slot_item_or_null returns
    // nullptr.
    EXPECT_THROW(slot_item(arguments, 0), NullError);
    EXPECT_EQ(slot_item_or_null(arguments, 0), nullptr);
}

TEST(ItemValue, SetRetargets)
{
    com::File a("a");
    com::File b("b");
    ValueITEM value(&a);
    value.set(&b);
    EXPECT_EQ(value.item(), &b);
    value.set(nullptr);
    EXPECT_EQ(value.item(), nullptr);
}

} // namespace

namespace {

TEST(BoundItemParameters, PointerAdmitsNullReferenceRefusesIt)
{
    com::File file("f");
    const Function by_pointer = bind("by_pointer", [](com::ContextItem* item) { return item != nullptr; });
    const Function by_reference = bind("by_reference", [](com::ContextItem& item) { return item.name(); });
    // The result type leads the signature: the returned string fills slot 0 and the item slot 1,
    // so make_arguments is given only the item.
    EXPECT_EQ(by_reference.signature, (std::vector<Type>{Type::STRING, Type::ITEM}));

    Arguments null_pointer = make_arguments(by_pointer, {make_item_value(nullptr)});
    invoke(by_pointer, null_pointer);
    EXPECT_FALSE(value_cast<ValueBOOL>(null_pointer[0])->value);

    Arguments null_reference = make_arguments(by_reference, {make_item_value(nullptr)});
    EXPECT_THROW(invoke(by_reference, null_reference), NullError);
    Arguments named = make_arguments(by_reference, {make_item_value(&file)});
    invoke(by_reference, named);
    EXPECT_EQ(value_cast<ValueSTRING>(named[0])->value, "f");
}

} // namespace
