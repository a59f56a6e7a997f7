// Classifier: turns the comparison vector of a candidate pair into an aggregate score
// and a match class, and may tell a pipeline, while a pair's comparators are still
// running, that the pair can no longer be classed Match (early rejection), so that the
// remaining comparators are skipped.
//
// Thread-safety: classifiers are immutable after construction and are called
// concurrently from worker threads; whoever assembles a pipeline owns its classifier
// through std::unique_ptr<Classifier>.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "vorlith/record/pairs.hpp"

namespace vorlith::classify {

using record::ClassifiedPair;
using record::ComparisonVector;
using record::MatchClass;

struct Decision {
    double score = 0.0;
    MatchClass match_class = MatchClass::NonMatch;
};

class Classifier {
  public:
    virtual ~Classifier() = default;

    // The aggregate score and class of one vector's scores.
    virtual Decision decide(std::span<const double> scores) const = 0;

    // The classified pair of v: its positions and a copy of its scores with decide's
    // score and class.
    ClassifiedPair classify(const ComparisonVector& v) const {
        const Decision d = decide(v.scores);
        return ClassifiedPair{v.left, v.right, d.score, d.match_class, v.scores};
    }

    // scores: the full-length score list of a pair whose comparators are still running
    // (entries not yet computed hold 0.0); comparator_count: the number of comparators.
    // True when the pair can no longer be classed Match whatever the remaining
    // comparators return (scores of the built-in comparators lie in [0, 1]).
    virtual bool can_reject_early(std::span<const double> scores,
                                  std::uint64_t comparator_count) const {
        (void)scores;
        (void)comparator_count;
        return false;
    }
};

using ClassifierPtr = std::unique_ptr<Classifier>;

// Match when score >= threshold, else NonMatch (so NaN is NonMatch).
inline MatchClass class_by_threshold(double score, double threshold) noexcept {
    return score >= threshold ? MatchClass::Match : MatchClass::NonMatch;
}

// Match when score >= upper; else NonMatch when score < lower (score <= lower with
// lower_inclusive); else Possible (so NaN is Possible).
inline MatchClass class_by_bands(double score, double upper, double lower,
                                 bool lower_inclusive = false) noexcept {
    if (score >= upper) return MatchClass::Match;
    if (lower_inclusive ? score <= lower : score < lower) return MatchClass::NonMatch;
    return MatchClass::Possible;
}

}  // namespace vorlith::classify
