// VpTree: a vantage-point tree over strings under any metric of the catalogue, with
// distance d = 1 - similarity (the stored string passed first, the query second). Each
// node splits its subtree at the median distance mu from its value: the inside child
// holds the items at distance <= mu, the outside child the others. New strings go to an
// insertion buffer that queries scan linearly until rebuild() folds them into the tree;
// removal is soft until the next rebuild.
//
// Distances are ordered with NaN (a custom metric may return it) after every number, so
// a NaN never qualifies for a finite radius and sorts last. The tree is exact for true
// metrics; for other similarities its pruning is a heuristic.
//
// Thread-safety: const methods may run concurrently (a custom metric is a host callable
// and runs on the calling thread); mutation needs exclusive access. Complexity: build is
// O(n log n) metric evaluations on balanced data; a query costs one evaluation per
// visited node and per buffer entry. Every traversal is iterative; nodes and strings live
// in two arrays, so neither depth nor destruction uses the stack.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorlith/index/ledger.hpp"
#include "vorlith/index/persistence.hpp"
#include "vorlith/index/text_arena.hpp"
#include "vorlith/metrics/catalogue.hpp"

namespace vorlith::index {

using VpMatch = IndexMatch<double>;

// The order of distances: numbers as usual, NaN after every number (NaNs equal).
inline bool distance_less(double a, double b) noexcept {
    if (b != b) return a == a;
    return a < b;
}

class VpTree {
  public:
    // Any metric is accepted.
    static VpTree build(std::span<const std::string_view> strings, metrics::Metric metric);

    // Appends value to the insertion buffer under the next index and returns it.
    std::uint64_t insert_new(std::string_view value);

    // Live strings (tree and buffer) within max_distance of query, by distance ascending.
    std::vector<VpMatch> find_within(std::string_view query, double max_distance) const;
    // The k live strings nearest query, by distance ascending.
    std::vector<VpMatch> find_nearest(std::string_view query, std::uint64_t k) const;

    bool remove(std::uint64_t index) { return ledger_.remove(index); }
    bool contains(std::uint64_t index) const { return ledger_.contains(index); }
    // Rebuilds the tree from the live entries of tree (pre-order) and buffer (in order);
    // empties the buffer; every index not kept stays deleted.
    void rebuild();

    std::uint64_t size() const noexcept { return ledger_.size(); }
    std::uint64_t next_index() const noexcept { return ledger_.next_index(); }
    const metrics::Metric& metric() const noexcept { return metric_; }
    std::size_t buffer_size() const noexcept { return buffer_.size(); }
    // Estimated heap bytes.
    std::uint64_t memory_usage() const;

    // The root's value, index and threshold, for inspection.
    struct RootView {
        std::string_view value;
        std::uint64_t index;
        double threshold;
        bool has_inside;
        bool has_outside;
    };
    std::optional<RootView> root() const;

    // File form: optional root node, metric, size, deleted indices, buffer entries
    // (string, index), next index; a node is value, index, threshold, optional inside
    // node, optional outside node, children inline. A custom metric cannot be written.
    Status encode(Encoder& e) const;
    static Result<VpTree> decode(io::ByteReader& r);

  private:
    static constexpr std::uint64_t kNone = ~std::uint64_t{0};
    struct Node {
        TextSpan value;
        std::uint64_t index;
        double threshold;
        std::uint64_t inside = kNone;
        std::uint64_t outside = kNone;
    };
    struct Item {
        TextSpan value;
        std::uint64_t index;
    };

    explicit VpTree(metrics::Metric metric) : metric_(std::move(metric)) {}
    double dist(std::string_view stored, std::string_view query) const {
        return 1.0 - metric_.similarity(stored, query);
    }
    std::string_view view(TextSpan s) const noexcept { return text_.view(s); }
    // Replaces the tree by one over items (reordered); the buffer must be empty.
    void build_nodes(std::vector<Item>& items);
    // Offers a candidate to a k-best list kept sorted by distance.
    static void offer(std::vector<VpMatch>& best, std::uint64_t k, std::string_view value,
                      std::uint64_t index, double d);

    std::vector<Node> nodes_;  // nodes_[0] is the root when not empty
    TextArena text_;           // the strings of the tree and the buffer
    metrics::Metric metric_;
    Ledger ledger_;
    std::vector<Item> buffer_;
};

}  // namespace vorlith::index
