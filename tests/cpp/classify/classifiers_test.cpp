/*
 * Tests the classifiers, each of which maps a vector of comparator scores to a Decision carrying a
 * score and a MatchClass. Table cases run through expect_cases for the threshold mean, score
 * bands, weighted sums and Fellegi-Sunter log-likelihood sums, and one test checks estimation from
 * score rows. The early-rejection tests check can_reject_early on worked examples. A random
 * property then checks that rejecting partway through a score vector never drops a pair that any
 * completion would class Match.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "vorlith/classify/fellegi_sunter.hpp"
#include "vorlith/classify/threshold.hpp"
#include "vorlith/classify/weighted.hpp"

namespace vorlith::classify {
namespace {

using V = std::vector<double>;
// NaN stands for a score with no value and checks how each classifier treats it.
const double kNan = std::nan("");

struct Case {
    V scores;
    double score;
    MatchClass cls;
};

// Expected NaN scores are checked with isnan, since NaN never equals itself. Other scores must
// agree within 1e-12.
void expect_cases(const Classifier& c, const std::vector<Case>& cases) {
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Decision d = c.decide(cases[i].scores);
        if (std::isnan(cases[i].score)) {
            EXPECT_TRUE(std::isnan(d.score)) << "case " << i;
        } else {
            EXPECT_NEAR(d.score, cases[i].score, 1e-12) << "case " << i;
        }
        EXPECT_EQ(d.match_class, cases[i].cls) << "case " << i;
    }
}

// Mean scores: (1.0 + 0.59) / 2 = 0.795 falls below 0.8. An empty vector scores 0.0, which
// threshold 0 accepts, so the comparison is >=. NaN propagates into the score and classes
// NonMatch.
TEST(ThresholdClassifier, MeanAgainstThreshold) {
    expect_cases(ThresholdClassifier(0.8), {
        {{1.0, 0.6}, 0.8, MatchClass::Match},
        {{1.0, 0.59}, 0.795, MatchClass::NonMatch},
        {{}, 0.0, MatchClass::NonMatch},
        {{kNan, 1.0}, kNan, MatchClass::NonMatch},
    });
    expect_cases(ThresholdClassifier(0.0), {{{}, 0.0, MatchClass::Match}});
}

// Score >= upper is Match, and score >= lower is Possible. Unlike the plain threshold, NaN here
// gives Possible.
TEST(ThresholdBandsClassifier, Bands) {
    expect_cases(ThresholdBandsClassifier(0.8, 0.5), {
        {{0.5}, 0.5, MatchClass::Possible},
        {{0.49}, 0.49, MatchClass::NonMatch},
        {{0.8}, 0.8, MatchClass::Match},
        {{kNan}, kNan, MatchClass::Possible},
    });
    // upper below lower: Match wins where both hold.
    expect_cases(ThresholdBandsClassifier(0.2, 0.6), {
        {{0.3}, 0.3, MatchClass::Match},
        {{0.1}, 0.1, MatchClass::NonMatch},
    });
}

// Scores past the last weight are ignored, and a missing score adds nothing: {1} scores 0.5 · 1 =
// 0.5.
TEST(WeightedSumClassifier, SurplusIsIgnored) {
    expect_cases(WeightedSumClassifier({0.5, 0.5}, 1.0), {
        {{1, 1, 1}, 1.0, MatchClass::Match},
        {{1}, 0.5, MatchClass::NonMatch},
        {{}, 0.0, MatchClass::NonMatch},
    });
    expect_cases(WeightedSumClassifier({2.0, -1.0}, 1.5), {
        {{1, 0}, 2.0, MatchClass::Match},
        {{1, 1}, 1.0, MatchClass::NonMatch},
    });
    expect_cases(WeightedSumBandsClassifier({1.0, 1.0}, 1.5, 0.5), {
        {{1, 1}, 2.0, MatchClass::Match},
        {{0.5, 0}, 0.5, MatchClass::Possible},
        {{0.2, 0.2}, 0.4, MatchClass::NonMatch},
        {{kNan, 0}, kNan, MatchClass::Possible},
    });
}

TEST(FellegiSunterClassifier, LogLikelihoodRatios) {
    const double ln9 = std::log(9.0);
    // A score >= 0.5 agrees and adds ln(m / u) = ln 9, while anything else, NaN included, adds
    // ln((1 - m) / (1 - u)) = -ln 9. Positions beyond the lists also use 0.9 and 0.1. The upper
    // bound is 4 and the lower bound -4.
    const FellegiSunterClassifier fs({0.9}, {0.1}, 4.0, -4.0);
    expect_cases(fs, {
        {{1.0, 0.0}, 0.0, MatchClass::Possible},  // second position uses 0.9 / 0.1
        {{1.0, 1.0}, 2 * ln9, MatchClass::Match},  // 4.39 >= 4
        {{0.5, 0.5, 0.5}, 3 * ln9, MatchClass::Match},
        {{0.49}, -ln9, MatchClass::Possible},
        {{}, 0.0, MatchClass::Possible},
        {{kNan}, -ln9, MatchClass::Possible},
    });
    // s exactly at lower is NonMatch, at upper Match.
    expect_cases(FellegiSunterClassifier({}, {}, 2 * ln9, 2 * ln9), {
        {{1.0, 1.0}, 2 * ln9, MatchClass::Match},
    });
    // A score of -2 ln 9, exactly at lower, classes NonMatch, so the lower bound is inclusive.
    expect_cases(FellegiSunterClassifier({}, {}, 10.0, -2 * ln9), {
        {{0.0, 0.0}, -2 * ln9, MatchClass::NonMatch},
    });
    // m = 1: a disagreement adds nothing; u = 0: an agreement adds nothing.
    expect_cases(FellegiSunterClassifier({1.0, 0.8}, {0.2, 0.0}, 4.0, -4.0), {
        {{0.0, 1.0}, 0.0, MatchClass::Possible},
        {{1.0, 0.0}, std::log(5.0) + std::log(0.2), MatchClass::Possible},
    });
}

TEST(FellegiSunterClassifier, FromEstimate) {
    std::vector<V> rows;
    for (int i = 0; i < 50; ++i) rows.push_back({1.0, 1.0});
    for (int i = 0; i < 450; ++i) rows.push_back({0.0, static_cast<double>(i % 2)});
    // Fifty rows agree on both fields, and 450 disagree on the first while alternating on the
    // second. This gives the estimate two columns to separate.
    const FellegiSunterClassifier fs = estimate_fellegi_sunter_classifier(rows, learn::EmConfig{});
    ASSERT_EQ(fs.m_probs().size(), 2u);
    EXPECT_EQ(fs.decide(V{1.0, 1.0}).match_class, MatchClass::Match);
    EXPECT_EQ(fs.decide(V{0.0, 0.0}).match_class, MatchClass::NonMatch);
    // No rows yield a classifier with no per-field probabilities.
    const FellegiSunterClassifier none = estimate_fellegi_sunter_classifier(std::vector<V>{}, {});
    EXPECT_TRUE(none.m_probs().empty());
}

TEST(EarlyRejection, ThresholdExamples) {
    const ThresholdClassifier c(0.9);
    // With n 3 the expected values fit a bound in which zero entries still count as open and may
    // reach 1. {0.8, 0, 0} can still average 2.8 / 3 ≈ 0.93, while {0.5, 0, 0} tops out at 2.5 / 3
    // ≈ 0.83 < 0.9.
    EXPECT_FALSE(c.can_reject_early(V{0.0, 0.0, 0.0}, 3));
    EXPECT_FALSE(c.can_reject_early(V{0.8, 0.0, 0.0}, 3));
    EXPECT_TRUE(c.can_reject_early(V{0.5, 0.0, 0.0}, 3));
    EXPECT_TRUE(ThresholdClassifier(0.95).can_reject_early(V{0.1, 0.0, 0.0}, 3));
    // With no entries, nothing is rejected, even at threshold 2.0.
    EXPECT_FALSE(c.can_reject_early(V{}, 0));
    EXPECT_FALSE(ThresholdClassifier(2.0).can_reject_early(V{}, 0));
}

TEST(EarlyRejection, WeightedExamples) {
    // Weights [1, -1], threshold 0.5: a negative weight adds nothing to what the open
    // entries can still bring, so an open first entry keeps the pair alive.
    const WeightedSumClassifier neg({1.0, -1.0}, 0.5);
    EXPECT_FALSE(neg.can_reject_early(V{0.0, 0.0}, 2));  // 1 * s0 may still reach 1
    EXPECT_FALSE(neg.can_reject_early(V{0.7, 0.0}, 2));  // 0.7 + (nothing) >= 0.5
    EXPECT_TRUE(neg.can_reject_early(V{0.4, 0.0}, 2));   // at best 0.4
    EXPECT_TRUE(neg.can_reject_early(V{0.7, 0.5}, 2));   // 0.7 - 0.5 = 0.2
    const WeightedSumClassifier pos({0.5, 0.5}, 0.9);
    // 0.5 · 0.8 + 0.5 = 0.9 still reaches 0.9, but 0.35 + 0.5 = 0.85 does not.
    EXPECT_FALSE(pos.can_reject_early(V{0.8, 0.0}, 2));
    EXPECT_TRUE(pos.can_reject_early(V{0.7, 0.0}, 2));
    // With no weights the sum is 0, so only a threshold above 0 rejects.
    EXPECT_FALSE(WeightedSumClassifier({}, 0.0).can_reject_early(V{0.0}, 1));
    EXPECT_TRUE(WeightedSumClassifier({}, 0.1).can_reject_early(V{0.0}, 1));
    // Bands and Fellegi-Sunter never reject.
    EXPECT_FALSE(ThresholdBandsClassifier(2.0, 1.5).can_reject_early(V{0.0, 0.0}, 2));
    EXPECT_FALSE(WeightedSumBandsClassifier({1.0}, 2.0, 1.5).can_reject_early(V{0.0}, 1));
    EXPECT_FALSE(FellegiSunterClassifier({}, {}, 100.0, 90.0).can_reject_early(V{0.0}, 1));
}

// Runs the comparators of a pair in order the way a pipeline does, with early rejection,
// and returns the first position at which the classifier rejected (or n).
std::size_t run_pair(const Classifier& c, const V& final_scores, V& seen) {
    const std::size_t n = final_scores.size();
    // Zeros mark entries not yet computed, and each step reveals one final score before asking the
    // classifier.
    seen.assign(n, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        seen[i] = final_scores[i];
        if (c.can_reject_early(seen, n)) return i;
    }
    return n;
}

// Early rejection never drops a pair that the full vector would class Match.
TEST(EarlyRejection, NeverRejectsAMatch) {
    std::mt19937_64 rng(2024);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::uniform_real_distribution<double> weight(-1.5, 2.0);
    std::size_t rejections = 0;
    for (int trial = 0; trial < 20000; ++trial) {
        // Vectors hold 1 to 6 scores. Weights number 0 to 7, so they can be shorter or longer than
        // the scores, and thresholds lie in [-0.5, 1.5).
        const std::size_t n = 1 + rng() % 6;
        V scores(n);
        for (auto& s : scores) {
            const auto pick = rng() % 5;
            s = pick == 0 ? 0.0 : pick == 1 ? 1.0 : unit(rng);  // zeros and ones are common
        }
        V weights(rng() % 8);
        for (auto& w : weights) w = weight(rng);
        const double threshold = unit(rng) * 2.0 - 0.5;
        const ThresholdClassifier tc(threshold);
        const WeightedSumClassifier wc(weights, threshold);
        for (const Classifier* c : {static_cast<const Classifier*>(&tc),
                                    static_cast<const Classifier*>(&wc)}) {
            V seen;
            const std::size_t stop = run_pair(*c, scores, seen);
            if (stop == n) continue;
            ++rejections;
            // ASSERT ends the trial at the first rejected Match, and the message names the
            // position and trial.
            ASSERT_NE(c->decide(scores).match_class, MatchClass::Match)
                << "rejected at " << stop << " in trial " << trial;
            // Nor would any other completion of the entries not yet computed.
            V best = seen;
            // The most favourable completion sets each uncomputed entry to 1 under a positive
            // weight and to 0 otherwise. The threshold classifier counts every weight as 1.
            for (std::size_t i = stop + 1; i < n; ++i) {
                const double w = c == &wc && i < weights.size() ? weights[i] : 1.0;
                best[i] = w > 0 ? 1.0 : 0.0;
            }
            ASSERT_NE(c->decide(best).match_class, MatchClass::Match) << "trial " << trial;
        }
    }
    // More than 1000 rejections must occur, so the property is exercised.
    EXPECT_GT(rejections, 1000u);  // the property is not vacuous
}

}  // namespace
}  // namespace vorlith::classify
