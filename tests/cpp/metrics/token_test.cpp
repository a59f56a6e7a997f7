#include "vorlith/metrics/token.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "metrics/edit_reference.hpp"
#include "support/random_text.hpp"
#include "vorlith/metrics/edit.hpp"
#include "vorlith/preprocess/tokenize.hpp"
#include "vorlith/text/utf8.hpp"

namespace vorlith::metrics {
namespace {

using testing::RandomText;

TEST(NgramMetrics_Table, KnownPairs) {
    EXPECT_DOUBLE_EQ(cosine_similarity("abc", "abd", 2).value(), 0.5);
    EXPECT_DOUBLE_EQ(cosine_similarity("a", "b", 2).value(), 1.0);
    EXPECT_DOUBLE_EQ(cosine_similarity("ab", "a", 2).value(), 0.0);
    EXPECT_DOUBLE_EQ(cosine_similarity("aaa", "aa", 1).value(), 1.0);
    EXPECT_DOUBLE_EQ(cosine_similarity("中文中文", "中文", 2).value(),
                     2.0 / (std::sqrt(5.0) * 1.0));
    EXPECT_DOUBLE_EQ(cosine_similarity("abcdefgh", "abcdefgh", 9).value(), 1.0);  // both empty
    EXPECT_DOUBLE_EQ(sorensen_dice_similarity("night", "nacht"), 0.25);
    EXPECT_DOUBLE_EQ(sorensen_dice_similarity("a", "b"), 1.0);
    EXPECT_DOUBLE_EQ(sorensen_dice_similarity("ab", "b"), 0.0);
    EXPECT_DOUBLE_EQ(sorensen_dice_similarity("aaa", "aa"), 2.0 / 3.0);  // counts, min 1
    EXPECT_DOUBLE_EQ(ngram_similarity("abc", "abd", 2).value(), 1.0 / 3.0);
    EXPECT_DOUBLE_EQ(ngram_similarity("aaaa", "aa", 2).value(), 1.0);
    EXPECT_DOUBLE_EQ(ngram_similarity("", "", 2).value(), 1.0);
    EXPECT_DOUBLE_EQ(ngram_similarity("a", "abc", 2).value(), 0.0);
}

TEST(NgramMetrics_Errors, ZeroSizeIsRejected) {
    const auto c = cosine_similarity("ab", "ab", 0);
    ASSERT_FALSE(c.ok());
    EXPECT_EQ(to_text(c.error()), "invalid configuration: n-gram size n must be at least 1 for cosine, got 0");
    EXPECT_FALSE(ngram_similarity("ab", "ab", 0).ok());
    EXPECT_FALSE(Cosine::create(0).ok());
    EXPECT_FALSE(NgramSimilarity::create(0).ok());
    EXPECT_DOUBLE_EQ(Cosine::create(2).value().similarity("abc", "abd"), 0.5);
}

TEST(TokenMetrics_Table, KnownPairs) {
    EXPECT_DOUBLE_EQ(jaccard_similarity("a b c", "b c d"), 0.5);
    EXPECT_DOUBLE_EQ(jaccard_similarity("", ""), 1.0);
    EXPECT_DOUBLE_EQ(jaccard_similarity("A", "a"), 0.0);
    EXPECT_DOUBLE_EQ(jaccard_similarity("a a b", "a b b"), 1.0);
    EXPECT_DOUBLE_EQ(jaccard_similarity("東京 tower", "東 京"), 2.0 / 3.0);  // CJK split
    EXPECT_DOUBLE_EQ(token_sort_ratio("world hello", "hello world"), 1.0);
    EXPECT_DOUBLE_EQ(token_sort_ratio("  b\ta  ", "a b"), 1.0);
    EXPECT_DOUBLE_EQ(token_sort_ratio("", ""), 1.0);
    EXPECT_DOUBLE_EQ(token_set_ratio("a b", "a b c"), 1.0);
    EXPECT_DOUBLE_EQ(token_set_ratio("", ""), 1.0);
    EXPECT_DOUBLE_EQ(token_set_ratio("a", ""), 0.0);
    // No shared token: inter is empty, so only the two differences compare.
    EXPECT_DOUBLE_EQ(token_set_ratio("abc", "abd"), 1.0 - 1.0 / 3.0);
    EXPECT_DOUBLE_EQ(partial_ratio("abc", "xxabcxx"), 1.0);
    EXPECT_DOUBLE_EQ(partial_ratio("", ""), 1.0);
    EXPECT_DOUBLE_EQ(partial_ratio("", "a"), 0.0);
    EXPECT_DOUBLE_EQ(partial_ratio("abcd", "abce"), 0.75);  // equal lengths: plain ratio
    EXPECT_DOUBLE_EQ(partial_ratio("xxabdxx", "abc"), 1.0 - 1.0 / 3.0);
}

double plain_cosine(const std::u32string& a, const std::u32string& b, std::size_t n) {
    std::map<std::u32string, std::uint64_t> ca, cb;
    for (std::size_t i = 0; i + n <= a.size(); ++i) ++ca[a.substr(i, n)];
    for (std::size_t i = 0; i + n <= b.size(); ++i) ++cb[b.substr(i, n)];
    if (ca.empty() || cb.empty()) return ca.empty() && cb.empty() ? 1.0 : 0.0;
    std::uint64_t dot = 0, na = 0, nb = 0;
    for (auto& [k, v] : ca) {
        na += v * v;
        auto it = cb.find(k);
        if (it != cb.end()) dot += v * it->second;
    }
    for (auto& [k, v] : cb) nb += v * v;
    return static_cast<double>(dot) / (std::sqrt(static_cast<double>(na)) * std::sqrt(static_cast<double>(nb)));
}

double plain_ngram_jaccard(const std::u32string& a, const std::u32string& b, std::size_t n) {
    std::set<std::u32string> sa, sb, all;
    for (std::size_t i = 0; i + n <= a.size(); ++i) sa.insert(a.substr(i, n));
    for (std::size_t i = 0; i + n <= b.size(); ++i) sb.insert(b.substr(i, n));
    if (sa.empty() && sb.empty()) return 1.0;
    std::size_t inter = 0;
    for (auto& g : sa) inter += sb.count(g);
    return static_cast<double>(inter) / static_cast<double>(sa.size() + sb.size() - inter);
}

double plain_partial(const std::u32string& a, const std::u32string& b) {
    if (a.empty() || b.empty()) return a.empty() && b.empty() ? 1.0 : 0.0;
    const std::u32string& s = a.size() <= b.size() ? a : b;
    const std::u32string& l = a.size() <= b.size() ? b : a;
    double best = 0.0;
    for (std::size_t t = 0; t + s.size() <= l.size(); ++t) {
        const double r = 1.0 - static_cast<double>(testing::reference_levenshtein(s, l.substr(t, s.size()))) /
                                   static_cast<double>(s.size());
        best = std::max(best, r);
    }
    return best;
}

// Packed and unpacked n-gram keys (n up to 9), ASCII and wide text, and partial ratio
// on both sides of the one-word pattern limit.
TEST(TokenMetrics_Random, MatchPlainVersions) {
    RandomText gen(5);
    for (int iter = 0; iter < 600; ++iter) {
        const bool ascii = gen.coin();
        const std::size_t alphabet = gen.coin() ? 2 : 8;
        const std::string a = gen.make(gen.size(0, 90), alphabet, ascii);
        const std::string b = gen.make(gen.size(0, iter % 3 == 0 ? 200 : 90), alphabet, ascii);
        const std::u32string ua = text::decode_utf8(a);
        const std::u32string ub = text::decode_utf8(b);
        const std::size_t n = gen.size(1, 9);
        ASSERT_DOUBLE_EQ(cosine_similarity(a, b, n).value(), plain_cosine(ua, ub, n)) << n;
        ASSERT_DOUBLE_EQ(ngram_similarity(a, b, n).value(), plain_ngram_jaccard(ua, ub, n)) << n;
        ASSERT_DOUBLE_EQ(partial_ratio(a, b), plain_partial(ua, ub)) << a << " / " << b;
        // A variant of the short string inside the long one: the pruning has a good
        // window to find early and many to skip.
        const std::string inner = a.substr(0, a.size() / 2) + gen.make(2, alphabet, ascii) +
                                  a.substr(a.size() / 2);
        const std::string host = b.substr(0, b.size() / 2) + inner + b.substr(b.size() / 2);
        ASSERT_DOUBLE_EQ(partial_ratio(a, host),
                         plain_partial(ua, text::decode_utf8(host)))
            << a << " / " << host;
    }
}

std::string join_words(std::vector<std::string> words) {
    std::string out;
    for (std::size_t i = 0; i < words.size(); ++i) out += (i ? " " : "") + words[i];
    return out;
}

double plain_token_set(const std::string& a, const std::string& b) {
    auto split = [](const std::string& s) {
        std::set<std::string> out;
        for (auto& t : preprocess::tokenize_for_matching(s)) out.insert(t);
        return out;
    };
    const auto sa = split(a), sb = split(b);
    if (sa.empty() || sb.empty()) return sa.empty() && sb.empty() ? 1.0 : 0.0;
    std::vector<std::string> inter, ab, ba;
    std::set_intersection(sa.begin(), sa.end(), sb.begin(), sb.end(), std::back_inserter(inter));
    std::set_difference(sa.begin(), sa.end(), sb.begin(), sb.end(), std::back_inserter(ab));
    std::set_difference(sb.begin(), sb.end(), sa.begin(), sa.end(), std::back_inserter(ba));
    const std::string i = join_words(inter), dab = join_words(ab), dba = join_words(ba);
    const std::string cab = dab.empty() ? i : i.empty() ? dab : i + " " + dab;
    const std::string cba = dba.empty() ? i : i.empty() ? dba : i + " " + dba;
    return std::max({levenshtein_similarity(i, cab), levenshtein_similarity(i, cba),
                     levenshtein_similarity(cab, cba)});
}

double plain_token_sort(const std::string& a, const std::string& b) {
    auto sorted = [](const std::string& s) {
        auto t = preprocess::tokenize_for_matching(s);
        std::sort(t.begin(), t.end());
        return join_words(t);
    };
    return levenshtein_similarity(sorted(a), sorted(b));
}

TEST(TokenRatios_Random, MatchPlainVersions) {
    RandomText gen(8);
    const char* vocab[] = {"a", "b", "ab", "ba", "é", "東", "京", "xyz", "zz", "\t", "😀"};
    auto text = [&] {
        std::string s;
        const std::size_t n = gen.size(0, 7);
        for (std::size_t i = 0; i < n; ++i) {
            s += vocab[gen.size(0, 10)];
            s += gen.coin() ? " " : (gen.coin() ? "\u00A0" : "");
        }
        return s;
    };
    for (int iter = 0; iter < 1000; ++iter) {
        const std::string a = text(), b = text();
        ASSERT_DOUBLE_EQ(token_set_ratio(a, b), plain_token_set(a, b)) << a << " / " << b;
        ASSERT_DOUBLE_EQ(token_sort_ratio(a, b), plain_token_sort(a, b)) << a << " / " << b;
    }
}

}  // namespace
}  // namespace vorlith::metrics
