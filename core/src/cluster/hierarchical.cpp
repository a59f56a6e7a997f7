/*
 * Merges nodes agglomeratively under distance 1 - similarity with single, complete or average
 * linkage, stopping at a distance threshold. Listed pairs are sorted by distance with NaN
 * distances held in place. Each pair within the threshold whose ends lie in different clusters is
 * offered as a merge, and the linkage judges the aggregate of all listed pairs between the two
 * clusters, so unlisted pairs never count. Clusters share Aggregates through neighbour maps merged
 * small into large, with a union-find for identity and linked member lists for output.
 */
#include <cfloat>
#include <cmath>
#include <numeric>
#include <unordered_map>

#include "cluster/detail/nan_sort.hpp"
#include "vorlith/cluster/graph.hpp"
#include "vorlith/parallel/stop.hpp"

namespace vorlith::cluster {
namespace {

// The listed pairs between two clusters.
struct Aggregate {
    // Counts every listed pair, including repeats of the same two nodes.
    std::uint64_t count = 0;
    // fmin and fmax return the non-NaN operand, so a NaN distance never becomes min or max unless
    // all distances are NaN.
    double min = std::nan("");  // NaN until a number is seen
    double max = std::nan("");
    double sum = 0.0;      // in merge order
    double abs_sum = 0.0;  // bounds the rounding of sum
    bool has_nan = false;
    std::vector<std::size_t> inputs;  // input positions (mean linkage only)

