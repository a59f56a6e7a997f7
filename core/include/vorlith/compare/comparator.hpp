// FieldComparator: scores how well one field of two records agrees, 1.0 for full
// agreement and 0.0 for none, and declares a relative cost and a selectivity from which
// a pipeline orders its comparators (cheap and decisive first, so that a classifier can
// stop a hopeless pair early). A missing field reaches compare as a Null value; no
// comparator fails on missing or ill-typed values (those score 0.0).
//
// Thread-safety: comparators are immutable after construction and are called
// concurrently from worker threads on one shared object; they hold no mutable state.
// Whoever assembles a pipeline owns them through std::unique_ptr<FieldComparator>.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "vorlith/record/field_value.hpp"

namespace vorlith::compare {

using record::FieldValue;

// What a run may assume of a comparator's scores, so that it can score repeated values
// once (compare/pairs.hpp): Opaque, nothing (a host callable is called for every pair);
// Pure, the score is a function of the two values alone; Equality, besides, two Text
// or two Date values score 1.0 when byte-equal and 0.0 otherwise (exact comparison).
enum class ScoreKind : std::uint8_t { Opaque, Pure, Equality };

class FieldComparator {
  public:
    explicit FieldComparator(std::string field) : field_(std::move(field)) {}
    virtual ~FieldComparator() = default;
    FieldComparator(const FieldComparator&) = delete;
    FieldComparator& operator=(const FieldComparator&) = delete;

    // The field this comparator reads from both records (a view of its own copy).
    std::string_view field_name() const noexcept { return field_; }
    // The score of two values, left value first.
    virtual double compare(const FieldValue& left, const FieldValue& right) const = 0;
    // The score when it is at least floor; otherwise some value below floor, which a
    // comparator may give without finishing its work.
    virtual double compare_from(const FieldValue& left, const FieldValue& right,
                                double /*floor*/) const {
        return compare(left, right);
    }
    // Relative cost of one compare call.
    virtual std::uint32_t estimated_cost() const { return 100; }
    // How decisive the comparator is; larger is more decisive.
    virtual double selectivity_hint() const { return 1.0; }
    virtual ScoreKind score_kind() const { return ScoreKind::Opaque; }

  private:
    std::string field_;
};

using ComparatorPtr = std::unique_ptr<FieldComparator>;

}  // namespace vorlith::compare
