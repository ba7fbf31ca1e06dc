/*
 * Tests the byte form of reflected values, a type code followed by a payload, as written through a
 * wire Writer and read back through a Reader. Some cases pin the exact bytes, others send a value
 * through both directions and compare. The rest cover the ways to fail: serialize_value and
 * deserialize_value throw, write_value returns a Refusal, and a payload that ends early is only
 * recorded in the reader.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "com/item_ref.hpp"
#include "com/reflection/function.hpp"
#include "net/serialized_value.hpp"

namespace {

using namespace com::Reflection;
using Bytes = std::vector<std::uint8_t>;

Bytes write(const ValuePtr& value)
{
    Bytes bytes;
    net::wire::Writer writer(bytes);
    net::serialize_value(writer, value);
    return bytes;
}

// Expected bytes for a type made of floats. They come from the same Writer that is under test, so
// these cases prove the code and the order of the components; the bytes of a float are pinned by
// the literal 1.0f case.
Bytes floats(std::uint8_t code, std::initializer_list<float> values)
{
    Bytes bytes{code};
    net::wire::Writer writer(bytes);
    for (float v : values)
        writer.f32(v);
    return bytes;
}

TEST(Values, GoldenBytes)
{
    struct Case {
        ValuePtr value;
        Bytes bytes;
    };
    // Numbers are little-endian: 1.0f is 0x3F800000 and ends in 0x80, 0x3F. glm::quat takes w
    // first, but the form has x, y, z, w, so the identity ends in 1. A list of strings is a count
    // and then each text after its own size: 2, then 1 and "a", then 2 and "bc".
    const Case cases[] = {
        {make_value(1.0f), {0x04, 0x00, 0x00, 0x80, 0x3F}},
        {make_value(false), {0x01, 0x00}},
        {make_value(true), {0x01, 0x01}},
        {make_value(std::int32_t{-1}), {0x02, 0xFF, 0xFF, 0xFF, 0xFF}},
        {make_value(std::uint32_t{0x01020304}), {0x03, 0x04, 0x03, 0x02, 0x01}},
        {make_value(glm::mat2(glm::vec2(1, 2), glm::vec2(3, 4))), floats(0x0E, {1, 2, 3, 4})},
        {make_value(glm::quat(1.0f, 0.0f, 0.0f, 0.0f)), floats(0x11, {0, 0, 0, 1})},
        {make_value(glm::vec3(1, 2, 3)), floats(0x0C, {1, 2, 3})},
        {make_value(std::string()), {0x12, 0x00}},
        {make_value(std::vector<std::string>{"a", "bc"}), {0x14, 0x02, 0x01, 'a', 0x02, 'b', 'c'}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(write(c.value), c.bytes) << com::type_name(c.value->type());

    const Bytes long_string = write(make_value(std::string(200, 'z')));
    // A size of 200 takes two bytes, 0x80 and 0xC8, where the short texts above need one: 1 for
    // the code + 2 + 200 = 203.
    ASSERT_EQ(long_string.size(), 203u);
    EXPECT_EQ(long_string[1], 0x80);
    EXPECT_EQ(long_string[2], 0xC8);
}

TEST(Values, EveryTypeWithAFormRoundTrips)
{
    // 4000000000 does not fit a signed 32-bit integer, so mixing up the two integer types would
    // show. The strings of 250 bytes have the largest size allowed.
    const ValuePtr values[] = {
        make_value(true),
        make_value(std::int32_t{-123456}),
        make_value(std::uint32_t{4000000000u}),
        make_value(-2.5f),
        make_value(glm::ivec2(-1, 2)),
        make_value(glm::ivec3(-1, 2, -3)),
        make_value(glm::ivec4(-1, 2, -3, 4)),
        make_value(glm::uvec2(1, 4000000000u)),
        make_value(glm::uvec3(1, 2, 3)),
        make_value(glm::uvec4(1, 2, 3, 4)),
        make_value(glm::vec2(0.5f, -1)),
        make_value(glm::vec3(0.5f, -1, 2)),
        make_value(glm::vec4(0.5f, -1, 2, 3)),
        make_value(glm::mat2(1, 2, 3, 4)),
        make_value(glm::mat3(1, 2, 3, 4, 5, 6, 7, 8, 9)),
        make_value(glm::mat4(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16)),
        make_value(glm::quat(0.5f, 0.5f, -0.5f, 0.5f)),
        make_value(std::string(250, 's')),
        make_value(std::vector<std::string>{"net", "driver", std::string(250, 'p')}),
    };
    for (const auto& value : values) {
        const Bytes bytes = write(value);
        net::wire::Reader reader(bytes);
        const ValuePtr back = net::deserialize_value(reader);
        ASSERT_TRUE(back) << com::type_name(value->type());
        EXPECT_EQ(back->type(), value->type());
        EXPECT_TRUE(back->equals(value)) << com::type_name(value->type());
        // Reaching the end shows that reading took exactly the bytes that writing produced; a
        // leftover byte would shift each value behind it.
        EXPECT_TRUE(reader.ok() && reader.at_end()) << com::type_name(value->type());
    }
}

TEST(Values, TypesWithoutAFormThrow)
{
    const ValuePtr unwritable[] = {std::make_shared<ValueARRAY>(), std::make_shared<ValueOBJECT>(),
                                   std::make_shared<ValueITEM>(), std::make_shared<ValueBYTES>()};
    for (const auto& value : unwritable) {
        Bytes bytes;
        net::wire::Writer writer(bytes);
        try {
            net::serialize_value(writer, value);
            // Reached only if nothing was thrown, which is the failure here.
            ADD_FAILURE() << com::type_name(value->type());
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Unsupported type for serialization");
        }
    }
    // The last input is empty: reading its code fails and yields 0, so it ends in the same error
    // as the explicit 0x00.
    for (const Bytes& bytes : {Bytes{0x13}, Bytes{0x00}, Bytes{0x15}, Bytes{0x18}, Bytes{0xFF}, Bytes{}}) {
        net::wire::Reader reader(bytes);
        try {
            net::deserialize_value(reader);
            ADD_FAILURE() << (bytes.empty() ? -1 : bytes[0]);
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Unsupported type for deserialization");
        }
    }
}

TEST(Values, TooLargeTextsAndPathsAreRefusedBeforeTheirPayload)
{
    for (const ValuePtr& value : {make_value(std::string(251, 'x')), make_value(std::vector<std::string>(17, "a"))}) {
        Bytes bytes;
        net::wire::Writer writer(bytes);
        EXPECT_THROW(net::serialize_value(writer, value), std::runtime_error);
        // The code may already be in the buffer when the size is refused, but nothing after it.
        EXPECT_LE(bytes.size(), 1u);
    }
}

TEST(Values, WriteValueReturnsWhatItRefusesAndWritesNoPayloadThen)
{
    struct Case {
        ValuePtr value;
        net::Refusal expected;
        std::size_t bytes;
    };
    // A refused value still leaves its code, hence the 1, so a caller that goes on with the same
    // buffer has to deal with that byte. The 7 is a 32-bit integer: 1 + 4 = 5.
    const Case cases[] = {
        // The code, a two-byte size, the text.
        {make_value(std::string(net::wire::max_text_bytes, 'x')), net::Refusal::none, 3 + net::wire::max_text_bytes},
        {make_value(std::string(net::wire::max_text_bytes + 1, 'x')), net::Refusal::over_limit, 1},
        {make_value(std::vector<std::string>(net::wire::max_path_names + 1, "a")), net::Refusal::over_limit, 1},
        {std::make_shared<ValueBYTES>(), net::Refusal::no_form, 1},
        {make_value(7), net::Refusal::none, 5},
    };
    for (const Case& c : cases) {
        Bytes bytes;
        net::wire::Writer writer(bytes);
        EXPECT_EQ(net::write_value(writer, c.value), c.expected) << com::type_name(c.value->type());
        EXPECT_EQ(bytes.size(), c.bytes) << com::type_name(c.value->type());
    }
}

TEST(Values, AnyNonzeroBoolByteReadsTrue)
{
    // Three values back to back, each the bool code 0x01 and its payload: 0x02, 0xFF and 0x00.
    const Bytes bytes{0x01, 0x02, 0x01, 0xFF, 0x01, 0x00};
    net::wire::Reader reader(bytes);
    for (bool expected : {true, true, false}) {
        auto value = net::deserialize_value(reader);
        // slot_value reads from an argument list, so the value is wrapped in a list of one.
        EXPECT_EQ(slot_value<ValueBOOL>({value}, 0), expected);
    }
    EXPECT_TRUE(reader.ok());
}

TEST(Values, PayloadCutShortReadsZerosAndFailsTheReader)
{
    Bytes bytes = write(make_value(glm::vec3(1, 2, 3)));
    // The whole form has 1 + 3 * 4 = 13 bytes; 6 keep the code, the first float and one byte of
    // the second.
    bytes.resize(6);
    net::wire::Reader reader(bytes);
    const ValuePtr value = net::deserialize_value(reader);
    // The call neither throws nor returns null, so only the reader's error tells a caller that the
    // vector is incomplete.
    EXPECT_TRUE(reader.error());
    ASSERT_TRUE(value);
    EXPECT_EQ(value->type(), Type::VEC3);
    // Once failed, the next value reads code 0.
    EXPECT_THROW(net::deserialize_value(reader), std::runtime_error);
}

} // namespace
