/*
 * Checks online clustering, where each added record either joins the cluster whose representative
 * it matches best or opens a new cluster with the next id, reported as the Assigned or New
 * alternative.
 */
#include "vorlith/cluster/incremental.hpp"

#include <gtest/gtest.h>

namespace vorlith::cluster {
namespace {

IncrementalCluster make(const char* metric, double threshold) {
    auto m = metrics::metric_from_name(metric);
    EXPECT_TRUE(m.ok());
    return IncrementalCluster(std::move(m).value(), threshold);
}

// Ids count from 0, and an identical string scores exactly 1.0. Maria Garcia misses 0.85 and opens
// cluster 1. clusters() lists record indices per cluster in id order.
TEST(Incremental_Table, AssignsToTheMostSimilarRepresentative) {
    auto c = make("jaro_winkler", 0.85);
    const auto first = c.add_record("Jonathan Smith");
    ASSERT_TRUE(std::holds_alternative<New>(first));
    EXPECT_EQ(std::get<New>(first).cluster_id, 0u);
    const auto same = c.add_record("Jonathan Smith");
    ASSERT_TRUE(std::holds_alternative<Assigned>(same));
    EXPECT_EQ(std::get<Assigned>(same).cluster_id, 0u);
    EXPECT_EQ(std::get<Assigned>(same).similarity, 1.0);
    const auto other = c.add_record("Maria Garcia");
    ASSERT_TRUE(std::holds_alternative<New>(other));
    EXPECT_EQ(std::get<New>(other).cluster_id, 1u);
    EXPECT_EQ(c.clusters(), (std::vector<std::vector<std::uint64_t>>{{0, 1}, {2}}));
    EXPECT_EQ(c.cluster_count(), 2u);
    EXPECT_EQ(c.record_count(), 3u);
}

TEST(Incremental_Ties, KeepTheEarlierCluster) {
    auto c = make("levenshtein", 0.5);
    ASSERT_TRUE(std::holds_alternative<New>(c.add_record("abcd")));
    ASSERT_TRUE(std::holds_alternative<New>(c.add_record("wxyz")));
    // "abyz" is two edits from both representatives.
    const auto r = c.add_record("abyz");
    // With equal scores against both representatives, the record goes to cluster 0.
    ASSERT_TRUE(std::holds_alternative<Assigned>(r));
    EXPECT_EQ(std::get<Assigned>(r).cluster_id, 0u);
}

TEST(Incremental_ZeroThreshold, NothingSimilarOpensACluster) {
    auto c = make("levenshtein", 0.0);
    // Even at threshold 0, "xyz" shares nothing with "abc" and opens its own cluster instead of
    // joining.
    ASSERT_TRUE(std::holds_alternative<New>(c.add_record("abc")));
    ASSERT_TRUE(std::holds_alternative<New>(c.add_record("xyz")));
}

}  // namespace
}  // namespace vorlith::cluster
