/*
 * Tests n-gram splitting and the NgramIndex. Random corpora with interleaved inserts and removals
 * are checked against a brute-force count of shared n-grams, both for full searches with a floor
 * and for top-k cuts. Indexes must survive an encode/decode round trip and refuse truncated bytes.
 * Seed files must load, and tokenizer names parse into a kind and size or an error message.
 */
#include "vorlith/index/ngram_index.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <tuple>
#include <string>
#include <vector>

#include "index/index_reference.hpp"
#include "support/random_text.hpp"
#include "vorlith/index/inverted_index.hpp"
#include "vorlith/text/utf8.hpp"

namespace vorlith::index {
namespace {

// Splits s into windows of n code points, not bytes. For example, "abc" with n=2 gives "ab", "bc".
// A zero n, or a string shorter than n, gives nothing.
std::vector<std::string> grams_of(const std::string& s, std::uint64_t n) {
    std::vector<std::string> out;
    const std::u32string cps = text::decode_utf8(s);
    if (n == 0 || cps.size() < n) return out;
    for (std::size_t i = 0; i + n <= cps.size(); ++i) out.push_back(text::encode_utf8(cps.substr(i, n)));
    return out;
}

TEST(CharNgrams, WindowsOfCodePoints) {
    // "héllo" has five code points, so it yields four bigrams even though one of them holds a
    // two-byte character.
    EXPECT_EQ(char_ngrams("héllo", 2), (std::vector<std::string_view>{"hé", "él", "ll", "lo"}));
    EXPECT_TRUE(char_ngrams("ab", 3).empty());
    EXPECT_TRUE(char_ngrams("ab", 0).empty());
    EXPECT_EQ(char_ngrams("ab", 2), (std::vector<std::string_view>{"ab"}));
}

// Every query against a count over all strings, with insertions and removals.
TEST(NgramIndex_Random, SearchesMatchACount) {
    testing::RandomText rt(5);
    for (std::uint64_t n : {1u, 2u, 3u}) {
        std::vector<std::string> strings;
        for (int i = 0; i < 60; ++i) strings.push_back(rt.make(rt.size(0, 6), 3, rt.coin()));
        std::vector<std::string_view> views(strings.begin(), strings.end());
        NgramIndex index = NgramIndex::build(views, n);
        std::set<std::uint64_t> deleted;
        for (int step = 0; step < 150; ++step) {
            const auto op = rt.size(0, 7);
            if (op == 0) {
                strings.push_back(rt.make(rt.size(0, 6), 3, rt.coin()));
                // A new string must get the next index, which is the current count of strings.
                ASSERT_EQ(index.insert_new(strings.back()), strings.size() - 1);
            } else if (op == 1) {
                // The index may land past the end, and removing a missing or already removed
                // string must return false.
                const std::uint64_t i = rt.size(0, strings.size() + 1);
                ASSERT_EQ(index.remove(i), i < strings.size() && deleted.insert(i).second);
            } else {
                const std::string q = rt.make(rt.size(0, 7), 3, rt.coin());
                const std::uint64_t floor = rt.size(0, 3);
                std::vector<std::tuple<std::uint64_t, std::uint64_t>> want;  // (-count, index)
                std::map<std::string, std::uint64_t> qc;
                // Counts each query gram with its multiplicity. A gram that appears twice in q
                // adds 2 for each of its occurrences in a string. For example, with n=1, q "aa"
                // against string "aa" gives 4.
                for (const auto& g : grams_of(q, n)) ++qc[g];
                for (std::uint64_t i = 0; i < strings.size(); ++i) {
                    if (deleted.contains(i)) continue;
                    std::uint64_t c = 0;
                    for (const auto& g : grams_of(strings[i], n)) c += qc.contains(g) ? qc[g] : 0;
                    // A floor of 0 is treated as 1, so strings that share nothing are never
                    // returned.
                    if (c >= std::max<std::uint64_t>(floor, 1)) want.emplace_back(c, i);
                }
                // Orders by count, largest first, with ties going to the lower index. This is the
                // order search must reproduce, with the count carried in the distance field.
                std::sort(want.begin(), want.end(), [](auto& a, auto& b) {
                    return std::get<0>(a) != std::get<0>(b) ? std::get<0>(a) > std::get<0>(b) : std::get<1>(a) < std::get<1>(b);
                });
                const auto got = index.search(q, floor);
                ASSERT_EQ(got.size(), want.size()) << q;
                for (std::size_t k = 0; k < got.size(); ++k) {
                    ASSERT_EQ(got[k].distance, std::get<0>(want[k]));
                    ASSERT_EQ(got[k].index, std::get<1>(want[k]));
                    ASSERT_EQ(got[k].value, strings[got[k].index]);
                }
            }
        }
        // After the random edits, the index must round-trip through bytes and answer every string
        // the same way.
        auto bytes = encode_to_bytes(index);
        ASSERT_TRUE(bytes.ok());
        auto back = decode_from_bytes<NgramIndex>(bytes->data(), bytes->data() + bytes->size());
        ASSERT_TRUE(back.ok()) << to_text(back.error());
        EXPECT_EQ(back->size(), index.size());
        for (const auto& s : strings) EXPECT_EQ(back->search(s, 1), index.search(s, 1));
        // Every seventh prefix of the encoding must be refused. Stepping by 7 keeps the loop short
        // on large encodings.
        for (std::size_t cut = 0; cut < bytes->size(); cut += 7)
            EXPECT_FALSE((decode_from_bytes<NgramIndex>(bytes->data(), bytes->data() + cut).ok()));
    }
}

// (count, index) of every live string sharing at least max(floor, 1) n-grams with q, best
// first, by a count over all strings.
std::vector<std::pair<std::uint64_t, std::uint64_t>> shared_by_count(const std::vector<std::string>& strings,
                                                                     const std::set<std::uint64_t>& deleted,
                                                                     const std::string& q, std::uint64_t n,
                                                                     std::uint64_t floor) {
    // Same brute-force count as in the random test above, over live strings only.
    std::map<std::string, std::uint64_t> qc;
    for (const auto& g : grams_of(q, n)) ++qc[g];
    std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
    for (std::uint64_t i = 0; i < strings.size(); ++i) {
        if (deleted.contains(i)) continue;
        std::uint64_t c = 0;
        for (const auto& g : grams_of(strings[i], n)) c += qc.contains(g) ? qc[g] : 0;
        if (c >= std::max<std::uint64_t>(floor, 1)) out.emplace_back(c, i);
    }
    std::sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.first != b.first ? a.first > b.first : a.second < b.second; });
    return out;
}

