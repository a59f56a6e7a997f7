/*
 * Exercises the MinHash index end to end: building from string views with a hash count, band count
 * and shingle size, inserting and soft-removing entries, querying by band collision and estimated
 * similarity, and encoding to and decoding from bytes. Query results are compared with the
 * brute-force reference, which recomputes every signature from the definition, and stored
 * signatures with those from the sketch library. The tests also pin the byte layout, reject
 * truncated and patched records, and run builds and loads under a stop token to see that a stop
 * either throws Cancelled or leaves a complete index.
 */
#include "vorlith/index/minhash_index.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "index/index_reference.hpp"
#include "index/minhash_reference.hpp"
#include "support/random_text.hpp"
#include "vorlith/parallel/pool.hpp"

namespace vorlith::index {
namespace {

// Builds with defaults of 100 hashes, 20 bands and shingle size 3, and takes the value, so every
// caller expects its configuration to succeed.
MinHashIndex make(std::vector<std::string_view> strings, std::uint64_t num_hashes = 100,
                  std::uint64_t num_bands = 20, std::uint64_t shingle_size = 3) {
    return MinHashIndex::build(strings, num_hashes, num_bands, shingle_size).value();
}

std::vector<std::byte> bytes_of(const MinHashIndex& index) { return encode_to_bytes(index).value(); }

// Decodes across the whole vector, so missing or trailing bytes reach the decoder as they are.
Result<MinHashIndex> parse(const std::vector<std::byte>& b) {
    return decode_from_bytes<MinHashIndex>(b.data(), b.data() + b.size());
}

std::string error_text(const Result<MinHashIndex>& r) { return to_text(r.error()); }

TEST(MinHashIndex_Build, BandsFollowTheSignatureLayout) {
    EXPECT_EQ(make({}, 100, 20).layout().count, 20u);
    EXPECT_EQ(make({}, 100, 20).layout().width, 5u);
    EXPECT_EQ(make({}, 100, 30).layout().count, 34u);  // 33 bands of 3 and one of 1
    EXPECT_EQ(make({}, 10, 20).layout().count, 1u);    // fewer values than bands: one band
}

TEST(MinHashIndex_Build, RefusesZeroBandsAndShinglesZeroWindows) {
    auto no_bands = MinHashIndex::build({}, 100, 0, 3);
    ASSERT_FALSE(no_bands.ok());
    EXPECT_EQ(error_text(no_bands), "invalid configuration: num_bands must be at least 1");

    const std::vector<std::string_view> one{"abc"};
    auto zero = MinHashIndex::build(one, 100, 20, 0);
    ASSERT_FALSE(zero.ok());
    EXPECT_EQ(error_text(zero), "invalid configuration: window size must be non-zero");
    // Nothing to shingle yet: the index exists, and shingling fails when it comes.
    MinHashIndex empty = make({}, 100, 20, 0);
    auto inserted = empty.insert("abc");
    ASSERT_FALSE(inserted.ok());
    EXPECT_EQ(to_text(inserted.error()), "invalid configuration: window size must be non-zero");
    EXPECT_FALSE(empty.query("abc", 0.5).ok());
    // Both stay 0 after the failed insert, so it added no entry.
    EXPECT_EQ(empty.stored(), 0u);
    EXPECT_EQ(empty.size(), 0u);
}

TEST(MinHashIndex_Query, SameTextIgnoringCaseScoresOne) {
    const MinHashIndex index = make({"Hello World", "something else", "hello there"});
    // The upper-case query matches entry 0 with similarity exactly 1.0, so lookup ignores case;
    // entry 1 must never appear.
    const auto r = index.query("HELLO WORLD", 0.5).value();
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(r[0], (MinHashMatch{0, "Hello World", 1.0}));
    for (const auto& m : r) EXPECT_NE(m.index, 1u);
}

TEST(MinHashIndex_Query, ShortStringsAreOneShingle) {
    const MinHashIndex index = make({"ab", "x", ""});
    // With a window of 3 the short strings here each form one shingle, so "AB" matches "ab", "ba"
    // shares nothing, and the empty query finds only the empty entry.
    EXPECT_EQ(index.query("AB", 0.0).value(), (std::vector<MinHashMatch>{{0, "ab", 1.0}}));
    EXPECT_EQ(index.query("ba", 0.0).value(), std::vector<MinHashMatch>{});  // no shared shingle
    EXPECT_EQ(index.query("", 0.0).value(), (std::vector<MinHashMatch>{{2, "", 1.0}}));
}

TEST(MinHashIndex_Query, ZeroHashesMakeOneSharedEmptyBand) {
    // Zero hashes give every string an empty signature, so all entries collide in the one band,
    // but each estimate is 0.0, which a threshold of 0.1 excludes.
    const MinHashIndex index = make({"abc", "xyz"}, 0, 5);
    EXPECT_EQ(index.query("qqq", 0.0).value(), (std::vector<MinHashMatch>{{0, "abc", 0.0}, {1, "xyz", 0.0}}));
    EXPECT_TRUE(index.query("abc", 0.1).value().empty());
}

TEST(MinHashIndex_Lifecycle, RemovedIndicesNeverReturn) {
    MinHashIndex index = make({"apple pie", "apple pie", "banana"});
    EXPECT_EQ(index.size(), 3u);
    // A second removal and an index past the three stored ones both return false; size counts live
    // entries only.
    EXPECT_TRUE(index.remove(0));
    EXPECT_FALSE(index.remove(0));
    EXPECT_FALSE(index.remove(3));
    EXPECT_EQ(index.size(), 2u);
    EXPECT_EQ(index.query("apple pie", 0.0).value(), (std::vector<MinHashMatch>{{1, "apple pie", 1.0}}));
    // A new entry takes the next index after all stored ones, 3, not the freed 0; the two ties at
    // 1.0 come back by ascending index.
    EXPECT_EQ(index.insert("apple pie").value(), 3u);
    EXPECT_EQ(index.size(), 3u);
    EXPECT_EQ(index.query("apple pie", 0.9).value(),
              (std::vector<MinHashMatch>{{1, "apple pie", 1.0}, {3, "apple pie", 1.0}}));
}

// Random texts over small alphabets, so that many share bands; layouts with and without
// a short last band.
TEST(MinHashIndex_Query, MatchesBruteForceOverAllStrings) {
    testing::RandomText gen(19);
    for (const auto& [num_hashes, num_bands, shingle] :
         {std::tuple<std::size_t, std::size_t, std::size_t>{24, 8, 2}, {20, 7, 3}, {12, 12, 1}, {9, 20, 2}}) {
        std::vector<std::string> strings;
        for (int i = 0; i < 150; ++i) strings.push_back(gen.make(gen.size(0, 7), 4, gen.coin()));
        std::vector<std::string_view> views(strings.begin(), strings.end());
        MinHashIndex index = make(std::vector<std::string_view>(views.begin(), views.begin() + 100), num_hashes,
                                  num_bands, shingle);
        // Entries 100 to 149 go in one by one and must get their position in strings, so the
        // reference can use the vector position as the index.
        for (std::size_t i = 100; i < strings.size(); ++i) ASSERT_EQ(index.insert(strings[i]).value(), i);
        std::vector<bool> removed(strings.size(), false);
        // Every seventh index is removed, and removed keeps what remove returned, which is exactly
        // what the reference skips.
        for (std::size_t i = 0; i < strings.size(); i += 7) removed[i] = index.remove(i);
        for (int k = 0; k < 60; ++k) {
            const std::string q = gen.make(gen.size(0, 7), 4, gen.coin());
            for (double threshold : {0.0, 0.3, 0.75}) {
                // The index must return the reference's list exactly: the same candidates,
                // estimates and order at each threshold.
                EXPECT_EQ(index.query(q, threshold).value(),
                          testing::brute_force_query(strings, removed, q, threshold, num_hashes, num_bands,
                                                     shingle))
                    << q << " " << threshold;
            }
        }
    }
}

TEST(MinHashIndex_Signatures, EstimateTracksExactJaccard) {
    testing::RandomText gen(7);
    constexpr std::size_t kHashes = 256;
    for (int k = 0; k < 60; ++k) {
        const std::string a = gen.make(gen.size(8, 30), 6, true);
        std::string b = a.substr(0, gen.size(0, a.size())) + gen.make(gen.size(0, 12), 6, true);
        const double exact = testing::exact_jaccard(a, b, 2);
        const double est = MinHashIndex::estimate(sketch::minhash_signature(a, kHashes, 2).value(),
                                                  sketch::minhash_signature(b, kHashes, 2).value());
        // Each position agrees with probability J: the estimate is a binomial mean.
        const double sd = std::sqrt(exact * (1 - exact) / kHashes);
        // The tolerance is four standard deviations; J = 0.5 gives sd = 0.03125 and a bound of
        // 0.125, and the 1e-9 keeps J = 0 or 1, where sd is 0, from failing on rounding.
        EXPECT_LE(std::abs(est - exact), 4 * sd + 1e-9) << a << " | " << b;
    }
}

TEST(MinHashIndex_Signatures, ManyAtOnceEqualOneAtATime) {
    // The batch build runs with a two-thread pool in scope; its signatures must equal those from
    // sequential inserts and from the sketch library, and both indexes must encode to identical
    // bytes.
    parallel::ScopedTestPool pool(2);
    testing::RandomText gen(3);
    std::vector<std::string> strings;
    for (int i = 0; i < 700; ++i) strings.push_back(gen.make(gen.size(0, 20), 30, gen.coin()));
    const std::vector<std::string_view> views(strings.begin(), strings.end());
    const MinHashIndex batch = make(views, 64, 16);
    MinHashIndex single = make({}, 64, 16);
    for (const auto& s : strings) (void)single.insert(s).value();
    for (std::size_t i = 0; i < strings.size(); ++i) {
        const auto a = batch.signature(i), b = single.signature(i);
        ASSERT_TRUE(std::equal(a.begin(), a.end(), b.begin(), b.end())) << i;
        const auto want = sketch::minhash_signature(strings[i], 64, 3).value();
        ASSERT_TRUE(std::equal(a.begin(), a.end(), want.begin(), want.end())) << i;
    }
    EXPECT_EQ(bytes_of(batch), bytes_of(single));
}

TEST(MinHashIndex_Memory, GrowsWithContent) {
    MinHashIndex index = make({});
    const std::uint64_t empty = index.memory_usage();
    // Even empty, the index reports at least 200 bytes; the 50 inserts must add more than 100
    // eight-byte values each.
    EXPECT_GE(empty, 200u);
    for (int i = 0; i < 50; ++i) (void)index.insert("string number " + std::to_string(i));
    EXPECT_GT(index.memory_usage(), empty + 50 * (8 * 100));
}

TEST(MinHashIndex_File, RoundTripKeepsQueriesRemovalsAndNextIndex) {
    MinHashIndex index = make({"night", "nacht", "nicht", "naught", "Night!"}, 30, 10, 2);
    (void)index.insert("knight");
    EXPECT_TRUE(index.remove(2));
    auto loaded = parse(bytes_of(index));
    ASSERT_TRUE(loaded.ok()) << error_text(loaded);
    // Six stored entries with one removed leave size 5; the removal and the next index both
    // survive loading, so 2 cannot be removed again and the next insert gets 6.
    EXPECT_EQ(loaded->size(), 5u);
    EXPECT_EQ(loaded->num_hashes(), 30u);
    EXPECT_EQ(loaded->num_bands(), 10u);
    EXPECT_EQ(loaded->shingle_size(), 2u);
    for (const char* q : {"night", "nicht", "KNIGHT", "zzz"})
        EXPECT_EQ(loaded->query(q, 0.0).value(), index.query(q, 0.0).value()) << q;
    EXPECT_FALSE(loaded->remove(2));
    EXPECT_EQ(loaded->insert("nite").value(), 6u);
    // Decoding and encoding again must reproduce the bytes exactly.
    EXPECT_EQ(bytes_of(parse(bytes_of(index)).value()), bytes_of(index));
}

// Posting the bands of a large build takes long enough that a stop must reach it: a load
// (which posts every entry after reading the signatures) stops, and a build stopped at any
// moment either ends with Cancelled or gives the whole index.
TEST(MinHashIndex_Stop, LoadingStops) {
    const auto bytes = bytes_of(make({"night", "nacht", "nicht"}, 30, 10, 2));
    parallel::StopToken token;
    // The stop is requested before the scope is entered, so the load sees it and throws Cancelled
    // instead of returning an error.
    token.request_stop();
    parallel::StopScope scope(token);
    EXPECT_THROW((void)parse(bytes), parallel::Cancelled);
}

TEST(MinHashIndex_Stop, AStoppedBuildEndsOrGivesTheWholeIndex) {
    testing::RandomText gen(23);
    std::vector<std::string> texts;
    for (int i = 0; i < 20000; ++i) texts.push_back(gen.make(gen.size(4, 12), 6, true));
    const std::vector<std::string_view> views(texts.begin(), texts.end());
    const auto whole = bytes_of(make(views, 60, 30, 2));
    // Delays from 0 to 20 ms let the stop land at different points of the build; a Cancelled throw
    // is accepted, but a build that returns must encode exactly like the unstopped one.
    for (const int delay_us : {0, 200, 2000, 20000}) {
        parallel::StopToken token;
        std::thread stopper([&] {
            std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
            token.request_stop();
        });
        parallel::StopScope scope(token);
        try {
            EXPECT_EQ(bytes_of(make(views, 60, 30, 2)), whole) << delay_us;
        } catch (const parallel::Cancelled&) {
        }
        // Joining before the next round keeps the stopper from using a token that has gone out of
        // scope.
        stopper.join();
    }
}

TEST(MinHashIndex_File, LayoutIsTheDocumentedOne) {
    MinHashIndex index = make({"ab"}, 2, 1, 3);
    (void)index.remove(0);
    const auto b = bytes_of(index);
    // 90 bytes: string count, length of "ab", its 2 bytes, signature count, value count, two
    // values, num_hashes, num_bands, shingle_size, removed count and the one removed index.
    ASSERT_EQ(b.size(), 8 + 8 + 2 + 8 + 8 + 16 + 24 + 8 + 8);
    auto u64_at = [&](std::size_t at) {
        std::uint64_t v;
        std::memcpy(&v, b.data() + at, 8);
        return v;
    };
    EXPECT_EQ(u64_at(0), 1u);   // strings
    EXPECT_EQ(u64_at(8), 2u);   // "ab"
    EXPECT_EQ(u64_at(18), 1u);  // signatures
    EXPECT_EQ(u64_at(26), 2u);  // values in the first
    const auto sig = sketch::minhash_signature("ab", 2, 3).value();
    EXPECT_EQ(u64_at(34), sig[0]);
    EXPECT_EQ(u64_at(42), sig[1]);
    EXPECT_EQ(u64_at(50), 2u);  // num_hashes
    EXPECT_EQ(u64_at(58), 1u);  // num_bands
    EXPECT_EQ(u64_at(66), 3u);  // shingle_size
    EXPECT_EQ(u64_at(74), 1u);  // removed
    EXPECT_EQ(u64_at(82), 0u);
}

TEST(MinHashIndex_File, EveryTruncationFailsAndEveryBitFlipIsSafe) {
    MinHashIndex index = make({"alpha", "beta", "gamma", "délta"}, 6, 3, 2);
    (void)index.remove(1);
    const auto good = bytes_of(index);
    // Every proper prefix, from empty to one byte short, must fail with the deserialization prefix
    // rather than load a partial index.
    for (std::size_t n = 0; n < good.size(); ++n) {
        const std::vector<std::byte> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
        auto r = parse(cut);
        ASSERT_FALSE(r.ok()) << n;
        EXPECT_EQ(error_text(r).rfind("invalid configuration: deserialization failed: ", 0), 0u) << n;
    }
    const std::vector<std::byte> one_short(good.begin(), good.end() - 1);
    EXPECT_EQ(error_text(parse(one_short)),
              "invalid configuration: deserialization failed: io error: unexpected end of file");
    // Each single-bit flip must either fail with the same prefix or load an index that answers a
    // query and keeps size at most stored; the query is skipped when a flip makes num_hashes 64 or
    // more.
    for (std::size_t bit = 0; bit < good.size() * 8; ++bit) {
        auto flipped = good;
        flipped[bit / 8] ^= std::byte(static_cast<unsigned char>(1u << (bit % 8)));
        auto r = parse(flipped);
        if (!r.ok()) {
            EXPECT_EQ(error_text(r).rfind("invalid configuration: deserialization failed: ", 0), 0u) << bit;
        } else if (r->num_hashes() < 64) {  // whatever loads answers safely
            (void)r->query("alpha", 0.0);
            EXPECT_LE(r->size(), r->stored());
        }
    }
    auto longer = good;
    longer.resize(good.size() + 9, std::byte{0x5A});
    // Nine trailing bytes are ignored: the file loads and re-encodes to the original.
    EXPECT_EQ(bytes_of(parse(longer).value()), good);
}

TEST(MinHashIndex_File, InconsistentRecordsFail) {
    const auto good = bytes_of(make({"ab", "cd"}, 2, 1, 3));
    // strings: 8 + 2 * (8 + 2); signatures at 28: count, then (8 + 16) each; then
    // num_hashes at 84, num_bands at 92, shingle_size at 100, removed at 108.
    auto patched = [&](std::size_t at, std::uint64_t v) {
        auto b = good;
        std::memcpy(b.data() + at, &v, 8);
        return parse(b);
    };
    const std::string prefix = "invalid configuration: deserialization failed: ";
    // Each patch makes one record disagree with the rest; the value 2^61 at offset 36 is a length
    // whose byte count, 2^61 times 8 = 2^64, wraps to 0 in 64 bits.
    const std::pair<std::size_t, std::uint64_t> cases[] = {
        {0, ~std::uint64_t{0}},   // string count past the data
        {8, 1u << 30},            // string length past the data
        {28, 1},                  // fewer signatures than strings
        {28, 3},                  // more
        {36, 3},                  // a signature longer than num_hashes
        {36, ~std::uint64_t{0} / 8 + 1},
        {84, 3},                  // num_hashes unlike the signatures
        {92, 0},                  // no bands
        {108, 1u << 20},          // removed count past the data
    };
    for (const auto& [at, v] : cases) {
        auto r = patched(at, v);
        ASSERT_FALSE(r.ok()) << at << " " << v;
        EXPECT_EQ(error_text(r).rfind(prefix, 0), 0u) << error_text(r);
    }
    // A band count of zero has its own message after the prefix.
    EXPECT_EQ(error_text(patched(92, 0)), prefix + "num_bands must be at least 1");
    auto with_removed = good;  // one removed index, 2, past the strings
    const std::uint64_t one = 1, two = 2;
    std::memcpy(with_removed.data() + 108, &one, 8);
    const auto* two_bytes = reinterpret_cast<const std::byte*>(&two);
    // Sets the removed count to 1 and appends index 2, which equals the string count and so lies
    // past the last string.
    with_removed.insert(with_removed.end(), two_bytes, two_bytes + 8);
    auto r = parse(with_removed);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(error_text(r), prefix + "removed index 2 is not below the 2 strings");
}

TEST(MinHashIndex_File, ZeroShingleSizeIndexRoundTrips) {
    const MinHashIndex index = make({}, 4, 2, 0);
    auto loaded = parse(bytes_of(index));
    ASSERT_TRUE(loaded.ok());
    EXPECT_EQ(loaded->shingle_size(), 0u);
    // A zero shingle size loads like any other, and queries on the loaded index still fail at
    // shingling.
    EXPECT_FALSE(loaded->query("abc", 0.0).ok());
}

// The fuzzer's seeds are valid files; each loads and saves back to the same length.
TEST(MinHashIndex_File, SeedCorpusLoads) {
    const auto files = testing::seed_corpus("minhash_index_load");
    EXPECT_GE(files.size(), 3u);
    for (const auto& b : files) {
        auto index = parse(b);
        ASSERT_TRUE(index.ok()) << error_text(index);
        // Only the length of the re-encoded bytes is compared with the seed.
        EXPECT_EQ(bytes_of(*index).size(), b.size());
    }
}

}  // namespace
}  // namespace vorlith::index
