// A binary decision tree grown with the Gini impurity from labelled comparison
// vectors, and its compact JSON text.
//
// Growth follows the recursive definition (depth 0 at the root; a node is a leaf at
// max_depth, below min_samples_split samples, when pure, or when no split has a
// positive gain; candidate thresholds are midpoints of neighbouring distinct values,
// ties keeping the lowest feature and threshold) but runs on an explicit work list:
// no depth of tree can exhaust the call stack. Every feature is sorted once at the
// root and the sorted orders are partitioned stably down the tree, so a level costs
// O(K x N) rather than O(K x N log N). Calling thread only.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "vorlith/classify/training_set.hpp"
#include "vorlith/result.hpp"

namespace vorlith::classify {

struct DecisionTreeConfig {
    std::uint64_t max_depth = 5;
    std::uint64_t min_samples_leaf = 5;
    std::uint64_t min_samples_split = 10;
    double match_threshold = 0.5;
};

// Children are positions in DecisionTreeClassifier::nodes (always after their parent).
struct TreeSplit {
    std::uint64_t feature_index = 0;
    double threshold = 0.0;
    std::size_t left = 0;
    std::size_t right = 0;
};
struct TreeLeaf {
    bool prediction = false;
    double probability = 0.0;  // share of matches among the node's training samples
};
using TreeNode = std::variant<TreeSplit, TreeLeaf>;

struct DecisionTreeClassifier {
    std::vector<TreeNode> nodes;  // nodes[0] is the root
    double match_threshold = 0.5;

    // {"root":node,"match_threshold":number}, no spaces; a split is
    // {"Split":{"feature_index":i,"threshold":x,"left":node,"right":node}}, a leaf
    // {"Leaf":{"prediction":b,"probability":x}}. Numbers in their shortest round-trip
    // form, integral values with ".0", non-finite ones as null. Iterative.
    std::string to_json() const;
};

// Fails with InvalidConfig when vectors and labels differ in count. An empty set
// yields one leaf with probability 0 and prediction false.
Result<DecisionTreeClassifier> train_decision_tree(const TrainingSet& vectors,
                                                   std::span<const std::uint8_t> labels,
                                                   const DecisionTreeConfig& config);

// Appends the shortest text that reads back as v ("1.0", "0.1", "1e-7", "1.5e300",
// "-0.0"; null when not finite).
void append_json_number(std::string& out, double v);

}  // namespace vorlith::classify
