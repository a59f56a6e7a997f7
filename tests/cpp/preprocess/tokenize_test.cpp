/*
 * Tests the tokenizers on tables and checks that each batch form returns the same lists as its
 * single-text form under pool sizes 1 and 8. Separators are Unicode White_Space characters, and
 * n-grams count code points, not bytes. The smart variants split CJK runs into characters or
 * n-grams and keep other runs whole. Invalid UTF-8 bytes stay inside tokens.
 */
#include "vorlith/preprocess/tokenize.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/random_text.hpp"
#include "vorlith/parallel/pool.hpp"

namespace vorlith::preprocess {
namespace {

using Tokens = std::vector<std::string>;

struct Case {
    const char* text;
    Tokens expected;
};

TEST(Tokenize_Whitespace, UnicodeWhiteSpaceSeparates) {
    const Case cases[] = {
        {"", {}},
        {"   ", {}},
        {" a  b ", {"a", "b"}},
        {"a\tb\nc", {"a", "b", "c"}},
        {"a\u00A0b\u3000c\u2003d\u0085e", {"a", "b", "c", "d", "e"}},
        {"a\u200Bb", {"a\u200Bb"}},  // zero-width space is not White_Space
        {"Ünïcödé wörds", {"Ünïcödé", "wörds"}},
    };
    for (const auto& c : cases) EXPECT_EQ(whitespace_tokenize(c.text), c.expected) << c.text;
}

// Windows are code points: "é😀x" with n 2 gives two grams. n of 0, or n larger than the text,
// gives nothing, and spaces stay inside grams.
TEST(Tokenize_Ngram, WindowsWithoutPadding) {
    EXPECT_EQ(ngram_tokenize("abc", 2), (Tokens{"ab", "bc"}));
    EXPECT_EQ(ngram_tokenize("abc", 3), (Tokens{"abc"}));
    EXPECT_EQ(ngram_tokenize("abc", 4), Tokens{});
    EXPECT_EQ(ngram_tokenize("abc", 0), Tokens{});
    EXPECT_EQ(ngram_tokenize("", 1), Tokens{});
    EXPECT_EQ(ngram_tokenize("a b", 2), (Tokens{"a ", " b"}));
    EXPECT_EQ(ngram_tokenize("é😀x", 2), (Tokens{"é😀", "😀x"}));
}

// Every non-White_Space code point becomes its own token.
TEST(Tokenize_Character, DropsWhitespace) {
    EXPECT_EQ(character_tokenize("a b"), (Tokens{"a", "b"}));
    EXPECT_EQ(character_tokenize(" 東\u3000京 "), (Tokens{"東", "京"}));
    EXPECT_EQ(character_tokenize(""), Tokens{});
}

TEST(Tokenize_Cjk, NgramsAndSmartRuns) {
    // Non-CJK text is dropped and windows span the gap: "京大" crosses "tower".
    EXPECT_EQ(cjk_ngram_tokenize("東京 tower 大阪", 2), (Tokens{"東京", "京大", "大阪"}));
    EXPECT_EQ(cjk_ngram_tokenize("東京 tower", 3), Tokens{});
    EXPECT_EQ(cjk_ngram_tokenize("東京", 0), Tokens{});
    // CJK characters, including Hangul syllables and extension B, split one per token. A script
    // change splits a token even without white space, and CJK punctuation counts as non-CJK.
    EXPECT_EQ(smart_tokenize("hello 世界"), (Tokens{"hello", "世", "界"}));
    EXPECT_EQ(smart_tokenize("東京tower"), (Tokens{"東", "京", "tower"}));
    EXPECT_EQ(smart_tokenize("서울 시"), (Tokens{"서", "울", "시"}));
    EXPECT_EQ(smart_tokenize("a、b"), (Tokens{"a、b"}));  // CJK punctuation is not CJK
    EXPECT_EQ(smart_tokenize("𠀀x"), (Tokens{"𠀀", "x"}));  // extension B
    EXPECT_EQ(smart_tokenize_ngram("東京都 tokyo", 2), (Tokens{"東京", "京都", "tokyo"}));
    // A CJK run shorter than n falls back to single characters, as does n 0.
    EXPECT_EQ(smart_tokenize_ngram("東 tokyo", 2), (Tokens{"東", "tokyo"}));
    EXPECT_EQ(smart_tokenize_ngram("ab東京cd", 0), (Tokens{"ab", "東", "京", "cd"}));
    EXPECT_EQ(smart_tokenize_ngram("x 東京 y 大阪府", 3), (Tokens{"x", "東", "京", "y", "大阪府"}));
    // Token order is kept, not sorted.
    EXPECT_EQ(tokenize_for_matching("b  a"), (Tokens{"b", "a"}));
    EXPECT_EQ(tokenize_for_matching("東京 x"), (Tokens{"東", "京", "x"}));
}

TEST(Tokenize_InvalidUtf8, BytesKeptInTokens) {
    const std::string bad = std::string("a\xFF") + " b";
    EXPECT_EQ(whitespace_tokenize(bad), (Tokens{"a\xFF", "b"}));
    // A truncated three-byte sequence with n 1 gives each byte as its own gram.
    EXPECT_EQ(ngram_tokenize(std::string("\xE6\x9D"), 1), (Tokens{"\xE6", "\x9D"}));
}

TEST(Tokenize_Batch, SameResultsForAnyPoolSize) {
    testing::RandomText gen(11);
    std::vector<std::string> owned;
    // Every third text gets mixed CJK appended and every seventh is cleared, so i = 0 ends up
    // empty.
    for (int i = 0; i < 300; ++i) {
        std::string s = gen.make(gen.size(0, 30), 10, false);
        if (i % 3 == 0) s += " 東京 tower 大阪 ";
        if (i % 7 == 0) s.clear();
        owned.push_back(s);
    }
    // The views point into owned, which outlives every use below.
    const std::vector<std::string_view> texts(owned.begin(), owned.end());
    auto run_all = [&] {
        return std::vector<TokenLists>{whitespace_tokenize_batch(texts),
                                       ngram_tokenize_batch(texts, 2),
                                       character_tokenize_batch(texts),
                                       cjk_ngram_tokenize_batch(texts, 2),
                                       smart_tokenize_batch(texts),
                                       smart_tokenize_ngram_batch(texts, 2)};
    };
    std::vector<TokenLists> one, many;
    {
        parallel::ScopedTestPool pool(1);
        one = run_all();
    }
    {
        parallel::ScopedTestPool pool(8);
        many = run_all();
    }
    // Results must not depend on pool size and must equal the single-text calls.
    EXPECT_EQ(one, many);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(one[0][i], whitespace_tokenize(texts[i]));
        EXPECT_EQ(one[1][i], ngram_tokenize(texts[i], 2));
        EXPECT_EQ(one[2][i], character_tokenize(texts[i]));
        EXPECT_EQ(one[3][i], cjk_ngram_tokenize(texts[i], 2));
        EXPECT_EQ(one[4][i], smart_tokenize(texts[i]));
        EXPECT_EQ(one[5][i], smart_tokenize_ngram(texts[i], 2));
    }
    EXPECT_TRUE(whitespace_tokenize_batch({}).empty());
}

}  // namespace
}  // namespace vorlith::preprocess
