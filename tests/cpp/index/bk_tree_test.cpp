/*
 * Checks a BK-tree index over UTF-8 strings under the integer edit distances, built-in metrics 0
 * to 2. It covers building, range and k-nearest queries, insertion and removal with indices that
 * are not reused, and the byte encoding. Queries are compared with a brute-force scan over random
 * edits. The encoding is pinned byte for byte, then cut, bit-flipped and patched to check that bad
 * files are refused, and a million-node chain exercises depth.
 */
#include "vorlith/index/bk_tree.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "index/index_reference.hpp"
#include "support/random_text.hpp"
#include "vorlith/metrics/edit.hpp"
#include "vorlith/text/utf8.hpp"

namespace vorlith::index {
namespace {

using metrics::Metric;
using testing::sorted_pairs;

// Builds with the built-in metric of that index, 0 (levenshtein) by default.
BkTree make(std::vector<std::string_view> strings, std::uint32_t metric = 0) {
    auto t = BkTree::build(strings, Metric::builtin(metric));
    EXPECT_TRUE(t.ok());
    return std::move(t).value();
}

std::vector<std::byte> bytes_of(const BkTree& t) {
    auto b = encode_to_bytes(t);
    EXPECT_TRUE(b.ok());
    return std::move(b).value();
}

Result<BkTree> parse(const std::vector<std::byte>& b) {
    return decode_from_bytes<BkTree>(b.data(), b.data() + b.size());
}

TEST(BkTree_Build, OnlyIntegerDistanceMetrics) {
    for (std::uint32_t i = 0; i < metrics::kBuiltinMetricCount; ++i) {
        std::vector<std::string_view> none;
        auto t = BkTree::build(none, Metric::builtin(i));
        // Only indices 0, 1 and 2 build, even with no strings; every other metric fails with this
        // exact message.
        EXPECT_EQ(t.ok(), i <= 2) << i;
        if (!t.ok()) {
            EXPECT_EQ(to_text(t.error()),
                      "invalid configuration: BK-tree requires an integer distance metric "
                      "(levenshtein, damerau_levenshtein, or hamming)");
        }
    }
}

TEST(BkTree_Queries, DocumentedExamples) {
    const BkTree t = make({"abc", "abd", "xyz"});
    // Matches come back nearest first. find_nearest with k 0 is empty, and a k past the size
    // returns all three.
    EXPECT_EQ(t.find_within("abc", 1), (std::vector<BkMatch>{{"abc", 0, 0}, {"abd", 1, 1}}));
    EXPECT_TRUE(t.find_nearest("abc", 0).empty());
    EXPECT_EQ(t.find_nearest("abc", 10).size(), 3u);
    const BkTree empty = make({});
    EXPECT_TRUE(empty.find_within("a", 5).empty());
    EXPECT_TRUE(empty.find_nearest("a", 5).empty());
    EXPECT_EQ(empty.size(), 0u);
    EXPECT_FALSE(empty.contains(0));
}

TEST(BkTree_Queries, DuplicatesKeepTheirOwnIndices) {
    // sorted_pairs reduces matches to (distance, index); both copies of "same" report distance 0
    // under their own index.
    const BkTree t = make({"same", "same", "other"});
    EXPECT_EQ(sorted_pairs(t.find_within("same", 0)),
              (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, 0}, {0, 1}}));
}

TEST(BkTree_Hamming, DifferentLengthsCountTheirDifference) {
    const BkTree t = make({}, 2);
    // Hamming counts code-point mismatches plus the length difference. "abc" and "xbcd" differ in
    // one position plus one extra, giving 2. "héllo" and "hello" give 1 even though é takes two
    // bytes.
    const std::tuple<const char*, const char*, std::uint64_t> cases[] = {
        {"abc", "abd", 1}, {"abc", "abc", 0},   {"abc", "ab", 1},    {"", "abc", 3},
        {"abc", "xbcd", 2}, {"héllo", "hello", 1}, {"ab", "ba", 2},
    };
    for (const auto& [a, b, d] : cases) {
        EXPECT_EQ(t.distance(a, b), d) << a << " " << b;
        EXPECT_EQ(t.distance(b, a), d);
    }
    // A string of another length is not at distance 0.
    BkTree h = make({"abc", "abcd", "ab"}, 2);
    EXPECT_EQ(sorted_pairs(h.find_within("abc", 0)),
              (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, 0}}));
}

