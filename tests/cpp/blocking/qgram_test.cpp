/*
 * Tests q-gram blocking, in which two records pair when their texts share at least threshold
 * q-grams. Table cases pin down case folding, texts shorter than q, repeated grams counted per
 * occurrence, clamping of zero parameters and counting in UTF-8 code points. A link example
 * follows, and then a random comparison against reference::shared_qgrams with q and threshold
 * raised to at least 1.
 */
#include "vorlith/blocking/qgram.hpp"

#include <gtest/gtest.h>

#include "blocking/batch_support.hpp"

namespace vorlith::blocking {
namespace {

using testing::as_list;
using testing::batch_of;
using List = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

TEST(QgramBlocking_Table, Dedup) {
    struct Case {
        std::uint64_t q, threshold;
        std::vector<std::optional<std::string>> texts;
        List expected;
    };
    const Case cases[] = {
        // Short texts are their own q-gram: equal whole texts only.
        {3, 1, {"ab", "AB", "ab ", "a"}, {{0, 1}}},
        // aaaa contributes aaa twice: the pair counts 2.
        {3, 2, {"aaaa", "aaab"}, {{0, 1}}},
        {3, 3, {"aaaa", "aaab"}, {}},
        // A q-gram repeated in one record never pairs it with itself.
        {3, 1, {"aaaaaa"}, {}},
        // q 0 behaves as 1 (single characters); threshold 0 as 1.
        {0, 0, {"ab", "bc", "cd", "xa"}, {{0, 1}, {0, 3}, {1, 2}}},
        {2, 1, {"", "", "a"}, {{0, 1}}},
        {2, 1, {"Smith", "smyth", std::nullopt, "SMITHY"}, {{0, 1}, {0, 3}, {1, 3}}},
        // Counted in code points; invalid bytes are each a U+FFFD, as everywhere.
        {2, 1, {"ÄÖ", "äö", "ä"}, {{0, 1}}},
        {3, 1, {"a\xFF\xC3", "a\xFE\xC3", "a\xC3"}, {{0, 1}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(as_list(QgramBlocking(testing::kField, c.q, c.threshold).block_dedup(batch_of(c.texts))), c.expected)
            << c.q << "/" << c.threshold;
    // Zero parameters are stored clamped, so the accessors report 1, not what was passed.
    const QgramBlocking z(testing::kField, 0, 0);
    EXPECT_EQ(z.q(), 1u);
    EXPECT_EQ(z.threshold(), 1u);
}

TEST(QgramBlocking_Table, Link) {
    // With q 2: "abcd" (ab bc cd) shares bc cd with "bcd" and ab bc with "abc", two each. "zzz"
    // carries zz twice, which reaches threshold 2 against "zz". "xyz" and "xy" share only xy.
    const QgramBlocking b(testing::kField, 2, 2);
    EXPECT_EQ(as_list(b.block_link(batch_of({"abcd", "xyz", "zz"}), batch_of({"bcd", "abc", "xy", "zzz"}))),
              (List{{0, 0}, {0, 1}, {2, 3}}));
}

TEST(QgramBlocking_Random, MatchesReference) {
    const std::size_t checked_before = testing::pairs_checked();
    vorlith::testing::RandomText rt(11);
    for (int round = 0; round < 150; ++round) {
        const auto a = testing::random_batch(rt, rt.size(0, 18), 7, 3);
        const auto b = testing::random_batch(rt, rt.size(0, 18), 7, 3);
        const std::uint64_t q = rt.size(0, 4);
        const std::uint64_t threshold = rt.size(0, 4);
        const QgramBlocking blk(testing::kField, q, threshold);
        // The reference predicate needs the same raising of 0 to 1 that the constructor applies.
        const std::uint64_t eq = std::max<std::uint64_t>(q, 1), et = std::max<std::uint64_t>(threshold, 1);
        const auto ta = reference::texts(a, testing::kField, true);
        const auto tb = reference::texts(b, testing::kField, true);
        const auto got = blk.block_dedup(a);
        EXPECT_TRUE(testing::oriented_and_sorted(got));
        EXPECT_EQ(testing::dedup_set(got), reference::all_pairs_dedup(ta.size(), [&](auto i, auto j) {
                      return ta[i] && ta[j] && reference::shared_qgrams(*ta[i], *ta[j], eq) >= et;
                  })) << q << "/" << threshold;
        const auto got_link = blk.block_link(a, b);
        EXPECT_TRUE(testing::sorted(got_link));
        EXPECT_EQ(testing::link_set(got_link), reference::all_pairs_link(ta.size(), tb.size(), [&](auto i, auto j) {
                      return ta[i] && tb[j] && reference::shared_qgrams(*ta[i], *tb[j], eq) >= et;
                  }));
    }
    EXPECT_GT(testing::pairs_checked() - checked_before, 100u);
}

}  // namespace
}  // namespace vorlith::blocking