// Queries that touch few posting entries (read back through the touched ones) and many
// (read back by a sweep over all counters), with cuts to k inside runs of equal counts.
TEST(NgramIndex_Random, FewAndManyTouchedEntriesGiveTheSameOrder) {
    testing::RandomText rt(11);
    std::vector<std::string> strings;
    for (int i = 0; i < 1500; ++i) strings.push_back(rt.make(rt.size(2, 8), 26, true));  // rare bigrams
    for (int i = 0; i < 1500; ++i) strings.push_back(rt.make(rt.size(0, 8), 3, true));   // common ones
    std::vector<std::string_view> views(strings.begin(), strings.end());
    NgramIndex index = NgramIndex::build(views, 2);
    std::set<std::uint64_t> deleted;
    for (int k = 0; k < 300; ++k) {
        // Only fresh picks are removed, so each remove must succeed.
        const std::uint64_t i = rt.size(0, strings.size() - 1);
        if (deleted.insert(i).second) {
            ASSERT_TRUE(index.remove(i));
        }
    }
    for (int round = 0; round < 200; ++round) {
        // Even rounds draw from 26 letters and odd rounds from 3, alternating between few and many
        // touched posting entries.
        const std::string q = rt.make(rt.size(2, 9), round % 2 == 0 ? 26 : 3, true);
        const std::uint64_t floor = rt.size(0, 3);
        const auto want = shared_by_count(strings, deleted, q, 2, floor);
        const auto got = index.search(q, floor);
        ASSERT_EQ(got.size(), want.size()) << q;
        for (std::size_t k = 0; k < got.size(); ++k) {
            ASSERT_EQ(got[k].distance, want[k].first) << q;
            ASSERT_EQ(got[k].index, want[k].second) << q;
        }
        // The top-k reference uses floor 1, which keeps every string sharing at least one bigram.
        const auto top = shared_by_count(strings, deleted, q, 2, 1);
        // k of 5000 is larger than any possible result, so the cut must give the whole ranked
        // list.
        for (std::uint64_t k : {1u, 2u, 7u, 50u, 5000u}) {
            const auto cut = index.search_top_k(q, k);
            ASSERT_EQ(cut.size(), std::min<std::size_t>(k, top.size())) << q;
            for (std::size_t j = 0; j < cut.size(); ++j) {
                ASSERT_EQ(cut[j].distance, top[j].first) << q << " k=" << k;
                ASSERT_EQ(cut[j].index, top[j].second) << q << " k=" << k;
            }
        }
    }
}

TEST(NgramIndex_File, SeedCorpusLoads) {
    const auto files = testing::seed_corpus("ngram_index_load");
    EXPECT_GE(files.size(), 2u);
    for (const auto& b : files) {
        auto t = decode_from_bytes<NgramIndex>(b.data(), b.data() + b.size());
        ASSERT_TRUE(t.ok()) << to_text(t.error());
    }
}

TEST(IndexTokenizer, Names) {
    EXPECT_EQ(parse_index_tokenizer("whitespace").tokenizer->kind, IndexTokenizer::Kind::Whitespace);
    // A leading plus sign is accepted before the digits.
    EXPECT_EQ(parse_index_tokenizer("ngram:+3").tokenizer->n, 3u);
    // The largest u64 parses, and the next value up is refused as an overflow rather than
    // wrapping.
    EXPECT_EQ(parse_index_tokenizer("ngram:18446744073709551615").tokenizer->n, ~std::uint64_t{0});
    EXPECT_EQ(parse_index_tokenizer("ngram:18446744073709551616").error,
              "invalid ngram size: 18446744073709551616");
    // A sign with no digits is refused.
    EXPECT_EQ(parse_index_tokenizer("ngram:+").error, "invalid ngram size: +");
    EXPECT_EQ(parse_index_tokenizer("x").error, "unknown tokenizer: x. Expected: 'whitespace' or 'ngram:N'");
}

}  // namespace
}  // namespace vorlith::index
