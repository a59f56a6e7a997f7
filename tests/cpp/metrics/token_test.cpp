/*
 * Checks the n-gram and token similarity scores against hand-worked pairs and against the plain
 * versions in token_reference. The n-gram scores take a size n that must be at least 1 and return
 * a result, while the token scores return a plain double. The random tests decode each UTF-8
 * string to code points for the reference, so n-grams and windows count code points rather than
 * bytes. Fixed seeds make every run repeat the same inputs.
 */
#include "vorlith/metrics/token.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "metrics/token_reference.hpp"
#include "support/random_text.hpp"
#include "vorlith/metrics/edit.hpp"
#include "vorlith/preprocess/tokenize.hpp"
#include "vorlith/text/utf8.hpp"

namespace vorlith::metrics {
namespace {

using testing::RandomText;

TEST(NgramMetrics_Table, KnownPairs) {
    // Bigrams {ab, bc} against {ab, bd}: a dot product of 1 over norms √2·√2 gives 0.5.
    EXPECT_DOUBLE_EQ(cosine_similarity("abc", "abd", 2).value(), 0.5);
    // Strings shorter than n have no n-grams. Two empty profiles score 1, and an empty one against
    // a non-empty one scores 0, as the next line shows.
    EXPECT_DOUBLE_EQ(cosine_similarity("a", "b", 2).value(), 1.0);
    EXPECT_DOUBLE_EQ(cosine_similarity("ab", "a", 2).value(), 0.0);
    // Counts matter here: a appears 3 and 2 times, so 3·2 over 3·2 is 1.
    EXPECT_DOUBLE_EQ(cosine_similarity("aaa", "aa", 1).value(), 1.0);
    // 中文 twice and 文中 once give a norm of √5. The single 中文 on the right gives a dot product of 2
    // and a norm of 1.
    EXPECT_DOUBLE_EQ(cosine_similarity("中文中文", "中文", 2).value(),
                     2.0 / (std::sqrt(5.0) * 1.0));
    EXPECT_DOUBLE_EQ(cosine_similarity("abcdefgh", "abcdefgh", 9).value(), 1.0);  // both empty
    // ni ig gh ht and na ac ch ht share only ht: 2·1/(4+4) = 0.25.
    EXPECT_DOUBLE_EQ(sorensen_dice_similarity("night", "nacht"), 0.25);
    EXPECT_DOUBLE_EQ(sorensen_dice_similarity("a", "b"), 1.0);
    EXPECT_DOUBLE_EQ(sorensen_dice_similarity("ab", "b"), 0.0);
    // aaa holds the bigram aa twice and aa holds it once, giving 2·1/(2+1).
    EXPECT_DOUBLE_EQ(sorensen_dice_similarity("aaa", "aa"), 2.0 / 3.0);  // counts, min 1
    // Set Jaccard of {ab, bc} and {ab, bd}: 1 shared over 3 distinct.
    EXPECT_DOUBLE_EQ(ngram_similarity("abc", "abd", 2).value(), 1.0 / 3.0);
    // This score compares sets, so the three aa bigrams of aaaa count once and match {aa} exactly.
    EXPECT_DOUBLE_EQ(ngram_similarity("aaaa", "aa", 2).value(), 1.0);
    EXPECT_DOUBLE_EQ(ngram_similarity("", "", 2).value(), 1.0);
    EXPECT_DOUBLE_EQ(ngram_similarity("a", "abc", 2).value(), 0.0);
}

TEST(NgramMetrics_Cosine, IdenticalTextsScoreExactlyOne) {
    // Three distinct bigrams: the rounded roots of the norms multiply to just under 3.
    for (const char* s : {"0010", "abcd", "Robert Smith", "中文字符串"}) {
        // EXPECT_EQ, not DOUBLE_EQ: identical input must give 1.0 exactly.
        EXPECT_EQ(cosine_similarity(s, s, 2).value(), 1.0) << s;
        // Doubling a text must not push the score above 1.
        EXPECT_LE(cosine_similarity(s, std::string(s) + s, 2).value(), 1.0) << s;
    }
}

TEST(NgramMetrics_Errors, ZeroSizeIsRejected) {
    const auto c = cosine_similarity("ab", "ab", 0);
    ASSERT_FALSE(c.ok());
    // The error text names the metric and the rejected n.
    EXPECT_EQ(to_text(c.error()), "invalid configuration: n-gram size n must be at least 1 for cosine, got 0");
    EXPECT_FALSE(ngram_similarity("ab", "ab", 0).ok());
    EXPECT_FALSE(Cosine::create(0).ok());
    EXPECT_FALSE(NgramSimilarity::create(0).ok());
    // A created Cosine object scores the same pair the same as the free function.
    EXPECT_DOUBLE_EQ(Cosine::create(2).value().similarity("abc", "abd"), 0.5);
}

TEST(TokenMetrics_Table, KnownPairs) {
    // Whitespace tokens as sets: {b, c} shared over {a, b, c, d} gives 2/4.
    EXPECT_DOUBLE_EQ(jaccard_similarity("a b c", "b c d"), 0.5);
    EXPECT_DOUBLE_EQ(jaccard_similarity("", ""), 1.0);
    // Tokens compare case-sensitively.
    EXPECT_DOUBLE_EQ(jaccard_similarity("A", "a"), 0.0);
    // Repeats vanish in the set, leaving {a, b} on both sides.
    EXPECT_DOUBLE_EQ(jaccard_similarity("a a b", "a b b"), 1.0);
    // {東, 京, tower} against {東, 京}: 2 of 3.
    EXPECT_DOUBLE_EQ(jaccard_similarity("東京 tower", "東 京"), 2.0 / 3.0);  // CJK split
    EXPECT_DOUBLE_EQ(token_sort_ratio("world hello", "hello world"), 1.0);
    // Tabs and leading or trailing spaces only separate tokens.
    EXPECT_DOUBLE_EQ(token_sort_ratio("  b\ta  ", "a b"), 1.0);
    EXPECT_DOUBLE_EQ(token_sort_ratio("", ""), 1.0);
    // Every token of the shorter text is in the longer one, and that scores 1 here.
    EXPECT_DOUBLE_EQ(token_set_ratio("a b", "a b c"), 1.0);
    EXPECT_DOUBLE_EQ(token_set_ratio("", ""), 1.0);
    EXPECT_DOUBLE_EQ(token_set_ratio("a", ""), 0.0);
    // No shared token: inter is empty, so only the two differences compare.
    EXPECT_DOUBLE_EQ(token_set_ratio("abc", "abd"), 1.0 - 1.0 / 3.0);
    // The window abc inside the longer string matches exactly.
    EXPECT_DOUBLE_EQ(partial_ratio("abc", "xxabcxx"), 1.0);
    EXPECT_DOUBLE_EQ(partial_ratio("", ""), 1.0);
    EXPECT_DOUBLE_EQ(partial_ratio("", "a"), 0.0);
    EXPECT_DOUBLE_EQ(partial_ratio("abcd", "abce"), 0.75);  // equal lengths: plain ratio
    // Either argument may be the longer one. The best 3-wide window of xxabdxx is abd, one edit
    // from abc.
    EXPECT_DOUBLE_EQ(partial_ratio("xxabdxx", "abc"), 1.0 - 1.0 / 3.0);
}

// Packed and unpacked n-gram keys (n up to 9), ASCII and wide text, and partial ratio
// on both sides of the one-word pattern limit.
TEST(TokenMetrics_Random, MatchPlainVersions) {
    // Seed 5 keeps the 600 cases the same on each run.
    RandomText gen(5);
    for (int iter = 0; iter < 600; ++iter) {
        const bool ascii = gen.coin();
        // Alphabets of 2 or 8 symbols make repeated n-grams and near matches common.
        const std::size_t alphabet = gen.coin() ? 2 : 8;
        const std::string a = gen.make(gen.size(0, 90), alphabet, ascii);
        // Every third iteration lets b grow to 200 characters.
        const std::string b = gen.make(gen.size(0, iter % 3 == 0 ? 200 : 90), alphabet, ascii);
        const std::u32string ua = text::decode_utf8(a);
        const std::u32string ub = text::decode_utf8(b);
        // n runs from 1 to 9, often longer than the shorter text.
        const std::size_t n = gen.size(1, 9);
        ASSERT_DOUBLE_EQ(cosine_similarity(a, b, n).value(), testing::plain_cosine(ua, ub, n)) << n;
        ASSERT_DOUBLE_EQ(ngram_similarity(a, b, n).value(), testing::plain_ngram_jaccard(ua, ub, n)) << n;
        ASSERT_DOUBLE_EQ(partial_ratio(a, b), testing::plain_partial(ua, ub)) << a << " / " << b;
        // A variant of the short string inside the long one: the pruning has a good
        // window to find early and many to skip.
        const std::string inner = a.substr(0, a.size() / 2) + gen.make(2, alphabet, ascii) +
                                  a.substr(a.size() / 2);
        // a, with two random characters spliced into its middle, is placed in the middle of b.
        const std::string host = b.substr(0, b.size() / 2) + inner + b.substr(b.size() / 2);
        ASSERT_DOUBLE_EQ(partial_ratio(a, host),
                         testing::plain_partial(ua, text::decode_utf8(host)))
            << a << " / " << host;
    }
}

// Tokens mix ASCII, two-, three- and four-byte UTF-8 and a tab. The joiners are a space, a
// no-break space or nothing, so neighbouring items sometimes run together.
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
        ASSERT_DOUBLE_EQ(token_set_ratio(a, b), testing::plain_token_set(a, b)) << a << " / " << b;
        ASSERT_DOUBLE_EQ(token_sort_ratio(a, b), testing::plain_token_sort(a, b)) << a << " / " << b;
    }
}

}  // namespace
}  // namespace vorlith::metrics
