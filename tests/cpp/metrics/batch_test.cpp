/*
 * Checks the batch metrics against single-pair Metric::similarity, comparing the bit patterns of
 * the scores. The operations are cdist over two lists, the match_batch, match_best,
 * match_batch_sequential and match_best_latest forms over a candidate list, texts given as
 * fixed-width code units, and the maximum string length guard. Several tests loop over
 * detail::set_batch_avx2_allowed and set_max_string_length, and a Restore object puts both back
 * when the test ends.
 */
#include "vorlith/metrics/batch.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "metrics/detail/batch_engine.hpp"
#include "support/random_text.hpp"
#include "vorlith/parallel/pool.hpp"
#include "vorlith/text/utf8.hpp"

namespace vorlith::metrics {
namespace {

using testing::RandomText;

// Lengths around every lane width and word boundary, plus long texts for the
// fallbacks (queries above 64 and 190 code points).
std::vector<std::string> random_texts(RandomText& gen, std::size_t count, std::size_t max_len) {
    // Lengths on each side of the lane widths and word edges, plus 80, 190 and 191 for the long
    // fallbacks.
    static constexpr std::size_t kEdges[] = {0,  1,  2,  7,  8,  9,  15, 16, 17,
                                             31, 32, 33, 63, 64, 65, 80, 190, 191};
    std::vector<std::string> out;
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t len = gen.coin() ? kEdges[gen.size(0, std::size(kEdges) - 1)]
                                     : gen.size(0, 20);
        // The cap means a list built with a small maximum never holds the long edge lengths.
        len = std::min(len, max_len);
        // Half the texts use 1 to 4 letters, so repeats and ties are common.
        const std::size_t alphabet = gen.coin() ? gen.size(1, 4) : gen.size(5, 30);
        std::string text = gen.make(len, alphabet, gen.coin());
        // Now and then an ill-formed sequence, which decodes to U+FFFD.
        static constexpr std::string_view kBad[] = {"\xC3", "\xC0\xAF", "\xED\xA0\x80",
                                                    "\xF4\x90\x80\x80", "\xE2\x82", "\x80"};
        // About one text in ten gets one ill-formed sequence inserted at a random byte position.
        if (gen.size(0, 9) == 0) text.insert(gen.size(0, text.size()), kBad[gen.size(0, 5)]);
        out.push_back(std::move(text));
    }
    return out;
}

// The views point into v's strings, so v must outlive them and must not grow.
std::vector<std::string_view> views(const std::vector<std::string>& v) {
    return std::vector<std::string_view>(v.begin(), v.end());
}

// Levenshtein, Jaro and two JaroWinkler settings.
std::vector<Metric> lane_metrics() {
    return {variant::Levenshtein{}, variant::Jaro{}, variant::JaroWinkler{},
            variant::JaroWinkler{0.25}};
}

// Two lists of random texts, with views of them.
struct TextLists {
    // av and bv point into a and b, so they must be rebuilt whenever a or b changes.
    std::vector<std::string> a, b;
    std::vector<std::string_view> av, bv;

