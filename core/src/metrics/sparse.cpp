// Sparse matching: the queries are split over the pool. A task scores its rows into
// scratch — a block of queries against slices of the choices for the lane kernels, or
// one query against the choices its bounds or the prefilter leave — keeps what reaches
// the threshold (cut to the k best), and appends it to its own block of the result.
// The blocks are joined in row order at the end, so the result does not depend on
// the scheduling; each is freed as soon as it is copied. A handful of queries are taken
// in turn, each with the whole pool and a block of its own.
#include "vorlith/metrics/sparse.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <string>

#include "metrics/detail/batch_engine.hpp"
#include "metrics/detail/jaro_value.hpp"
#include "metrics/detail/page_allocator.hpp"
#include "metrics/detail/qgram_index.hpp"
#include "metrics/detail/unit_sketch.hpp"
#include "vorlith/error.hpp"
#include "vorlith/metrics/batch.hpp"
#include "vorlith/parallel/pool.hpp"
#include "vorlith/text/utf8.hpp"

namespace vorlith::metrics {
namespace {

// Far above any rounding difference between a bound and the score it bounds.
constexpr double kSlack = 1e-9;
// The prefilter pays for its index only over enough pairs, and only a high threshold
// leaves it few candidates.
constexpr std::uint64_t kPrefilterPairs = std::uint64_t{1} << 24;
constexpr double kPrefilterThreshold = 0.5;
constexpr double kPrefilterFloor = 0.01;
// The Jaro family's prefilter (code point sketches): below this threshold most pairs of
// names pass it, and the blocked scan of the kernels is faster.
constexpr double kSketchThreshold = 0.75;
// Choices whose sketches, lengths and first code points (40 bytes each) a block of
// queries scans together: they stay in the processor's cache meanwhile.
constexpr std::size_t kSketchBlock = 4096;
// Queries per block of the kernels' scan, and the score cells of a block's slice.
constexpr std::size_t kBlockRows = 64;
constexpr std::size_t kBlockCells = std::size_t{1} << 18;

// What the metric's score says about two lengths alone.
enum class Bound {
    None,     // nothing
    Edit,     // 1 - distance / longer length: at least |p - q| edits
    Hamming,  // 0.0 for unequal lengths
};

Bound bound_of(const Metric& metric) noexcept {
    switch (metric.index()) {
        case 0:
        case 1:
            return Bound::Edit;
        case 2:
            return Bound::Hamming;
        default:
            return Bound::None;
    }
}

struct Hit {
    std::uint32_t column;
    double score;
};

// The pairs of consecutive rows. Its arrays are pages of their own (page_allocator.hpp),
// so a block freed once it is joined gives its memory back at once: the peak of a
// call stays near the size of its result plus one block.
struct Block {
    std::size_t first_row = 0;
    std::vector<std::uint64_t> counts;  // pairs per row
    std::vector<std::uint32_t, detail::PageAllocator<std::uint32_t>> columns;
    std::vector<float, detail::PageAllocator<float>> scores;
};

// Per worker range: a row of scores and the prefilter's marks, each O(len(choices)).
struct Scratch {
    std::vector<double> row;
    std::vector<std::uint32_t> mark;
    std::uint32_t stamp = 0;
    std::vector<std::uint32_t> candidates;
    std::vector<std::string_view> views;
    std::u32string units;
    // A block of sketched rows: their queries and candidate lists, and which rows
    // of the block they are.
    std::vector<detail::SketchQuery> sketches;
    std::vector<std::vector<std::uint32_t>> lists;
    std::vector<std::size_t> sketched;
};

class SparseJob {
  public:
    SparseJob(std::span<const std::string_view> queries,
              std::span<const std::string_view> choices, const Metric& metric,
              const SparseOptions& options)
        : queries_(queries),
          choices_(choices),
          metric_(metric),
          options_(options),
          bound_(bound_of(metric)),
          kernel_(detail::has_batch_kernel(metric)) {
        lengths_.resize(choices.size());
        too_long_.resize(choices.size());
        parallel::for_each_index(choices.size(), [&](std::size_t j) {
            const std::string_view t = choices[j];
            too_long_[j] = exceeds_max_string_length(std::string_view(), t) ? 1 : 0;
            const std::size_t n = too_long_[j] ? 0 : text::count_code_points(t);
            lengths_[j] = static_cast<std::uint32_t>(std::min<std::size_t>(n, 0xFFFFFFFFu));
        });
        rule_ = detail::GramRule{options.threshold, metric.index() == 1 ? 4L : 3L,
                                 bound_ == Bound::Hamming};
        if (use_prefilter()) index_ = std::make_unique<detail::QgramIndex>(choices, too_long_, rule_);
        if (const auto* jw = std::get_if<variant::JaroWinkler>(&metric.value()))
            prefix_weight_ = jw->prefix_weight;
        sketched_ = use_sketches();
        if (sketched_) {
            sketches_.resize(choices.size());
            firsts_.resize(choices.size());
            parallel::for_each_index(choices.size(), [&](std::size_t j) {
                if (lengths_[j] > 0 && lengths_[j] < detail::kSketchedLength)
                    sketches_[j] = detail::sketch_of_utf8(choices[j], firsts_[j]);
            });
        }
    }

