/*
 * Tests the density clusterers Dbscan and Optics. Results are cluster lists, noise, per-node
 * labels where -1 is noise, and for OPTICS an ordering with reachability and core distances.
 * DBSCAN is checked against hand-worked graphs and against reference_dbscan on random sparse
 * graphs, with a timed layered graph where repeated queueing would explode. The node-count guard
 * applies to both clusterers. OPTICS is checked on its ordering, its handling of NaN distances,
 * and its rejection of min_samples 0.
 */
#include "vorlith/cluster/density.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <random>

#include "cluster/cluster_reference.hpp"

namespace vorlith::cluster {
namespace {

using Clusters = std::vector<std::vector<std::uint64_t>>;
using Nodes = std::vector<std::uint64_t>;

struct DbscanCase {
    const char* name;
    std::uint64_t num_nodes;
    std::vector<SimilarityTriple> triples;
    double min_similarity;
    std::uint64_t min_samples;
    Clusters clusters;
    Nodes noise;
    std::vector<std::int32_t> labels;
};

TEST(Dbscan_Table, KnownGraphs) {
    // Used for a NaN similarity, which fails the >= min_similarity test and adds no edge.
    const double nan = std::nan("");
    // In "a self pair counts twice", {1,1} puts 1 twice in its own list, a degree of 2 that
    // reaches min_samples 2. In "min_samples 0", isolated node 2 is core and forms its own
    // cluster. In the border case, 2 has only two neighbours, so it is not core with min_samples
    // 3.
    const DbscanCase cases[] = {
        {"empty", 0, {}, 0.5, 1, {}, {}, {}},
        {"no triples", 3, {}, 0.5, 1, {}, {0, 1, 2}, {-1, -1, -1}},
        {"chain and a weak pair", 5, {{0, 1, 0.9}, {1, 2, 0.9}, {3, 4, 0.2}}, 0.5, 1,
         {{0, 1, 2}}, {3, 4}, {0, 0, 0, -1, -1}},
        {"min_samples 0: every unclaimed node starts a cluster", 3, {{0, 1, 0.9}}, 0.5, 0,
         {{0, 1}, {2}}, {}, {0, 0, 1}},
        // 2 is a border node of both cores 0 and 4; the cluster started first keeps it.
        {"border node goes to the first cluster", 7,
         {{0, 1, 0.9}, {0, 5, 0.9}, {0, 2, 0.9}, {4, 3, 0.9}, {4, 6, 0.9}, {4, 2, 0.9}}, 0.5, 3,
         {{0, 1, 2, 5}, {3, 4, 6}}, {}, {0, 0, 0, 1, 1, 0, 1}},
        {"out-of-range and NaN triples are ignored", 2, {{0, 5, 0.9}, {0, 1, nan}}, 0.5, 1,
         {}, {0, 1}, {-1, -1}},
        {"a self pair counts twice", 2, {{1, 1, 0.9}}, 0.5, 2, {{1}}, {0}, {-1, 0}},
        {"repeated pairs all count", 3, {{0, 1, 0.9}, {0, 1, 0.9}}, 0.5, 2, {{0, 1}}, {2},
         {0, 0, -1}},
    };
    for (const auto& c : cases) {
        auto r = Dbscan(c.min_similarity, c.min_samples).cluster(c.num_nodes, c.triples);
        ASSERT_TRUE(r.ok()) << c.name;
        EXPECT_EQ(r->clusters, c.clusters) << c.name;
        EXPECT_EQ(r->noise, c.noise) << c.name;
        EXPECT_EQ(r->labels, c.labels) << c.name;
    }
}

TEST(Dbscan_Reference, RandomSparseGraphs) {
    std::mt19937_64 rng(16);
    for (int round = 0; round < 300; ++round) {
        const std::size_t n = 1 + rng() % 40;
        // Endpoints go up to n+1, so some triples are out of range. Up to 3n edges with repeats
        // and ties are produced. Only labels are compared, since clusters and noise are derived
        // from them.
        const auto triples = testing::random_triples(rng, n + 2, rng() % (3 * n + 1));
        const double min_similarity = static_cast<double>(rng() % 11) / 10.0;
        const std::uint64_t min_samples = rng() % 5;
        auto r = Dbscan(min_similarity, min_samples).cluster(n, triples);
        ASSERT_TRUE(r.ok());
        ASSERT_EQ(r->labels, testing::reference_dbscan(n, triples, min_similarity, min_samples))
            << "round " << round;
    }
}

// Layers of two nodes, each node joined to both nodes of the next layer: a walk that
// queued a node once per reaching neighbour would hold 2^40 seeds.
TEST(Dbscan_Layered, FinishesInLinearTime) {
    // 80 nodes with four edges between each pair of consecutive layers; at similarity 1.0 all of
    // them join one cluster.
    constexpr std::size_t kLayers = 40;
    std::vector<SimilarityTriple> triples;
    for (std::size_t l = 0; l + 1 < kLayers; ++l) {
        for (std::uint64_t a = 0; a < 2; ++a) {
            for (std::uint64_t b = 0; b < 2; ++b) triples.push_back({2 * l + a, 2 * (l + 1) + b, 1.0});
        }
    }
    const auto start = std::chrono::steady_clock::now();
    auto r = Dbscan(0.5, 1).cluster(2 * kLayers, triples);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r->clusters.size(), 1u);
    EXPECT_EQ(r->clusters[0].size(), 2 * kLayers);
    EXPECT_LT(elapsed, std::chrono::seconds(5));  // a bound far above the microseconds it takes
}

TEST(Density_Guard, TooManyNodesIsAnError) {
    // 2^40 exceeds 2147483647, the largest int32 label. The request fails before any work, for
    // OPTICS as well.
    const std::uint64_t huge = std::uint64_t{1} << 40;
    auto d = Dbscan(0.5, 1).cluster(huge, {});
    ASSERT_FALSE(d.ok());
    EXPECT_EQ(to_text(d.error()),
              "invalid configuration: num_nodes 1099511627776 is too large: at most 2147483647 "
              "nodes can be clustered");
    EXPECT_FALSE(Optics(1, 0.5).cluster(huge, {}).ok());
}

struct OpticsCase {
    const char* name;
    std::uint64_t num_nodes;
    std::vector<SimilarityTriple> triples;
    std::uint64_t min_samples;
    double extract_threshold;
    Clusters clusters;
    Nodes noise;
};

TEST(Optics_Table, KnownGraphs) {
    // The expected results fit a distance cut of 1 - extract_threshold: 0.95 gives 0.05, below
    // both chain distances 0.1 and 0.2, so all nodes are noise. In "two groups" the bridge
    // distance 0.9 is above 0.5, which splits the groups. Every node appears exactly once in the
    // ordering.
    const OpticsCase cases[] = {
        {"empty", 0, {}, 1, 0.5, {}, {}},
        {"no triples", 2, {}, 1, 0.5, {}, {0, 1}},
        {"chain", 3, {{0, 1, 0.9}, {1, 2, 0.8}}, 1, 0.5, {{0, 1, 2}}, {}},
        {"cut-off below every distance", 3, {{0, 1, 0.9}, {1, 2, 0.8}}, 1, 0.95, {}, {0, 1, 2}},
        {"two groups", 6,
         {{0, 1, 0.9}, {1, 2, 0.9}, {3, 4, 0.9}, {4, 5, 0.9}, {2, 3, 0.1}}, 1, 0.5,
         {{0, 1, 2}, {3, 4, 5}}, {}},
        {"core needs min_samples entries", 4, {{0, 1, 0.9}, {0, 2, 0.9}}, 2, 0.5, {{0, 1, 2}},
         {3}},
    };
    for (const auto& c : cases) {
        auto r = Optics(c.min_samples, c.extract_threshold).cluster(c.num_nodes, c.triples);
        ASSERT_TRUE(r.ok()) << c.name;
        EXPECT_EQ(r->clusters, c.clusters) << c.name;
        EXPECT_EQ(r->noise, c.noise) << c.name;
        EXPECT_EQ(r->ordering.size(), c.num_nodes) << c.name;
    }
}

TEST(Optics_Ordering, ReachabilityAndCoreDistances) {
    // Node 0 starts with no reachability. With min_samples 1 its core distance is its nearest
    // distance, 0.1. Node 1 is reached at max(0.1, 0.1) = 0.1, then node 2 at max(core 0.1, 0.2) =
    // 0.2.
    auto r = Optics(1, 0.5).cluster(3, std::vector<SimilarityTriple>{{0, 1, 0.9}, {1, 2, 0.8}});
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r->ordering.size(), 3u);
    EXPECT_EQ(r->ordering[0].node, 0u);
    EXPECT_FALSE(r->ordering[0].reachability.has_value());
    EXPECT_NEAR(*r->ordering[0].core_distance, 0.1, 1e-12);
    EXPECT_EQ(r->ordering[1].node, 1u);
    EXPECT_NEAR(*r->ordering[1].reachability, 0.1, 1e-12);
    EXPECT_EQ(r->ordering[2].node, 2u);
    EXPECT_NEAR(*r->ordering[2].reachability, 0.2, 1e-12);
}

TEST(Optics_NanDistance, StaysInPlaceAndNeverReaches) {
    // Node 0's list is [1 (NaN), 2 (0.1)]; the NaN keeps the first slot, so with
    // min_samples 1 the core distance is NaN, which extracts as noise.
    const std::vector<SimilarityTriple> triples{{0, 1, std::nan("")}, {0, 2, 0.9}};
    auto r = Optics(1, 0.5).cluster(3, triples);
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(std::isnan(*r->ordering[0].core_distance));
    // Node 2 comes second, at 1 - 0.9 = 0.1; node 1 is linked to the others only by the NaN
    // distance.
    EXPECT_EQ(r->ordering[1].node, 2u);
    EXPECT_NEAR(*r->ordering[1].reachability, 0.1, 1e-12);
}

TEST(Optics_MinSamples, ZeroIsRejected) {
    // DBSCAN accepts min_samples 0, while OPTICS rejects it with this message.
    auto r = Optics(0, 0.5).cluster(3, {});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(to_text(r.error()), "invalid configuration: min_samples must be at least 1 for OPTICS");
}

}  // namespace
}  // namespace vorlith::cluster
