/*
 * Checks match_sparse against a plain reference. The reference scores every candidate, keeps those
 * at or above the threshold, cuts each row to the top k by score, and returns the rows in column
 * order. Random texts come in families of near copies, so high thresholds still keep pairs. The
 * tests compare row starts, columns and float scores exactly. They vary the metric, threshold, k,
 * prefilter mode, worker count and vector path. The q-gram index, the string length limit, empty
 * inputs, k = 0 and tie order get their own cases.
 */
#include "vorlith/metrics/sparse.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "metrics/detail/batch_engine.hpp"
#include "metrics/detail/qgram_index.hpp"
#include "support/random_text.hpp"
#include "vorlith/metrics/batch.hpp"
#include "vorlith/parallel/pool.hpp"

namespace vorlith::metrics {
namespace {

using testing::RandomText;

// Texts in families of near copies (a few random edits of one stem), so that high
// thresholds keep pairs and the prefilter has something to find.
std::vector<std::string> family_texts(RandomText& gen, std::size_t count) {
    std::vector<std::string> stems;
    for (int k = 0; k < 6; ++k) {
        // Half the stems are short (0 to 4 characters) and the rest 5 to 24. Each stem gets its
        // own alphabet size of 3 to 12 and an ASCII or non-ASCII choice.
        const std::size_t len = gen.size(0, 1) == 0 ? gen.size(0, 4) : gen.size(5, 24);
        stems.push_back(gen.make(len, gen.size(3, 12), gen.coin()));
    }
    std::vector<std::string> out;
    for (std::size_t i = 0; i < count; ++i) {
        // Edits work on decoded code points, so no edit splits a multi-byte character.
        std::u32string t = text::decode_utf8(stems[gen.size(0, stems.size() - 1)]);
        const std::size_t edits = gen.size(0, 3);
        for (std::size_t e = 0; e < edits; ++e) {
            const std::u32string c = text::decode_utf8(gen.make(1, 8, gen.coin()));
            // at may equal t.size(), so an insertion can append. The erase, replace and swap cases
            // each check that their position lies inside the text.
            const std::size_t at = gen.size(0, t.size());
            switch (gen.size(0, 3)) {
                case 0: t.insert(at, c); break;
                case 1: if (at < t.size()) t.erase(at, 1); break;
                case 2: if (at < t.size()) t[at] = c[0]; break;
                // Swaps two neighbours, so transpositions are among the edits.
                default: if (at + 1 < t.size()) std::swap(t[at], t[at + 1]); break;
            }
        }
        out.push_back(text::encode_utf8(t));
    }
    return out;
}

// The dense matrix, filtered and cut row by row: the definition of the result.
SparseMatches reference(const std::vector<std::string_view>& a,
                        const std::vector<std::string_view>& b, const Metric& metric,
                        const SparseOptions& o) {
    SparseMatches out;
    out.row_starts.push_back(0);
    for (const std::string_view q : a) {
        std::vector<std::pair<double, std::uint32_t>> row;
        for (std::uint32_t j = 0; j < b.size(); ++j) {
            const double s = metric.similarity(q, b[j]);
            // The threshold is inclusive: a score equal to it is kept.
            if (s >= o.threshold) row.emplace_back(s, j);
        }
        // Stable sort by score, highest first. Equal scores keep ascending column order, so a
        // top-k cut drops the higher columns on ties.
        std::stable_sort(row.begin(), row.end(),
                         [](const auto& x, const auto& y) { return x.first > y.first; });
        // With k = 0, every row becomes empty.
        if (o.top_k && row.size() > *o.top_k) row.resize(*o.top_k);
        // Kept entries go back into ascending column order, which is the order the result rows
        // must have.
        std::sort(row.begin(), row.end(),
                  [](const auto& x, const auto& y) { return x.second < y.second; });
        for (const auto& [s, j] : row) {
            out.columns.push_back(j);
            // Scores are stored as float, so equality is checked on the rounded values.
            out.scores.push_back(static_cast<float>(s));
        }
        // One row start per query, plus the leading 0: a.size() + 1 entries.
        out.row_starts.push_back(out.columns.size());
    }
    return out;
}

// A failing ASSERT here leaves only this helper; the calling test goes on.
void expect_same(const SparseMatches& got, const SparseMatches& want) {
    ASSERT_EQ(got.row_starts, want.row_starts);
    ASSERT_EQ(got.columns, want.columns);
    ASSERT_EQ(got.scores, want.scores);
}

TEST(Sparse_EqualsFilteredDense, EveryMetricThresholdTopKAndPoolSize) {
    RandomText gen(2101);
    const auto a = family_texts(gen, 23);
    const auto b = family_texts(gen, 37);
    const std::vector<std::string_view> av(a.begin(), a.end()), bv(b.begin(), b.end());
    // Runs every builtin metric id from 0 to 20.
    for (std::uint32_t m = 0; m < 21; ++m) {
        const Metric metric = Metric::builtin(m);
        for (const double t : {0.0, 0.5, 0.8, 0.9, 1.0}) {
            for (const std::optional<std::uint64_t> k :
                 {std::optional<std::uint64_t>(), std::optional<std::uint64_t>(1),
                  std::optional<std::uint64_t>(3)}) {
                // The expected result is built once per metric, threshold and k. Every prefilter
                // mode and worker count must then reproduce it exactly.
                const SparseOptions base{t, k, Prefilter::Never};
                const SparseMatches want = reference(av, bv, metric, base);
                for (const Prefilter p : {Prefilter::Never, Prefilter::Always, Prefilter::Auto}) {
                    for (const std::uint64_t workers : {1, 3}) {
                        SCOPED_TRACE(std::string(metric.name()) + " t=" + std::to_string(t) +
                                     " k=" + std::to_string(k.value_or(0)) +
                                     " prefilter=" + std::to_string(static_cast<int>(p)) +
                                     " workers=" + std::to_string(workers));
                        // A separate pool of the given size lives only for the one call below it.
                        const parallel::ScopedTestPool pool(workers);
                        expect_same(match_sparse(av, bv, metric, SparseOptions{t, k, p}), want);
                    }
                }
            }
        }
    }
}

TEST(Sparse_EqualsFilteredDense, BlocksOfQueriesSingleQueriesAndLongRows) {
    // Enough queries for the kernels' blocked scan, rows long enough to be cut on the
    // way, and a single query spread over the pool.
    RandomText gen(2102);
    // 70 queries against 5000 candidates per metric: enough queries for the blocked scan, and rows
    // long enough to be cut during the scan.
    const auto a = family_texts(gen, 70);
    const auto b = family_texts(gen, 5000);
    const std::vector<std::string_view> av(a.begin(), a.end()), bv(b.begin(), b.end());
    for (const std::uint32_t m : {0u, 3u, 4u}) {
        const Metric metric = Metric::builtin(m);
        for (const auto& [t, k] : {std::pair<double, std::optional<std::uint64_t>>{0.0, 2},
                                   {0.7, std::nullopt}, {0.0, 1}}) {
            const SparseOptions o{t, k, Prefilter::Never};
            SCOPED_TRACE(std::string(metric.name()) + " t=" + std::to_string(t));
            const parallel::ScopedTestPool pool(2);
            expect_same(match_sparse(av, bv, metric, o), reference(av, bv, metric, o));
            // The first query alone, so one row is spread over both workers.
            const std::vector<std::string_view> one(av.begin(), av.begin() + 1);
            expect_same(match_sparse(one, bv, metric, o), reference(one, bv, metric, o));
        }
    }
}

TEST(Sparse_Prefilter, ExactOnManyRandomFamilies) {
    // Many seeds, the metrics the prefilters serve (q-grams for the edit distances,
    // code point sketches for the Jaro family, in their vector and scalar forms),
    // thresholds just around the edit counts.
    struct RestoreAvx2 {
        // The destructor turns the vector path back on even if the test leaves early.
        ~RestoreAvx2() { detail::set_batch_avx2_allowed(true); }
    } restore;
    for (std::uint64_t seed = 0; seed < 40; ++seed) {
        RandomText gen(seed);
        const auto a = family_texts(gen, 12);
        const auto b = family_texts(gen, 30);
        const std::vector<std::string_view> av(a.begin(), a.end()), bv(b.begin(), b.end());
        // Even seeds may use the vector path and odd seeds use the scalar one.
        detail::set_batch_avx2_allowed(seed % 2 == 0);
        for (const std::uint32_t m : {0u, 1u, 2u, 3u, 4u}) {
            const Metric metric = Metric::builtin(m);
            for (const double t : {0.6, 0.75, 0.8, 0.85, 0.9, 0.95}) {
                SCOPED_TRACE(std::string(metric.name()) + " seed=" + std::to_string(seed) +
                             " t=" + std::to_string(t));
                const SparseOptions o{t, std::nullopt, Prefilter::Always};
                expect_same(match_sparse(av, bv, metric, o), reference(av, bv, metric, o));
            }
        }
    }
}

TEST(Sparse_QgramIndex, ReturnsTheNearAndSkipsTheFar) {
    const std::vector<std::string_view> texts = {"abcdefghij", "zyxwvutsrq", "abcdefghix", "ab",
                                                 "abcdefghijklmnop"};
    const std::vector<unsigned char> skip(texts.size(), 0);
    const detail::GramRule rule{0.9, 3, false};
    const detail::QgramIndex index(texts, skip, rule);
    std::vector<std::uint32_t> mark(texts.size(), 0), out;
    // True means the index could bound this query, and out holds its candidate indices.
    ASSERT_TRUE(index.candidates(U"abcdefghij", mark, 1, out));
    std::sort(out.begin(), out.end());
    // "ab" has no 3-gram: it is always a candidate; the far text and the long one are not.
    EXPECT_EQ(out, (std::vector<std::uint32_t>{0, 2, 3}));
    out.clear();
    // The call returns false for a query too short for any bound.
    EXPECT_FALSE(index.candidates(U"ab", mark, 2, out));  // too short for any bound
}

TEST(Sparse_LengthGuard, OverLongTextsScoreZero) {
    // The saved limit is restored at the end. Failures inside expect_same leave only the helper,
    // so the restore still runs.
    const std::uint64_t saved = get_max_string_length();
    set_max_string_length(5);
    // "abcdef" has six characters, over the limit of 5; "abc" and "" are under it. Each metric and
    // prefilter mode must agree with the reference for texts on both sides of the limit.
    const std::vector<std::string_view> a = {"abcdef", "abc"}, b = {"abcdef", "abc", ""};
    for (const std::uint32_t m : {0u, 1u, 4u, 9u}) {
        const Metric metric = Metric::builtin(m);
        for (const double t : {0.0, 0.9}) {
            for (const Prefilter p : {Prefilter::Never, Prefilter::Always}) {
                const SparseOptions o{t, std::nullopt, p};
                expect_same(match_sparse(a, b, metric, o), reference(a, b, metric, o));
            }
        }
    }
    set_max_string_length(saved);
}

TEST(Sparse_Edges, EmptyInputsAndZeroK) {
    const Metric metric = Metric::builtin(0);
    const std::vector<std::string_view> some = {"a", "b"}, none;
    const SparseMatches e1 = match_sparse(some, none, metric, {});
    // Two queries and no candidates give two empty rows: row starts {0, 0, 0}.
    EXPECT_EQ(e1.row_starts, (std::vector<std::uint64_t>{0, 0, 0}));
    EXPECT_TRUE(match_sparse(none, some, metric, {}).columns.empty());
    // No queries give a single row start, the leading 0.
    EXPECT_EQ(match_sparse(none, some, metric, {}).row_starts.size(), 1u);
    // k = 0 empties every row, even at threshold 0.
    const SparseOptions zero{0.0, 0, Prefilter::Auto};
    EXPECT_EQ(match_sparse(some, some, metric, zero).row_starts,
              (std::vector<std::uint64_t>{0, 0, 0}));
}

TEST(Sparse_TopK, TiesGoToLowerColumns) {
    const Metric metric = Metric::builtin(0);
    const std::vector<std::string_view> a = {"abc"}, b = {"abd", "xyz", "abe", "abc", "abf"};
    // "abc" at column 3 scores highest. The three one-letter variants tie, so the second place
    // goes to the lowest of them, column 0.
    const SparseMatches r = match_sparse(a, b, metric, SparseOptions{0.0, 2, Prefilter::Never});
    EXPECT_EQ(r.columns, (std::vector<std::uint32_t>{0, 3}));
}

}  // namespace
}  // namespace vorlith::metrics
