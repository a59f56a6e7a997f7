/*
 * Checks connected components and threshold hierarchical clustering on hand-worked tables, against
 * reference implementations on random inputs, and on inputs large enough to expose deep recursion
 * or repeated rescans. In every expected value here a node left alone is not reported. Components
 * list their members in ascending order and are ordered by their smallest member, while a
 * hierarchical cluster can list its members in merge order.
 */
#include "vorlith/cluster/graph.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "cluster/cluster_reference.hpp"
#include "cluster/graph_reference.hpp"

namespace vorlith::cluster {
namespace {

using Edges = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

// Nodes with no partner are not reported, so four isolated nodes give no clusters. A self pair
// adds nothing, and neither does an edge to node 7 when n is 3. Edge direction does not matter:
// {5,3}, {4,0}, {2,4} yields {0,2,4} before {3,5} because 0 is less than 3.
TEST(ConnectedComponents_Table, KnownGraphs) {
    const struct {
        const char* name;
        std::uint64_t n;
        Edges edges;
        Clusters expected;
    } cases[] = {
        {"no edges", 4, {}, {}},
        {"two components", 7, {{0, 1}, {1, 2}, {5, 6}}, {{0, 1, 2}, {5, 6}}},
        {"self pair changes nothing", 3, {{1, 1}}, {}},
        {"order by smallest member", 6, {{5, 3}, {4, 0}, {2, 4}}, {{0, 2, 4}, {3, 5}}},
        {"out-of-range edges are ignored", 3, {{0, 7}}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(ConnectedComponents::find(c.n, c.edges), c.expected) << c.name;
}

TEST(ConnectedComponents_LongChain, NoDeepRecursion) {
    const std::uint64_t n = 20000;
    Edges edges;
    // Each edge points from i + 1 back to i, giving one path through all 20000 nodes; a recursive
    // walk would nest once per node.
    for (std::uint64_t i = 0; i + 1 < n; ++i) edges.emplace_back(i + 1, i);
    const auto clusters = ConnectedComponents::find(n, edges);
    ASSERT_EQ(clusters.size(), 1u);
    EXPECT_EQ(clusters[0].size(), n);
}

TEST(Hierarchical_Table, Linkages) {
    // Single linkage joins 0 and 1 at 0.9, then takes in 2 through its 0.8 link. Complete linkage
    // sees the 0.1 link, and average linkage sees (0.8 + 0.1) / 2 = 0.45. Both are below 0.5, so
    // node 2 stays out.
    const std::vector<SimilarityTriple> pairs{{0, 1, 0.9}, {1, 2, 0.8}, {0, 2, 0.1}};
    EXPECT_EQ(HierarchicalClustering(0.5, Linkage::Single).cluster(3, pairs), (Clusters{{0, 1, 2}}));
    EXPECT_EQ(HierarchicalClustering(0.5, Linkage::Complete).cluster(3, pairs), (Clusters{{0, 1}}));
    EXPECT_EQ(HierarchicalClustering(0.5, Linkage::Average).cluster(3, pairs), (Clusters{{0, 1}}));
    EXPECT_EQ(HierarchicalClustering(0.5, Linkage::Single).cluster(3, {}), Clusters{});
    // Distance exactly at the threshold merges; the absorbing cluster keeps its slot.
    const std::vector<SimilarityTriple> at{{3, 1, 0.9}, {0, 3, 0.5}};
    // 3 and 1 join first at 0.9, then 0 joins them at 0.5, so the expected member order is 0, 3, 1
    // rather than sorted.
    EXPECT_EQ(HierarchicalClustering(0.5, Linkage::Single).cluster(4, at), (Clusters{{0, 3, 1}}));
}

TEST(Linkage_Names, ExactAndCaseSensitive) {
    EXPECT_EQ(linkage_from_name("single"), Linkage::Single);
    EXPECT_EQ(linkage_from_name("complete"), Linkage::Complete);
    EXPECT_EQ(linkage_from_name("average"), Linkage::Average);
    EXPECT_FALSE(linkage_from_name("Single").has_value());
    EXPECT_FALSE(linkage_from_name("ward").has_value());
}

TEST(Hierarchical_Reference, RandomPairs) {
    std::mt19937_64 rng(61);
    const Linkage linkages[] = {Linkage::Single, Linkage::Complete, Linkage::Average};
    for (int round = 0; round < 600; ++round) {
        const std::size_t n = 1 + rng() % 25;
        auto pairs = testing::random_triples(rng, n + 1, rng() % (4 * n + 1));
        if (round % 7 == 0 && !pairs.empty()) pairs[rng() % pairs.size()].similarity = std::nan("");
        if (round % 5 == 0) {
            // Similarities off the grid, so that means land near the threshold.
            for (auto& p : pairs) p.similarity = static_cast<double>(rng() % 1000) / 999.0;
        }
        const double threshold = static_cast<double>(rng() % 11) / 10.0;
        const Linkage linkage = linkages[round % 3];
        ASSERT_EQ(HierarchicalClustering(threshold, linkage).cluster(n, pairs),
                  testing::reference_hierarchical(n, pairs, threshold, linkage))
            << "round " << round;
    }
}

TEST(Hierarchical_Scale, ManyPairsWithoutRescans) {
    // 25k matched pairs in chains of 50 nodes plus random pairs across: the literal
    // rescan would visit hundreds of millions of pairs.
    std::mt19937_64 rng(3);
    std::vector<SimilarityTriple> pairs;
    const std::uint64_t n = 20000;
    for (std::uint64_t i = 0; i + 1 < n; ++i) {
        if ((i + 1) % 50 != 0) pairs.push_back({i, i + 1, 0.6 + static_cast<double>(rng() % 400) / 1000.0});
    }
    // Random cross pairs can repeat, reverse or join a node with itself; only that each linkage
    // finishes with a non-empty result is checked.
    for (int k = 0; k < 5000; ++k) pairs.push_back({rng() % n, rng() % n, static_cast<double>(rng() % 1000) / 999.0});
    for (const Linkage linkage : {Linkage::Single, Linkage::Complete, Linkage::Average}) {
        const auto clusters = HierarchicalClustering(0.5, linkage).cluster(n, pairs);
        EXPECT_FALSE(clusters.empty());
    }
}

}  // namespace
}  // namespace vorlith::cluster