    // How many consecutive queries one task takes: a block shares the decoding and lane
    // packing of the choices among its queries (the batch kernels' scan), a single row
    // can skip choices by bounds (the prefilter, or the kernels' pruning for one query).
    std::size_t rows_per_task() const noexcept {
        return (sketched_ || (kernel_ && !index_)) && queries_.size() >= kBlockRows ? kBlockRows
                                                                                   : 1;
    }

    // Whether the rows are better taken one at a time on the calling thread, each with
    // the whole pool: too few of them to share out.
    bool rows_in_turn() const noexcept {
        return kernel_ && !index_ && !sketched_ && queries_.size() < 2 * parallel::pool_size();
    }

    // The pairs of queries [begin, end), row by row.
    void run_rows(std::size_t begin, std::size_t end, Scratch& s,
                  std::vector<std::vector<Hit>>& rows, bool whole_pool) const {
        rows.resize(end - begin);
        for (auto& r : rows) r.clear();
        if (sketched_) {
            sketched_rows(begin, end, s, rows, whole_pool);
        } else if (end - begin > 1) {
            scan_block(begin, end, s, rows);
        } else if (!index_ || !prefiltered_row(begin, s, rows[0])) {
            scan_row(begin, s, rows[0], whole_pool);
        }
        for (auto& r : rows) {
            cut(r);
            std::sort(r.begin(), r.end(),
                      [](const Hit& x, const Hit& y) { return x.column < y.column; });
        }
    }

  private:
    bool keeps(double score) const noexcept { return score >= options_.threshold; }

    bool use_prefilter() const noexcept {
        if (bound_ == Bound::None || options_.prefilter == Prefilter::Never) return false;
        // Below the floor no gram count is positive anyway (and lengths / threshold stay
        // finite); above 1 nothing reaches the threshold.
        if (!(options_.threshold >= kPrefilterFloor) || options_.threshold > 1.0) return false;
        if (options_.prefilter == Prefilter::Always) return true;
        const std::uint64_t pairs = static_cast<std::uint64_t>(queries_.size()) * choices_.size();
        return options_.threshold >= kPrefilterThreshold && pairs >= kPrefilterPairs &&
               queries_.size() >= 32;
    }

    // Jaro and Jaro-Winkler with a threshold that rules pairs out, and a Winkler boost
    // that grows with the Jaro score (a weight in [0, 0.25]).
    bool use_sketches() const noexcept {
        const std::uint32_t v = metric_.index();
        if ((v != 3 && v != 4) || options_.prefilter == Prefilter::Never) return false;
        if (!(options_.threshold > 0.0) || options_.threshold > 1.0) return false;
        if (!(prefix_weight_ >= 0.0 && prefix_weight_ <= 0.25)) return false;
        if (options_.prefilter == Prefilter::Always) return true;
        const std::uint64_t pairs = static_cast<std::uint64_t>(queries_.size()) * choices_.size();
        return options_.threshold >= kSketchThreshold && pairs >= kPrefilterPairs &&
               queries_.size() >= 32;
    }

    // The highest Jaro(-Winkler) score of texts of p and q code points with at most m
    // matches and, when same_first, the longest possible common prefix.
    double sketch_bound(std::size_t p, std::size_t q, std::size_t m, bool same_first) const {
        if (m == 0) return 0.0;
        const double md = static_cast<double>(m);
        const double j = (md / static_cast<double>(p) + md / static_cast<double>(q) + 1.0) / 3.0;
        if (!same_first) return j;
        return detail::winkler_boost(j, std::min<std::size_t>({4, p, q}), prefix_weight_);
    }

