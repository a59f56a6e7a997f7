// One query against many candidates, and many against many, on the worker pool.
// Every score is Metric::similarity(query, candidate) (length guard and custom metrics
// included); results keep input order and ties are broken by position, so results are
// identical for any pool size.
//
// NaN scores (only a custom metric produces them) never beat a number in match_best
// and sort after every number in match_batch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "vorlith/memory/large_block.hpp"
#include "vorlith/metrics/catalogue.hpp"
#include "vorlith/text/code_units.hpp"

namespace vorlith::metrics {

// Every cell of a score matrix is written by the scorer, so filling it with zeros first
// would be wasted work (a tenth of a 5000 x 5000 cdist).
using ScoreMatrix = std::vector<double, memory::UninitializedAllocator<double>>;

using text::CodeUnits;

// Texts given as UTF-8 and, optionally, also as code units: units is empty, or
// units[i] holds exactly the code points of utf8[i]. The batch scorer then takes the
// code points as they are instead of decoding them (scores are the same either way);
// metrics without a batch kernel read the UTF-8 form. ascii: the giver knows every
// text to be ASCII, so that each byte is a code point (false: not known).
struct TextList {
    std::span<const std::string_view> utf8;
    std::span<const CodeUnits> units{};
    bool ascii = false;
};

struct MatchResult {
    std::uint64_t index;  // position in the candidate list
    double score;
};

// True when score x ranks strictly before score y: higher first, NaN after numbers.
inline bool ranks_before(double x, double y) noexcept {
    if (x != x) return false;
    return y != y || x > y;
}

// Scores texts against one fixed query exactly as Metric::similarity(query, text),
// reusing what can be prepared once per query. Immutable after construction; score()
// may be called from many threads at once.
class QueryScorer {
  public:
    QueryScorer(const Metric& metric, std::string_view query);
    ~QueryScorer();
    QueryScorer(const QueryScorer&) = delete;
    QueryScorer& operator=(const QueryScorer&) = delete;

    double score(std::string_view candidate) const;
    // The same, with the candidate already measured against the length limit.
    double score(std::string_view candidate, bool candidate_too_long) const;

    struct Prepared;

  private:
    const Metric& metric_;
    std::string_view query_;
    bool query_too_long_;
    Prepared* prepared_;  // null: plain Metric::similarity
};

// The best candidate (lowest index among equal scores), or nothing for an empty list or
// when the best score is below threshold.
std::optional<MatchResult> match_best(std::string_view query,
                                      std::span<const std::string_view> candidates,
                                      const Metric& metric, std::optional<double> threshold);

// Candidates scoring at least threshold (all without one), best first, equal scores in
// index order, at most limit of them.
std::vector<MatchResult> match_batch(std::string_view query,
                                     std::span<const std::string_view> candidates,
                                     const Metric& metric, std::optional<double> threshold,
                                     std::optional<std::uint64_t> limit);

// Row-major len(a) x len(b) matrix of Metric::similarity(a[i], b[j]).
ScoreMatrix cdist(std::span<const std::string_view> a, std::span<const std::string_view> b,
                          const Metric& metric);

// The same three, with the texts as TextList.
std::optional<MatchResult> match_best(std::string_view query, TextList candidates,
                                      const Metric& metric, std::optional<double> threshold);
std::vector<MatchResult> match_batch(std::string_view query, TextList candidates,
                                     const Metric& metric, std::optional<double> threshold,
                                     std::optional<std::uint64_t> limit);
ScoreMatrix cdist(TextList a, TextList b, const Metric& metric);

// Element i is Metric::similarity(a[i], b[i]); a and b have equal lengths.
std::vector<double> pairwise_similarity(std::span<const std::string_view> a,
                                        std::span<const std::string_view> b, const Metric& metric);

// Sequential forms for columnar callers. match_best_latest: candidates scoring at least
// threshold qualify (NaN never does); among equal best scores the later one wins.
std::optional<MatchResult> match_best_latest(std::string_view query,
                                             std::span<const std::string_view> candidates,
                                             const Metric& metric, double threshold);
// Candidates scoring at least threshold, best first, stable, at most limit of them.
std::vector<MatchResult> match_batch_sequential(std::string_view query,
                                                std::span<const std::string_view> candidates,
                                                const Metric& metric, double threshold,
                                                std::optional<std::uint64_t> limit);

// Sorts results given in increasing index order best first (stable: equal scores keep
// their order), NaN last, and keeps the first limit of them. Under a limit only those
// are sorted.
void best_first(std::vector<MatchResult>& results, std::optional<std::uint64_t> limit);

}  // namespace vorlith::metrics