    TextLists(std::uint64_t seed, std::size_t na, std::size_t max_a, std::size_t nb,
              std::size_t max_b) {
        RandomText gen(seed);
        a = random_texts(gen, na, max_a);
        b = random_texts(gen, nb, max_b);
        av = views(a);
        bv = views(b);
    }
};

// Restores the processor's own choice of entry points and the default length limit.
struct Restore {
    // The destructor also runs after a failed ASSERT, so later tests start from the default
    // settings.
    ~Restore() {
        detail::set_batch_avx2_allowed(true);
        set_max_string_length(10000);
    }
};

void expect_same_bits(double got, double want, const std::string& a, const std::string& b,
                      const Metric& m) {
    // Comparing bits means -0.0 and 0.0 differ, and two NaNs agree only when their patterns match.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(want))
        << m.name() << " '" << a << "' vs '" << b << "': " << got << " != " << want;
}

TEST(Batch_Cdist, EqualsPairwiseSimilarityBitForBitOnBothEntryPoints) {
    Restore restore;
    const TextLists t(7, 40, 200, 300, 80);
    const auto& [a, b, av, bv] = t;
    for (const bool avx2 : {true, false}) {
        detail::set_batch_avx2_allowed(avx2);
        // The default limit of 10000, a small limit of 9 and 0.
        for (const std::uint64_t limit : {10000ULL, 9ULL, 0ULL}) {
            set_max_string_length(limit);
            for (const Metric& m : lane_metrics()) {
                const auto cells = cdist(av, bv, m);
                for (std::size_t i = 0; i < a.size(); ++i)
                    for (std::size_t j = 0; j < b.size(); ++j)
                        expect_same_bits(cells[i * b.size() + j], m.similarity(a[i], b[j]), a[i],
                                         b[j], m);
            }
        }
    }
}

// The obvious forms of the four single-query operations.
std::vector<MatchResult> plain_batch(const std::vector<double>& scores, std::optional<double> t) {
    // Keeps each score that reaches t (every score when there is no t), then sorts stably by
    // ranks_before so equal scores stay in index order.
    std::vector<MatchResult> out;
    for (std::size_t i = 0; i < scores.size(); ++i)
        if (!t || scores[i] >= *t) out.push_back(MatchResult{i, scores[i]});
    std::stable_sort(out.begin(), out.end(), [](const MatchResult& x, const MatchResult& y) {
        return ranks_before(x.score, y.score);
    });
    return out;
}

void expect_same(const std::vector<MatchResult>& got, const std::vector<MatchResult>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t k = 0; k < want.size(); ++k) {
        EXPECT_EQ(got[k].index, want[k].index);
        EXPECT_EQ(std::bit_cast<std::uint64_t>(got[k].score),
                  std::bit_cast<std::uint64_t>(want[k].score));
    }
}

TEST(Batch_Match, AgreesWithPairwiseScoresForAnyPoolSizeAndThreshold) {
    Restore restore;
    RandomText gen(11);
    std::vector<Metric> metrics = lane_metrics();
    metrics.push_back(variant::JaroWinkler{0.3});  // scores above 1: no early finish
    for (const std::size_t workers : {1, 3}) {
        parallel::ScopedTestPool pool(workers);
        // The vector and the scalar count of shared units bound the same candidates out.
        detail::set_batch_avx2_allowed(workers == 1);
        for (const Metric& m : metrics) {
            for (const std::string& query : random_texts(gen, 6, 40)) {
                // Near and exact copies of the query spread over many chunks.
                auto cands = random_texts(gen, 900, 40);
                // Twelve random slots get the query or the query minus its last character. A slot
                // may be hit twice.
                for (int k = 0; k < 12; ++k) {
                    std::string near = query;
                    if (gen.coin() && !near.empty()) near.pop_back();
                    cands[gen.size(0, cands.size() - 1)] = near;
                }
                const auto cv = views(cands);
                std::vector<double> scores;
                for (const std::string& c : cands) scores.push_back(m.similarity(query, c));
                // The thresholds include no threshold, 0, 1.0 for exact matches only, and 1.5
                // above the usual range.
                for (const std::optional<double> t :
                     {std::optional<double>(), std::optional<double>(0.0),
                      std::optional<double>(0.6), std::optional<double>(0.85),
                      std::optional<double>(1.0), std::optional<double>(1.5)}) {
                    const auto want = plain_batch(scores, t);
                    expect_same(match_batch(query, cv, m, t, std::nullopt), want);
                    // A limit keeps the first of the full order, ties by position.
                    for (const std::size_t limit : {0, 1, 5, 40}) {
                        // A limit of 0 expects an empty list.
                        const auto head = std::vector<MatchResult>(
                            want.begin(), want.begin() + std::min(limit, want.size()));
                        expect_same(match_batch(query, cv, m, t, limit), head);
                    }
                    // Any candidate passing t is at least the overall best, so the best passing
                    // candidate is the head of the unfiltered order.
                    const auto best = match_best(query, cv, m, t);
                    const auto all = plain_batch(scores, std::nullopt);
                    if (want.empty()) {
                        EXPECT_FALSE(best);
                    } else {
                        ASSERT_TRUE(best);
                        EXPECT_EQ(best->index, all[0].index);
                        EXPECT_EQ(best->score, all[0].score);
                    }
                    // Without a threshold, the sequential and latest forms use a floor of 0.
                    const double floor = t.value_or(0.0);
                    auto top = plain_batch(scores, floor);
                    if (top.size() > 5) top.resize(5);
                    expect_same(match_batch_sequential(query, cv, m, floor, 5), top);
                    // The later of equal best scores wins in the columnar form.
                    std::optional<MatchResult> latest;
                    for (std::size_t i = 0; i < scores.size(); ++i)
                        if (scores[i] >= floor && (!latest || !(latest->score > scores[i])))
                            latest = MatchResult{i, scores[i]};
                    const auto got = match_best_latest(query, cv, m, floor);
                    ASSERT_EQ(got.has_value(), latest.has_value());
                    if (got) {
                        EXPECT_EQ(got->index, latest->index);
                    }
                }
            }
        }
    }
}

