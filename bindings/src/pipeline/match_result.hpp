// PyMatchResult: one kept pair of a pipeline run, with read-only attributes left_id,
// right_id, score, match_class and scores; equality within 1e-10, a hash stable across
// processes (SipHash-1-3 with zero keys over the ids, the score's bits and the class).
#pragma once

#include <string>
#include <vector>

#include "kit/kit.hpp"

namespace vorlith::py {

struct MatchResultValue {
    std::string left_id;
    std::string right_id;
    double score = 0.0;
    std::string match_class;
    std::vector<double> scores;
};

// A new PyMatchResult holding v.
PyObject* wrap_match_result(MatchResultValue v);

}  // namespace vorlith::py
