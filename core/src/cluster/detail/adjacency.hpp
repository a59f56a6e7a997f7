// Compressed adjacency lists built from similarity triples: the entries of node v are
// entries[offsets[v] .. offsets[v + 1]), in input order (a triple (i, j) adds j to
// i's list, then i to j's). Two passes over the triples, no per-node allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "vorlith/cluster/density.hpp"

namespace vorlith::cluster::detail {

template <class Entry>
struct Adjacency {
    std::vector<std::size_t> offsets;  // num_nodes + 1
    std::vector<Entry> entries;

    std::span<const Entry> of(std::size_t v) const {
        return {entries.data() + offsets[v], offsets[v + 1] - offsets[v]};
    }
    std::span<Entry> of(std::size_t v) {
        return {entries.data() + offsets[v], offsets[v + 1] - offsets[v]};
    }
    std::size_t degree(std::size_t v) const { return offsets[v + 1] - offsets[v]; }
};

// keep(triple) selects the triples that count; make(other, triple) builds the entry
// stored in the list of the triple's other end. Triples outside [0, num_nodes) are
// skipped.
template <class Entry, class Keep, class Make>
Adjacency<Entry> build_adjacency(std::size_t num_nodes,
                                 std::span<const SimilarityTriple> triples, Keep keep,
                                 Make make) {
    Adjacency<Entry> adj;
    adj.offsets.assign(num_nodes + 1, 0);
    auto counts = [&](const SimilarityTriple& t) {
        return t.i < num_nodes && t.j < num_nodes && keep(t);
    };
    for (const SimilarityTriple& t : triples) {
        if (!counts(t)) continue;
        ++adj.offsets[t.i + 1];
        ++adj.offsets[t.j + 1];
    }
    for (std::size_t v = 0; v < num_nodes; ++v) adj.offsets[v + 1] += adj.offsets[v];
    adj.entries.resize(adj.offsets[num_nodes]);
    std::vector<std::size_t> next(adj.offsets.begin(), adj.offsets.end() - 1);
    for (const SimilarityTriple& t : triples) {
        if (!counts(t)) continue;
        adj.entries[next[t.i]++] = make(static_cast<std::uint32_t>(t.j), t);
        adj.entries[next[t.j]++] = make(static_cast<std::uint32_t>(t.i), t);
    }
    return adj;
}

// The common guard of the clusterers on the caller's node count: at most kMaxNodes,
// and no more than the machine's memory holds at bytes_per_node (its own arrays and
// results), so that an absurd count fails at once instead of exhausting memory.
Status check_num_nodes(std::uint64_t num_nodes, std::uint64_t bytes_per_node);

}  // namespace vorlith::cluster::detail