    // Only the choices whose sketches allow the threshold can reach it: they are scored,
    // the others skipped. The rows' queries pass over the choices together, a block of
    // choices at a time, so that the block's sketches are read from memory once for
    // all of them. A query that is not sketched has its row scanned.
    void sketched_rows(std::size_t begin, std::size_t end, Scratch& s,
                       std::vector<std::vector<Hit>>& rows, bool whole_pool) const {
        const std::size_t n = end - begin;
        s.sketches.resize(n);
        s.lists.resize(n);
        s.sketched.clear();
        for (std::size_t k = 0; k < n; ++k) {
            if (sketch_query(begin + k, s, s.sketches[k])) {
                s.sketched.push_back(k);
                s.lists[k].clear();
            } else {
                scan_row(begin + k, s, rows[k], whole_pool);
            }
        }
        const bool avx2 = detail::batch_avx2_active();
        const parallel::Checkpoint cp;
        for (std::size_t b = 0; b < choices_.size(); b += kSketchBlock) {
            cp.check();
            const std::size_t e = std::min(choices_.size(), b + kSketchBlock);
            for (const std::size_t k : s.sketched)
                detail::sketch_candidates(s.sketches[k], sketches_.data(), lengths_.data(),
                                          firsts_.data(), b, e, avx2, s.lists[k]);
        }
        for (const std::size_t k : s.sketched)
            score_candidates(queries_[begin + k], s.lists[k], s, rows[k]);
    }

    // The sketch of query i and the shared counts its pairs need; false when the query
    // is not sketched (empty, too long for sketches, or over the length limit).
    bool sketch_query(std::size_t i, Scratch& s, detail::SketchQuery& sq) const {
        const std::string_view query = queries_[i];
        if (exceeds_max_string_length(query, std::string_view())) return false;
        s.units.clear();
        text::decode_utf8_append(query, s.units);
        const std::size_t p = s.units.size();
        if (p == 0 || p >= detail::kSketchedLength) return false;
        sq.sketch = detail::sketch_of(s.units);
        sq.first = s.units[0];
        for (std::size_t q = 1; q < detail::kSketchedLength; ++q) {
            for (const bool same : {false, true}) {
                // The bound grows with m: the first m in [0, min(p, q)] that reaches the
                // threshold, or one past them.
                std::size_t lo = 0, hi = std::min(p, q) + 1;
                while (lo < hi) {
                    const std::size_t mid = lo + (hi - lo) / 2;
                    if (sketch_bound(p, q, mid, same) + kSlack >= options_.threshold) {
                        hi = mid;
                    } else {
                        lo = mid + 1;
                    }
                }
                sq.need[2 * q + (same ? 1 : 0)] = static_cast<std::uint16_t>(lo);
            }
        }
        return true;
    }

    // Whether lengths p and q may give a score at or above the threshold.
    bool may_reach(std::size_t p, std::size_t q) const noexcept {
        switch (bound_) {
            case Bound::None:
                return true;
            case Bound::Hamming:
                return p == q || keeps(0.0);
            case Bound::Edit: {
                if (p == 0 && q == 0) return true;
                const double hi = static_cast<double>(std::max(p, q));
                const double gap = static_cast<double>(p > q ? p - q : q - p);
                return 1.0 - gap / hi + kSlack >= options_.threshold;
            }
        }
        return true;
    }

    // Keeps the top_k best hits (higher score, then lower column), in no order.
    void cut(std::vector<Hit>& hits) const {
        if (!options_.top_k || hits.size() <= *options_.top_k) return;
        const auto k = static_cast<std::ptrdiff_t>(*options_.top_k);
        std::nth_element(hits.begin(), hits.begin() + k, hits.end(),
                         [](const Hit& x, const Hit& y) {
                             return x.score > y.score || (x.score == y.score && x.column < y.column);
                         });
        hits.resize(static_cast<std::size_t>(k));
    }

