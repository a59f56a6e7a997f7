/*
 * Checks LshBlocking, which turns the field text into a MinHash signature of 3-shingles, cuts it
 * into bands with band_layout and pairs records that share an equal band. Creation refuses zero
 * bands. Random tests compare dedup and link with a brute-force lsh_admits check of every pair:
 * once on small batches with varied hash and band counts, and once on larger batches with a pool.
 */
#include "vorlith/blocking/lsh.hpp"

#include <gtest/gtest.h>

#include "blocking/batch_support.hpp"
#include "vorlith/parallel/pool.hpp"

namespace vorlith::blocking {
namespace {

using testing::as_list;
using testing::batch_of;
using List = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

TEST(LshBlocking_Config, ZeroBandsFailsAtCreation) {
    // Zero bands fail whatever the hash count, while zero hashes are accepted as long as there is
    // at least one band.
    const auto b = LshBlocking::create(testing::kField, 100, 0);
    ASSERT_FALSE(b.ok());
    EXPECT_TRUE(b.error().is<InvalidConfig>());
    EXPECT_EQ(to_text(b.error()), "invalid configuration: num_bands must be at least 1");
    EXPECT_FALSE(LshBlocking::create(testing::kField, 0, 0).ok());
    EXPECT_TRUE(LshBlocking::create(testing::kField, 0, 1).ok());
}

TEST(LshBlocking_Table, Cases) {
    struct Case {
        std::uint64_t hashes, bands;
        std::vector<std::optional<std::string>> texts;
        List expected;
    };
    const Case cases[] = {
        // Identical texts (ignoring case) always pair; unrelated short texts never do.
        {100, 20, {"Jonathan Smith", "jonathan smith", "xq"}, {{0, 1}}},
        // Fewer hashes than bands: one band of the whole signature, so only texts with
        // identical signatures pair (equal shingle sets here).
        {10, 20, {"abcabc", "bcabca", "abcd"}, {{0, 1}}},
        // No hashes: every record with the field falls into the one empty band.
        {0, 20, {"a", std::nullopt, "zz", "q"}, {{0, 2}, {0, 3}, {2, 3}}},
        // Two different texts shorter than the shingle size share nothing.
        {100, 100, {"ab", "ac"}, {}},
    };
    for (const auto& c : cases) {
        // Every case is a valid configuration, so value() is taken directly.
        const auto b = LshBlocking::create(testing::kField, c.hashes, c.bands).value();
        EXPECT_EQ(as_list(b.block_dedup(batch_of(c.texts))), c.expected) << c.hashes << "/" << c.bands;
    }
    const auto b = LshBlocking::create(testing::kField, 0, 3).value();
    // With no hashes, every left record with the field meets every right one: left 0 pairs with
    // both right records, and the absent field on left 1 pairs with none.
    EXPECT_EQ(as_list(b.block_link(batch_of({"a", std::nullopt}), batch_of({"b", "c"}))), (List{{0, 0}, {0, 1}}));
}

TEST(LshBlocking_Random, MatchesReference) {
    const std::size_t checked_before = testing::pairs_checked();
    vorlith::testing::RandomText rt(31);
    for (int round = 0; round < 120; ++round) {
        const auto a = testing::random_batch(rt, rt.size(0, 16), 6, 3);
        const auto b = testing::random_batch(rt, rt.size(0, 16), 6, 3);
        // Hash counts run from 0 to 12 and bands from 1 to 8, so rounds cover no hashes, fewer
        // hashes than bands, and counts not divisible by the band count.
        const std::uint64_t hashes = rt.size(0, 12);
        const std::uint64_t bands = rt.size(1, 8);
        const auto blk = LshBlocking::create(testing::kField, hashes, bands).value();
        // Reference signatures per record: none for a record without a text value, otherwise the
        // signature of the text's 3-shingles with this round's hash count.
        auto sigs = [&](const record::RecordBatch& x) {
            std::vector<std::optional<std::vector<std::uint64_t>>> s;
            for (const auto& r : x.records) {
                const auto t = r.get_text(testing::kField);
                if (!t) s.emplace_back();
                else s.emplace_back(sketch::signature_of_shingles(sketch::shingles(*t, 3).value(), hashes));
            }
            return s;
        };
        const auto sa = sigs(a);
        const auto sb = sigs(b);
        const auto got = blk.block_dedup(a);
        // Dedup pairs must be smaller-first, which dedup_set would otherwise hide by reordering.
        for (const auto& p : got) EXPECT_LT(p.left, p.right);
        EXPECT_EQ(testing::dedup_set(got), reference::all_pairs_dedup(sa.size(), [&](auto i, auto j) {
                      return sa[i] && sa[j] && reference::lsh_admits(*sa[i], *sa[j], bands);
                  })) << hashes << "/" << bands;
        EXPECT_EQ(testing::link_set(blk.block_link(a, b)), reference::all_pairs_link(sa.size(), sb.size(), [&](auto i, auto j) {
                      return sa[i] && sb[j] && reference::lsh_admits(*sa[i], *sb[j], bands);
                  }));
    }
    EXPECT_GT(testing::pairs_checked() - checked_before, 100u);
}

// Batches large enough for the signatures to be computed on the pool.
TEST(LshBlocking_Random, LargeBatchesOnThePool) {
    // Output must match the same brute-force reference when the signatures are computed on the
    // pool.
    parallel::ScopedTestPool pool(3);
    vorlith::testing::RandomText rt(32);
    // 300 and 150 records with texts of up to 8 symbols from a 4-symbol alphabet, using 12 hashes
    // in 4 bands.
    const auto a = testing::random_batch(rt, 300, 8, 4);
    const auto b = testing::random_batch(rt, 150, 8, 4);
    const auto blk = LshBlocking::create(testing::kField, 12, 4).value();
    auto sigs = [&](const record::RecordBatch& x) {
        std::vector<std::optional<std::vector<std::uint64_t>>> s;
        for (const auto& r : x.records) {
            const auto t = r.get_text(testing::kField);
            if (!t) s.emplace_back();
            else s.emplace_back(sketch::signature_of_shingles(sketch::shingles(*t, 3).value(), 12));
        }
        return s;
    };
    const auto sa = sigs(a);
    const auto sb = sigs(b);
    EXPECT_EQ(testing::dedup_set(blk.block_dedup(a)), reference::all_pairs_dedup(sa.size(), [&](auto i, auto j) {
                  return sa[i] && sa[j] && reference::lsh_admits(*sa[i], *sa[j], 4);
              }));
    EXPECT_EQ(testing::link_set(blk.block_link(a, b)), reference::all_pairs_link(sa.size(), sb.size(), [&](auto i, auto j) {
                  return sa[i] && sb[j] && reference::lsh_admits(*sa[i], *sb[j], 4);
              }));
}

}  // namespace
}  // namespace vorlith::blocking
