/*
 * Splits nodes 0..num_nodes-1 into the connected components of an undirected edge list using
 * union-find. Only components of two or more nodes are returned, each listing its nodes in
 * ascending order, and components are ordered by their smallest node.
 */
#include <numeric>

#include "vorlith/cluster/graph.hpp"

namespace vorlith::cluster {
namespace {

struct UnionFind {
    std::vector<std::uint64_t> parent;
    std::vector<std::uint64_t> rank;

    // Every node starts as its own root with rank 0.
    explicit UnionFind(std::size_t n) : parent(n), rank(n, 0) {
        std::iota(parent.begin(), parent.end(), std::uint64_t{0});
    }

    // Full path compression, in two passes instead of recursion.
    std::uint64_t find(std::uint64_t x) {
        std::uint64_t root = x;
        while (parent[root] != root) root = parent[root];
        while (parent[x] != root) x = std::exchange(parent[x], root);
        return root;
    }

    void unite(std::uint64_t a, std::uint64_t b) {
        const std::uint64_t ra = find(a);
        const std::uint64_t rb = find(b);
        if (ra == rb) return;
        // Union by rank hangs the shallower tree under the deeper one, and only a tie raises the
        // new root's rank.
        if (rank[ra] > rank[rb]) {
            parent[rb] = ra;
        } else if (rank[ra] < rank[rb]) {
            parent[ra] = rb;
        } else {
            parent[rb] = ra;
            ++rank[ra];
        }
    }
};

}  // namespace

Clusters ConnectedComponents::find(std::uint64_t num_nodes,
                                   std::span<const std::pair<std::uint64_t, std::uint64_t>> edges) {
    const auto n = static_cast<std::size_t>(num_nodes);
    UnionFind uf(n);
    for (const auto& [a, b] : edges) {
        // An edge naming a node at or past num_nodes is dropped.
        if (a < n && b < n) uf.unite(a, b);
    }
    // Groups in order of their smallest node, which is the first one met.
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::vector<std::size_t> group_of_root(n, kNone);
    Clusters groups;
    for (std::size_t i = 0; i < n; ++i) {
        std::size_t& g = group_of_root[uf.find(i)];
        if (g == kNone) {
            g = groups.size();
            groups.emplace_back();
        }
        groups[g].push_back(i);
    }
    Clusters out;
    for (auto& g : groups) {
        // Singletons are dropped, so an isolated node appears in no cluster.
        if (g.size() > 1) out.push_back(std::move(g));
    }
    return out;
}

}  // namespace vorlith::cluster
