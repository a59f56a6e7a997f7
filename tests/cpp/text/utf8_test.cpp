/*
 * Checks the UTF-8 helpers. Decoding round-trips valid text and turns bad bytes into U+FFFD, and
 * the code-point count agrees with the decoder. The ASCII test finds a high bit anywhere in a
 * string. Nested leases keep separate decode buffers, and the callback helpers give the same code
 * points whether the text is short or long, ASCII or not.
 */
#include "vorlith/text/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vorlith::text {
namespace {

TEST(Utf8_Decode, ValidTextRoundTrips) {
    // The four characters take 1, 2, 3 and 4 bytes.
    const std::string s = "aé中😀";
    const std::u32string cps = decode_utf8(s);
    EXPECT_EQ(cps, std::u32string(U"aé中😀"));
    EXPECT_EQ(count_code_points(s), 4u);
    EXPECT_EQ(encode_utf8(cps), s);
}

TEST(Utf8_Decode, InvalidBytesBecomeReplacementCharacters) {
    struct Case {
        std::string bytes;
        std::u32string expected;
    };
    const Case cases[] = {
        {"\x80", U"\uFFFD"},
        {"a\xC3", U"a\uFFFD"},                 // truncated two-byte sequence
        {"\xE4\xB8", U"\uFFFD"},               // truncated three-byte sequence: one U+FFFD
        {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
        {"\xC0\xAF", U"\uFFFD\uFFFD"},         // overlong
        {"\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
        {"\xFF" "b", U"\uFFFDb"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode_utf8(c.bytes), c.expected);
        // count_code_points must count replacements exactly as the decoder emits them.
        EXPECT_EQ(count_code_points(c.bytes), c.expected.size());
    }
}

TEST(Utf8_Ascii, DetectsHighBitAnywhere) {
    EXPECT_TRUE(is_ascii(""));
    // The longer string checks that the scan does not stop early, and the next string puts the
    // only non-ASCII byte at its end.
    EXPECT_TRUE(is_ascii("plain ascii text, longer than a word"));
    EXPECT_FALSE(is_ascii("plain ascii text, then é"));
    EXPECT_FALSE(is_ascii("\x80"));
}

TEST(Utf8_Lease, NestedLeasesUseDistinctBuffers) {
    CodePointLease outer("abc");
    {
        // The inner lease must not overwrite the outer lease's code points, either while it is
        // alive or after it ends.
        CodePointLease inner("xy");
        EXPECT_EQ(inner.view(), U"xy");
        EXPECT_EQ(outer.view(), U"abc");
    }
    EXPECT_EQ(outer.view(), U"abc");
}

}  // namespace
}  // namespace vorlith::text

namespace vorlith::text {
namespace {

TEST(Utf8_WithUnits, StackAndLeasedPathsAgree) {
    // Below and above the size that decodes on the stack, ASCII and not.
    for (std::size_t n : {0u, 1u, 63u, 64u, 65u, 127u, 128u, 129u, 300u}) {
        std::string a, b;
        for (std::size_t i = 0; i < n; ++i) {
            append_utf8(a, i % 3 == 0 ? U'é' : static_cast<char32_t>('a' + i % 26));
            append_utf8(b, i % 5 == 0 ? U'😀' : static_cast<char32_t>('a' + i % 7));
        }
        // The generic lambda receives code-point views of both texts, which must match a plain
        // decode whichever path produced them.
        with_units(a, b, [&](auto x, auto y) {
            EXPECT_EQ(std::u32string(x.begin(), x.end()), decode_utf8(a));
            EXPECT_EQ(std::u32string(y.begin(), y.end()), decode_utf8(b));
        });
        with_units(b, [&](auto y) { EXPECT_EQ(std::u32string(y.begin(), y.end()), decode_utf8(b)); });
    }
}

}  // namespace
}  // namespace vorlith::text