    void add(double d) {
        ++count;
        min = std::fmin(min, d);
        max = std::fmax(max, d);
        sum += d;
        abs_sum += std::abs(d);
        has_nan = has_nan || std::isnan(d);
    }
    void absorb(Aggregate& other) {
        count += other.count;
        min = std::fmin(min, other.min);
        max = std::fmax(max, other.max);
        sum += other.sum;
        abs_sum += other.abs_sum;
        has_nan = has_nan || other.has_nan;
        // The shorter input list is appended onto the longer one, and the other aggregate's list
        // is then released.
        if (inputs.size() < other.inputs.size()) inputs.swap(other.inputs);
        inputs.insert(inputs.end(), other.inputs.begin(), other.inputs.end());
        std::vector<std::size_t>().swap(other.inputs);
    }
};

struct Sorted {
    std::uint64_t a;
    std::uint64_t b;
    double distance;
};

// The mean over the pairs, added in input order, compared with the threshold; the
// running sum decides alone when its rounding cannot change the outcome.
bool mean_within(Aggregate& g, std::span<const SimilarityTriple> pairs, double threshold) {
    // Any NaN distance makes the mean NaN, so average linkage refuses the merge.
    if (g.has_nan) return false;
    const auto k = static_cast<double>(g.count);
    const double mean = g.sum / k;
    // gamma bounds the relative rounding of a k-term sum. The slack covers the gap between the
    // merge-order sum and an input-order sum, plus the division and comparison, so outside it both
    // sums decide alike.
    const double gamma = 1.01 * k * DBL_EPSILON;
    const double slack = 2.0 * gamma * g.abs_sum / k +
                         4.0 * DBL_EPSILON * (std::abs(threshold) + std::abs(mean)) + DBL_MIN;
    if (mean < threshold - slack) return true;
    if (mean > threshold + slack) return false;
    // Only near the threshold is the sum recomputed in ascending input position, so the outcome
    // does not depend on merge order; the sort is kept in g.inputs.
    std::sort(g.inputs.begin(), g.inputs.end());
    double sum = 0.0;
    for (std::size_t p : g.inputs) sum += 1.0 - pairs[p].similarity;
    return sum / k <= threshold;
}

}  // namespace

std::optional<Linkage> linkage_from_name(std::string_view name) noexcept {
    if (name == "single") return Linkage::Single;
    if (name == "complete") return Linkage::Complete;
    if (name == "average") return Linkage::Average;
    return std::nullopt;
}

Clusters HierarchicalClustering::cluster(std::uint64_t num_nodes,
                                         std::span<const SimilarityTriple> pairs) const {
    const auto n = static_cast<std::size_t>(num_nodes);
    // Only average linkage needs input positions; the other linkages keep those lists empty.
    const bool keep_inputs = linkage_ == Linkage::Average;
    std::vector<Sorted> order;
    // Clusters are known by a handle (initially their node); the aggregates of a
    // cluster's neighbours are keyed by handle, shared by both ends.
    std::vector<std::unordered_map<std::uint64_t, std::size_t>> touching(n);
    std::vector<Aggregate> aggregates;
    for (std::size_t p = 0; p < pairs.size(); ++p) {
        const SimilarityTriple& t = pairs[p];
        // Pairs with an end outside [0, num_nodes) are dropped. A self pair still enters the order
        // but gets no aggregate, and it is skipped later because both of its ends share a root.
        if (t.i >= n || t.j >= n) continue;
        const double d = 1.0 - t.similarity;
        order.push_back({t.i, t.j, d});
        if (t.i == t.j) continue;
        // The first pair between two nodes creates one aggregate referenced from both maps, and a
        // repeated pair adds to that same aggregate.
        auto [it, fresh] = touching[t.i].try_emplace(t.j, aggregates.size());
        if (fresh) {
            touching[t.j].emplace(t.i, aggregates.size());
            aggregates.emplace_back();
        }
        aggregates[it->second].add(d);
        if (keep_inputs) aggregates[it->second].inputs.push_back(p);
    }
    std::vector<Sorted> scratch;
    auto distance = [](const Sorted& s) { return s.distance; };
    // The sort is stable, so equal distances are offered in input order.
    detail::stable_sort_keeping_nan(std::span<Sorted>(order), distance, scratch);

    // Union-find over nodes (by size) for cluster identity; each root names its
    // cluster's handle, each handle its slot; slots chain their members in merge order.
    std::vector<std::uint64_t> parent(n), size(n, 1), handle_of(n), slot_of(n);
    std::iota(parent.begin(), parent.end(), std::uint64_t{0});
    std::iota(handle_of.begin(), handle_of.end(), std::uint64_t{0});
    std::iota(slot_of.begin(), slot_of.end(), std::uint64_t{0});
    constexpr std::uint64_t kEnd = static_cast<std::uint64_t>(-1);
    // head, tail and next chain each slot's members, and members counts them; the count becomes 0
    // once a slot is emptied into another.
    std::vector<std::uint64_t> head(n), tail(n), next(n, kEnd), members(n, 1);
    std::iota(head.begin(), head.end(), std::uint64_t{0});
    std::iota(tail.begin(), tail.end(), std::uint64_t{0});
    auto find = [&](std::uint64_t x) {
        std::uint64_t root = x;
        while (parent[root] != root) root = parent[root];
        while (parent[x] != root) x = std::exchange(parent[x], root);
        return root;
    };

    const parallel::Checkpoint stop;
    for (const Sorted& s : order) {
        if (s.distance > threshold_) break;
        stop.check();
        const std::uint64_t ra = find(s.a);
        const std::uint64_t rb = find(s.b);
        if (ra == rb) continue;
        const std::uint64_t ha = handle_of[ra];
        const std::uint64_t hb = handle_of[rb];
        // at() relies on the invariant that two clusters joined by a listed pair share an
        // aggregate entry in both maps.
        Aggregate& g = aggregates[touching[ha].at(hb)];
        bool merge = false;
        switch (linkage_) {
            case Linkage::Single: merge = g.min <= threshold_; break;
            // Every listed pair between the clusters must be within the threshold. With {0,1}
            // already merged, pairs (0,2) at 0.1 and (1,2) at 0.6, and threshold 0.5, pair (0,2)
            // is offered but max 0.6 refuses it.
            case Linkage::Complete: merge = g.max <= threshold_; break;
            case Linkage::Average: merge = mean_within(g, pairs, threshold_); break;
        }
        if (!merge) continue;

        // The smaller neighbourhood moves into the larger one.
        const std::uint64_t big = touching[ha].size() >= touching[hb].size() ? ha : hb;
        const std::uint64_t small = big == ha ? hb : ha;
        // The aggregate between the two merging clusters becomes internal, so its inputs are freed
        // and it is unlinked from both maps.
        std::vector<std::size_t>().swap(aggregates[touching[big].at(small)].inputs);
        touching[big].erase(small);
        touching[small].erase(big);
        for (const auto& [other, id] : touching[small]) {
            touching[other].erase(small);
            // A neighbour of only small is rehomed with the same aggregate id; a neighbour of both
            // has small's aggregate absorbed into big's.
            auto [it, fresh] = touching[big].try_emplace(other, id);
            if (fresh) {
                touching[other].emplace(big, id);
            } else {
                aggregates[it->second].absorb(aggregates[id]);
            }
        }
        std::unordered_map<std::uint64_t, std::size_t>().swap(touching[small]);

        const std::uint64_t slot_a = slot_of[ha];
        const std::uint64_t slot_b = slot_of[hb];
        // Root, handle and slot are chosen independently: the root goes by size, the handle by
        // neighbour count, and the slot is always ha's.
        const std::uint64_t root = size[ra] >= size[rb] ? ra : rb;
        parent[root == ra ? rb : ra] = root;
        size[root] = size[ra] + size[rb];
        handle_of[root] = big;
        slot_of[big] = slot_a;
        // b's chain is appended after a's, so members are listed in merge order.
        next[tail[slot_a]] = head[slot_b];
        tail[slot_a] = tail[slot_b];
        members[slot_a] += members[slot_b];
        members[slot_b] = 0;
    }

    Clusters out;
    // Each non-empty slot holds one live cluster, and slots with a single member are singletons.
    for (std::size_t slot = 0; slot < n; ++slot) {
        if (members[slot] < 2) continue;
        auto& cluster = out.emplace_back();
        cluster.reserve(members[slot]);
        for (std::uint64_t v = head[slot]; v != kEnd; v = next[v]) cluster.push_back(v);
    }
    return out;
}

}  // namespace vorlith::cluster
