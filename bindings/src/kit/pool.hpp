// The `workers` argument of batch functions: the first size that reaches the
// process-wide pool wins; a request made after the pool exists is ignored without a
// message, and the existing pool is used as it is. The full unsigned 64-bit count is
// passed on; sizes beyond the pool's cap (4 x the hardware threads) take the cap. A
// thread that cannot be started raises the fatal exception. Call after every name has
// been resolved, so that a bad name fails without creating the pool.
#pragma once

#include <cstdint>
#include <optional>

#include "vorlith/parallel/pool.hpp"

namespace vorlith::py {

inline void apply_workers(const std::optional<std::uint64_t>& workers) {
    if (workers) (void)parallel::request_pool_size(*workers);
}

}  // namespace vorlith::py
