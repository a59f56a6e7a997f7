/*
 * Checks the silhouette score and the Davies–Bouldin index, both computed from sparse similarity
 * triples and per-node labels in which -1 marks noise. They are tested on hand-worked tables and
 * against reference implementations on random inputs. Degenerate inputs score 0 on both: all
 * noise, one cluster, no labels, or fewer than two nodes.
 */
#include "vorlith/cluster/quality.hpp"

#include <gtest/gtest.h>

#include <random>

#include "cluster/cluster_reference.hpp"

namespace vorlith::cluster {
namespace {

struct QualityCase {
    const char* name;
    std::uint64_t num_nodes;
    std::vector<SimilarityTriple> triples;
    std::vector<std::int32_t> labels;
    double silhouette;
    double davies_bouldin;
};

TEST(Quality_Table, KnownClusterings) {
    const std::vector<SimilarityTriple> two_pairs{{0, 1, 0.9}, {2, 3, 0.9}};
    // The expected numbers fit distance 1 − similarity with unlisted pairs at distance 1. Two
    // tight pairs give a silhouette of (1 − 0.1) / 1 = 0.9 and a Davies–Bouldin index of (0.1 +
    // 0.1) / 1 = 0.2. A pair listed twice takes its last similarity, in either node order.
    const QualityCase cases[] = {
        {"two tight pairs", 4, two_pairs, {0, 0, 1, 1}, 0.9, 0.2},
        {"all noise", 4, two_pairs, {-1, -1, -1, -1}, 0.0, 0.0},
        {"one cluster", 4, two_pairs, {0, 0, 0, 0}, 0.0, 0.0},
        {"empty labels", 4, two_pairs, {}, 0.0, 0.0},
        {"num_nodes 1", 1, two_pairs, {0, 0, 1, 1}, 0.0, 0.0},
        // The singleton of cluster 1 is left out of the silhouette mean.
        {"singleton cluster", 3, {{0, 1, 0.9}}, {0, 0, 1}, 0.9, 0.1},
        {"later listing wins", 4, {{1, 0, 0.1}, {0, 1, 0.9}, {2, 3, 0.9}}, {0, 0, 1, 1}, 0.9,
         0.2},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(silhouette_score(c.num_nodes, c.triples, c.labels), c.silhouette, 1e-12) << c.name;
        EXPECT_NEAR(davies_bouldin_index(c.num_nodes, c.triples, c.labels), c.davies_bouldin, 1e-12)
            << c.name;
    }
}

TEST(Quality_Reference, RandomClusterings) {
    std::mt19937_64 rng(63);
    for (int round = 0; round < 200; ++round) {
        const std::size_t n = 1 + rng() % 30;
        const auto triples = testing::random_triples(rng, n + 2, rng() % (4 * n + 1));
        std::vector<std::int32_t> labels(n);
        const int k = 1 + static_cast<int>(rng() % 5);
        for (auto& l : labels) l = static_cast<std::int32_t>(rng() % (k + 1)) - 1;
        // In about a third of rounds num_nodes is 0, 1 or 2 whatever the number of labels, so the
        // two lengths disagree.
        const std::uint64_t num_nodes = rng() % 3 == 0 ? rng() % 3 : n;
        EXPECT_NEAR(silhouette_score(num_nodes, triples, labels),
                    testing::reference_silhouette(num_nodes, triples, labels), 1e-9)
            << "round " << round;
        EXPECT_NEAR(davies_bouldin_index(num_nodes, triples, labels),
                    testing::reference_davies_bouldin(num_nodes, triples, labels), 1e-9)
            << "round " << round;
    }
}

}  // namespace
}  // namespace vorlith::cluster
