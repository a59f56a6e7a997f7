// Agglomerative clustering the literal way: for every candidate merge, rescan every
// input pair for the distances between the two clusters (membership by linear scan).
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "vorlith/cluster/graph.hpp"

namespace vorlith::testing {

// Candidate merges come in ascending distance and stop at the first distance above threshold. For
// each pair in different clusters, the linkage is recomputed over every in-range input pair
// between the two clusters: Single takes the smallest, Average the mean, and any other linkage the
// largest. B is merged into A when the value is <= threshold. Only clusters of two or more nodes
// are returned, in slot order.
inline cluster::Clusters reference_hierarchical(std::size_t n,
                                                const std::vector<cluster::SimilarityTriple>& pairs,
                                                double threshold, cluster::Linkage linkage) {
    struct Item {
        std::uint64_t a, b;
        double d;
    };
    std::vector<Item> order;
    for (const auto& p : pairs) {
        if (p.i < n && p.j < n) order.push_back({p.i, p.j, 1.0 - p.similarity});
    }
    // Stable by distance, NaN distances left where they stand.
    std::vector<Item> numbers;
    for (const Item& it : order) {
        if (!std::isnan(it.d)) numbers.push_back(it);
    }
    std::stable_sort(numbers.begin(), numbers.end(), [](const Item& x, const Item& y) { return x.d < y.d; });
    // Sorted numbers are written back into the non-NaN positions, so each NaN item keeps its
    // original index.
    for (std::size_t k = 0, m = 0; k < order.size(); ++k) {
        if (!std::isnan(order[k].d)) order[k] = numbers[m++];
    }

    std::vector<std::vector<std::uint64_t>> slots(n);
    std::vector<std::size_t> assign(n);
    for (std::size_t k = 0; k < n; ++k) {
        slots[k] = {k};
        assign[k] = k;
    }
    auto in = [](const std::vector<std::uint64_t>& members, std::uint64_t x) {
        return std::find(members.begin(), members.end(), x) != members.end();
    };
    for (const Item& it : order) {
        // A NaN distance does not trigger the break; its linkage becomes NaN and is skipped by the
        // !(value <= threshold) test.
        if (it.d > threshold) break;
        const std::size_t A = assign[it.a], B = assign[it.b];
        if (A == B) continue;
        std::vector<double> collected;
        for (const auto& p : pairs) {
            if (p.i >= n || p.j >= n) continue;
            if ((in(slots[A], p.i) && in(slots[B], p.j)) || (in(slots[B], p.i) && in(slots[A], p.j))) {
                collected.push_back(1.0 - p.similarity);
            }
        }
        if (collected.empty()) continue;
        double value = collected[0];
        if (linkage == cluster::Linkage::Average) {
            double sum = 0.0;
            for (double d : collected) sum += d;
            value = sum / static_cast<double>(collected.size());
        } else {
            for (double d : collected) {
                value = linkage == cluster::Linkage::Single ? std::fmin(value, d) : std::fmax(value, d);
            }
        }
        if (!(value <= threshold)) continue;
        // Members of B are reassigned before the insert, and B's slot is emptied, so later lookups
        // never reach it and the output skips it.
        for (std::uint64_t m : slots[B]) assign[m] = A;
        slots[A].insert(slots[A].end(), slots[B].begin(), slots[B].end());
        slots[B].clear();
    }
    cluster::Clusters out;
    for (auto& s : slots) {
        if (s.size() > 1) out.push_back(s);
    }
    return out;
}

}  // namespace vorlith::testing