// Texts held as fixed-width code points, each at a random width that holds it (1, 2 or
// 4 bytes per code point), beside their UTF-8 form.
struct UnitLists {
    std::vector<std::vector<std::uint8_t>> w1;
    std::vector<std::vector<std::uint16_t>> w2;
    std::vector<std::vector<std::uint32_t>> w4;
    std::vector<CodeUnits> units;

    // The width is the smallest of 1, 2 or 4 bytes that holds the largest code point. It is
    // doubled at random, up to 4, so storage wider than needed is covered too. For example, a text
    // whose largest code point is below 256 may be stored at width 1 or 2.
    UnitLists(const std::vector<std::string>& texts, RandomText& gen) {
        for (const std::string& t : texts) {
            const std::u32string cps = text::decode_utf8(t);
            char32_t top = 0;
            for (const char32_t c : cps) top = std::max(top, c);
            std::size_t width = top < 256 ? 1 : top < 65536 ? 2 : 4;
            if (gen.coin()) width = std::min<std::size_t>(4, width * 2);
            // data stays null until every buffer has been built.
            units.push_back(CodeUnits{nullptr, cps.size(), static_cast<std::uint8_t>(width)});
            if (width == 1) {
                w1.emplace_back(cps.begin(), cps.end());
            } else if (width == 2) {
                w2.emplace_back(cps.begin(), cps.end());
            } else {
                w4.emplace_back(cps.begin(), cps.end());
            }
        }
        // Pointers only once every buffer is in place.
        std::size_t k1 = 0, k2 = 0, k4 = 0;
        // k1, k2 and k4 walk each width's buffers in the order the texts were added, which is the
        // order of units.
        for (CodeUnits& u : units)
            u.data = u.width == 1 ? static_cast<const void*>(w1[k1++].data())
                     : u.width == 2 ? static_cast<const void*>(w2[k2++].data())
                                    : static_cast<const void*>(w4[k4++].data());
    }
};

// Texts given also as code units score exactly as their UTF-8 form, on every path:
// lane kernels, fallbacks for long texts, the length guard, pruning of single queries.
TEST(Batch_CodeUnits, ScoresEqualTheUtf8FormAtEveryWidth) {
    Restore restore;
    TextLists t(31, 70, 200, 400, 80);
    RandomText gen(32);
    t.b.push_back(gen.make(300, 6, false));  // long texts take the metric's own path
    t.a.push_back(gen.make(250, 3, true));
    // The views are rebuilt because push_back may have moved the strings they pointed into.
    t.av = views(t.a);
    t.bv = views(t.b);
    const UnitLists ua(t.a, gen), ub(t.b, gen);
    for (const bool avx2 : {true, false}) {
        detail::set_batch_avx2_allowed(avx2);
        for (const std::uint64_t limit : {10000ULL, 9ULL, 0ULL}) {
            set_max_string_length(limit);
            for (const Metric& m : lane_metrics()) {
                const auto want = cdist(t.av, t.bv, m);
                // "both" gives units on both sides, and "right" gives units only for the
                // candidates, so a mix of forms is checked too.
                const auto both = cdist(TextList{t.av, ua.units}, TextList{t.bv, ub.units}, m);
                const auto right = cdist(TextList{t.av}, TextList{t.bv, ub.units}, m);
                for (std::size_t k = 0; k < want.size(); ++k) {
                    // Turns the row-major cell index back into the query i and candidate j.
                    const std::size_t i = k / t.b.size(), j = k % t.b.size();
                    expect_same_bits(both[k], want[k], t.a[i], t.b[j], m);
                    expect_same_bits(right[k], want[k], t.a[i], t.b[j], m);
                }
                // Every seventh query, with and without a threshold, and a limit of 9.
                for (std::size_t i = 0; i < t.a.size(); i += 7) {
                    for (const std::optional<double> th :
                         {std::optional<double>(), std::optional<double>(0.7)}) {
                        expect_same(match_batch(t.a[i], TextList{t.bv, ub.units}, m, th, 9),
                                    match_batch(t.a[i], t.bv, m, th, 9));
                        const auto best = match_best(t.a[i], TextList{t.bv, ub.units}, m, th);
                        const auto plain = match_best(t.a[i], t.bv, m, th);
                        ASSERT_EQ(best.has_value(), plain.has_value());
                        if (best) expect_same({*best}, {*plain});
                    }
                }
            }
        }
    }
}

