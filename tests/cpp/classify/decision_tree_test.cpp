/*
 * Tests decision-tree training by comparing the JSON a trained tree writes. The JSON is checked
 * four ways: a table of small cases with exact expected strings, random data checked against the
 * recursive ReferenceTree, and a 4000-sample tree whose output must nest more than 2000 braces
 * deep and close every one of them. It also checks the error text for mismatched labels and short
 * rows, and the shortest round-trip text that append_json_number gives. Every training case goes
 * through train_json, which turns the rows into a TrainingSet, trains and serializes.
 */
#include "vorlith/classify/decision_tree.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "classify/trainable_reference.hpp"

namespace vorlith::classify {
namespace {

// Returns an empty string when training fails, so the caller's EXPECT_EQ reports a mismatch
// instead of reading a failed result; the EXPECT_TRUE calls record which step failed.
std::string train_json(const std::vector<std::vector<double>>& x, const std::vector<std::uint8_t>& y,
                       const DecisionTreeConfig& config) {
    auto set = TrainingSet::from_rows(x);
    EXPECT_TRUE(set.ok());
    auto tree = train_decision_tree(*set, y, config);
    EXPECT_TRUE(tree.ok());
    return tree.ok() ? tree->to_json() : "";
}

// The config is aggregate-initialized as {max_depth, min_samples_leaf, min_samples_split,
// match_threshold}. "one split" shows the order: {5, 1, 2, 0.5} splits two samples into leaves of
// one each, which a leaf minimum of 2 would forbid.
struct TreeCase {
    const char* name;
    std::vector<std::vector<double>> x;
    std::vector<std::uint8_t> y;
    DecisionTreeConfig config;
    const char* json;
};

TEST(DecisionTree_Table, KnownTrees) {
    // The threshold 0.5 in the split cases is the midpoint (0.1+0.9)/2. An empty set gives
    // probability 0.0 and prediction false. A node whose labels are all one value is a leaf at
    // once. Equal gains keep feature 0 because only a strictly larger gain replaces the best. A
    // NaN fails every <= test, so it falls right.
    const TreeCase cases[] = {
        {"too few samples to split", {{0.9}, {0.1}}, {1, 0}, {},
         R"({"root":{"Leaf":{"prediction":true,"probability":0.5}},"match_threshold":0.5})"},
        {"max_depth 0", {{0.9}, {0.1}}, {1, 0}, {0, 1, 2, 0.5},
         R"({"root":{"Leaf":{"prediction":true,"probability":0.5}},"match_threshold":0.5})"},
        {"one split", {{0.9}, {0.1}}, {1, 0}, {5, 1, 2, 0.5},
         R"({"root":{"Split":{"feature_index":0,"threshold":0.5,)"
         R"("left":{"Leaf":{"prediction":false,"probability":0.0}},)"
         R"("right":{"Leaf":{"prediction":true,"probability":1.0}}}},"match_threshold":0.5})"},
        {"empty set", {}, {}, {5, 1, 2, 0.7},
         R"({"root":{"Leaf":{"prediction":false,"probability":0.0}},"match_threshold":0.7})"},
        {"pure node", {{0.9}, {0.1}, {0.3}}, {0, 0, 0}, {5, 1, 2, 1.0},
         R"({"root":{"Leaf":{"prediction":false,"probability":0.0}},"match_threshold":1.0})"},
        {"ties keep the lowest feature", {{0.1, 0.1}, {0.9, 0.9}}, {0, 1}, {5, 1, 2, 0.5},
         R"({"root":{"Split":{"feature_index":0,"threshold":0.5,)"
         R"("left":{"Leaf":{"prediction":false,"probability":0.0}},)"
         R"("right":{"Leaf":{"prediction":true,"probability":1.0}}}},"match_threshold":0.5})"},
        {"NaN goes right", {{0.0}, {std::nan("")}, {1.0}}, {0, 1, 1}, {5, 1, 2, 0.5},
         R"({"root":{"Split":{"feature_index":0,"threshold":0.5,)"
         R"("left":{"Leaf":{"prediction":false,"probability":0.0}},)"
         R"("right":{"Leaf":{"prediction":true,"probability":1.0}}}},"match_threshold":0.5})"},
    };
    // Each mismatch is reported with the case name.
    for (const auto& c : cases) EXPECT_EQ(train_json(c.x, c.y, c.config), c.json) << c.name;
}

// Each of 150 rounds draws 0 to 59 rows with 1 to 3 features on the grid 0, 1/6, …, 1. The label
// is feature 0 plus noise of 0, 0.25 or 0.5, compared with 0.8. Config values may be zero (depth
// 0–5, leaf 0–3, split 0–7), so the stop rules are exercised.
TEST(DecisionTree_Reference, RandomData) {
    std::mt19937_64 rng(5);
    for (int round = 0; round < 150; ++round) {
        const std::size_t n = rng() % 60;
        const std::size_t k = 1 + rng() % 3;
        std::vector<std::vector<double>> x(n, std::vector<double>(k));
        std::vector<std::uint8_t> y(n);
        for (std::size_t j = 0; j < n; ++j) {
            for (double& v : x[j]) v = static_cast<double>(rng() % 7) / 6.0;
            y[j] = (x[j][0] + static_cast<double>(rng() % 3) / 4.0 > 0.8) ? 1 : 0;
        }
        const DecisionTreeConfig config{rng() % 6, rng() % 4, rng() % 8, 0.5};
        testing::ReferenceTree ref{x, y, config};
        // ASSERT stops at the first differing round, which is named in the message.
        ASSERT_EQ(train_json(x, y, config), ref.json()) << "round " << round;
    }
}

TEST(DecisionTree_Deep, GrowsAndWritesWithoutRecursion) {
    // Alternating labels along one feature: splits peel off a sample or two at a time,
    // so the tree is about as deep as the data is long.
    constexpr std::size_t kSamples = 4000;
    std::vector<std::vector<double>> x(kSamples);
    std::vector<std::uint8_t> y(kSamples);
    for (std::size_t j = 0; j < kSamples; ++j) {
        x[j] = {static_cast<double>(j)};
        y[j] = j % 2;
    }
    // A max_depth equal to the sample count never stops growth early; with a leaf minimum of 1 and
    // a split minimum of 2, splitting continues down to single samples.
    const std::string json = train_json(x, y, {kSamples, 1, 2, 0.5});
    // Each Split node adds two brace levels, and numbers contain no braces. A final depth of 0
    // means every object was closed; a peak above 2000 means the tree is deep.
    std::ptrdiff_t depth = 0, deepest = 0;
    for (char ch : json) {
        depth += ch == '{' ? 1 : ch == '}' ? -1 : 0;
        deepest = std::max(deepest, depth);
    }
    EXPECT_EQ(depth, 0);
    EXPECT_GT(deepest, static_cast<std::ptrdiff_t>(kSamples / 2));
}

TEST(DecisionTree_Errors, LengthMismatchAndShortVector) {
    auto set = TrainingSet::from_rows(std::vector<std::vector<double>>{{0.1}, {0.2}});
    ASSERT_TRUE(set.ok());
    const std::vector<std::uint8_t> one{1};
    auto r = train_decision_tree(*set, one, {});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(to_text(r.error()), "invalid configuration: vectors and labels must have same length");
    // The message names index 2, the zero-based third row with 1 value. The longer row at index 1
    // is not what this error reports.
    auto short_row = TrainingSet::from_rows(std::vector<std::vector<double>>{{0.1, 0.2}, {0.1, 0.2, 0.3}, {0.1}});
    ASSERT_FALSE(short_row.ok());
    EXPECT_EQ(to_text(short_row.error()),
              "invalid configuration: vector 2 has 1 values, fewer than the 2 of the first vector");
}

// Integral values keep a ".0". Plain form holds up to 1e15 and down to 1e-5; 1e16 and 1e-6 switch
// to exponent form. Infinity and NaN are written as null.
TEST(JsonNumber_Table, ShortestRoundTripForms) {
    const std::pair<double, const char*> cases[] = {
        {1.0, "1.0"},          {0.5, "0.5"},
        {0.0, "0.0"},          {-0.0, "-0.0"},
        {0.1, "0.1"},          {1.0 / 3.0, "0.3333333333333333"},
        {123456.0, "123456.0"}, {-2.5, "-2.5"},
        {1e15, "1000000000000000.0"}, {1e16, "1e16"},
        {1.5e300, "1.5e300"},  {0.0001, "0.0001"},
        {1e-5, "0.00001"},     {1e-6, "1e-6"},
        {1.25e-7, "1.25e-7"},  {-3e20, "-3e20"},
        {std::numeric_limits<double>::infinity(), "null"},
        {std::nan(""), "null"},
    };
    for (const auto& [v, text] : cases) {
        std::string out;
        append_json_number(out, v);
        EXPECT_EQ(out, text);
    }
}

}  // namespace
}  // namespace vorlith::classify
