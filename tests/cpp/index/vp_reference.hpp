// A slow, obvious vantage-point tree: recursive, with owned child pointers and copied
// lists, written straight from the algorithm's description. The fast tree must give the
// same results in the same order, for any similarity, metric or not.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "vorlith/index/vp_tree.hpp"

namespace vorlith::testing {

// Holds a recursive tree plus an unsorted buffer of inserted strings and a set of removed indices.
// Queries walk the tree, then scan the buffer. rebuild folds the buffer into a fresh tree.
class ReferenceVpTree {
  public:
    using Match = index::VpMatch;

    // Strings get indices 0 to n-1 in input order, and the next inserted string gets n.
    ReferenceVpTree(const std::vector<std::string>& strings, metrics::Metric m) : metric_(std::move(m)) {
        std::vector<Item> items;
        for (std::size_t i = 0; i < strings.size(); ++i) items.push_back({strings[i], i});
        root_ = build_node(items);
        next_ = strings.size();
    }

    // Inserted strings wait in the buffer until rebuild and are found by a linear scan.
    std::uint64_t insert(std::string v) {
        buffer_.push_back({std::move(v), next_});
        return next_++;
    }
    // Removal only marks the index. It fails for indices never handed out and for indices already
    // marked.
    bool remove(std::uint64_t i) { return i < next_ && deleted_.insert(i).second; }

    // Rebuilds from the live tree nodes plus live buffer items. It then marks every index below
    // next_ that did not make it in, so removed indices stay unremovable after the rebuild.
    void rebuild() {
        std::vector<Item> items;
        collect(root_.get(), items);
        for (const Item& it : buffer_)
            if (!deleted_.contains(it.index)) items.push_back(it);
        buffer_.clear();
        root_ = build_node(items);
        std::set<std::uint64_t> kept;
        for (const Item& it : items) kept.insert(it.index);
        deleted_.clear();
        for (std::uint64_t i = 0; i < next_; ++i)
            if (!kept.contains(i)) deleted_.insert(i);
    }

    // Results from the tree come before buffer hits. The stable sort keeps that order among equal
    // distances.
    std::vector<Match> find_within(const std::string& q, double max) const {
        std::vector<Match> out;
        within(root_.get(), q, max, out);
        for (const Item& it : buffer_) {
            if (deleted_.contains(it.index)) continue;
            const double d = dist(it.value, q);
            if (le(d, max)) out.push_back({it.value, it.index, d});
        }
        sort(out);
        return out;
    }

    // tau stays infinite until k results are held, so the first k candidates are never pruned.
    std::vector<Match> find_nearest(const std::string& q, std::uint64_t k) const {
        std::vector<Match> out;
        if (k == 0) return out;
        double tau = std::numeric_limits<double>::infinity();
        knn(root_.get(), q, k, out, tau);
        for (const Item& it : buffer_)
            if (!deleted_.contains(it.index)) offer(out, k, tau, it.value, it.index, dist(it.value, q));
        sort(out);
        if (out.size() > k) out.resize(k);
        return out;
    }

  private:
    struct Item {
        std::string value;
        std::uint64_t index;
    };
    struct Node {
        std::string value;
        std::uint64_t index;
        double mu;
        std::unique_ptr<Node> left, right;
    };

    static bool lt(double a, double b) { return index::distance_less(a, b); }
    // Defined through lt, so le agrees with the same ordering even for values lt does not rank as
    // ordinary numbers.
    static bool le(double a, double b) { return !lt(b, a); }
    static void sort(std::vector<Match>& v) {
        std::stable_sort(v.begin(), v.end(), [](const Match& a, const Match& b) { return lt(a.distance, b.distance); });
    }
    // Distance is one minus similarity, and the stored string is passed first.
    double dist(const std::string& stored, const std::string& q) const { return 1.0 - metric_.similarity(stored, q); }

    std::unique_ptr<Node> build_node(const std::vector<Item>& items) const {
        if (items.empty()) return nullptr;
        // The vantage point is the last item, and every other item is measured from it.
        const Item& vp = items.back();
        if (items.size() == 1) return std::make_unique<Node>(Node{vp.value, vp.index, 0.0, nullptr, nullptr});
        std::vector<std::pair<double, Item>> ds;
        for (std::size_t i = 0; i + 1 < items.size(); ++i) ds.emplace_back(dist(vp.value, items[i].value), items[i]);
        std::stable_sort(ds.begin(), ds.end(), [](const auto& a, const auto& b) { return lt(a.first, b.first); });
        // mu is the distance at position size/2 after sorting. With four other items at distances
        // d0..d3, mu is d2. Items at distance d2 or closer go inside and the rest go outside.
        const double mu = ds[ds.size() / 2].first;
        std::vector<Item> in, out;
        for (const auto& [d, it] : ds) (le(d, mu) ? in : out).push_back(it);
        return std::make_unique<Node>(Node{vp.value, vp.index, mu, build_node(in), build_node(out)});
    }

    void collect(const Node* n, std::vector<Item>& items) const {
        if (n == nullptr) return;
        if (!deleted_.contains(n->index)) items.push_back({n->value, n->index});
        collect(n->left.get(), items);
        collect(n->right.get(), items);
    }

    void within(const Node* n, const std::string& q, double max, std::vector<Match>& out) const {
        if (n == nullptr) return;
        const double d = dist(n->value, q);
        if (le(d, max) && !deleted_.contains(n->index)) out.push_back({n->value, n->index, d});
        // The inside subtree can hold a hit only if d is at most max plus mu. The outside subtree
        // needs mu strictly below d plus max.
        if (le(d, max + n->mu)) within(n->left.get(), q, max, out);
        if (lt(n->mu, d + max)) within(n->right.get(), q, max, out);
    }

    // Keeps the best k found so far, sorted, with tau as the k-th distance once k are held. After
    // that, a candidate must be strictly closer than tau, so one that ties the k-th is not taken.
    static void offer(std::vector<Match>& out, std::uint64_t k, double& tau, const std::string& v,
                      std::uint64_t i, double d) {
        if (out.size() < k) {
            out.push_back({v, i, d});
            sort(out);
            if (out.size() == k) tau = out.back().distance;
        } else if (lt(d, tau)) {
            out.push_back({v, i, d});
            sort(out);
            out.resize(k);
            tau = out.back().distance;
        }
    }

    void knn(const Node* n, const std::string& q, std::uint64_t k, std::vector<Match>& out, double& tau) const {
        if (n == nullptr) return;
        const double d = dist(n->value, q);
        if (!deleted_.contains(n->index)) offer(out, k, tau, n->value, n->index, d);
        // tau shrinks as closer results arrive, so subtrees checked later are pruned more tightly.
        if (le(d, n->mu + tau)) knn(n->left.get(), q, k, out, tau);
        if (lt(n->mu, d + tau)) knn(n->right.get(), q, k, out, tau);
    }

    metrics::Metric metric_;
    std::unique_ptr<Node> root_;
    // Strings inserted since the last rebuild, with their indices.
    std::vector<Item> buffer_;
    // Removed indices. Tree nodes and buffer entries in this set are skipped by every query.
    std::set<std::uint64_t> deleted_;
    std::uint64_t next_ = 0;
};

}  // namespace vorlith::testing
