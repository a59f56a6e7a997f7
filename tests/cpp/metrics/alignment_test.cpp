/*
 * Checks the alignment metrics. Table tests cover known pairs for LCS, longest common substring,
 * Ratcliff-Obershelp, global, local and affine-gap scores, and the Levenshtein edit script with
 * its visual form. A random test decodes UTF-8 texts to code points and compares the fast
 * functions with the full-table references. A last test shows each dynamic programme throws
 * Cancelled under a stopped token.
 */
#include "vorlith/metrics/alignment.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "metrics/alignment_reference.hpp"
#include "metrics/edit_reference.hpp"
#include "support/random_text.hpp"
#include "vorlith/metrics/edit.hpp"
#include "vorlith/parallel/stop.hpp"
#include "vorlith/text/utf8.hpp"

namespace vorlith::metrics {
namespace {

using testing::RandomText;

TEST(Lcs_Table, KnownPairs) {
    // 2·4/(7+6) gives the 8/13 below.
    EXPECT_EQ(lcs_length("ABCBDAB", "BDCABA"), 4u);
    EXPECT_DOUBLE_EQ(lcs_similarity("", ""), 1.0);
    EXPECT_DOUBLE_EQ(lcs_similarity("abc", ""), 0.0);
    EXPECT_DOUBLE_EQ(lcs_similarity("ABCBDAB", "BDCABA"), 8.0 / 13.0);
    EXPECT_EQ(lcs_length("中文字", "文字中"), 2u);
    EXPECT_EQ(longest_common_substring_length("xabcy", "zabcw"), 3u);
    EXPECT_EQ(longest_common_substring_length("", "abc"), 0u);
    EXPECT_DOUBLE_EQ(longest_common_substring_similarity("", ""), 1.0);
    // Both lengths are 5 with a common run of 3.
    EXPECT_DOUBLE_EQ(longest_common_substring_similarity("xabcy", "zabcw"), 0.6);
}

TEST(RatcliffObershelp_Table, KnownPairs) {
    // "WIKIM" matches 5, then "IA" in the remainders adds 2, so 2·7/18.
    EXPECT_DOUBLE_EQ(ratcliff_obershelp_similarity("WIKIMEDIA", "WIKIMANIA"), 14.0 / 18.0);
    EXPECT_DOUBLE_EQ(ratcliff_obershelp_similarity("", ""), 1.0);
    EXPECT_DOUBLE_EQ(ratcliff_obershelp_similarity("abc", ""), 0.0);
    EXPECT_DOUBLE_EQ(ratcliff_obershelp_similarity("abc", "xyz"), 0.0);
    // A longer block found later replaces an earlier shorter one.
    EXPECT_DOUBLE_EQ(ratcliff_obershelp_similarity("abcd", "abxabcd"), 8.0 / 11.0);
    // Of two equally long blocks the first one met wins: "ab" at the front of y, which
    // leaves nothing of x to match "xab".
    EXPECT_DOUBLE_EQ(ratcliff_obershelp_similarity("ab", "abxab"), 4.0 / 7.0);
}

TEST(GlobalAlignment_Table, ScoresAndNormalisation) {
    EXPECT_DOUBLE_EQ(needleman_wunsch_similarity("abc", "abc", 2, -1, -1), 1.0);
    EXPECT_DOUBLE_EQ(needleman_wunsch_similarity("abc", "", 2, -1, -1), 0.0);
    EXPECT_DOUBLE_EQ(needleman_wunsch_similarity("", "abc", 2, -1, -1), 0.0);
    EXPECT_DOUBLE_EQ(needleman_wunsch_similarity("", "", 2, -1, -1), 1.0);
    // Two matches and one substitution: 2 + 2 - 1.
    EXPECT_DOUBLE_EQ(needleman_wunsch_score("abc", "abd", 2, -1, -1), 3.0);
    EXPECT_DOUBLE_EQ(needleman_wunsch_similarity("abc", "xyz", 2, -1, -1), 0.0);  // clamped
    EXPECT_DOUBLE_EQ(needleman_wunsch_similarity("abc", "abc", 0, -1, -1), 0.0);   // D <= 0
    EXPECT_DOUBLE_EQ(gotoh_similarity("ab", "ab", 1, -1, -1, -0.5), 1.0);
    EXPECT_DOUBLE_EQ(gotoh_dp("abcd", "ad", 1, -1, -1, -0.5), 2.0 - 1.5);  // one gap of 2
    EXPECT_DOUBLE_EQ(gotoh_dp("", "abc", 1, -1, -1, -0.5), -2.0);
    // Three matches at 2 each, found inside the longer text.
    EXPECT_DOUBLE_EQ(smith_waterman_score("abc", "xabcx", 2, -1, -1), 6.0);
    EXPECT_DOUBLE_EQ(smith_waterman_similarity("abc", "xabcx", 2, -1, -1), 1.0);
    EXPECT_DOUBLE_EQ(smith_waterman_score("", "abc", 2, -1, -1), 0.0);
    EXPECT_DOUBLE_EQ(smith_waterman_similarity("", "", 2, -1, -1), 1.0);
    EXPECT_DOUBLE_EQ(smith_waterman_similarity("a", "", 2, -1, -1), 0.0);
    // A NaN parameter loses each maximum instead of spreading through the table.
    EXPECT_DOUBLE_EQ(needleman_wunsch_score("ab", "ab", 2, std::nan(""), -1), 4.0);
}

TEST(LevenshteinAlignment_Table, OpsDistanceVisual) {
    // Two substitutions and one insertion.
    const Alignment k = levenshtein_alignment("kitten", "sitting");
    EXPECT_EQ(k.distance, 3u);
    EXPECT_EQ(k.op_names(), (std::vector<std::string>{"sub:k->s", "match:i", "match:t",
                                                      "match:t", "sub:e->i", "match:n",
                                                      "ins:g"}));
    // Three lines: the source with '-' where a character is inserted, a bar under each match, and
    // the target with '-' where a character is deleted.
    EXPECT_EQ(k.visual(), "k i t t e n -\n  | | |   |  \ns i t t i n g");
    const Alignment ab = levenshtein_alignment("ab", "b");
    EXPECT_EQ(ab.op_names(), (std::vector<std::string>{"del:a", "match:b"}));
    EXPECT_EQ(ab.visual(), "a b\n  |\n- b");
    const Alignment empty = levenshtein_alignment("", "");
    EXPECT_TRUE(empty.ops.empty());
    EXPECT_EQ(empty.distance, 0u);
    // Empty input still gives the three lines, each empty.
    EXPECT_EQ(empty.visual(), "\n\n");
    // Multi-byte characters are single code points, so this is one substitution.
    EXPECT_EQ(levenshtein_alignment("é", "😀").op_names(),
              (std::vector<std::string>{"sub:é->😀"}));
    EXPECT_EQ(levenshtein_alignment("", "ab").op_names(),
              (std::vector<std::string>{"ins:a", "ins:b"}));
}

// The trace-back must be a valid script whose cost is the distance.
void expect_valid_script(const std::u32string& a, const std::u32string& b, const Alignment& al) {
    // Rebuilds both texts from the ops: every op except an insert consumes a, every op except a
    // delete produces b, and each non-match op costs 1.
    std::u32string from, to;
    std::uint64_t cost = 0;
    for (const EditOp& op : al.ops) {
        if (op.kind != EditOp::Kind::Insert) from += op.a;
        if (op.kind != EditOp::Kind::Delete) to += op.kind == EditOp::Kind::Match ? op.a : op.b;
        cost += op.kind != EditOp::Kind::Match;
        if (op.kind == EditOp::Kind::Match) {
            ASSERT_EQ(op.a, op.b);
        }
        if (op.kind == EditOp::Kind::Substitute) {
            ASSERT_NE(op.a, op.b);
        }
    }
    ASSERT_EQ(from, a);
    ASSERT_EQ(to, b);
    ASSERT_EQ(cost, al.distance);
}

// Lengths 0..200 with the word edges, ASCII, multi-byte and astral characters.
TEST(Alignment_Random, FastPathsMatchOracles) {
    // A fixed seed keeps every failing pair reproducible.
    RandomText gen(99);
    const std::size_t edge[] = {0, 1, 63, 64, 65, 127, 128, 129, 200};
    for (int iter = 0; iter < 1500; ++iter) {
        const bool ascii = gen.coin();
        const std::size_t alphabet = gen.coin() ? 3 : 16;
        std::size_t la = gen.size(0, 200);
        std::size_t lb = gen.size(0, 200);
        if (iter % 4 == 0) la = edge[gen.size(0, 8)];
        if (iter % 5 == 0) lb = edge[gen.size(0, 8)];
        const std::string a = gen.make(la, alphabet, ascii);
        std::string b = gen.make(lb, alphabet, ascii);
        // Every third iteration wraps the new b around the two halves of a, so long shared runs
        // occur.
        if (iter % 3 == 0) b = a.substr(0, a.size() / 3) + b + a.substr(a.size() / 3);
        const std::u32string ua = text::decode_utf8(a);
        const std::u32string ub = text::decode_utf8(b);
        ASSERT_EQ(lcs_length(a, b), testing::reference_lcs(ua, ub)) << a << " / " << b;
        ASSERT_EQ(longest_common_substring_length(a, b), testing::reference_substring(ua, ub));
        // The Ratcliff-Obershelp reference rescans every end pair at each recursion level, so it
        // runs only on short texts every fourth iteration.
        if (iter % 4 == 0 && ua.size() <= 80 && ub.size() <= 80) {
            // Two empty texts score 1.0, as in the table test. Otherwise the score is 2·matched
            // over the total length.
            const double ro = ua.empty() && ub.empty()
                                  ? 1.0
                                  : 2.0 * static_cast<double>(testing::reference_matched(ua, ub)) /
                                        static_cast<double>(ua.size() + ub.size());
            ASSERT_DOUBLE_EQ(ratcliff_obershelp_similarity(a, b), ro) << a << " / " << b;
        }
        // The reference tables grow with the product of the lengths, so these checks are limited
        // to 120 code points.
        if (ua.size() <= 120 && ub.size() <= 120) {
            ASSERT_DOUBLE_EQ(smith_waterman_score(a, b, 2, -1, -1),
                             testing::reference_smith_waterman(ua, ub, 2, -1, -1));
            ASSERT_DOUBLE_EQ(needleman_wunsch_score(a, b, 2, -1, -1),
                             testing::reference_needleman_wunsch(ua, ub, 2, -1, -1));
            ASSERT_DOUBLE_EQ(gotoh_dp(a, b, 1, -1, -1, -0.5),
                             testing::reference_gotoh(ua, ub, 1, -1, -1, -0.5));
            const Alignment al = levenshtein_alignment(a, b);
            ASSERT_EQ(al.distance, testing::reference_levenshtein(ua, ub));
            expect_valid_script(ua, ub, al);
        }
    }
}

TEST(Alignment_Stop, EveryDynamicProgrammeStopsBetweenRows) {
    // 3000 by 3000 tables. The token is stopped before any call, so each call must throw rather
    // than return a score.
    const std::string a(3000, 'a');
    const std::string b(3000, 'b');
    parallel::StopToken token;
    parallel::StopScope scope(token);
    token.request_stop();
    EXPECT_THROW(needleman_wunsch_score(a, b, 1.0, -1.0, -1.0), parallel::Cancelled);
    EXPECT_THROW(gotoh_similarity(a, b, 1.0, -1.0, -1.0, -0.5), parallel::Cancelled);
    EXPECT_THROW(smith_waterman_score(a, b, 2.0, -1.0, -1.0), parallel::Cancelled);
    EXPECT_THROW(levenshtein_alignment(a, b), parallel::Cancelled);
}

}  // namespace
}  // namespace vorlith::metrics