    // Scores a block of queries against slices of the choices with the batch kernels
    // (which decode and pack each slice once for the whole block); a row's hits are cut
    // to top_k whenever they grow well past it, so they stay O(top_k).
    void scan_block(std::size_t begin, std::size_t end, Scratch& s,
                    std::vector<std::vector<Hit>>& rows) const {
        const std::size_t nq = end - begin;
        const std::size_t slice = std::max<std::size_t>(kBlockCells / nq, 256);
        s.row.resize(nq * std::min(slice, choices_.size()));
        const parallel::Checkpoint cp;
        for (std::size_t c0 = 0; c0 < choices_.size(); c0 += slice) {
            cp.check();
            const std::size_t w = std::min(slice, choices_.size() - c0);
            detail::batch_scores(queries_.subspan(begin, nq), choices_.subspan(c0, w), metric_,
                                 s.row.data(), false);
            for (std::size_t i = 0; i < nq; ++i) {
                const double* cells = s.row.data() + i * w;
                std::vector<Hit>& hits = rows[i];
                for (std::size_t k = 0; k < w; ++k)
                    if (keeps(cells[k]))
                        hits.push_back(Hit{static_cast<std::uint32_t>(c0 + k), cells[k]});
                if (options_.top_k && hits.size() > 2 * *options_.top_k + 1024) cut(hits);
            }
        }
    }

    // Scores every choice the length bound and the kernels' bounds leave.
    void scan_row(std::size_t i, Scratch& s, std::vector<Hit>& hits, bool whole_pool) const {
        const std::string_view query = queries_[i];
        if (kernel_) {
            s.row.resize(choices_.size());
            detail::ScoreFloor floor;
            floor.fixed = options_.threshold;
            floor.track_best = options_.top_k && *options_.top_k == 1;
            detail::batch_scores(std::span<const std::string_view>(&query, 1), choices_, metric_,
                                 s.row.data(), whole_pool, &floor);
            for (std::size_t j = 0; j < choices_.size(); ++j)
                if (keeps(s.row[j])) hits.push_back(Hit{static_cast<std::uint32_t>(j), s.row[j]});
            return;
        }
        const QueryScorer scorer(metric_, query);
        const bool query_too_long = exceeds_max_string_length(query, std::string_view());
        const std::size_t p =
            bound_ == Bound::None || query_too_long ? 0 : text::count_code_points(query);
        const parallel::Checkpoint cp;
        for (std::size_t j = 0; j < choices_.size(); ++j) {
            if (j % 4096 == 4095) cp.check();
            const bool pair_too_long = query_too_long || too_long_[j] != 0;
            if (!pair_too_long && !may_reach(p, lengths_[j])) continue;
            const double score = pair_too_long ? 0.0 : scorer.score(choices_[j], false);
            if (keeps(score)) hits.push_back(Hit{static_cast<std::uint32_t>(j), score});
        }
    }

    // Only the choices the q-gram index returns can reach the threshold (see
    // detail/qgram_index.hpp). False when the query has no positive bound (the row is
    // then scanned).
    bool prefiltered_row(std::size_t i, Scratch& s, std::vector<Hit>& hits) const {
        const std::string_view query = queries_[i];
        if (exceeds_max_string_length(query, std::string_view())) return true;  // all 0.0
        s.units.clear();
        text::decode_utf8_append(query, s.units);
        if (s.mark.size() != choices_.size()) {
            s.mark.assign(choices_.size(), 0);
            s.stamp = 0;
        }
        if (++s.stamp == 0) {
            std::fill(s.mark.begin(), s.mark.end(), 0);
            s.stamp = 1;
        }
        s.candidates.clear();
        if (!index_->candidates(s.units, s.mark, s.stamp, s.candidates)) return false;
        const std::size_t p = s.units.size();
        std::erase_if(s.candidates,
                      [&](std::uint32_t j) { return !rule_.reachable(p, lengths_[j]); });
        std::sort(s.candidates.begin(), s.candidates.end());
        score_candidates(query, s.candidates, s, hits);
        return true;
    }

    void score_candidates(std::string_view query, const std::vector<std::uint32_t>& candidates,
                          Scratch& s, std::vector<Hit>& hits) const {
        if (candidates.empty()) return;
        if (kernel_) {
            s.views.clear();
            for (const std::uint32_t j : candidates) s.views.push_back(choices_[j]);
            s.row.resize(s.views.size());
            detail::ScoreFloor floor;
            floor.fixed = options_.threshold;
            detail::batch_scores(std::span<const std::string_view>(&query, 1), s.views, metric_,
                                 s.row.data(), false, &floor);
            for (std::size_t k = 0; k < s.views.size(); ++k)
                if (keeps(s.row[k])) hits.push_back(Hit{candidates[k], s.row[k]});
            return;
        }
        const QueryScorer scorer(metric_, query);
        for (const std::uint32_t j : candidates) {
            const double score = scorer.score(choices_[j], false);
            if (keeps(score)) hits.push_back(Hit{j, score});
        }
    }

