/*
 * Hands each thread its own LCS scratch and alignment rows, built on first use and then reused.
 */
#include "metrics/detail/alignment_scratch.hpp"

namespace vorlith::metrics::detail {

LcsScratch& lcs_scratch() {
    thread_local LcsScratch scratch;
    return scratch;
}

AlignmentRows& alignment_rows() {
    thread_local AlignmentRows rows;
    return rows;
}

}  // namespace vorlith::metrics::detail
