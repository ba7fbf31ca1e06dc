/*
 * Feeds the decoder valid, random and damaged messages and expects it never to throw. A known
 * message is built with the normal serializer and must decode completely. The second test then
 * alternates between random bytes and edited copies of that message, since edited copies keep
 * enough valid structure to get past the first type byte.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "net/detail/decode_all.hpp"
#include "net/serialized_value.hpp"

namespace {

using namespace com::Reflection;
using Bytes = std::vector<std::uint8_t>;

// One message holding one value of every type with a form.
Bytes golden_message()
{
    Bytes bytes;
    net::wire::Writer writer(bytes);
    // The text of 200 bytes needs the two-byte size form, as one byte reaches only 127.
    const ValuePtr values[] = {make_value(true),
                               make_value(std::int32_t{-5}),
                               make_value(std::uint32_t{5}),
                               make_value(1.0f),
                               make_value(glm::ivec3(1, 2, 3)),
                               make_value(glm::uvec4(1)),
                               make_value(glm::vec2(1, 2)),
                               make_value(glm::mat3(2.0f)),
                               make_value(glm::mat4(1.0f)),
                               make_value(glm::quat(1, 0, 0, 0)),
                               make_value(std::string(200, 'a')),
                               make_value(std::vector<std::string>{"net", "driver"})};
    for (const auto& value : values)
        net::serialize_value(writer, value);
    return bytes;
}

TEST(DecoderFuzz, GoldenMessageDecodesWhole)
{
    const Bytes golden = golden_message();
    // One for each entry in the values array, so a new entry there changes this number.
    EXPECT_EQ(net::detail::decode_all(golden), 12u);
}

TEST(DecoderFuzz, RandomAndMutatedBytesNeverCrashOrThrowOtherwise)
{
    // The fixed seed makes the engine give the same sequence on each run, so a failing round can
    // be repeated.
    std::mt19937_64 random(20261227);
    const Bytes golden = golden_message();
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 20000; ++round) {
        Bytes bytes;
        if (round % 2 == 0) {
            bytes.resize(std::uniform_int_distribution<std::size_t>(0, 300)(random));
            for (auto& b : bytes)
                b = static_cast<std::uint8_t>(byte(random));
        } else {
            bytes = golden;
            // One to eight edits, each of which overwrites a byte, cuts the message at a position
            // or inserts a byte.
            const int edits = 1 + static_cast<int>(random() % 8);
            for (int e = 0; e < edits; ++e) {
                const std::size_t at = random() % bytes.size();
                switch (random() % 3) {
                case 0:
                    bytes[at] = static_cast<std::uint8_t>(byte(random));
                    break;
                case 1:
                    bytes.resize(at);
                    break;
                default:
                    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                 static_cast<std::uint8_t>(byte(random)));
                }
                // A cut at position 0 leaves nothing, and the next edit would take a remainder by
                // zero.
                if (bytes.empty())
                    break;
            }
        }
        ASSERT_NO_THROW(net::detail::decode_all(bytes)) << "round " << round;
    }
}

} // namespace