    std::span<const std::string_view> queries_;
    std::span<const std::string_view> choices_;
    const Metric& metric_;
    const SparseOptions& options_;
    Bound bound_;
    bool kernel_;
    std::vector<std::uint32_t> lengths_;  // code points; 0 for texts over the limit
    std::vector<unsigned char> too_long_;
    detail::GramRule rule_{};
    std::unique_ptr<detail::QgramIndex> index_;
    double prefix_weight_ = 0.0;  // Jaro-Winkler's; 0 for every other metric
    bool sketched_ = false;
    std::vector<detail::UnitSketch> sketches_;  // per choice of 1..255 code points
    std::vector<char32_t> firsts_;              // their first code points
};

// The pairs of all rows, in blocks in row order. The job (and the prefilter's index)
// is gone when this returns, before the blocks are joined.
std::vector<Block> scored_blocks(std::span<const std::string_view> queries,
                                 std::span<const std::string_view> choices, const Metric& metric,
                                 const SparseOptions& options) {
    const SparseJob job(queries, choices, metric, options);
    std::mutex mu;
    std::vector<Block> blocks;
    // Rows [begin, end) into a block of the result, unit rows per call.
    const auto run = [&](std::size_t begin, std::size_t end, std::size_t unit, bool whole_pool) {
        Block block;
        block.first_row = begin;
        Scratch s;
        std::vector<std::vector<Hit>> rows;
        const parallel::Checkpoint cp;
        for (std::size_t i = begin; i < end; i += unit) {
            cp.check();
            job.run_rows(i, std::min(end, i + unit), s, rows, whole_pool);
            for (const std::vector<Hit>& hits : rows) {
                block.counts.push_back(hits.size());
                for (const Hit& h : hits) {
                    block.columns.push_back(h.column);
                    block.scores.push_back(static_cast<float>(h.score));
                }
            }
        }
        const std::lock_guard lock(mu);
        blocks.push_back(std::move(block));
    };
    if (job.rows_in_turn()) {
        for (std::size_t i = 0; i < queries.size(); ++i) run(i, i + 1, 1, true);
    } else {
        const std::size_t unit = job.rows_per_task();
        const std::size_t tasks = (queries.size() + unit - 1) / unit;
        parallel::run_ranges(tasks, [&](std::size_t b, std::size_t e) {
            run(b * unit, std::min(queries.size(), e * unit), unit, false);
        });
    }
    std::sort(blocks.begin(), blocks.end(),
              [](const Block& x, const Block& y) { return x.first_row < y.first_row; });
    return blocks;
}

}  // namespace

SparseMatches match_sparse(std::span<const std::string_view> queries,
                           std::span<const std::string_view> choices, const Metric& metric,
                           const SparseOptions& options) {
    VORLITH_CHECK(choices.size() <= kMaxSparseChoices, "too many choices for sparse matching");
    SparseMatches out;
    out.row_starts.assign(queries.size() + 1, 0);
    if (queries.empty() || choices.empty() || (options.top_k && *options.top_k == 0)) return out;
    std::vector<Block> blocks = scored_blocks(queries, choices, metric, options);
    std::size_t total = 0;
    for (const Block& b : blocks) total += b.columns.size();
    // Reserved pages are not resident until written, so while the result fills, the
    // memory in use stays the pairs once plus the block being copied.
    out.columns.reserve(total);
    out.scores.reserve(total);
    for (Block& b : blocks) {
        for (std::size_t k = 0; k < b.counts.size(); ++k)
            out.row_starts[b.first_row + k + 1] = out.row_starts[b.first_row + k] + b.counts[k];
        out.columns.insert(out.columns.end(), b.columns.begin(), b.columns.end());
        out.scores.insert(out.scores.end(), b.scores.begin(), b.scores.end());
        b = Block();  // give its memory back before the next is copied
    }
    return out;
}

}  // namespace vorlith::metrics