TEST(BkTree_Lifecycle, InsertRemoveContains) {
    BkTree t = make({"a", "b", "c"});
    // Indices come from a counter: the second "d" gets 4 instead of reusing 3, and after removing
    // 1 a fresh "b" gets 5. Removing twice, or removing an index never issued, returns false.
    EXPECT_EQ(t.insert_new("d"), 3u);
    EXPECT_EQ(t.insert_new("d"), 4u);
    EXPECT_EQ(t.size(), 5u);
    EXPECT_TRUE(t.remove(1));
    EXPECT_FALSE(t.remove(1));
    EXPECT_FALSE(t.remove(5));
    EXPECT_FALSE(t.contains(1));
    EXPECT_TRUE(t.contains(4));
    EXPECT_FALSE(t.contains(5));
    EXPECT_EQ(t.size(), 4u);
    for (const auto& m : t.find_within("b", 10)) EXPECT_NE(m.index, 1u);
    EXPECT_EQ(t.insert_new("b"), 5u);
}

// Every query against a brute-force scan, for each metric, with insertions and removals.
TEST(BkTree_Random, QueriesMatchAScan) {
    testing::RandomText rt(17);
    for (std::uint32_t metric : {0u, 1u, 2u}) {
        std::vector<std::string> initial;
        for (int i = 0; i < 120; ++i) initial.push_back(rt.make(rt.size(0, 7), 4, rt.coin()));
        std::vector<std::string_view> views(initial.begin(), initial.end());
        BkTree t = make(views, metric);
        testing::ScanIndex<std::uint64_t> ref;
        // The reference uses the tree's own distance, so only the search is under test, not the
        // metric.
        ref.distance = [&](const std::string& a, const std::string& b) { return t.distance(a, b); };
        for (const auto& s : initial) ref.insert(s);
        for (int step = 0; step < 300; ++step) {
            // Op 0 inserts, op 1 removes and the rest query, so queries dominate.
            const int op = static_cast<int>(rt.size(0, 9));
            if (op == 0) {
                const std::string s = rt.make(rt.size(0, 7), 4, rt.coin());
                ASSERT_EQ(t.insert_new(s), ref.insert(s));
            } else if (op == 1) {
                // The range runs past the issued indices, covering never-issued and already
                // removed ones.
                const std::uint64_t i = rt.size(0, ref.entries.size() + 2);
                ASSERT_EQ(t.remove(i), ref.remove(i));
            } else {
                const std::string q = rt.make(rt.size(0, 7), 4, rt.coin());
                const std::uint64_t r = rt.size(0, 4);
                const auto all = ref.scan(q);
                std::vector<std::pair<std::uint64_t, std::uint64_t>> within;
                for (const auto& p : all)
                    if (p.first <= r) within.push_back(p);
                const auto got = t.find_within(q, r);
                ASSERT_EQ(sorted_pairs(got), within) << metric << " " << q << " " << r;
                // Range results must come in ascending distance, not merely as the right set.
                ASSERT_TRUE(std::is_sorted(got.begin(), got.end(), [](auto& a, auto& b) {
                    return a.distance < b.distance;
                }));
                const std::uint64_t k = rt.size(0, 12);
                const auto near = t.find_nearest(q, k);
                // Ties at the cut may pick any index, so ranks are checked by distance only. Each
                // match must also lie at its stated distance and point to a live index.
                ASSERT_EQ(near.size(), std::min<std::size_t>(k, all.size()));
                for (std::size_t i = 0; i < near.size(); ++i) {
                    ASSERT_EQ(near[i].distance, all[i].first) << "rank " << i;
                    ASSERT_EQ(near[i].distance, t.distance(near[i].value, q));
                    ASSERT_TRUE(t.contains(near[i].index));
                }
            }
            ASSERT_EQ(t.size(), ref.entries.size() - ref.deleted.size());
        }
        // The saved tree answers the same.
        auto back = parse(bytes_of(t));
        ASSERT_TRUE(back.ok()) << to_text(back.error());
        EXPECT_EQ(back->size(), t.size());
        EXPECT_EQ(back->next_index(), t.next_index());
        // Liveness is compared for every index up to and including next_index, which has not been
        // issued.
        for (std::uint64_t i = 0; i < t.next_index() + 1; ++i) EXPECT_EQ(back->contains(i), t.contains(i));
        for (const char* q : {"", "ab", "abcd", "éa"})
            EXPECT_EQ(sorted_pairs(back->find_within(q, 2)), sorted_pairs(t.find_within(q, 2)));
        EXPECT_EQ(bytes_of(*back).size(), bytes_of(t).size());
    }
}

