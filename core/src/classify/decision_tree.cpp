/*
 * Trains a two-class decision tree by Gini impurity and writes it as JSON. Training sorts every
 * feature's samples once; each node then owns the same contiguous range in every feature's order.
 * Nodes come off an explicit stack: scan_feature picks the split with the largest impurity
 * decrease, and the other features' ranges are stably partitioned so that both children again own
 * contiguous sorted ranges. Nodes live in a flat vector, with children appended in pairs. to_json
 * walks that vector with a stack of pending pieces, writing nested Leaf and Split objects, with
 * non-finite numbers written as null.
 */
#include "vorlith/classify/decision_tree.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <numeric>

#include "vorlith/parallel/stop.hpp"

namespace vorlith::classify {
namespace {

// One sample in a feature's sorted order.
struct Sorted {
    double value;
    // The row index, stored in 32 bits, which is why training rejects more than UINT32_MAX rows.
    std::uint32_t sample;
    std::uint8_t match;
};

// Two-class Gini impurity, where q is the match fraction; for example 3 matches in 4 give 1 -
// 0.5625 - 0.0625 = 0.375.
double gini(std::uint64_t matches, std::uint64_t n) {
    const double q = static_cast<double>(matches) / static_cast<double>(n);
    return 1.0 - q * q - (1.0 - q) * (1.0 - q);
}

struct BestSplit {
    // Starting at 0 means only a split that strictly lowers the impurity is recorded.
    double gain = 0.0;
    std::size_t feature = 0;
    double threshold = 0.0;
    std::size_t left_count = 0;  // the first left_count entries of the feature's order
    bool found = false;
};

// Candidate thresholds of one feature over a node's samples (sorted ascending, NaN
// last): midpoints of neighbouring distinct numbers. A sample goes left when its
// value is <= the threshold; a NaN value always goes right.
void scan_feature(std::span<const Sorted> s, std::size_t feature, std::uint64_t matches,
                  double parent, std::uint64_t min_leaf, BestSplit& best) {
    const std::size_t n = s.size();
    // Once the NaN tail is dropped, numbers is the count of non-NaN values.
    std::size_t numbers = n;
    while (numbers > 0 && std::isnan(s[numbers - 1].value)) --numbers;
    std::size_t left = 0;
    std::uint64_t left_matches = 0;
    std::size_t i = 0;
    while (i < numbers) {
        const double a = s[i].value;
        std::size_t j = i + 1;
        while (j < numbers && s[j].value == a) ++j;
        // When no greater number follows, no threshold is left. For example, values 1, 1, 2, NaN
        // give one threshold, 1.5, with two samples left and two right.
        if (j >= numbers) break;
        // Halves first when the sum overflows (values near the largest double).
        const double sum = a + s[j].value;
        const double t = std::isfinite(sum) ? sum / 2.0 : a / 2.0 + s[j].value / 2.0;
        // Thresholds never decrease, so the left side only grows; a midpoint that
        // rounds up to b takes b's group along.
        while (left < numbers && s[left].value <= t) left_matches += s[left++].match;
        i = j;
        const std::size_t right = n - left;
        // The right side includes the NaN samples; both sides must hold at least min_leaf samples.
        if (left < min_leaf || right < min_leaf) continue;
        // Parent impurity minus the size-weighted child impurities; for example 2 matches in 4
        // (0.5) split into two pure halves gains 0.5.
        const double gain =
            parent - (static_cast<double>(left) * gini(left_matches, left) +
                      static_cast<double>(right) * gini(matches - left_matches, right)) /
                         static_cast<double>(n);
        // The strict comparison keeps the first of equal gains, so ties go to the lower feature
        // and then the lower threshold.
        if (gain > best.gain) best = {gain, feature, t, left, true};
    }
}

// A pending node: its slot in nodes, its [lo, hi) range in every feature's order, and its depth.
struct Work {
    std::size_t node;
    std::size_t lo;
    std::size_t hi;
    std::uint64_t depth;
};

// An empty node gets probability 0; a probability of exactly 0.5 predicts a match.
TreeLeaf leaf(std::uint64_t matches, std::size_t n) {
    const double p = n == 0 ? 0.0 : static_cast<double>(matches) / static_cast<double>(n);
    return TreeLeaf{p >= 0.5, p};
}

}  // namespace

Result<DecisionTreeClassifier> train_decision_tree(const TrainingSet& vectors,
                                                   std::span<const std::uint8_t> labels,
                                                   const DecisionTreeConfig& config) {
    if (auto ok = check_labels(vectors, labels); !ok) return std::move(ok).error();
    if (vectors.rows() > UINT32_MAX) return invalid_config("too many training examples");
    const std::size_t n = vectors.rows();
    const std::size_t k_count = vectors.num_features();

    DecisionTreeClassifier tree;
    tree.match_threshold = config.match_threshold;
    const std::uint64_t all_matches =
        std::accumulate(labels.begin(), labels.end(), std::uint64_t{0});
    // Without features the tree is one leaf over all samples.
    if (k_count == 0) {
        tree.nodes.emplace_back(leaf(all_matches, n));
        return tree;
    }

    // orders[f * n + r]: the r-th sample of a node's range in ascending value of
    // feature f. Every node owns one contiguous range in each feature's order.
    std::vector<Sorted> orders(k_count * n);
    // Steps here can be long (a sort, a node's scan of every feature): every one looks
    // at the clock.
    parallel::StopScope* const scope = parallel::StopScope::current();
    for (std::size_t f = 0; f < k_count; ++f) {
        if (scope != nullptr) scope->check_due();
        Sorted* o = orders.data() + f * n;
        for (std::size_t j = 0; j < n; ++j) {
            o[j] = {vectors.at(j, f), static_cast<std::uint32_t>(j), labels[j]};
        }
        // NaN sorts after every number; the stable sort keeps row order among equal values, so the
        // chosen splits are deterministic.
        std::stable_sort(o, o + n, [](const Sorted& a, const Sorted& b) {
            if (std::isnan(a.value)) return false;
            return std::isnan(b.value) || a.value < b.value;
        });
    }
    auto range = [&](std::size_t f, std::size_t lo, std::size_t hi) {
        return std::span<Sorted>(orders.data() + f * n + lo, hi - lo);
    };

    std::vector<std::uint8_t> goes_left(n, 0);
    std::vector<Sorted> spill;
    std::vector<Work> work{{0, 0, n, 0}};
    tree.nodes.emplace_back(TreeLeaf{});
    while (!work.empty()) {
        if (scope != nullptr) scope->check_due();
        const Work w = work.back();
        work.pop_back();
        const std::size_t count = w.hi - w.lo;
        std::uint64_t matches = 0;
        // Every feature's range holds the same samples, so feature 0's range gives the node's
        // match count.
        for (const Sorted& s : range(0, w.lo, w.hi)) matches += s.match;
        // Written as a leaf first; it is replaced only when a split is found.
        tree.nodes[w.node] = leaf(matches, count);
        // Depth, size and purity each end the node as a leaf.
        if (w.depth >= config.max_depth || count < config.min_samples_split || matches == 0 ||
            matches == count) {
            continue;
        }
        BestSplit best;
        const double parent = gini(matches, count);
        for (std::size_t f = 0; f < k_count; ++f) {
            scan_feature(range(f, w.lo, w.hi), f, matches, parent, config.min_samples_leaf, best);
        }
        if (!best.found) continue;

        // The best feature's range is already in split order: its first left_count entries go
        // left.
        const std::size_t mid = w.lo + best.left_count;
        // goes_left is indexed by sample and shared by all nodes, so it is reset only for this
        // node's samples before the left ones are marked.
        for (const Sorted& s : range(best.feature, w.lo, w.hi)) goes_left[s.sample] = 0;
        for (const Sorted& s : range(best.feature, w.lo, mid)) goes_left[s.sample] = 1;
        for (std::size_t f = 0; f < k_count; ++f) {
            if (f == best.feature) continue;
            std::span<Sorted> r = range(f, w.lo, w.hi);
            spill.clear();
            std::size_t kept = 0;
            // A stable partition: left samples keep their order at the front and the rest follow,
            // so each child's range stays sorted by every feature.
            for (const Sorted& s : r) {
                if (goes_left[s.sample] != 0) {
                    r[kept++] = s;
                } else {
                    spill.push_back(s);
                }
            }
            std::copy(spill.begin(), spill.end(), r.begin() + static_cast<std::ptrdiff_t>(kept));
        }
        // The two children sit next to each other, left at index left and right at left + 1.
        const std::size_t left = tree.nodes.size();
        tree.nodes.emplace_back(TreeLeaf{});
        tree.nodes.emplace_back(TreeLeaf{});
        tree.nodes[w.node] = TreeSplit{best.feature, best.threshold, left, left + 1};
        // The right child is pushed first so that the left one is popped next.
        work.push_back({left + 1, mid, w.hi, w.depth + 1});
        work.push_back({left, w.lo, mid, w.depth + 1});
    }
    return tree;
}

// JSON has no infinity or NaN, so these are written as null.
void append_json_number(std::string& out, double v) {
    if (!std::isfinite(v)) {
        out += "null";
        return;
    }
    // Shortest round-trip digits, then laid out as decimal while the exponent is
    // moderate and as d.ddde±x otherwise.
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    const std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    const std::size_t e_pos = sci.find('e');
    std::string_view mantissa = sci.substr(0, e_pos);
    const int exponent = std::atoi(std::string(sci.substr(e_pos + 1)).c_str());
    if (!mantissa.empty() && mantissa.front() == '-') {
        out += '-';
        mantissa.remove_prefix(1);
    }
    std::string digits;
    for (char ch : mantissa) {
        if (ch != '.') digits += ch;
    }
    const int len = static_cast<int>(digits.size());
    const int kk = exponent + 1;  // 10^(kk-1) <= |v| < 10^kk
    // Examples: 100 gives digits 1 and kk 3, written as 100.0; 1234.5 gives digits 12345 and kk 4,
    // written as 1234.5; 0.00012 gives kk -3, written as 0.00012; 1e20 gives kk 21, written as
    // 1e20.
    if (len <= kk && kk <= 16) {
        out += digits;
        out.append(static_cast<std::size_t>(kk - len), '0');
        out += ".0";
    } else if (0 < kk && kk <= 16) {
        out.append(digits, 0, static_cast<std::size_t>(kk));
        out += '.';
        out.append(digits, static_cast<std::size_t>(kk));
    } else if (-5 < kk && kk <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-kk), '0');
        out += digits;
    } else {
        out += digits[0];
        if (len > 1) {
            out += '.';
            out.append(digits, 1);
        }
        out += 'e';
        out += std::to_string(kk - 1);
    }
}

