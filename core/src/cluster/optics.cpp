/*
 * Builds an OPTICS ordering over distances 1 - similarity, recording each node's reachability and
 * core distance, then extracts flat clusters at cutoff 1 - extract_threshold. Each neighbour list
 * is sorted ascending, so the core distance is the distance to the min_samples-th neighbour. A
 * min-heap of (reachability, node) drives each expansion, and stale entries are skipped rather
 * than updated.
 */
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <queue>
#include <vector>

#include "cluster/detail/adjacency.hpp"
#include "cluster/detail/nan_sort.hpp"
#include "vorlith/cluster/density.hpp"

namespace vorlith::cluster {
namespace {

struct Neighbour {
    std::uint32_t node;
    double distance;
};

}  // namespace

Result<OpticsResult> Optics::cluster(std::uint64_t num_nodes,
                                     std::span<const SimilarityTriple> similarities) const {
    // With 0, the index min_samples_ - 1 in core_distance would wrap around.
    if (min_samples_ == 0) {
        return invalid_config("min_samples must be at least 1 for OPTICS");
    }
    // Offsets, fill cursors, reachability, the ordering, labels and the noise list.
    constexpr std::uint64_t kBytesPerNode = 8 + 8 + 8 + sizeof(OpticsEntry) + 4 + 8;
    if (auto ok = detail::check_num_nodes(num_nodes, kBytesPerNode); !ok) {
        return std::move(ok).error();
    }
    const auto n = static_cast<std::size_t>(num_nodes);
    // Every in-range pair is kept, whatever its similarity.
    auto adj = detail::build_adjacency<Neighbour>(
        n, similarities, [](const SimilarityTriple&) { return true; },
        [](std::uint32_t other, const SimilarityTriple& t) {
            return Neighbour{other, 1.0 - t.similarity};
        });
    std::vector<Neighbour> scratch;
    auto distance = [](const Neighbour& e) { return e.distance; };
    for (std::size_t v = 0; v < n; ++v) detail::stable_sort_keeping_nan(adj.of(v), distance, scratch);

    constexpr double kInf = std::numeric_limits<double>::infinity();
    auto core_distance = [&](std::size_t v) -> std::optional<double> {
        // With min_samples 2 and a sorted list 0.1, 0.3, 0.7 the core distance is 0.3; a node with
        // fewer neighbours than that is not a core.
        if (adj.degree(v) < min_samples_) return std::nullopt;
        return adj.of(v)[static_cast<std::size_t>(min_samples_ - 1)].distance;
    };
    std::vector<double> reachability(n, kInf);
    std::vector<bool> processed(n, false);
    OpticsResult out;
    out.ordering.reserve(n);

    using HeapEntry = std::pair<double, std::uint32_t>;  // (reachability, node)
    // std::greater pops the smallest reachability first, with ties going to the lower node index.
    std::priority_queue<HeapEntry, std::vector<HeapEntry>, std::greater<>> heap;
    // A NaN operand of the maximum yields the other one; a NaN reachability never
    // improves on a stored one, so it is never pushed.
    auto update_from = [&](std::size_t o, double core) {
        for (const Neighbour& e : adj.of(o)) {
            if (processed[e.node]) continue;
            const double r = std::fmax(core, e.distance);
            if (r < reachability[e.node]) {
                reachability[e.node] = r;
                heap.emplace(r, e.node);
            }
        }
    };
    for (std::size_t o = 0; o < n; ++o) {
        if (processed[o]) continue;
        processed[o] = true;
        const auto core_o = core_distance(o);
        // A node that starts a new walk has no reachability.
        out.ordering.push_back({std::nullopt, core_o, o});
        if (!core_o) continue;
        update_from(o, *core_o);
        while (!heap.empty()) {
            const std::uint32_t q = heap.top().second;
            heap.pop();
            // A node may be pushed several times as its reachability falls; only its first pop,
            // the lowest value, is used.
            if (processed[q]) continue;
            processed[q] = true;
            const auto core_q = core_distance(q);
            out.ordering.push_back({reachability[q], core_q, q});
            if (core_q) update_from(q, *core_q);
        }
    }

    // A threshold of 0.8 gives a cutoff of 0.2.
    const double cutoff = 1.0 - extract_threshold_;
    std::vector<std::int32_t> labels(n, -1);
    std::int32_t counter = 0;
    for (const OpticsEntry& e : out.ordering) {
        // A reachable node within the cutoff joins the latest cluster. Otherwise a core within the
        // cutoff opens a new one, and otherwise the node stays noise; with no cluster opened yet,
        // counter - 1 is -1, which is noise.
        if (e.reachability && *e.reachability <= cutoff) {
            labels[e.node] = counter - 1;
        } else if (e.core_distance && *e.core_distance <= cutoff) {
            labels[e.node] = counter++;
        }
    }
    group_labels(labels, out.clusters, out.noise);
    return out;
}

}  // namespace vorlith::cluster
