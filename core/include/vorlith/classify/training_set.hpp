// Labelled comparison vectors for the trainable classifiers, stored row-major in one
// buffer. The number of features K is the length of the first vector; every later
// vector must hold at least K values (values past K are not used).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "vorlith/result.hpp"

namespace vorlith::classify {

class TrainingSet {
  public:
    // Appends one vector. Fails (InvalidConfig, naming its position) when it is
    // shorter than the first vector; the set is unchanged then.
    Status add(std::span<const double> vector);

    // All vectors at once; the first failure of add() is the result's error.
    static Result<TrainingSet> from_rows(std::span<const std::vector<double>> rows);

    std::size_t rows() const noexcept { return rows_; }
    std::size_t num_features() const noexcept { return num_features_; }
    std::span<const double> row(std::size_t j) const noexcept {
        return {values_.data() + j * num_features_, num_features_};
    }
    double at(std::size_t j, std::size_t k) const noexcept { return values_[j * num_features_ + k]; }
    void reserve(std::size_t rows, std::size_t num_features) { values_.reserve(rows * num_features); }

  private:
    std::vector<double> values_;
    std::size_t rows_ = 0;
    std::size_t num_features_ = 0;
};

// Labels: 1 for a match, 0 otherwise. Fails (InvalidConfig "vectors and labels must
// have same length") when the counts differ.
Status check_labels(const TrainingSet& vectors, std::span<const std::uint8_t> labels);

}  // namespace vorlith::classify
