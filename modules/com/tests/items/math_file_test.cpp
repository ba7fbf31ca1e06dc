/*
 * Exercises the file kinds that hold one value (scalars, vectors, matrices, a box and a matrix
 * list), both through their C++ types and by name. In the by-name path com::construct_item returns
 * a plain com::ContextItem, which the tests cast down to read the value. The reflected "set" is
 * looked up in the item's function table and invoked with an argument vector, while a Recorder
 * counts the notices it causes. Tests that construct by name depend on the fixture having
 * registered the constructors first.
 */
#include <memory>
#include <vector>

#include "com/math_file.hpp"
#include "com/reflection/constructor.hpp"
#include "com/reflection/function.hpp"
#include "helpers.hpp"

namespace {

namespace R = com::Reflection;
using items_test::Recorder;

class MathFiles : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so this registration runs repeatedly
    // in one process and has to tolerate that. The registry keeps the first record under a name,
    // as constructor_test.cpp checks.
    MathFiles() { com::__com__reflection__detail__math_files_register_constructors(); }
};

TEST_F(MathFiles, SetAlwaysAnnounces)
{
    com::FileVec3 file("position", glm::vec3(1, 2, 3));
    Recorder first(&file);
    Recorder second(&file);
    // The new value equals the one already held, so a count of 1 shows that set() announces
    // without comparing old and new.
    file.set(glm::vec3(1, 2, 3));
    EXPECT_EQ(first.count, 1);
    EXPECT_EQ(second.count, 1);
    // "set" has no result, so slot 0 of the vector is the parameter itself.
    R::Arguments arguments{R::make_value(glm::vec3(4, 5, 6))};
    R::invoke(file.functions(), "set", arguments);
    EXPECT_EQ(file.get(), glm::vec3(4, 5, 6));
    EXPECT_EQ(first.count, 2);
}

TEST_F(MathFiles, NameOnlyKindsStartAtZero)
{
    EXPECT_EQ(com::FileInt("i").value, 0);
    EXPECT_EQ(com::FileScalar("f").value, 0.0f);
    EXPECT_EQ(com::FileVec2("v").value, glm::vec2(0));
    EXPECT_EQ(com::FileVec4("v").value, glm::vec4(0));
    // A glm matrix built from one scalar puts it on the diagonal and leaves zeros elsewhere, so
    // 0.0f here means that no cell is set.
    EXPECT_EQ(com::FileMat2x2("m").value, glm::mat2(0.0f));
    EXPECT_EQ(com::FileMat3x3("m").value, glm::mat3(0.0f));
    EXPECT_EQ(com::FileMat4x4("m").value, glm::mat4(0.0f)); // all zero, not the identity
}

TEST_F(MathFiles, EveryKindIsConstructibleByName)
{
    // The value given to the constructor and the code taken by "set" are kept apart because they
    // can differ: com::FileUInt is built from an INT, yet its "set" takes a UINT.
    struct Case {
        const char* type;
        R::ValuePtr value;
        R::Type set_code;
    };
    const Case cases[] = {
        {"com::FileBool", R::make_value(true), R::Type::BOOL},
        {"com::FileInt", R::make_value(std::int32_t(-7)), R::Type::INT},
        {"com::FileUInt", R::make_value(std::int32_t(-1)), R::Type::UINT},
        {"com::FileScalar", R::make_value(2.5f), R::Type::FLOAT},
        {"com::FileVec2i", R::make_value(glm::ivec2(1, -2)), R::Type::VEC2I},
        {"com::FileVec3i", R::make_value(glm::ivec3(1)), R::Type::VEC3I},
        {"com::FileVec4i", R::make_value(glm::ivec4(1)), R::Type::VEC4I},
        {"com::FileVec2u", R::make_value(glm::uvec2(3)), R::Type::VEC2U},
        {"com::FileVec3u", R::make_value(glm::uvec3(3)), R::Type::VEC3U},
        {"com::FileVec4u", R::make_value(glm::uvec4(3)), R::Type::VEC4U},
        {"com::FileVec2", R::make_value(glm::vec2(0.5f)), R::Type::VEC2},
        {"com::FileVec3", R::make_value(glm::vec3(0.5f)), R::Type::VEC3},
        {"com::FileVec4", R::make_value(glm::vec4(0.5f)), R::Type::VEC4},
        {"com::FileMat2x2", R::make_value(glm::mat2(2.0f)), R::Type::MAT2X2},
        {"com::FileMat3x3", R::make_value(glm::mat3(2.0f)), R::Type::MAT3X3},
        {"com::FileMat4x4", R::make_value(glm::mat4(2.0f)), R::Type::MAT4X4},
    };
    for (const Case& c : cases) {
        // The item is declared before the Recorder below, so it is destroyed after it. The
        // Recorder unregisters in its destructor and needs the watched file to be alive then.
        std::unique_ptr<com::ContextItem> item = com::construct_item(c.type, {R::make_value("file"), c.value});
        ASSERT_NE(item, nullptr) << c.type;
        EXPECT_EQ(item->name(), "file");
        const R::Function& set = item->functions().at("set");
        EXPECT_FALSE(set.returns) << c.type;
        // Without a result the signature lists parameters only, so it must be exactly one code
        // long.
        EXPECT_EQ(set.signature, std::vector<R::Type>{c.set_code}) << c.type;
        // The reflected set announces like the native one.
        Recorder recorder(dynamic_cast<com::File*>(item.get()));
        // The argument is made from the code of "set" and not from c.value, which for
        // com::FileUInt is an INT and would not match.
        R::Arguments arguments{com::make_default_value(c.set_code)};
        R::invoke(set, arguments);
        EXPECT_EQ(recorder.count, 1) << c.type;
    }
    // The signed value is converted modulo 2^32, so -1 becomes 4294967295.
    auto uint_item = com::construct_item("com::FileUInt", {R::make_value("u"), R::make_value(std::int32_t(-1))});
    EXPECT_EQ(dynamic_cast<com::FileUInt&>(*uint_item).value, 4294967295u);
    auto int_item = com::construct_item("com::FileInt", {R::make_value("i"), R::make_value(std::int32_t(-7))});
    EXPECT_EQ(dynamic_cast<com::FileInt&>(*int_item).value, -7);
    // The UINT kind is built from an INT only.
    EXPECT_THROW(com::construct_item("com::FileUInt", {R::make_value("u"), R::make_value(std::uint32_t(1))}),
                 R::TypeError);
}

