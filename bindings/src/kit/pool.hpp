// The `workers` argument of batch functions: the first size that reaches the
// process-wide pool wins; a request made after the pool exists is ignored without a
// message, and the existing pool is used as it is. Call after every name has been
// resolved, so that a bad name fails without creating the pool.
#pragma once

#include <cstdint>
#include <optional>

#include "vorlith/parallel/pool.hpp"

namespace vorlith::py {

inline void apply_workers(const std::optional<std::uint64_t>& workers) {
    if (workers) (void)parallel::request_pool_size(static_cast<std::size_t>(*workers));
}

}  // namespace vorlith::py
