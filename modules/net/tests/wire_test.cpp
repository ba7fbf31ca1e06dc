/*
 * Pins the byte layout the Writer produces and how the Reader behaves on bad input. Round trips
 * write into a byte vector, then read the values back in the same order and check that nothing
 * failed or was left over. The refusal tests feed malformed bytes to the Reader, or oversized
 * values to the Writer, which must throw and leave the buffer empty.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "net/wire/reader.hpp"
#include "net/wire/writer.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;
using net::wire::Reader;
using net::wire::Writer;

struct SizeCase {
    std::size_t size;
    Bytes bytes;
};

TEST(Wire, CompactSizeHasOneTwoAndFourByteForms)
{
    // The two top bits of the first byte select the form, and cases sit on both sides of each
    // boundary: 127 and 128, 16383 and 16384. The two-byte form puts the high bits first, so 200
    // (0x00C8) becomes 0x80, 0xC8.
    const SizeCase cases[] = {
        {0, {0x00}},
        {127, {0x7F}},
        {128, {0x80, 0x80}},
        {200, {0x80, 0xC8}},
        {16383, {0xBF, 0xFF}},
        {16384, {0xC0, 0x00, 0x00, 0x40}},
        // High byte first, then the low 16 bits little-endian.
        {0x12345678, {0xD2, 0x34, 0x78, 0x56}},
        {(std::size_t{1} << 30) - 1, {0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const auto& c : cases) {
        Bytes bytes;
        Writer(bytes).compact_size(c.size);
        EXPECT_EQ(bytes, c.bytes) << c.size;
        Reader reader(bytes);
        EXPECT_EQ(reader.compact_size(), c.size);
        EXPECT_TRUE(reader.ok() && reader.at_end());
    }
    Bytes bytes;
    // Four bytes less the two form bits leave 30 bits, so 2^30 is the first size without a form.
    EXPECT_THROW(Writer(bytes).compact_size(std::size_t{1} << 30), std::runtime_error);
}

TEST(Wire, FixedWidthValuesAreLittleEndian)
{
    Bytes bytes;
    Writer writer(bytes);
    writer.u8(0xAB);
    writer.u16(0x1234);
    writer.u32(0x89ABCDEF);
    writer.i32(-2);
    writer.f32(1.0f);
    writer.f64(-0.5);
    // The values follow each other without padding: 1 + 2 + 4 + 4 + 4 + 8 = 23 bytes. 1.0f is
    // 0x3F800000, hence 00 00 80 3F.
    EXPECT_EQ(bytes, (Bytes{0xAB, 0x34, 0x12, 0xEF, 0xCD, 0xAB, 0x89, 0xFE, 0xFF, 0xFF, 0xFF, 0x00,
                            0x00, 0x80, 0x3F, 0,    0,    0,    0,    0,    0,    0xE0, 0xBF}));
    Reader reader(bytes);
    EXPECT_EQ(reader.u8(), 0xAB);
    EXPECT_EQ(reader.u16(), 0x1234);
    EXPECT_EQ(reader.u32(), 0x89ABCDEFu);
    EXPECT_EQ(reader.i32(), -2);
    EXPECT_EQ(reader.f32(), 1.0f);
    EXPECT_EQ(reader.f64(), -0.5);
    EXPECT_TRUE(reader.ok() && reader.at_end());
}

TEST(Wire, TextsAndPathsRoundTripWithinTheirLimits)
{
    const std::string longest(250, 'x');
    const std::vector<std::string> deepest(16, "name");
    Bytes bytes;
    Writer writer(bytes);
    writer.text("");
    writer.text(longest);
    writer.path(deepest);
    writer.path({});
    Reader reader(bytes);
    EXPECT_EQ(reader.text(), "");
    EXPECT_EQ(reader.text(), longest);
    EXPECT_EQ(reader.path(), deepest);
    EXPECT_TRUE(reader.path().empty());
    EXPECT_TRUE(reader.ok() && reader.at_end());
}

TEST(Wire, WritingWhatTheFormCannotCarryThrowsBeforeWriting)
{
    Bytes bytes;
    Writer writer(bytes);
    EXPECT_THROW(writer.text(std::string(251, 'x')), std::runtime_error);
    EXPECT_THROW(writer.path(std::vector<std::string>(17, "a")), std::runtime_error);
    // The first name is valid, so a writer that checked names while emitting them would leave
    // bytes behind when the second one throws.
    EXPECT_THROW(writer.path({"a", std::string(251, 'b')}), std::runtime_error);
    EXPECT_TRUE(bytes.empty());
    EXPECT_FALSE(net::wire::path_fits(std::vector<std::string>(17, "a")));
    EXPECT_TRUE(net::wire::path_fits(std::vector<std::string>(16, "a")));
}

TEST(Wire, ReaderErrorIsStickyAndReadsZero)
{
    struct Case {
        const char* what;
        Bytes bytes;
        void (*read)(Reader&);
    };
    // 0x80 0xFB announces 251 bytes, 0x05 announces five where two follow, 0x11 announces 17
    // names, and 0x09 is a size of 9 against a limit of 8.
    const Case cases[] = {
        {"read past the end", {0x01}, [](Reader& r) { r.u16(); }},
        {"text over 250 bytes", {0x80, 0xFB}, [](Reader& r) { r.text(); }},
        {"text longer than the message", {0x05, 'a', 'b'}, [](Reader& r) { EXPECT_EQ(r.text(), ""); }},
        {"path over 16 names", {0x11}, [](Reader& r) { EXPECT_TRUE(r.path().empty()); }},
        {"size above its limit", {0x09}, [](Reader& r) { EXPECT_EQ(r.compact_size(8), 0u); }},
    };
    for (const auto& c : cases) {
        Bytes bytes = c.bytes;
        // Non-zero bytes sit right behind the span given to the reader, so a read past its end
        // would return sevens instead of the expected zeros.
        bytes.insert(bytes.end(), {0x07, 0x07, 0x07, 0x07});
        Reader reader(std::span<const std::uint8_t>(bytes.data(), c.bytes.size()));
        c.read(reader);
        EXPECT_TRUE(reader.error()) << c.what;
        const std::size_t position = reader.position();
        EXPECT_EQ(reader.u8(), 0) << c.what;
        EXPECT_EQ(reader.u32(), 0u) << c.what;
        EXPECT_EQ(reader.f32(), 0.0f) << c.what;
        EXPECT_EQ(reader.text(), "") << c.what;
        EXPECT_EQ(reader.position(), position) << c.what;
        EXPECT_EQ(reader.remaining(), 0u) << c.what;
    }
}

TEST(Wire, TheReaderKeepsItsFirstFaultAsItsRefusal)
{
    struct Case {
        Bytes bytes;
        void (*read)(Reader&);
        net::Refusal expected;
    };
    const Case cases[] = {
        {{0x01}, [](Reader& r) { r.u16(); }, net::Refusal::cut_short},
        {{0x80, 0xFB}, [](Reader& r) { r.text(); }, net::Refusal::over_limit}, // a size of 251
        {{0x07}, [](Reader& r) { r.u8(); }, net::Refusal::none},
    };
    for (const Case& c : cases) {
        Reader reader(c.bytes);
        c.read(reader);
        EXPECT_EQ(reader.refusal(), c.expected) << c.bytes.size();
        EXPECT_EQ(reader.error(), c.expected != net::Refusal::none);
        // A later fault does not replace the first.
        reader.fail(net::Refusal::no_form);
        // The last case read cleanly, so no_form is its first fault and is kept.
        EXPECT_EQ(reader.refusal(), c.expected == net::Refusal::none ? net::Refusal::no_form : c.expected);
    }
}

TEST(Wire, WhatTheFormCannotCarryThrowsTheModulesErrorType)
{
    Bytes bytes;
    // Another exception type would escape this handler and fail the test.
    try {
        Writer(bytes).text(std::string(net::wire::max_text_bytes + 1, 'x'));
        ADD_FAILURE() << "no throw";
    } catch (const net::Error& error) {
        EXPECT_EQ(error.refusal, net::Refusal::over_limit);
    }
    EXPECT_TRUE(bytes.empty());
    EXPECT_FALSE(net::wire::text_fits(std::string(net::wire::max_text_bytes + 1, 'x')));
    EXPECT_TRUE(net::wire::text_fits(std::string(net::wire::max_text_bytes, 'x')));
}

TEST(Wire, PatchOverwritesACountInPlace)
{
    Bytes bytes;
    Writer writer(bytes);
    writer.u8(2);
    writer.u16(0);
    writer.u32(7);
    // Offset 1 is the u16 placeholder behind the single u8; its two bytes become 02 01 and the u32
    // after it stays as written.
    writer.patch_u16(1, 0x0102);
    EXPECT_EQ(bytes, (Bytes{0x02, 0x02, 0x01, 0x07, 0, 0, 0}));
}

} // namespace
