/*
 * Tests the VpTree. Small cases fix the vantage-point choice, buffered inserts, removals across
 * rebuilds, zero radius and NaN distances from a custom metric. A randomized run over every
 * built-in metric compares each range and nearest query with the recursive reference tree, and for
 * one true metric with a brute-force scan. File tests check round trips, truncations, bit flips,
 * an oversized trailing value, a million-deep chain and the seed corpus.
 */
#include "vorlith/index/vp_tree.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "index/index_reference.hpp"
#include "index/vp_reference.hpp"
#include "support/random_text.hpp"
#include "vorlith/text/utf8.hpp"

namespace vorlith::index {
namespace {

using metrics::Metric;
using testing::sorted_pairs;

// Metric 0 is the default when a test does not care which metric is used.
VpTree make(std::vector<std::string_view> strings, Metric metric = Metric::builtin(0)) {
    return VpTree::build(strings, std::move(metric));
}

std::vector<std::byte> bytes_of(const VpTree& t) {
    auto b = encode_to_bytes(t);
    EXPECT_TRUE(b.ok());
    return std::move(b).value();
}

Result<VpTree> parse(const std::vector<std::byte>& b) {
    return decode_from_bytes<VpTree>(b.data(), b.data() + b.size());
}

TEST(VpTree_Build, VantagePointIsTheLastItem) {
    // With three strings, the root is the last one, "c" at index 2.
    const VpTree t = make({"a", "b", "c"});
    ASSERT_TRUE(t.root());
    EXPECT_EQ(t.root()->value, "c");
    EXPECT_EQ(t.root()->index, 2u);
    const VpTree one = make({"x"});
    EXPECT_EQ(one.root()->threshold, 0.0);
    EXPECT_FALSE(one.root()->has_inside || one.root()->has_outside);
    const VpTree empty = make({});
    EXPECT_FALSE(empty.root());
    EXPECT_TRUE(empty.find_within("a", 1.0).empty());
    EXPECT_TRUE(empty.find_nearest("a", 3).empty());
}

TEST(VpTree_Buffer, InsertedStringsAreFoundBeforeRebuild) {
    VpTree t = make({"a", "b"});
    // Two built strings take indices 0 and 1, so the first insert gets 2.
    EXPECT_EQ(t.insert_new("x"), 2u);
    EXPECT_EQ(t.find_nearest("x", 1), (std::vector<VpMatch>{{"x", 2, 0.0}}));
    EXPECT_EQ(t.buffer_size(), 1u);
    t.rebuild();
    EXPECT_EQ(t.buffer_size(), 0u);
    EXPECT_EQ(t.find_nearest("x", 1), (std::vector<VpMatch>{{"x", 2, 0.0}}));
}

TEST(VpTree_Lifecycle, RemovedStaysRemovedAcrossRebuild) {
    VpTree t = make({"a", "b", "c"});
    (void)t.insert_new("d");
    EXPECT_TRUE(t.remove(1));
    EXPECT_TRUE(t.remove(3));
    // Four strings minus two removed leaves two.
    EXPECT_EQ(t.size(), 2u);
    t.rebuild();
    EXPECT_EQ(t.size(), 2u);
    // The removal survives the rebuild, so removing 1 again fails.
    EXPECT_FALSE(t.remove(1));
    EXPECT_FALSE(t.contains(1));
    EXPECT_FALSE(t.contains(3));
    // Indices are not reused: the next insert follows the four already handed out.
    EXPECT_EQ(t.insert_new("e"), 4u);
    for (const auto& m : t.find_within("b", 2.0)) EXPECT_TRUE(m.index != 1 && m.index != 3);
}

TEST(VpTree_Within, ZeroRadiusIsSimilarityOne) {
    const VpTree t = make({"abc", "abc", "abd"}, Metric::builtin(9));  // token_sort
    // Only the two exact copies are at distance 0, and "abd" is left out.
    EXPECT_EQ(sorted_pairs(t.find_within("abc", 0.0)),
              (std::vector<std::pair<double, std::uint64_t>>{{0.0, 0}, {0.0, 1}}));
}

// A custom metric from a table, returning NaN for some pairs.
struct TableMetric final : metrics::CustomMetricFn {
    double call(std::string_view a, std::string_view b) const noexcept override {
        if (a.empty() || b.empty()) return std::numeric_limits<double>::quiet_NaN();
        // Worked examples against "ab": "abc" gives 1/(1+5), a distance of 5/6, and "x" gives 1/4,
        // a distance of 0.75. Either empty string gives NaN.
        return a == b ? 1.0 : 1.0 / (1.0 + static_cast<double>(a.size() + b.size()));
    }
};

TEST(VpTree_NaN, NaNDistancesSortLastAndNeverQualify) {
    Metric m(metrics::variant::Custom{"table", std::make_shared<TableMetric>()});
    VpTree t = make({"", "ab", "", "abc", "x"}, m);
    const auto near = t.find_nearest("ab", 5);
    ASSERT_EQ(near.size(), 5u);
    EXPECT_EQ(near[0].value, "ab");
    // The two empty strings have NaN distances and come after the three real ones.
    EXPECT_TRUE(std::isnan(near[3].distance) && std::isnan(near[4].distance));
    // Even a radius of 10 never admits a NaN distance.
    for (const auto& r : t.find_within("ab", 10.0)) EXPECT_FALSE(std::isnan(r.distance));
    t.rebuild();
    EXPECT_EQ(t.find_nearest("ab", 5).size(), 5u);
    // A custom metric cannot be saved.
    auto b = encode_to_bytes(t);
    // A tree with a custom metric fails to encode, with the exact error text checked.
    ASSERT_FALSE(b.ok());
    EXPECT_EQ(to_text(b.error()),
              "invalid configuration: serialization failed: the enum variant Metric::Custom "
              "cannot be serialized");
}

// Every query against the recursive reference tree (same results in the same order) for
// every metric, and against a brute-force scan where the distance is a true metric
// (hamming), with insertions, removals and rebuilds.
TEST(VpTree_Random, QueriesMatchTheReferenceAndAScan) {
    testing::RandomText rt(23);
    for (std::uint32_t metric = 0; metric < metrics::kBuiltinMetricCount; ++metric) {
        const Metric m = Metric::builtin(metric);
        const bool exact_metric = metric == 2;
        std::vector<std::string> initial;
        for (int i = 0; i < 60; ++i) initial.push_back(rt.make(rt.size(0, 6), 4, rt.coin()));
        std::vector<std::string_view> views(initial.begin(), initial.end());
        VpTree t = make(views, m);
        testing::ReferenceVpTree model(initial, m);
        testing::ScanIndex<double> scan;
        // The scan uses the same one-minus-similarity distance as the tree.
        scan.distance = [&](const std::string& a, const std::string& b) { return 1.0 - m.similarity(a, b); };
        for (const auto& s : initial) scan.insert(s);
        for (int step = 0; step < 120; ++step) {
            const int op = static_cast<int>(rt.size(0, 11));
            if (op == 0) {
                const std::string s = rt.make(rt.size(0, 6), 4, rt.coin());
                ASSERT_EQ(t.insert_new(s), model.insert(s));
                scan.insert(s);
            } else if (op == 1) {
                // The index may land up to two past the last entry, so removals of unknown indices
                // are compared too.
                const std::uint64_t i = rt.size(0, scan.entries.size() + 2);
                ASSERT_EQ(t.remove(i), model.remove(i));
                scan.remove(i);
            } else if (op == 2) {
                t.rebuild();
                model.rebuild();
            } else {
                const std::string q = rt.make(rt.size(0, 6), 4, rt.coin());
                // The radius runs over tenths, from 0 upward.
                const double r = static_cast<double>(rt.size(0, 10)) / 10.0;
                const auto within = t.find_within(q, r);
                ASSERT_EQ(within, model.find_within(q, r)) << metric << " " << q << " " << r;
                const std::uint64_t k = rt.size(0, 10);
                const auto near = t.find_nearest(q, k);
                ASSERT_EQ(near, model.find_nearest(q, k)) << metric << " " << q << " " << k;
                const auto all = scan.scan(q);
                // Each distance the tree reports must match a fresh computation exactly, not just
                // approximately.
                for (const auto& hit : within) ASSERT_EQ(hit.distance, scan.distance(hit.value, q));
                if (exact_metric) {
                    std::vector<std::pair<double, std::uint64_t>> in_range;
                    for (const auto& p : all)
                        if (p.first <= r) in_range.push_back(p);
                    ASSERT_EQ(sorted_pairs(within), in_range);
                    // With a true metric, the k nearest must have the same distances as the first
                    // k of the full scan.
                    ASSERT_EQ(near.size(), std::min<std::size_t>(k, all.size()));
                    for (std::size_t i = 0; i < near.size(); ++i) ASSERT_EQ(near[i].distance, all[i].first);
                }
            }
            // Live size equals everything ever inserted minus the removed entries.
            ASSERT_EQ(t.size(), scan.entries.size() - scan.deleted.size());
        }
        auto back = parse(bytes_of(t));
        ASSERT_TRUE(back.ok()) << to_text(back.error());
        EXPECT_EQ(back->size(), t.size());
        EXPECT_EQ(back->next_index(), t.next_index());
        EXPECT_EQ(back->buffer_size(), t.buffer_size());
        // The loop runs up to and including next_index, so it also checks one index that was never
        // handed out.
        for (std::uint64_t i = 0; i <= t.next_index(); ++i) EXPECT_EQ(back->contains(i), t.contains(i));
        for (const char* q : {"", "ab", "abcd"}) EXPECT_EQ(back->find_nearest(q, 7), t.find_nearest(q, 7));
    }
}

TEST(VpTree_File, EveryTruncationFailsAndEveryBitFlipIsSafe) {
    VpTree t = make({"kitten", "sitting", "mitten", ""}, Metric::builtin(4));
    (void)t.insert_new("smitten");
    (void)t.remove(1);
    const auto good = bytes_of(t);
    // Every proper prefix of a valid file must be refused.
    for (std::size_t n = 0; n < good.size(); ++n) {
        std::vector<std::byte> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
        ASSERT_FALSE(parse(cut).ok()) << n;
    }
    for (std::size_t bit = 0; bit < good.size() * 8; ++bit) {
        auto flipped = good;
        flipped[bit / 8] ^= std::byte(static_cast<unsigned char>(1u << (bit % 8)));
        auto r = parse(flipped);
        // A flipped file may still load. If it does, querying and rebuilding it must not crash.
        if (r.ok()) {
            (void)r->find_nearest("kitten", 3);
            r->rebuild();
        }
    }
}

TEST(VpTree_File, AHugeNextIndexIsRefusedBeforeRebuild) {
    VpTree t = make({"a", "b"});
    auto b = bytes_of(t);
    const std::uint64_t huge = 1ULL << 60;
    // The trailing eight bytes are overwritten with 2^60, and the load itself must refuse the
    // file.
    std::memcpy(b.data() + b.size() - 8, &huge, 8);
    auto r = parse(b);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(to_text(r.error()).rfind("invalid configuration: deserialization failed: ", 0), 0u);
}

// Every node the inside child of the one before: a million deep.
TEST(VpTree_Deep, AChainOfAMillion) {
    constexpr std::size_t n = 1000000;
    std::vector<std::byte> b;
    auto u64 = [&](std::uint64_t v) {
        for (int i = 0; i < 8; ++i) b.push_back(std::byte(static_cast<unsigned char>(v >> (8 * i))));
    };
    b.push_back(std::byte{1});
    for (std::size_t i = 0; i < n; ++i) {
        // Each node is written as a length of 1, one letter, its index, a threshold of 1.0 stored
        // as raw bits, and an inside tag that is set on every node except the last.
        u64(1);
        b.push_back(std::byte{static_cast<unsigned char>('a' + i % 26)});
        u64(i);
        u64(std::bit_cast<std::uint64_t>(1.0));
        b.push_back(std::byte{i + 1 < n ? std::uint8_t{1} : std::uint8_t{0}});  // inside
        // Only the deepest node gets its outside tag written right after its inside tag.
        if (i + 1 == n) b.push_back(std::byte{0});
    }
    // The outside tags of the ancestors, innermost first.
    for (std::size_t i = 1; i < n; ++i) b.push_back(std::byte{0});
    for (int i = 0; i < 4; ++i) b.push_back(std::byte{0});
    u64(n), u64(0), u64(0), u64(n);
    auto t = parse(b);
    ASSERT_TRUE(t.ok()) << to_text(t.error());
    // Letters cycle through 26, so "a" is at every index divisible by 26, which gives (n+25)/26 =
    // 38462 exact hits.
    EXPECT_EQ(t->find_within("a", 0.0).size(), (n + 25) / 26);
    EXPECT_EQ(t->find_nearest("b", 2).size(), 2u);
    // Saving the loaded chain must reproduce the input byte for byte, even at a million levels
    // deep.
    EXPECT_EQ(bytes_of(*t), b);
    EXPECT_GT(t->memory_usage(), n * 56);
    EXPECT_TRUE(t->remove(0));
    // Removing index 0 leaves n-1 live entries.
    EXPECT_EQ(t->size(), n - 1);
}

// The fuzzer's seeds are valid files; each loads and saves back to the same length.
TEST(VpTree_File, SeedCorpusLoads) {
    const auto files = testing::seed_corpus("vp_tree_load");
    EXPECT_GE(files.size(), 3u);
    for (const auto& b : files) {
        auto t = parse(b);
        ASSERT_TRUE(t.ok()) << to_text(t.error());
        // Loading and saving a seed file gives back the same number of bytes.
        EXPECT_EQ(bytes_of(*t).size(), b.size());
    }
}

}  // namespace
}  // namespace vorlith::index
