/*
 * Clusters nodes by density over a sparse similarity graph. Pairs at or above min_similarity
 * become edges, a node with at least min_samples neighbours is a core, and each cluster grows
 * breadth-first from an unlabelled core, expanding only through cores. Labels are -1 for noise or
 * cluster ids from 0, assigned in the order of each cluster's lowest-numbered core. group_labels
 * turns the labels into member lists plus a noise list, and check_num_nodes is the size guard
 * shared by the clusterers.
 */
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cluster/detail/adjacency.hpp"
#include "vorlith/cluster/density.hpp"

namespace vorlith::cluster {

namespace detail {

Status check_num_nodes(std::uint64_t num_nodes, std::uint64_t bytes_per_node) {
    if (num_nodes > kMaxNodes) {
        return invalid_config("num_nodes " + std::to_string(num_nodes) +
                              " is too large: at most " + std::to_string(kMaxNodes) +
                              " nodes can be clustered");
    }
    // Physical memory comes from sysconf; if either value is unavailable, only the kMaxNodes bound
    // applies.
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page_size = sysconf(_SC_PAGE_SIZE);
    if (pages > 0 && page_size > 0) {
        const auto memory = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size);
        // Dividing the memory instead of multiplying num_nodes avoids overflowing num_nodes *
        // bytes_per_node.
        if (num_nodes > memory / bytes_per_node) {
            return invalid_config("num_nodes " + std::to_string(num_nodes) +
                                  " is too large: the clustering would need more than the " +
                                  std::to_string(memory) + " bytes of memory of this machine");
        }
    }
    return ok_status();
}

}  // namespace detail

void group_labels(std::span<const std::int32_t> labels,
                  std::vector<std::vector<std::uint64_t>>& clusters,
                  std::vector<std::uint64_t>& noise) {
    std::int32_t max_label = -1;
    // The largest label sets the number of lists, so a gap in the ids leaves an empty list and an
    // all-noise or empty input gives none.
    for (std::int32_t l : labels) max_label = l > max_label ? l : max_label;
    clusters.assign(static_cast<std::size_t>(max_label + 1), {});
    noise.clear();
    for (std::size_t v = 0; v < labels.size(); ++v) {
        if (labels[v] < 0) {
            noise.push_back(v);
        } else {
            clusters[static_cast<std::size_t>(labels[v])].push_back(v);
        }
    }
}

Result<DbscanResult> Dbscan::cluster(std::uint64_t num_nodes,
                                     std::span<const SimilarityTriple> similarities) const {
    // Offsets, fill cursors and labels, then the noise list and the host's label list.
    constexpr std::uint64_t kBytesPerNode = 8 + 8 + 4 + 8 + 8;
    if (auto ok = detail::check_num_nodes(num_nodes, kBytesPerNode); !ok) {
        return std::move(ok).error();
    }
    const auto n = static_cast<std::size_t>(num_nodes);
    const double min_similarity = min_similarity_;
    // An entry is just the neighbour's index, and a pair below min_similarity adds no edge.
    const auto adj = detail::build_adjacency<std::uint32_t>(
        n, similarities,
        [min_similarity](const SimilarityTriple& t) { return t.similarity >= min_similarity; },
        [](std::uint32_t other, const SimilarityTriple&) { return other; });
    // With min_samples_ 0 every node is a core, so no node stays noise.
    auto is_core = [&](std::size_t v) { return adj.degree(v) >= min_samples_; };

    DbscanResult out;
    out.labels.assign(n, -1);
    std::vector<std::int32_t>& labels = out.labels;
    // A node is labelled when it is queued, so it enters each walk at most once; a
    // queued node would have been labelled on its visit anyway, and only nodes still
    // unlabelled are ever queued, so the labels are those of the plain walk.
    std::vector<std::uint32_t> seeds;
    std::int32_t next_id = 0;
    for (std::size_t start = 0; start < n; ++start) {
        if (labels[start] != -1 || !is_core(start)) continue;
        const std::int32_t c = next_id++;
        labels[start] = c;
        seeds.clear();
        seeds.push_back(static_cast<std::uint32_t>(start));
        for (std::size_t pos = 0; pos < seeds.size(); ++pos) {
            const std::uint32_t q = seeds[pos];
            // Border nodes join the cluster but do not extend it.
            if (!is_core(q)) continue;
            for (std::uint32_t r : adj.of(q)) {
                // A node labelled by an earlier cluster keeps that label, so a border node
                // reachable from two clusters stays with the first.
                if (labels[r] != -1) continue;
                labels[r] = c;
                seeds.push_back(r);
            }
        }
    }
    group_labels(labels, out.clusters, out.noise);
    return out;
}

}  // namespace vorlith::cluster
