// Density clustering of items known only through a sparse list of pairwise
// similarities: DBSCAN and OPTICS. Items are the integers 0 .. num_nodes - 1; a pair
// that is not listed is not adjacent (infinitely far). Triples naming a node outside
// that range are ignored; a pair listed several times counts every time.
//
// Labels are signed 32-bit, -1 for noise, clusters numbered from 0 in the order in
// which they are started; `clusters` is sorted by label and every member list, like
// `noise`, ascends. Memory is O(num_nodes + triples); both run on the calling thread
// and keep no state between calls.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "vorlith/result.hpp"

namespace vorlith::cluster {

struct SimilarityTriple {
    std::uint64_t i = 0;
    std::uint64_t j = 0;
    double similarity = 0.0;
};

// Largest num_nodes the clusterers take: every node may start its own cluster and
// cluster ids are signed 32-bit labels.
inline constexpr std::uint64_t kMaxNodes = 2147483647;

struct DbscanResult {
    std::vector<std::vector<std::uint64_t>> clusters;
    std::vector<std::uint64_t> noise;
    std::vector<std::int32_t> labels;
};

class Dbscan {
  public:
    Dbscan(double min_similarity, std::uint64_t min_samples)
        : min_similarity_(min_similarity), min_samples_(min_samples) {}

    // A pair is adjacent when its similarity is at least min_similarity (NaN never
    // is); a node is core when it has at least min_samples adjacency entries. Each
    // node enters a cluster's walk at most once, so the cost is linear in the triples.
    // Fails (InvalidConfig) when num_nodes exceeds kMaxNodes or plainly exceeds what
    // the machine's memory holds.
    Result<DbscanResult> cluster(std::uint64_t num_nodes,
                                 std::span<const SimilarityTriple> similarities) const;

  private:
    double min_similarity_;
    std::uint64_t min_samples_;
};

struct OpticsEntry {
    std::optional<double> reachability;
    std::optional<double> core_distance;
    std::uint64_t node = 0;
};

struct OpticsResult {
    std::vector<OpticsEntry> ordering;
    std::vector<std::vector<std::uint64_t>> clusters;
    std::vector<std::uint64_t> noise;
};

class Optics {
  public:
    Optics(std::uint64_t min_samples, double extract_threshold)
        : min_samples_(min_samples), extract_threshold_(extract_threshold) {}

    // Distances are 1 - similarity; every triple in range counts (no similarity
    // filter). Clusters are extracted at the distance cut-off 1 - extract_threshold.
    // Fails (InvalidConfig) when min_samples is 0, or num_nodes exceeds kMaxNodes or
    // plainly exceeds what the machine's memory holds.
    // O((num_nodes + triples) log triples).
    Result<OpticsResult> cluster(std::uint64_t num_nodes,
                                 std::span<const SimilarityTriple> similarities) const;

  private:
    std::uint64_t min_samples_;
    double extract_threshold_;
};

// Groups labels into (clusters by label ascending, noise), members ascending.
void group_labels(std::span<const std::int32_t> labels,
                  std::vector<std::vector<std::uint64_t>>& clusters,
                  std::vector<std::uint64_t>& noise);

}  // namespace vorlith::cluster
