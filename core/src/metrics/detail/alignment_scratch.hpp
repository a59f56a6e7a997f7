// Per-thread scratch of the alignment metrics, created on a thread's first use and
// kept for its life. A kernel never calls out while it holds the scratch, so a call
// never re-enters its own thread's scratch.
#pragma once

#include <cstdint>
#include <vector>

#include "metrics/detail/pattern_masks.hpp"

namespace vorlith::metrics::detail {

struct LcsScratch {
    PatternMask64 mask64;
    BlockPatternMasks block;
    std::vector<std::uint64_t> words;  // the working vector of the multi-word LCS
    std::vector<std::uint64_t> runs;   // longest common substring row
};

struct AlignmentRows {
    std::vector<double> h, f;  // Needleman-Wunsch, Smith-Waterman: h; Gotoh: h and f
};

LcsScratch& lcs_scratch();
AlignmentRows& alignment_rows();

}  // namespace vorlith::metrics::detail
