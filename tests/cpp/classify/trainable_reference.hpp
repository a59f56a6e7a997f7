// The decision tree grown the literal way: recursively, sorting every feature's
// values at every node.
#pragma once

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "vorlith/classify/decision_tree.hpp"

namespace vorlith::testing {

// x and y are references, so the data must outlive the object. json() writes the same text format
// as the trained tree's to_json.
struct ReferenceTree {
    const std::vector<std::vector<double>>& x;
    const std::vector<std::uint8_t>& y;
    classify::DecisionTreeConfig config;

    // Binary Gini impurity for a positive fraction q, for example q=0.5 gives 0.5 and q=0 gives 0.
    static double gini(double q) { return 1.0 - q * q - (1.0 - q) * (1.0 - q); }

    void leaf(std::string& out, std::size_t m, std::size_t n) const {
        // An empty node gets probability 0. Prediction is true from 0.5 up, so a 1:1 node predicts
        // true.
        const double p = n == 0 ? 0.0 : static_cast<double>(m) / static_cast<double>(n);
        out += "{\"Leaf\":{\"prediction\":";
        out += p >= 0.5 ? "true" : "false";
        out += ",\"probability\":";
        classify::append_json_number(out, p);
        out += "}}";
    }

    void grow(std::string& out, const std::vector<std::size_t>& s, std::uint64_t depth) const {
        const std::size_t n = s.size();
        std::size_t m = 0;
        for (std::size_t j : s) m += y[j];
        // Depth counts from 0 at the root, so max_depth 0 makes the root a leaf. A pure node (m==0
        // or m==n) never splits.
        if (depth >= config.max_depth || n < config.min_samples_split || m == 0 || m == n) {
            return leaf(out, m, n);
        }
        const double g = gini(static_cast<double>(m) / static_cast<double>(n));
        double best = 0.0;
        std::size_t best_f = 0;
        double best_t = 0.0;
        bool found = false;
        // The feature count comes from the first row.
        const std::size_t k_count = x.empty() ? 0 : x[0].size();
        for (std::size_t f = 0; f < k_count; ++f) {
            std::vector<double> values;
            for (std::size_t j : s) {
                if (!std::isnan(x[j][f])) values.push_back(x[j][f]);
            }
            std::sort(values.begin(), values.end());
            values.erase(std::unique(values.begin(), values.end()), values.end());
            // Candidates are midpoints between adjacent distinct non-NaN values; for example, 0.1
            // and 0.9 give 0.5. A NaN fails the <= test below, so it is counted on the right.
            for (std::size_t v = 0; v + 1 < values.size(); ++v) {
                const double t = (values[v] + values[v + 1]) / 2.0;
                std::size_t nl = 0, ml = 0;
                for (std::size_t j : s) {
                    if (x[j][f] <= t) {
                        ++nl;
                        ml += y[j];
                    }
                }
                const std::size_t nr = n - nl, mr = m - ml;
                // A threshold that leaves either side below min_samples_leaf is skipped without
                // being scored.
                if (nl < config.min_samples_leaf || nr < config.min_samples_leaf) continue;
                const double gain =
                    g - (static_cast<double>(nl) * gini(static_cast<double>(ml) / static_cast<double>(nl)) +
                         static_cast<double>(nr) * gini(static_cast<double>(mr) / static_cast<double>(nr))) /
                            static_cast<double>(n);
                // A strict > keeps the earliest feature and threshold on ties. Since best starts
                // at 0, a split must have positive gain; otherwise the node becomes a leaf.
                if (gain > best) {
                    best = gain;
                    best_f = f;
                    best_t = t;
                    found = true;
                }
            }
        }
        if (!found) return leaf(out, m, n);
        std::vector<std::size_t> left, right;
        for (std::size_t j : s) (x[j][best_f] <= best_t ? left : right).push_back(j);
        out += "{\"Split\":{\"feature_index\":" + std::to_string(best_f) + ",\"threshold\":";
        classify::append_json_number(out, best_t);
        out += ",\"left\":";
        grow(out, left, depth + 1);
        out += ",\"right\":";
        grow(out, right, depth + 1);
        out += "}}";
    }

    std::string json() const {
        std::vector<std::size_t> all(x.size());
        for (std::size_t j = 0; j < all.size(); ++j) all[j] = j;
        std::string out = "{\"root\":";
        grow(out, all, 0);
        out += ",\"match_threshold\":";
        classify::append_json_number(out, config.match_threshold);
        out += "}";
        return out;
    }
};

}  // namespace vorlith::testing
