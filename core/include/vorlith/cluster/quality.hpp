// Internal quality scores of a clustering of items known through sparse pairwise
// similarities: the silhouette score (higher is better, at most 1) and the
// Davies-Bouldin index (lower is better).
//
// Items are the positions of `labels`; a negative label is noise and takes no part.
// The distance of a pair is 1 - similarity of its triple (unordered; the later of two
// listings wins); a pair that is not listed has distance 1.0, so sparse inputs read as
// well separated. Triples naming a position past the labels are never looked up.
// NaN distances propagate into sums; in minima and maxima a NaN operand yields the
// other one.
//
// Both scores add the unlisted pairs' 1.0s as counts instead of visiting every pair:
// the cost is O(labels + triples log triples), not quadratic in the cluster sizes.
// The order of the additions may change the last bits. Calling thread only.
#pragma once

#include <cstdint>
#include <span>

#include "vorlith/cluster/density.hpp"

namespace vorlith::cluster {

// Mean silhouette over the members of clusters with at least two members; 0.0 when
// labels is empty, num_nodes < 2 or there are fewer than two clusters.
double silhouette_score(std::uint64_t num_nodes, std::span<const SimilarityTriple> similarities,
                        std::span<const std::int32_t> labels);

// Mean over clusters of the worst (S_c + S_k) / D(c, k); 0.0 when labels is empty,
// num_nodes < 2 or there are fewer than two clusters.
double davies_bouldin_index(std::uint64_t num_nodes,
                            std::span<const SimilarityTriple> similarities,
                            std::span<const std::int32_t> labels);

}  // namespace vorlith::cluster
