// Plain oracles for the clusterers and quality scores, written the slow, literal way:
// DBSCAN with a seed list that may hold a node many times, quality scores visiting
// every member pair through a hash map.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <unordered_map>
#include <vector>

#include "vorlith/cluster/density.hpp"

namespace vorlith::testing {

using cluster::SimilarityTriple;

// Builds undirected adjacency from triples whose ends are below n and whose similarity is >=
// min_similarity; a NaN fails the !(>=) test. A self pair lists the node twice and repeated pairs
// count each time. A node is core when its list length reaches min_samples, so min_samples 0 makes
// every node core. Clusters are numbered in order of their lowest unclaimed core node, and -1
// marks noise.
inline std::vector<std::int32_t> reference_dbscan(std::size_t n,
                                                  const std::vector<SimilarityTriple>& triples,
                                                  double min_similarity, std::uint64_t min_samples) {
    std::vector<std::vector<std::size_t>> adj(n);
    for (const auto& t : triples) {
        if (t.i >= n || t.j >= n || !(t.similarity >= min_similarity)) continue;
        adj[t.i].push_back(t.j);
        adj[t.j].push_back(t.i);
    }
    auto core = [&](std::size_t v) { return adj[v].size() >= min_samples; };
    std::vector<std::int32_t> labels(n, -1);
    std::int32_t next = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (labels[i] != -1 || !core(i)) continue;
        const std::int32_t c = next;
        labels[i] = c;
        // The seed list may hold a node several times, because any unlabelled neighbour is
        // appended again. Growth is bounded because labels only change from -1.
        std::vector<std::size_t> seeds = adj[i];
        for (std::size_t pos = 0; pos < seeds.size(); ++pos) {
            const std::size_t q = seeds[pos];
            if (labels[q] == -1) labels[q] = c;
            // Border nodes are labelled but not expanded. A node already claimed by an earlier
            // cluster fails labels[q]==c, so the first cluster keeps it.
            if (labels[q] == c && core(q) && !adj[q].empty()) {
                for (std::size_t r : adj[q]) {
                    if (labels[r] == -1) seeds.push_back(r);
                }
            }
        }
        next = c + 1;
    }
    return labels;
}

// Stores distance as 1 - similarity under the ordered (min, max) pair, so a later triple for the
// same pair overwrites an earlier one. A pair with no triple has distance 1.0.
struct ReferenceDistances {
    std::map<std::pair<std::uint64_t, std::uint64_t>, double> d;
    explicit ReferenceDistances(const std::vector<SimilarityTriple>& triples) {
        for (const auto& t : triples) d[{std::min(t.i, t.j), std::max(t.i, t.j)}] = 1.0 - t.similarity;
    }
    double operator()(std::uint64_t a, std::uint64_t b) const {
        auto it = d.find({std::min(a, b), std::max(a, b)});
        return it == d.end() ? 1.0 : it->second;
    }
};

// Maps each non-negative label to its nodes in ascending order; noise is left out. std::map
// iterates labels in ascending order.
inline std::map<std::int32_t, std::vector<std::uint64_t>> reference_groups(
    const std::vector<std::int32_t>& labels) {
    std::map<std::int32_t, std::vector<std::uint64_t>> groups;
    for (std::size_t x = 0; x < labels.size(); ++x) {
        if (labels[x] >= 0) groups[labels[x]].push_back(x);
    }
    return groups;
}

// For each member of a cluster with at least two nodes, a is the mean distance to the other
// members and b the smallest mean distance to another cluster. The node scores (b-a)/max(a,b), for
// example a=0.2, b=0.8 gives 0.75, or 0 when both are 0. The result is the mean over scored nodes,
// and 0 with fewer than two clusters.
inline double reference_silhouette(std::uint64_t num_nodes, const std::vector<SimilarityTriple>& triples,
                                   const std::vector<std::int32_t>& labels) {
    if (labels.empty() || num_nodes < 2) return 0.0;
    const ReferenceDistances dist(triples);
    const auto groups = reference_groups(labels);
    if (groups.size() < 2) return 0.0;
    double total = 0.0;
    std::size_t counted = 0;
    for (const auto& [label, members] : groups) {
        if (members.size() < 2) continue;
        for (std::uint64_t x : members) {
            double own = 0.0;
            for (std::uint64_t y : members) {
                if (y != x) own += dist(x, y);
            }
            const double a = own / static_cast<double>(members.size() - 1);
            double b = std::numeric_limits<double>::infinity();
            for (const auto& [other, others] : groups) {
                if (other == label) continue;
                double sum = 0.0;
                for (std::uint64_t y : others) sum += dist(x, y);
                b = std::fmin(b, sum / static_cast<double>(others.size()));
            }
            const double m = std::fmax(a, b);
            total += m > 0.0 ? (b - a) / m : 0.0;
            ++counted;
        }
    }
    return counted == 0 ? 0.0 : total / static_cast<double>(counted);
}

inline double reference_davies_bouldin(std::uint64_t num_nodes,
                                       const std::vector<SimilarityTriple>& triples,
                                       const std::vector<std::int32_t>& labels) {
    if (labels.empty() || num_nodes < 2) return 0.0;
    const ReferenceDistances dist(triples);
    const auto groups = reference_groups(labels);
    if (groups.size() < 2) return 0.0;
    // Scatter is the mean distance over member pairs, 0 for a singleton.
    std::map<std::int32_t, double> scatter;
    for (const auto& [label, members] : groups) {
        double sum = 0.0;
        std::size_t pairs = 0;
        for (std::size_t a = 0; a < members.size(); ++a) {
            for (std::size_t b = a + 1; b < members.size(); ++b) {
                sum += dist(members[a], members[b]);
                ++pairs;
            }
        }
        scatter[label] = pairs == 0 ? 0.0 : sum / static_cast<double>(pairs);
    }
    double total = 0.0;
    // For each cluster, r is the largest (scatter_c + scatter_k) / mean cross distance over other
    // clusters, for example (0.1+0.2)/0.6 = 0.5. A mean distance of 0 is skipped. The result is
    // the mean of r over clusters.
    for (const auto& [c, cm] : groups) {
        double r = 0.0;
        for (const auto& [k, km] : groups) {
            if (k == c) continue;
            double sum = 0.0;
            for (std::uint64_t x : cm) {
                for (std::uint64_t y : km) sum += dist(x, y);
            }
            const double d = sum / static_cast<double>(cm.size() * km.size());
            if (d > 0.0) r = std::fmax(r, (scatter[c] + scatter[k]) / d);
        }
        total += r;
    }
    return total / static_cast<double>(groups.size());
}

// A random sparse graph: `edges` triples over n nodes, similarities on a coarse grid
// so that ties and repeated pairs occur.
inline std::vector<SimilarityTriple> random_triples(std::mt19937_64& rng, std::size_t n,
                                                    std::size_t edges) {
    // The node range is 0..n-1, so n must be at least 1. Similarities are tenths from 0.0 to 1.0.
    std::uniform_int_distribution<std::uint64_t> node(0, n - 1);
    std::uniform_int_distribution<int> grid(0, 10);
    std::vector<SimilarityTriple> out;
    for (std::size_t e = 0; e < edges; ++e) out.push_back({node(rng), node(rng), grid(rng) / 10.0});
    return out;
}

}  // namespace vorlith::testing