TEST(BkTree_File, LayoutOfASmallTree) {
    BkTree t = make({"ab", "b"});
    // The removed "b" stays in the file as a node and is listed in the deleted set, so removal
    // marks an entry instead of unlinking it.
    ASSERT_TRUE(t.remove(1));
    const auto b = bytes_of(t);
    std::vector<std::byte> want;
    // Each u64 is written low byte first.
    auto u64 = [&](std::uint64_t v) {
        for (int i = 0; i < 8; ++i) want.push_back(std::byte(static_cast<unsigned char>(v >> (8 * i))));
    };
    want.push_back(std::byte{1});                                 // root present
    u64(2), want.push_back(std::byte{'a'}), want.push_back(std::byte{'b'});
    u64(0), u64(1);                                               // index 0, one child
    u64(1), u64(1), want.push_back(std::byte{'b'}), u64(1), u64(0);  // key 1: "b", index 1
    for (int i = 0; i < 4; ++i) want.push_back(std::byte{0});     // levenshtein
    u64(1);                                                       // size
    u64(1), u64(1);                                               // deleted {1}
    u64(2);                                                       // next index
    EXPECT_EQ(b, want);
}

TEST(BkTree_File, EveryTruncationFailsAndEveryBitFlipIsSafe) {
    BkTree t = make({"kitten", "sitting", "mitten", "", "kitten"});
    (void)t.insert_new("smitten");
    (void)t.remove(2);
    const auto good = bytes_of(t);
    for (std::size_t n = 0; n < good.size(); ++n) {
        std::vector<std::byte> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
        auto r = parse(cut);
        ASSERT_FALSE(r.ok()) << n;
        // Every strict prefix fails with an error that starts with the deserialization prefix;
        // rfind at 0 tests for a prefix.
        EXPECT_EQ(to_text(r.error()).rfind("invalid configuration: deserialization failed: ", 0), 0u);
    }
    for (std::size_t bit = 0; bit < good.size() * 8; ++bit) {
        auto flipped = good;
        // Every bit of every byte is flipped in turn. A flipped file may still load, and then it
        // must answer a query.
        flipped[bit / 8] ^= std::byte(static_cast<unsigned char>(1u << (bit % 8)));
        auto r = parse(flipped);
        if (r.ok()) (void)r->find_nearest("kitten", 3);  // whatever loads answers safely
    }
    // Trailing bytes are ignored.
    auto longer = good;
    longer.resize(good.size() + 7, std::byte{0xAB});
    EXPECT_TRUE(parse(longer).ok());
}

TEST(BkTree_File, ImpossibleCountsAndIndicesFail) {
    const auto good = bytes_of(make({"ab", "b"}));
    auto patch = [&](std::size_t at, std::uint64_t v) {
        auto b = good;
        std::memcpy(b.data() + at, &v, 8);
        return parse(b);
    };
    const std::size_t tail = good.size();
    // offsets: string length 1, index 11, child count 19, child key 27, next index tail-8
    for (auto [at, v] : std::vector<std::pair<std::size_t, std::uint64_t>>{
             {1, 1ULL << 60}, {19, 1ULL << 60}, {19, 2}, {11, 5}, {tail - 8, 1ULL << 60},
             {tail - 8, 1}, {tail - 24, 3}, {tail - 16, 1ULL << 61}}) {
        // The patches write an impossible string length, a huge child count, or 2 children where
        // one follows. They also set root index 5 past next index 2, next index huge or 1 while
        // index 1 exists, a deleted count of 3 with one entry, and a deleted index far past any
        // issued.
        auto r = patch(at, v);
        EXPECT_FALSE(r.ok()) << at << " " << v;
    }
}

