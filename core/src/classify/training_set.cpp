/*
 * Collects feature vectors into one flat row-major buffer, so row r occupies values_[r *
 * num_features_, (r + 1) * num_features_). The first vector fixes the width, and check_labels
 * requires exactly one label per stored row.
 */
#include "vorlith/classify/training_set.hpp"

#include <string>

namespace vorlith::classify {

Status TrainingSet::add(std::span<const double> vector) {
    if (rows_ == 0) {
        num_features_ = vector.size();
    } else if (vector.size() < num_features_) {
        return invalid_config("vector " + std::to_string(rows_) + " has " +
                              std::to_string(vector.size()) + " values, fewer than the " +
                              std::to_string(num_features_) + " of the first vector");
    }
    // With a first vector of 3 values, a later vector of 5 keeps only its first 3.
    const std::span<const double> used = vector.first(num_features_);
    values_.insert(values_.end(), used.begin(), used.end());
    ++rows_;
    return ok_status();
}

Result<TrainingSet> TrainingSet::from_rows(std::span<const std::vector<double>> rows) {
    TrainingSet set;
    if (!rows.empty()) set.reserve(rows.size(), rows.front().size());
    for (const std::vector<double>& row : rows) {
        if (auto ok = set.add(row); !ok) return std::move(ok).error();
    }
    return set;
}

Status check_labels(const TrainingSet& vectors, std::span<const std::uint8_t> labels) {
    if (vectors.rows() != labels.size()) {
        return invalid_config("vectors and labels must have same length");
    }
    return ok_status();
}

}  // namespace vorlith::classify
