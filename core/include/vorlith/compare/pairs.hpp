// Comparison of many candidate pairs: for every pair, every comparator in the given
// order scores the field values of the two records (a field a record lacks is Null);
// after each stored score an optional classifier may stop the pair (can_reject_early),
// leaving 0.0 in the skipped entries.
//
// Scores are kept as one row-major matrix, one row per pair in pair order, rather than
// one allocation per pair. Work runs on the shared pool; rows keep pair order whatever
// the number of workers. When there are at least as many pairs as records, the
// comparators' fields are looked up once per record and copied side by side (a
// temporary projection of about 40 bytes per record and field) rather than looked up
// twice per pair. The projected values of the fields of comparators whose scores depend
// on the values alone (score_kind) get ids, equal for equal values: exact comparison is
// then a comparison of ids, and the scores of repeated value pairs are looked up in a
// table per thread instead of computed again (results are the same either way).
//
// Thread-safety: reads the batches, comparators and classifier only (all shared
// read-only); comparators and classifier must allow concurrent calls.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "vorlith/classify/classifier.hpp"
#include "vorlith/compare/comparator.hpp"
#include "vorlith/record/pairs.hpp"
#include "vorlith/record/record.hpp"

namespace vorlith::compare {

struct ComparisonMatrix {
    std::size_t width = 0;       // comparators per pair
    std::size_t count = 0;       // pairs (rows)
    std::vector<double> scores;  // count x width, row i belongs to pair i

    std::size_t rows() const noexcept { return count; }
    std::span<const double> row(std::size_t i) const noexcept {
        return {scores.data() + i * width, width};
    }
};

// Compares every pair: the left value from left[pair.left], the right value from
// right[pair.right] (pass one batch twice for deduplication). Every position must lie
// inside its batch. early may be null (no early rejection). With no comparators every
// row is empty.
ComparisonMatrix compare_pairs(const record::RecordBatch& left, const record::RecordBatch& right,
                               std::span<const record::CandidatePair> pairs,
                               std::span<const FieldComparator* const> comparators,
                               const classify::Classifier* early);

// compare_pairs over successive slices of one run's pairs, with the field look-ups made
// once for the whole run (the projection is chosen by total_pairs, the size of the
// whole run): a run scores a slice, keeps what it needs and scores the next, so its
// comparison matrix never has to hold every candidate at once. The batches,
// comparators and classifier must outlive the comparer.
class PairComparer {
  public:
    // floor: when set, a score below it may come back as any value below it
    // (FieldComparator::compare_from), for runs that only ask which bounds scores reach.
    PairComparer(const record::RecordBatch& left, const record::RecordBatch& right,
                 std::size_t total_pairs, std::span<const FieldComparator* const> comparators,
                 const classify::Classifier* early, std::optional<double> floor = std::nullopt);
    ~PairComparer();
    PairComparer(const PairComparer&) = delete;
    PairComparer& operator=(const PairComparer&) = delete;

    // The rows of pairs, exactly as compare_pairs gives them.
    ComparisonMatrix compare(std::span<const record::CandidatePair> pairs) const;
    // The same into out, whose storage is reused: a run of many slices allocates once.
    void compare_into(std::span<const record::CandidatePair> pairs, ComparisonMatrix& out) const;
    // compare_into on the calling thread alone, for work already spread over the pool.
    void compare_here(std::span<const record::CandidatePair> pairs, ComparisonMatrix& out) const;

  private:
    struct Readers;
    bool start(std::span<const record::CandidatePair> pairs, ComparisonMatrix& out) const;
    void score_rows(std::span<const record::CandidatePair> pairs, std::size_t b, std::size_t e,
                    double* rows) const;
    const record::RecordBatch& left_;
    const record::RecordBatch& right_;
    std::span<const FieldComparator* const> comparators_;
    const classify::Classifier* early_;
    std::uint64_t generation_;  // of the comparer's score tables (pairs.cpp)
    bool memoize_;
    std::optional<double> floor_;
    std::unique_ptr<Readers> readers_;
};

// The comparison vectors of the matrix's rows, with their pairs' positions.
std::vector<record::ComparisonVector> comparison_vectors(
    const ComparisonMatrix& matrix, std::span<const record::CandidatePair> pairs);

}  // namespace vorlith::compare