TEST(BkTree_File, StringsMustEachBeValidUtf8) {
    const auto good = bytes_of(make({"ab", "b"}));
    // "a\xC3" then "\xA9": valid back to back, but each string is broken.
    for (bool split : {true, false}) {
        auto b = good;
        // Offset 10 is the second byte of "ab". The other offset is the first byte of "b", after
        // the root flag, its length, its string, its index, its child count, the child key and the
        // child's length.
        b[10] = std::byte{0xC3};
        b[1 + 8 + 2 + 8 + 8 + 8 + 8] = split ? std::byte{0xA9} : std::byte{0xFF};
        auto r = parse(b);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(to_text(r.error()), "invalid configuration: deserialization failed: string is not "
                                      "valid utf8: invalid utf-8 sequence");
    }
    auto b = good;
    b[10] = std::byte{0xC3};  // "a\xC3" alone
    EXPECT_FALSE(parse(b).ok());
}

TEST(BkTree_File, MetricsOtherThanEditDistancesAreRefused) {
    auto b = bytes_of(make({}));
    // With no root, the metric starts at byte 1. Jaro is a valid variant but not an edit distance,
    // while 21 is outside the variant range the error reports.
    b[1] = std::byte{3};  // jaro
    auto r = parse(b);
    ASSERT_FALSE(r.ok());
    b[1] = std::byte{21};
    r = parse(b);
    ASSERT_FALSE(r.ok());
    EXPECT_NE(to_text(r.error()).find("variant index 0 <= i < 21"), std::string::npos);
}

// One distinct code point per string: every pair is at distance 1, so inserting them
// makes a chain as deep as it is long. Written directly as a file (building it by
// insertion is quadratic); loading, queries, saving, accounting and destruction must not
// recurse at a depth of a million.
std::vector<std::byte> chain_file(std::size_t n) {
    // Writes the encoding directly. Root flag first, then for each node its key (root excepted),
    // length, bytes, index, and a child count of 1 until the last node. Then metric 0, size n, no
    // deleted entries and next index n.
    std::vector<std::byte> b;
    auto u64 = [&](std::uint64_t v) {
        for (int i = 0; i < 8; ++i) b.push_back(std::byte(static_cast<unsigned char>(v >> (8 * i))));
    };
    b.push_back(std::byte{1});
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0) u64(1);  // key of the child
        std::string v;
        // Code points run up from 0x100. For a million nodes the last is 0x100 + 999999 + 0x800 =
        // 0xF4B3F, still a valid code point.
        char32_t cp = static_cast<char32_t>(0x100 + i);
        if (cp >= 0xD800) cp += 0x800;  // past the surrogates
        text::append_utf8(v, cp);
        u64(v.size());
        for (char c : v) b.push_back(std::byte(static_cast<unsigned char>(c)));
        u64(i);
        u64(i + 1 < n ? 1 : 0);
    }
    for (int i = 0; i < 4; ++i) b.push_back(std::byte{0});
    u64(n), u64(0), u64(n);
    return b;
}

TEST(BkTree_Deep, AChainOfAMillion) {
    constexpr std::size_t n = 1000000;
    const auto file = chain_file(n);
    auto t = parse(file);
    ASSERT_TRUE(t.ok()) << to_text(t.error());
    EXPECT_EQ(t->size(), n);
    // The last string's code point includes the 0x800 jump, because it lies past the surrogates.
    const std::string last = text::encode_utf8(std::u32string(1, static_cast<char32_t>(0x100 + n - 1 + 0x800)));
    const auto hit = t->find_within(last, 0);
    ASSERT_EQ(hit.size(), 1u);
    EXPECT_EQ(hit[0].index, n - 1);
    EXPECT_EQ(t->find_nearest(last, 1).size(), 1u);
    // Saving reproduces the handmade file byte for byte, and a later insert takes index n from the
    // stored next index.
    EXPECT_EQ(bytes_of(*t), file);
    // 96 bytes per node is only a lower bound that the accounting must exceed.
    EXPECT_GT(t->memory_usage(), n * 96);
    BkTree grown = std::move(t).value();
    EXPECT_EQ(grown.insert_new("zz"), n);
}

// The fuzzer's seeds are valid files; each loads and saves back to the same length.
TEST(BkTree_File, SeedCorpusLoads) {
    // Corpus files only have to keep their length when saved again, not their exact bytes.
    const auto files = testing::seed_corpus("bk_tree_load");
    EXPECT_GE(files.size(), 3u);
    for (const auto& b : files) {
        auto t = parse(b);
        ASSERT_TRUE(t.ok()) << to_text(t.error());
        EXPECT_EQ(bytes_of(*t).size(), b.size());
    }
}

}  // namespace
}  // namespace vorlith::index
