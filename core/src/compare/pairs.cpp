#include "vorlith/compare/pairs.hpp"

#include <string_view>

#include "vorlith/error.hpp"
#include "vorlith/parallel/pool.hpp"

namespace vorlith::compare {

namespace {

using record::FieldValue;
using record::RecordBatch;

const FieldValue kMissing{};

// Where each comparator reads its value in one batch: either a projection made up front
// (many pairs per record) or a lookup by name for every pair. The projection copies the
// comparators' fields of every record into one row of the record, rows side by side, so
// that a pair touches one or two cache lines per record instead of chasing each record's
// own field list; rows are prefetched a few pairs ahead.
class FieldReader {
  public:
    FieldReader(const RecordBatch& batch, std::span<const FieldComparator* const> comparators,
                bool project)
        : batch_(batch), comparators_(comparators) {
        if (!project) return;
        // One column per distinct field name; comparators on one field share it.
        column_of_.resize(comparators.size());
        std::vector<std::string_view> names;
        for (std::size_t c = 0; c < comparators.size(); ++c) {
            const std::string_view name = comparators[c]->field_name();
            std::size_t k = 0;
            while (k < names.size() && names[k] != name) ++k;
            if (k == names.size()) names.push_back(name);
            column_of_[c] = k;
        }
        width_ = names.size();
        rows_.resize(batch.size() * width_);
        parallel::run_ranges(batch.size(), [&](std::size_t b, std::size_t e) {
            for (std::size_t r = b; r < e; ++r) {
                const record::Record& rec = batch.records[r];
                for (std::size_t k = 0; k < width_; ++k) {
                    if (const FieldValue* v = rec.get(names[k])) rows_[r * width_ + k] = *v;
                }
            }
        });
    }

    const FieldValue& value(std::size_t comparator, std::uint64_t position) const noexcept {
        if (width_ != 0) return rows_[position * width_ + column_of_[comparator]];
        const FieldValue* v = batch_.records[position].get(comparators_[comparator]->field_name());
        return v != nullptr ? *v : kMissing;
    }

    void prefetch(std::uint64_t position) const noexcept {
        if (width_ == 0) return;
        const char* row = reinterpret_cast<const char*>(&rows_[position * width_]);
        __builtin_prefetch(row);
        if (width_ * sizeof(FieldValue) > 64) __builtin_prefetch(row + 64);
    }

  private:
    const RecordBatch& batch_;
    std::span<const FieldComparator* const> comparators_;
    std::vector<std::size_t> column_of_;
    std::size_t width_ = 0;
    std::vector<FieldValue> rows_;  // record r, column k at r * width_ + k; Null when absent
};

// How many pairs ahead the rows of a pair's records are prefetched.
constexpr std::size_t kPrefetchDistance = 8;

}  // namespace

struct PairComparer::Readers {
    Readers(const RecordBatch& left_batch, const RecordBatch& right_batch,
            std::span<const FieldComparator* const> comparators, bool project_left,
            bool project_right)
        : left(left_batch, comparators, project_left),
          right_own(right_batch, comparators, project_right && &left_batch != &right_batch) {}
    FieldReader left;
    FieldReader right_own;  // unused when both sides are one batch
};

PairComparer::PairComparer(const RecordBatch& left, const RecordBatch& right,
                           std::size_t total_pairs,
                           std::span<const FieldComparator* const> comparators,
                           const classify::Classifier* early)
    : left_(left), right_(right), comparators_(comparators), early_(early) {
    // Projecting costs one lookup per record and field; per-pair lookups cost one per pair.
    const bool any = !comparators.empty() && total_pairs != 0;
    const bool same = &left == &right;
    const bool project_left = any && total_pairs * (same ? 2 : 1) >= left.size();
    const bool project_right = any && !same && total_pairs >= right.size();
    readers_ = std::make_unique<Readers>(left, right, comparators, project_left, project_right);
}

PairComparer::~PairComparer() = default;

ComparisonMatrix PairComparer::compare(std::span<const record::CandidatePair> pairs) const {
    ComparisonMatrix out;
    out.width = comparators_.size();
    out.count = pairs.size();
    if (out.width == 0 || pairs.empty()) return out;
    for (const auto& p : pairs)
        VORLITH_CHECK(p.left < left_.size() && p.right < right_.size(),
                      "candidate pair position outside its batch");
    const FieldReader& left_reader = readers_->left;
    const FieldReader& right_reader = &left_ == &right_ ? readers_->left : readers_->right_own;
    const auto& comparators = comparators_;
    const classify::Classifier* early = early_;

    const std::size_t width = out.width;
    const auto n = static_cast<std::uint64_t>(width);
    out.scores.assign(pairs.size() * width, 0.0);
    parallel::run_ranges(pairs.size(), [&](std::size_t b, std::size_t e) {
        for (std::size_t i = b; i < e; ++i) {
            if (i + kPrefetchDistance < e) {
                left_reader.prefetch(pairs[i + kPrefetchDistance].left);
                right_reader.prefetch(pairs[i + kPrefetchDistance].right);
            }
            double* row = out.scores.data() + i * width;
            const auto& pair = pairs[i];
            for (std::size_t c = 0; c < width; ++c) {
                row[c] = comparators[c]->compare(left_reader.value(c, pair.left),
                                                 right_reader.value(c, pair.right));
                if (early != nullptr && early->can_reject_early({row, width}, n)) break;
            }
        }
    });
    return out;
}

ComparisonMatrix compare_pairs(const RecordBatch& left, const RecordBatch& right,
                               std::span<const record::CandidatePair> pairs,
                               std::span<const FieldComparator* const> comparators,
                               const classify::Classifier* early) {
    return PairComparer(left, right, pairs.size(), comparators, early).compare(pairs);
}

std::vector<record::ComparisonVector> comparison_vectors(
    const ComparisonMatrix& matrix, std::span<const record::CandidatePair> pairs) {
    std::vector<record::ComparisonVector> out(matrix.rows());
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto row = matrix.row(i);
        out[i].scores.assign(row.begin(), row.end());
        out[i].left = pairs[i].left;
        out[i].right = pairs[i].right;
    }
    return out;
}

}  // namespace vorlith::compare
