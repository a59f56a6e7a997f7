// BkTree: a Burkhard-Keller tree over strings under an integer edit distance
// (levenshtein, damerau_levenshtein or hamming), for range queries and k nearest
// neighbours. Every node in the subtree under the child keyed g of node N is at
// distance g from N's value, so a query at distance d from N with radius r visits only
// children keyed in [d - r, d + r]. Removal is soft: removed strings keep routing
// searches and are filtered from results.
//
// Hamming in the tree is the Hamming distance for strings of equal length and, for
// different lengths, the mismatches over the shorter length plus the length difference:
// a true metric (plain Hamming is undefined there), agreeing with Hamming wherever that
// is defined. The restricted Damerau-Levenshtein distance is not a metric; searches
// under it prune with a looser bound that keeps them exact (see lower_bound).
//
// Units: code points. Thread-safety: const methods may run concurrently; mutation needs
// exclusive access. Complexity: insert O(depth) distances; queries visit the pruned tree;
// every traversal is iterative, so depth (a chain of n strings has depth n) costs no
// stack. Nodes, child lists and strings live in three arrays: no recursive destruction
// and no allocation per string.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorlith/index/ledger.hpp"
#include "vorlith/index/persistence.hpp"
#include "vorlith/index/text_arena.hpp"
#include "vorlith/metrics/catalogue.hpp"

namespace vorlith::index {

using BkMatch = IndexMatch<std::uint64_t>;

class BkTree {
  public:
    // Fails with InvalidConfig unless metric is levenshtein, damerau_levenshtein or hamming.
    static Result<BkTree> build(std::span<const std::string_view> strings,
                                const metrics::Metric& metric);

    // Adds value under index (size grows by one; the next index is not changed).
    void insert(std::string_view value, std::uint64_t index);
    // Adds value under the next index and returns it.
    std::uint64_t insert_new(std::string_view value);

    // Live strings within max_distance of query, by distance ascending.
    std::vector<BkMatch> find_within(std::string_view query, std::uint64_t max_distance) const;
    // The k live strings nearest query, by distance ascending; a string at the distance
    // of the k-th never displaces one already kept.
    std::vector<BkMatch> find_nearest(std::string_view query, std::uint64_t k) const;

    bool remove(std::uint64_t index) { return ledger_.remove(index); }
    bool contains(std::uint64_t index) const { return ledger_.contains(index); }
    std::uint64_t size() const noexcept { return ledger_.size(); }
    std::uint64_t next_index() const noexcept { return ledger_.next_index(); }
    const metrics::Metric& metric() const noexcept { return metric_; }
    // Estimated heap bytes.
    std::uint64_t memory_usage() const;

    // The tree's distance between a and b (see above).
    std::uint64_t distance(std::string_view a, std::string_view b) const;

    // File form: optional root node, metric, size, deleted indices, next index; a node
    // is value, index, then its (distance, child node) entries, children inline.
    Status encode(Encoder& e) const;
    static Result<BkTree> decode(io::ByteReader& r);

  private:
    enum class Kind { Levenshtein, DamerauLevenshtein, Hamming };
    struct Child {
        std::uint64_t key;
        std::uint64_t node;
    };
    // A node's children are child_count entries of children_ from first_child, sorted by
    // key (keys distinct), in a slot of child_capacity entries; a full slot moves to the
    // end of children_ with twice the room.
    struct Node {
        TextSpan value;
        std::uint64_t index;
        std::uint64_t first_child = 0;
        std::uint32_t child_count = 0;
        std::uint32_t child_capacity = 0;
    };

    explicit BkTree(metrics::Metric metric, Kind kind) : metric_(std::move(metric)), kind_(kind) {}
    static Result<Kind> kind_of(const metrics::Metric& metric);
    // Renumbers the nodes in the order a save walks them (root, then each child's
    // subtree by key), so that saving and searching read memory mostly in sequence.
    void lay_out_in_preorder();
    // Links a new node into the tree; the ledger is the caller's business.
    void place(std::string_view value, std::uint64_t index);
    std::string_view value_of(const Node& n) const noexcept { return text_.view(n.value); }
    std::span<const Child> children_of(const Node& n) const noexcept {
        return {children_.data() + n.first_child, n.child_count};
    }
    std::uint64_t top_key(const Node& n) const noexcept {
        return n.child_count == 0 ? 0 : children_[n.first_child + n.child_count - 1].key;
    }
    // The least distance from the query of anything under the child keyed g of a node at
    // distance d from the query.
    std::uint64_t lower_bound(std::uint64_t d, std::uint64_t g) const;
    // Above this distance from the query, no child of a node whose largest key is top
    // can hold anything within radius.
    std::uint64_t cutoff(std::uint64_t top, std::uint64_t radius) const;
    // The distance when it is at most bound, else a value above bound.
    std::uint64_t bounded_distance(std::string_view a, std::string_view b,
                                   std::uint64_t bound) const;

    std::vector<Node> nodes_;  // nodes_[0] is the root when not empty
    std::vector<Child> children_;
    TextArena text_;
    metrics::Metric metric_;
    Kind kind_;
    Ledger ledger_;
};

}  // namespace vorlith::index
