// The built-in field comparators. Each scores in [0, 1]; every combination of value
// alternatives not listed for a comparator scores 0.0.
//
// | comparator         | cost          | selectivity |
// |--------------------|---------------|-------------|
// | StringComparator   | by metric     | 1.5         |
// | ExactComparator    | 1             | 5.0         |
// | NumericComparator  | 2             | 3.0         |
// | DateComparator     | 5             | 4.0         |
// | PhoneticComparator | 20            | 2.0         |
//
// Thread-safety and ownership as for every FieldComparator (comparator.hpp).
#pragma once

#include <cstdint>
#include <string>

#include "vorlith/compare/comparator.hpp"
#include "vorlith/metrics/catalogue.hpp"
#include "vorlith/phonetic/algorithm.hpp"

namespace vorlith::compare {

// Two Text values: the metric's similarity (with the process-wide length guard of
// Metric::similarity); anything else 0.0.
class StringComparator final : public FieldComparator {
  public:
    StringComparator(std::string field, metrics::Metric metric);
    double compare(const FieldValue& left, const FieldValue& right) const override;
    double compare_from(const FieldValue& left, const FieldValue& right,
                        double floor) const override;
    std::uint32_t estimated_cost() const override { return cost_; }
    double selectivity_hint() const override { return 1.5; }
    // Pure for the built-in metrics; a host-registered one is called for every pair.
    ScoreKind score_kind() const override {
        return metric_.is_custom() ? ScoreKind::Opaque : ScoreKind::Pure;
    }
    const metrics::Metric& metric() const noexcept { return metric_; }

  private:
    metrics::Metric metric_;
    std::uint32_t cost_;
};

// The relative cost of one similarity of a metric (custom metrics 100).
std::uint32_t metric_cost(const metrics::Metric& metric) noexcept;

// 1.0 for values of the same alternative that are equal: Text and Date byte-identical,
// Integer equal, Float equal by IEEE comparison (NaN equals nothing). Null never agrees,
// not even with Null.
class ExactComparator final : public FieldComparator {
  public:
    explicit ExactComparator(std::string field) : FieldComparator(std::move(field)) {}
    double compare(const FieldValue& left, const FieldValue& right) const override;
    std::uint32_t estimated_cost() const override { return 1; }
    double selectivity_hint() const override { return 5.0; }
    ScoreKind score_kind() const override { return ScoreKind::Equality; }
};

// Integer or Float values a and b: with max_diff <= 0, 1.0 when a - b == 0, else 0.0;
// otherwise max(0, 1 - |a - b| / max_diff). A NaN difference (a NaN value, or two
// infinities) scores 0.0, and so does a NaN max_diff.
class NumericComparator final : public FieldComparator {
  public:
    NumericComparator(std::string field, double max_diff)
        : FieldComparator(std::move(field)), max_diff_(max_diff) {}
    double compare(const FieldValue& left, const FieldValue& right) const override;
    std::uint32_t estimated_cost() const override { return 2; }
    double selectivity_hint() const override { return 3.0; }
    ScoreKind score_kind() const override { return ScoreKind::Pure; }
    double max_diff() const noexcept { return max_diff_; }

  private:
    double max_diff_;
};

// Text or Date values: 1.0 when byte-identical; otherwise both must split at hyphens
// into exactly three parts (empty parts count), and equal first, second and third parts
// add 0.4, 0.3 and 0.3 (plain string equality: 2020-1-05 against 2020-01-05 is 0.7).
class DateComparator final : public FieldComparator {
  public:
    explicit DateComparator(std::string field) : FieldComparator(std::move(field)) {}
    double compare(const FieldValue& left, const FieldValue& right) const override;
    std::uint32_t estimated_cost() const override { return 5; }
    double selectivity_hint() const override { return 4.0; }
    ScoreKind score_kind() const override { return ScoreKind::Pure; }
};

// Two Text values: 1.0 when their codes under the algorithm are identical (two empty
// codes included), else 0.0.
class PhoneticComparator final : public FieldComparator {
  public:
    PhoneticComparator(std::string field, phonetic::PhoneticAlgorithm algorithm)
        : FieldComparator(std::move(field)), algorithm_(algorithm) {}
    double compare(const FieldValue& left, const FieldValue& right) const override;
    std::uint32_t estimated_cost() const override { return 20; }
    double selectivity_hint() const override { return 2.0; }
    ScoreKind score_kind() const override { return ScoreKind::Pure; }

  private:
    phonetic::PhoneticAlgorithm algorithm_;
};

}  // namespace vorlith::compare
