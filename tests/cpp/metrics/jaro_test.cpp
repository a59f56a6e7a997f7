#include "vorlith/metrics/jaro.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "metrics/detail/jaro_value.hpp"
#include "metrics/jaro_reference.hpp"
#include "support/random_text.hpp"
#include "vorlith/text/utf8.hpp"

namespace vorlith::metrics {
namespace {

using testing::RandomText;

struct JaroCase {
    const char* a;
    const char* b;
    double jaro;
};

TEST(Jaro_Table, KnownPairs) {
    const JaroCase cases[] = {
        {"", "", 1.0},
        {"", "a", 0.0},
        {"a", "", 0.0},
        {"MARTHA", "MARHTA", (1.0 + 1.0 + 5.0 / 6.0) / 3.0},
        {"DIXON", "DICKSONX", (4.0 / 5.0 + 4.0 / 8.0 + 1.0) / 3.0},
        {"ab", "ba", 0.0},  // window 0: only equal positions match
        {"a", "a", 1.0},
        {"café", "cafe", (0.75 + 0.75 + 1.0) / 3.0},
        {"😀x", "😀y", (0.5 + 0.5 + 1.0) / 3.0},
        // u = 3 out-of-order pairs: t = 1.5, not rounded down.
        {"abcdef", "abcefd", (1.0 + 1.0 + 4.5 / 6.0) / 3.0},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(jaro_similarity(c.a, c.b), c.jaro) << c.a << " / " << c.b;
        EXPECT_DOUBLE_EQ(jaro_similarity(c.a, c.b),
                         testing::reference_jaro(text::decode_utf8(c.a), text::decode_utf8(c.b)));
    }
    const double martha = jaro_similarity("MARTHA", "MARHTA");
    EXPECT_DOUBLE_EQ(jaro_winkler_similarity("MARTHA", "MARHTA", 0.1),
                     martha + 3 * 0.1 * (1 - martha));
    EXPECT_NEAR(jaro_winkler_similarity("MARTHA", "MARHTA", 0.1), 0.9611, 1e-4);
    EXPECT_NEAR(jaro_similarity("DIXON", "DICKSONX"), 0.7667, 1e-4);
    EXPECT_NEAR(jaro_winkler_similarity("DIXON", "DICKSONX", 0.1), 0.8133, 1e-4);
}

TEST(JaroWinkler_Prefix, CappedAtFourAndUnclampedWeight) {
    const double j = jaro_similarity("abcdefg", "abcdefh");
    EXPECT_DOUBLE_EQ(jaro_winkler_similarity("abcdefg", "abcdefh", 0.1), j + 0.4 * (1 - j));
    EXPECT_DOUBLE_EQ(jaro_winkler_similarity("MARTHA", "MARHTA", 0.0),
                     jaro_similarity("MARTHA", "MARHTA"));
    // The boost applies for any Jaro value, and a large weight may pass 1.
    EXPECT_GT(jaro_winkler_similarity("abcdxyz", "abcdqrs", 0.5), 1.0);
}

// Lengths on both sides of the one-word limit, multi-byte and astral characters.
TEST(Jaro_Random, BitMasksMatchPlainDescription) {
    RandomText gen(2024);
    const std::size_t edge[] = {0, 1, 2, 63, 64, 65, 127, 128, 129, 200};
    for (int iter = 0; iter < 3000; ++iter) {
        const bool ascii = gen.coin();
        const std::size_t alphabet = gen.coin() ? 3 : 12;
        std::size_t la = gen.size(0, 200);
        std::size_t lb = gen.size(0, 200);
        if (iter % 4 == 0) la = edge[gen.size(0, 9)];
        if (iter % 5 == 0) lb = edge[gen.size(0, 9)];
        if (iter % 6 == 0) lb = la;
        const std::string a = gen.make(la, alphabet, ascii);
        const std::string b = gen.make(lb, alphabet, ascii);
        const std::u32string ua = text::decode_utf8(a);
        const std::u32string ub = text::decode_utf8(b);
        ASSERT_EQ(jaro_similarity(a, b), testing::reference_jaro(ua, ub)) << a << " / " << b;
        ASSERT_EQ(jaro_winkler_similarity(a, b, 0.1),
                  testing::reference_jaro_winkler(ua, ub, 0.1))
            << a << " / " << b;
        // Held as fixed-width code points (bytes up to 0xFF when the texts allow it).
        gen.latin1(iter % 2 == 0);
        const testing::HeldText held_a(a, gen.width());
        const testing::HeldText held_b(b, gen.width());
        const text::CodeUnits ha = held_a.units();
        const text::CodeUnits hb = held_b.units();
        ASSERT_EQ(jaro_similarity(ha, hb), jaro_similarity(a, b)) << a << " / " << b;
        ASSERT_EQ(jaro_winkler_similarity(ha, hb, 0.1), jaro_winkler_similarity(a, b, 0.1));
    }
}

// Texts around the 16 bytes that one register holds, NUL bytes (the register's padding)
// and bytes above 0x7F included.
TEST(Jaro_Random, ShortTextsMatchPlainDescription) {
    RandomText gen(77);
    const std::string nul_texts[] = {std::string("a\0b", 3), std::string("\0", 1),
                                     std::string("ab\0\0", 4), "ab", ""};
    for (const auto& a : nul_texts)
        for (const auto& b : nul_texts)
            ASSERT_EQ(jaro_similarity(a, b),
                      testing::reference_jaro(text::decode_utf8(a), text::decode_utf8(b)));
    for (int iter = 0; iter < 4000; ++iter) {
        const std::size_t alphabet = gen.coin() ? 3 : 12;
        const std::string a = gen.make(gen.size(0, 24), alphabet, true);
        const std::string b = gen.make(gen.size(0, 20), alphabet, iter % 3 != 0);
        const std::u32string ua = text::decode_utf8(a);
        const std::u32string ub = text::decode_utf8(b);
        ASSERT_EQ(jaro_winkler_similarity(a, b, 0.1),
                  testing::reference_jaro_winkler(ua, ub, 0.1))
            << a << " / " << b;
        gen.latin1(true);
        const testing::HeldText held_a(a, gen.width());
        const testing::HeldText held_b(b, gen.width());
        ASSERT_EQ(jaro_similarity(held_a.units(), held_b.units()),
                  testing::reference_jaro(ua, ub)) << a << " / " << b;
    }
}

// With a floor, a score that reaches it is the score, and one below it comes back below
// it: short and long texts, prefix weights on both sides of the boost's turning point.
TEST(Jaro_Random, FromAFloorReachedScoresAreExact) {
    RandomText gen(91);
    for (int iter = 0; iter < 3000; ++iter) {
        const std::size_t alphabet = gen.coin() ? 3 : 8;
        const bool ascii = iter % 4 != 0;
        const std::string a = gen.make(gen.size(0, iter % 5 == 0 ? 90 : 14), alphabet, ascii);
        std::string b = gen.make(gen.size(0, iter % 5 == 0 ? 90 : 14), alphabet, ascii);
        if (iter % 3 == 0) b = a.substr(0, 4) + b;  // the longest prefix the boost counts
        // The score itself is the tightest floor that it reaches.
        ASSERT_EQ(jaro_similarity_from(a, b, jaro_similarity(a, b)), jaro_similarity(a, b));
        for (const double weight : {0.1, 0.25, 0.3, -2.0}) {
            const double w = jaro_winkler_similarity(a, b, weight);
            ASSERT_EQ(jaro_winkler_similarity_from(a, b, weight, w), w) << a << " / " << b;
        }
        for (const double floor : {-0.5, 0.0, 0.5, 0.8, 0.92, 0.999, 1.0, 1.1}) {
            const double j = jaro_similarity(a, b);
            const double jf = jaro_similarity_from(a, b, floor);
            if (j >= floor) ASSERT_EQ(jf, j) << a << " / " << b << " " << floor;
            else ASSERT_LT(jf, floor) << a << " / " << b << " " << floor;
            for (const double weight : {0.1, 0.25, 0.3, -2.0}) {
                const double w = jaro_winkler_similarity(a, b, weight);
                const double wf = jaro_winkler_similarity_from(a, b, weight, floor);
                if (w >= floor) ASSERT_EQ(wf, w) << a << " / " << b << " " << floor << " " << weight;
                else ASSERT_LT(wf, floor) << a << " / " << b << " " << floor << " " << weight;
            }
        }
    }
}

// The bound that lets a floored run give up is never below the value it bounds, for
// every length and match count it serves.
TEST(Jaro_Bound, NeverBelowTheValueWithoutTranspositions) {
    for (std::size_t p = 1; p <= 64; ++p)
        for (std::size_t q = 1; q <= 64; ++q)
            for (std::size_t m = 0; m <= std::min(p, q); ++m)
                ASSERT_GE(detail::jaro_upper_bound(p, q, m), detail::jaro_value(p, q, m, 0))
                    << p << " " << q << " " << m;
}

}  // namespace
}  // namespace vorlith::metrics
