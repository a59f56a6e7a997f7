/*
 * Checks ExactBlocking and PhoneticBlocking, which pair records whose field text is equal, either
 * raw or after a phonetic encoding. Dedup lists pairs smaller-first, group by group; link lists
 * them sorted by left index and then right index. The random test compares both with the
 * brute-force equal-key reference on texts as stored, with no case folding.
 */
#include "vorlith/blocking/exact.hpp"

#include <gtest/gtest.h>

#include "blocking/batch_support.hpp"
#include "vorlith/blocking/phonetic_blocking.hpp"

namespace vorlith::blocking {
namespace {

using testing::as_list;
using testing::batch_of;
using List = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

TEST(ExactBlocking_Table, Cases) {
    const ExactBlocking b(testing::kField);
    struct Case {
        std::vector<std::optional<std::string>> texts;
        List expected;
    };
    const Case cases[] = {
        {{"a", "a", "b", "a"}, {{0, 1}, {0, 3}, {1, 3}}},
        // Groups in order of their first member, pairs lexicographic within a group.
        {{"b", "a", "b", "a", "b"}, {{0, 2}, {0, 4}, {2, 4}, {1, 3}}},
        {{"Smith", "smith"}, {}},          // case matters
        {{"", ""}, {{0, 1}}},              // the empty text is a key
        {{" x", "x"}, {}},                 // no trimming
        {{"x", std::nullopt, "x"}, {{0, 2}}},
        {{}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(as_list(b.block_dedup(batch_of(c.texts))), c.expected);
}

TEST(ExactBlocking_Table, LinkByLeftThenRight) {
    const ExactBlocking b(testing::kField);
    const auto left = batch_of({"b", "a", std::nullopt, "b"});
    const auto right = batch_of({"a", "b", "b", "c"});
    // Left 0 and 3 hold b and meet right 1 and 2; left 1 holds a and meets right 0; the absent
    // field on left 2 meets nothing.
    EXPECT_EQ(as_list(b.block_link(left, right)), (List{{0, 1}, {0, 2}, {1, 0}, {3, 1}, {3, 2}}));
}

TEST(ExactBlocking_Table, NonTextValuesTakeNoPart) {
    const ExactBlocking b(testing::kField);
    // Equal Date, float and null values make no pairs: only text values are keys.
    const auto batch = testing::batch_of_values({record::FieldValue::date("2020"), record::FieldValue::date("2020"),
                                                 record::FieldValue::floating(1.0), record::FieldValue::floating(1.0),
                                                 record::FieldValue::null(), record::FieldValue::null()});
    EXPECT_TRUE(b.block_dedup(batch).empty());
}

TEST(PhoneticBlocking_Table, Cases) {
    const PhoneticBlocking b(testing::kField, phonetic::PhoneticAlgorithm(phonetic::PhoneticKind::Soundex));
    // Robert and Rupert share R163; two texts without letters share the empty code.
    EXPECT_EQ(as_list(b.block_dedup(batch_of({"Robert", "Smith", "Rupert", "123", "!!"}))),
              (List{{0, 2}, {3, 4}}));
    // Under Soundex, Rupert meets Robert but not Smyth.
    EXPECT_EQ(as_list(b.block_link(batch_of({"Rupert"}), batch_of({"Smyth", "Robert"}))), (List{{0, 1}}));
}

TEST(KeyBlocking_Random, MatchesReference) {
    const std::size_t checked_before = testing::pairs_checked();
    vorlith::testing::RandomText rt(77);
    const phonetic::PhoneticAlgorithm alg(phonetic::PhoneticKind::Soundex);
    const ExactBlocking exact(testing::kField);
    const PhoneticBlocking phon(testing::kField, alg);
    for (int round = 0; round < 200; ++round) {
        // Texts of up to 3 symbols from a 3-symbol alphabet, so equal keys and equal Soundex codes
        // are frequent.
        const auto a = testing::random_batch(rt, rt.size(0, 25), 3, 3);
        const auto b = testing::random_batch(rt, rt.size(0, 25), 3, 3);
        const auto ka = reference::texts(a, testing::kField, false);
        const auto kb = reference::texts(b, testing::kField, false);
        const auto e = exact.block_dedup(a);
        EXPECT_EQ(testing::dedup_set(e), reference::equal_keys_dedup(ka));
        // Exact dedup pairs must be smaller-first, which the set comparison alone would hide
        // because dedup_set reorders each pair.
        for (const auto& p : e) EXPECT_LT(p.left, p.right);
        const auto el = exact.block_link(a, b);
        EXPECT_EQ(testing::link_set(el), reference::equal_keys_link(ka, kb));
        // Link output must be sorted, which link_set cannot see.
        EXPECT_TRUE(testing::sorted(el));

        // Phonetic keys encode the raw text; the reference does no case folding.
        const auto pa = reference::phonetic_keys(a, testing::kField, alg);
        const auto pb = reference::phonetic_keys(b, testing::kField, alg);
        EXPECT_EQ(testing::dedup_set(phon.block_dedup(a)), reference::equal_keys_dedup(pa));
        EXPECT_EQ(testing::link_set(phon.block_link(a, b)), reference::equal_keys_link(pa, pb));
    }
    EXPECT_GT(testing::pairs_checked() - checked_before, 100u);
}

}  // namespace
}  // namespace vorlith::blocking