TEST_F(MathFiles, BoxKeepsItsCornersUnsorted)
{
    // The first corner is (1, 1, 1) and the second (0, 0, 0). They arrive as min and max in the
    // order given, so code reading a box can't rely on min being the smaller one.
    auto item = com::construct_item("com::FileAABB",
                                    {R::make_value("box"), R::make_value(glm::vec3(1)), R::make_value(glm::vec3(0))});
    auto& box = dynamic_cast<com::FileAABB&>(*item);
    EXPECT_EQ(box.value.min, glm::vec3(1));
    EXPECT_EQ(box.value.max, glm::vec3(0));
    EXPECT_FALSE(box.functions().contains("set"));
}

TEST_F(MathFiles, MatrixListTakesTheArrayInOrder)
{
    // Wraps the elements in one ARRAY value, since the constructor takes the whole list as its
    // second argument and not one argument per matrix.
    auto make = [](std::vector<R::ValuePtr> elements) {
        return com::construct_item("com::FileMat4x4Array",
                                   {R::make_value("bones"), std::make_shared<R::ValueARRAY>(std::move(elements))});
    };
    auto empty = make({});
    EXPECT_TRUE(dynamic_cast<com::FileMat4x4Array&>(*empty).value.empty());
    auto three = make({R::make_value(glm::mat4(1.0f)), R::make_value(glm::mat4(2.0f)), R::make_value(glm::mat4(3.0f))});
    const auto& list = dynamic_cast<com::FileMat4x4Array&>(*three).value;
    ASSERT_EQ(list.size(), 3u);
    // Element i was built with i + 1 on its diagonal, so 1, 2, 3 in sequence proves that the order
    // was kept.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(list[i], glm::mat4(float(i + 1)));
    EXPECT_FALSE(three->functions().contains("set"));
    // The ARRAY argument itself has the right type here. The refusal comes from looking at its
    // elements: a mat3 among mat4 values, then an empty pointer.
    EXPECT_THROW(make({R::make_value(glm::mat4(1.0f)), R::make_value(glm::mat3(1.0f))}), R::TypeError);
    EXPECT_THROW(make({R::ValuePtr()}), R::TypeError);
}

TEST_F(MathFiles, CloneIsAPlainFile)
{
    com::FileScalar file("speed", 3.0f);
    // clone() returns a raw pointer that the caller owns, so it goes straight into a unique_ptr.
    std::unique_ptr<com::ContextItem> copy(file.clone());
    EXPECT_EQ(copy->name(), "speed");
    EXPECT_TRUE(copy->is_file());
    // The copy has the name but not the kind: the cast fails and "set" is gone, so the 3.0f can't
    // be reached through it as a com::FileScalar.
    EXPECT_EQ(dynamic_cast<com::FileScalar*>(copy.get()), nullptr);
    EXPECT_FALSE(copy->functions().contains("set"));
}

} // namespace
