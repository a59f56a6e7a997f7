/*
 * Each thread gets one LevenshteinScratch, built on first use and reused.
 */
#include "metrics/detail/scratch.hpp"

namespace vorlith::metrics::detail {

LevenshteinScratch& levenshtein_scratch() {
    thread_local LevenshteinScratch scratch;
    return scratch;
}

}  // namespace vorlith::metrics::detail
