#include "vorlith/compare/pairs.hpp"

#include <string_view>

#include "vorlith/error.hpp"
#include "vorlith/parallel/pool.hpp"

namespace vorlith::compare {

namespace {

using record::FieldValue;
using record::RecordBatch;

const FieldValue kMissing{};

// Where each comparator reads its value in one batch: either a per-record column
// resolved up front (many pairs per record) or a lookup by name for every pair.
class FieldReader {
  public:
    FieldReader(const RecordBatch& batch, std::span<const FieldComparator* const> comparators,
                bool resolve)
        : batch_(batch), comparators_(comparators) {
        if (!resolve) return;
        const std::size_t n = batch.size();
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
        columns_.assign(names.size() * n, nullptr);
        parallel::run_ranges(n, [&](std::size_t b, std::size_t e) {
            for (std::size_t r = b; r < e; ++r) {
                const record::Record& rec = batch.records[r];
                for (std::size_t k = 0; k < names.size(); ++k) {
                    const FieldValue* v = rec.get(names[k]);
                    columns_[k * n + r] = v != nullptr ? v : &kMissing;
                }
            }
        });
    }

    const FieldValue& value(std::size_t comparator, std::uint64_t position) const noexcept {
        if (!columns_.empty())
            return *columns_[column_of_[comparator] * batch_.size() + position];
        const FieldValue* v = batch_.records[position].get(comparators_[comparator]->field_name());
        return v != nullptr ? *v : kMissing;
    }

  private:
    const RecordBatch& batch_;
    std::span<const FieldComparator* const> comparators_;
    std::vector<std::size_t> column_of_;
    std::vector<const FieldValue*> columns_;  // column k, record r at k * size + r
};

}  // namespace

ComparisonMatrix compare_pairs(const RecordBatch& left, const RecordBatch& right,
                               std::span<const record::CandidatePair> pairs,
                               std::span<const FieldComparator* const> comparators,
                               const classify::Classifier* early) {
    ComparisonMatrix out;
    out.width = comparators.size();
    out.count = pairs.size();
    if (out.width == 0 || pairs.empty()) return out;
    for (const auto& p : pairs)
        VORLITH_CHECK(p.left < left.size() && p.right < right.size(),
                      "candidate pair position outside its batch");
    // Resolving a column costs one lookup per record; per-pair lookups cost one per pair.
    const bool same = &left == &right;
    const bool resolve_left = pairs.size() * (same ? 2 : 1) >= left.size();
    const bool resolve_right = !same && pairs.size() >= right.size();
    const FieldReader left_reader(left, comparators, resolve_left);
    const FieldReader right_reader_own(right, comparators, resolve_right);
    const FieldReader& right_reader = same ? left_reader : right_reader_own;

    const std::size_t width = out.width;
    const auto n = static_cast<std::uint64_t>(width);
    out.scores.assign(pairs.size() * width, 0.0);
    parallel::run_ranges(pairs.size(), [&](std::size_t b, std::size_t e) {
        for (std::size_t i = b; i < e; ++i) {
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
