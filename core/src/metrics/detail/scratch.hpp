// Per-thread scratch of the edit-distance kernels, created on a thread's first use
// and kept for its life so that repeated calls do not allocate. A kernel never calls
// out while it holds the scratch, so a call never re-enters its own thread's scratch.
#pragma once

#include <cstdint>
#include <vector>

#include "metrics/detail/pattern_masks.hpp"

namespace vorlith::metrics::detail {

struct LevenshteinScratch {
    // Multi-word bit-vector Levenshtein: match words per unit, and VP / VN words.
    BlockPatternMasks block;
    std::vector<std::uint64_t> vp, vn;
    // Multi-word OSA (with vp and vn): the previous column's D0 words.
    std::vector<std::uint64_t> d0_prev;
    // Single-word masks.
    PatternMask64 mask64;
};

LevenshteinScratch& levenshtein_scratch();

}  // namespace vorlith::metrics::detail
