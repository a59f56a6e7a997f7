// Grouping of matched pairs into clusters: connected components and agglomerative
// (hierarchical) clustering. Nodes are 0 .. num_nodes - 1; pairs naming a node past
// that are ignored. Only clusters of two or more nodes are returned. Both run on the
// calling thread and keep nothing between calls.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "vorlith/cluster/density.hpp"

namespace vorlith::cluster {

using Clusters = std::vector<std::vector<std::uint64_t>>;

class ConnectedComponents {
  public:
    // Union by rank with path compression: near-linear. Members ascend; clusters are
    // ordered by their smallest member.
    static Clusters find(std::uint64_t num_nodes,
                         std::span<const std::pair<std::uint64_t, std::uint64_t>> edges);
};

enum class Linkage { Single, Complete, Average };

// "single", "complete" or "average" (exact, case-sensitive); nothing for any other name.
std::optional<Linkage> linkage_from_name(std::string_view name) noexcept;

// Agglomerative clustering on distances 1 - similarity: the pairs are walked by
// ascending distance (stable; a NaN distance keeps its place) up to `threshold`, and
// each pair joining two clusters merges them when the linkage distance over every
// listed pair between them (minimum, maximum or mean; NaN ignored by the first two,
// absent pairs not counted) is at most `threshold`. Clusters are returned in the
// order of their first node's cluster slot, members in merge order.
//
// The linkage of every two touching clusters is kept as an aggregate that merges
// along with the clusters (the smaller side into the larger), so the cost is
// O(P log P) in the pairs rather than a rescan of all pairs per candidate merge; the
// mean is re-added in input order whenever rounding could decide the comparison.
class HierarchicalClustering {
  public:
    HierarchicalClustering(double threshold, Linkage linkage)
        : threshold_(threshold), linkage_(linkage) {}

    Clusters cluster(std::uint64_t num_nodes, std::span<const SimilarityTriple> pairs) const;

  private:
    double threshold_;
    Linkage linkage_;
};

}  // namespace vorlith::cluster
