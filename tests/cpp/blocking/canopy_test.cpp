/*
 * Checks CanopyClustering on hand-worked tables and against a literal run of the canopy loop.
 * Dedup compares case-folded texts, so a record can join several canopies while each pair still
 * comes out once. Link admits every left/right pair whose similarity reaches the loose threshold;
 * the tight threshold plays no part there.
 */
#include "vorlith/blocking/canopy.hpp"

#include <gtest/gtest.h>

#include <map>

#include "blocking/batch_support.hpp"

namespace vorlith::blocking {
namespace {

using testing::as_list;
using testing::batch_of;
using List = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

metrics::Metric metric(const char* name) { return metrics::metric_from_name(name).value(); }

TEST(CanopyClustering_Table, TightMembersOpenNoCanopy) {
    // jaro_winkler: martha/marhta 0.961 (tight), dwayne/duane 0.84 (loose only).
    const CanopyClustering c(testing::kField, metric("jaro_winkler"), 0.9, 0.5);
    // MARTHA meets marhta only because texts are case-folded before comparison, as the reference
    // does with fold_case.
    const auto batch = batch_of({"MARTHA", "marhta", "zzzzzz", "dwayne", "duane"});
    // Canopy of 0: {0, 1} (1 removed); 2 opens {2}; 3 opens {3, 4}; 4 (not tight) opens {4}.
    EXPECT_EQ(as_list(c.block_dedup(batch)), (List{{0, 1}, {3, 4}}));
}

TEST(CanopyClustering_Table, OverlappingCanopiesEmitEachPairOnce) {
    // Levenshtein similarity: a record within t_loose of two centres joins both canopies.
    const CanopyClustering c(testing::kField, metric("levenshtein"), 0.99, 0.5);
    // "aaaa" centre: joins "aabb" (0.5), "aaab" (0.75). "aabb" centre: joins "aaab" (0.75).
    const auto batch = batch_of({"aaaa", "aabb", "aaab"});
    // Tight 0.99 removes nobody, so all three records become centres; (1, 2) comes from the
    // canopies of both 0 and 1 but is listed once.
    EXPECT_EQ(as_list(c.block_dedup(batch)), (List{{0, 1}, {0, 2}, {1, 2}}));
    // t_tight below t_loose: removed without joining.
    const CanopyClustering low(testing::kField, metric("levenshtein"), 0.1, 0.8);
    // With tight 0.1 and loose 0.8, aabb (0.5) and aaab (0.75) pass tight but not loose, so the
    // first canopy holds only 0 and removes the rest.
    EXPECT_EQ(as_list(low.block_dedup(batch)), List{});
}

TEST(CanopyClustering_Table, Link) {
    // Tight 2.0 can never be reached, and link depends on loose alone: abcd/ABCE scores 0.75 and
    // xyz/xyw about 0.67, both at least 0.5.
    const CanopyClustering c(testing::kField, metric("levenshtein"), 2.0, 0.5);
    EXPECT_EQ(as_list(c.block_link(batch_of({"abcd", std::nullopt, "xyz"}), batch_of({"ABCE", "xyw", "q"}))),
              (List{{0, 0}, {2, 1}}));
}

TEST(CanopyClustering_Random, MatchesReference) {
    const std::size_t checked_before = testing::pairs_checked();
    vorlith::testing::RandomText rt(41);
    const char* names[] = {"levenshtein", "jaro_winkler", "jaccard"};
    for (int round = 0; round < 120; ++round) {
        const auto a = testing::random_batch(rt, rt.size(0, 16), 4, 3);
        const auto b = testing::random_batch(rt, rt.size(0, 16), 4, 3);
        const auto m = metric(names[round % 3]);
        // Both thresholds are tenths from 0 to 1, drawn independently, so in some rounds tight
        // falls below loose.
        const double tight = static_cast<double>(rt.size(0, 10)) / 10.0;
        const double loose = static_cast<double>(rt.size(0, 10)) / 10.0;
        const CanopyClustering blk(testing::kField, m, tight, loose);
        const auto ta = reference::texts(a, testing::kField, true);
        const auto tb = reference::texts(b, testing::kField, true);
        EXPECT_EQ(testing::dedup_set(blk.block_dedup(a)), reference::canopy_dedup(ta, m, tight, loose));
        const auto got_link = blk.block_link(a, b);
        EXPECT_TRUE(testing::sorted(got_link));
        EXPECT_EQ(testing::link_set(got_link), reference::all_pairs_link(ta.size(), tb.size(), [&](auto i, auto j) {
                      return ta[i] && tb[j] && m.similarity(*ta[i], *tb[j]) >= loose;
                  }));
    }
    // At least 100 pairs must have been compared, so the equalities above did not pass on empty
    // sets alone.
    EXPECT_GT(testing::pairs_checked() - checked_before, 100u);
}

}  // namespace
}  // namespace vorlith::blocking
