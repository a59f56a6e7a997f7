#include "vorlith/blocking/trie.hpp"

#include <gtest/gtest.h>

#include "blocking/batch_support.hpp"

namespace vorlith::blocking {
namespace {

using testing::as_list;
using testing::batch_of;
using List = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

TEST(TrieBlocking_Table, Dedup) {
    struct Case {
        std::uint64_t min_len, max_freq;
        std::vector<std::optional<std::string>> texts;
        List expected;
    };
    const Case cases[] = {
        {2, 100, {"Anna", "Anne"}, {{0, 1}}},
        {2, 100, {"Ab", "Ac"}, {}},
        // Keys shorter than min_prefix_len take no part (and are not counted).
        {2, 2, {"a", "ab", "abc", "a"}, {{1, 2}}},
        // max_frequency 0 or 1 behaves as 2: only prefixes shared by exactly two keys.
        {1, 0, {"abc", "abd", "abe"}, {}},
        {1, 1, {"abc", "abd", "xy"}, {{0, 1}}},
        // An over-common prefix does not pair; its rarer extensions do.
        {1, 2, {"abx", "aby", "acx", "acy"}, {{0, 1}, {2, 3}}},
        // Equal keys share their whole length.
        {3, 2, {"abc", "ABC"}, {{0, 1}}},
        {3, 2, {"abc", "abc", "abc"}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(as_list(TrieBlocking(testing::kField, c.min_len, c.max_freq).block_dedup(batch_of(c.texts))),
                  c.expected)
            << c.min_len << "/" << c.max_freq;
    const TrieBlocking z(testing::kField, 0, 1);
    EXPECT_EQ(z.min_prefix_len(), 1u);
    EXPECT_EQ(z.max_frequency(), 2u);
}

TEST(TrieBlocking_Table, LinkCountsBothSides) {
    // Prefix "ab" is passed by three keys (two left, one right): with max_frequency 2 it
    // does not pair; "abc" (one left, one right) does.
    EXPECT_EQ(as_list(TrieBlocking(testing::kField, 2, 2).block_link(batch_of({"abc", "abd"}), batch_of({"abcz"}))),
              (List{{0, 0}}));
    EXPECT_EQ(as_list(TrieBlocking(testing::kField, 2, 3).block_link(batch_of({"abc", "abd"}), batch_of({"abcz"}))),
              (List{{0, 0}, {1, 0}}));
}

TEST(TrieBlocking_Random, MatchesReference) {
    const std::size_t checked_before = testing::pairs_checked();
    vorlith::testing::RandomText rt(21);
    for (int round = 0; round < 150; ++round) {
        const auto a = testing::random_batch(rt, rt.size(0, 20), 5, 3);
        const auto b = testing::random_batch(rt, rt.size(0, 20), 5, 3);
        const std::uint64_t m = rt.size(0, 3);
        const std::uint64_t f = rt.size(0, 6);
        const TrieBlocking blk(testing::kField, m, f);
        const std::uint64_t em = std::max<std::uint64_t>(m, 1), ef = std::max<std::uint64_t>(f, 2);
        auto keys = [](const reference::Keys& t) {
            std::vector<std::u32string> k;
            for (const auto& x : t) k.push_back(x ? text::decode_utf8(*x) : std::u32string());
            return k;
        };
        const auto ta = reference::texts(a, testing::kField, true);
        const auto tb = reference::texts(b, testing::kField, true);
        const auto ka = keys(ta);
        EXPECT_EQ(testing::dedup_set(blk.block_dedup(a)), reference::all_pairs_dedup(ta.size(), [&](auto i, auto j) {
                      return ta[i] && ta[j] && reference::trie_admits(ka, i, j, em, ef);
                  })) << m << "/" << f;
        for (const auto& p : blk.block_dedup(a)) EXPECT_LT(p.left, p.right);
        // Link: one key list, left keys then right keys.
        std::vector<std::u32string> kl;
        reference::Keys tl;
        for (const auto& x : ta) tl.push_back(x);
        for (const auto& x : tb) tl.push_back(x);
        kl = keys(tl);
        EXPECT_EQ(testing::link_set(blk.block_link(a, b)), reference::all_pairs_link(ta.size(), tb.size(), [&](auto i, auto j) {
                      return ta[i] && tb[j] && reference::trie_admits(kl, i, ta.size() + j, em, ef);
                  }));
    }
    EXPECT_GT(testing::pairs_checked() - checked_before, 100u);
}

}  // namespace
}  // namespace vorlith::blocking