// Texts on both sides of small limits, in bytes and in code points, through the lane
// kernels, their fallbacks and the plain path: every cell is the single score.
TEST(Batch_Guard, OverlongTextsScoreAsSingleScoresOnEveryPath) {
    Restore restore;
    // Texts of at most 24 bytes against limits of 1, 3 and 5, so most texts are over the limit and
    // some are not.
    const TextLists t(23, 25, 24, 120, 24);
    const auto& [a, b, av, bv] = t;
    std::vector<Metric> metrics = lane_metrics();
    metrics.emplace_back(variant::Lcs{});
    metrics.emplace_back(variant::TokenSort{});
    for (const std::uint64_t limit : {1ULL, 3ULL, 5ULL}) {
        set_max_string_length(limit);
        for (const Metric& m : metrics) {
            const auto cells = cdist(av, bv, m);
            for (std::size_t i = 0; i < a.size(); ++i) {
                for (std::size_t j = 0; j < b.size(); ++j)
                    expect_same_bits(cells[i * b.size() + j], m.similarity(a[i], b[j]), a[i],
                                     b[j], m);
                const auto kept = match_batch(a[i], bv, m, std::nullopt, std::nullopt);
                // No threshold and no limit, so every candidate comes back and each score can be
                // checked.
                ASSERT_EQ(kept.size(), b.size());
                for (const MatchResult& r : kept)
                    expect_same_bits(r.score, m.similarity(a[i], b[r.index]), a[i], b[r.index], m);
            }
        }
    }
}

// An over-long query is measured once per call, and not decoded: a text far over the
// limit against many candidates costs about its length once.
TEST(Batch_Guard, AFarOverlongQueryIsMeasuredOnce) {
    Restore restore;
    // A query of 2^24 bytes against 200000 candidates.
    const std::string query(std::size_t{1} << 24, 'x');
    const std::vector<std::string_view> candidates(200000, "abc");
    for (const Metric& m : {Metric(variant::JaroWinkler{}), Metric(variant::Lcs{})}) {
        const auto best = match_best(query, candidates, m, std::nullopt);
        ASSERT_TRUE(best);
        EXPECT_EQ(best->index, 0u);
        // The test expects every pair with the over-long query to score 0, so the tie goes to
        // index 0.
        EXPECT_EQ(best->score, 0.0);
    }
}

TEST(Batch_Match, TiesGoToTheLowestIndexAndThresholdsAreInclusive) {
    // "abd" is one edit away from "abc", giving 2/3, and "x" scores lower.
    const Metric lev = variant::Levenshtein{};
    const std::vector<std::string_view> c = {"x", "abd", "abd"};
    // Candidates 1 and 2 tie, and the lower index wins.
    EXPECT_EQ(match_best("abc", c, lev, std::nullopt)->index, 1u);
    const auto kept = match_batch("abc", c, lev, 2.0 / 3.0, std::nullopt);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].index, 1u);
    EXPECT_EQ(kept[1].index, 2u);
    // "xyz" scores 0, so a threshold of 0.1 drops it and 0.0 keeps it.
    EXPECT_FALSE(match_best("abc", std::vector<std::string_view>{"xyz"}, lev, 0.1));
    EXPECT_TRUE(match_best("abc", std::vector<std::string_view>{"xyz"}, lev, 0.0));
}

}  // namespace
}  // namespace vorlith::metrics