std::string DecisionTreeClassifier::to_json() const {
    std::string out = "{\"root\":";
    // Pending pieces in reverse order of writing: a node position, or a literal.
    struct Piece {
        std::size_t node;
        const char* text;  // null: write nodes[node]
    };
    std::vector<Piece> pending{{0, nullptr}};
    while (!pending.empty()) {
        const Piece p = pending.back();
        pending.pop_back();
        if (p.text != nullptr) {
            out += p.text;
            continue;
        }
        if (const auto* l = std::get_if<TreeLeaf>(&nodes[p.node])) {
            out += "{\"Leaf\":{\"prediction\":";
            out += l->prediction ? "true" : "false";
            out += ",\"probability\":";
            append_json_number(out, l->probability);
            out += "}}";
            continue;
        }
        const auto& s = std::get<TreeSplit>(nodes[p.node]);
        out += "{\"Split\":{\"feature_index\":";
        out += std::to_string(s.feature_index);
        out += ",\"threshold\":";
        append_json_number(out, s.threshold);
        out += ",\"left\":";
        // Pushed in reverse, so the left subtree is written first, then the right key, the right
        // subtree and the closing braces.
        pending.push_back({0, "}}"});
        pending.push_back({s.right, nullptr});
        pending.push_back({0, ",\"right\":"});
        pending.push_back({s.left, nullptr});
    }
    out += ",\"match_threshold\":";
    append_json_number(out, match_threshold);
    out += '}';
    return out;
}

}  // namespace vorlith::classify
