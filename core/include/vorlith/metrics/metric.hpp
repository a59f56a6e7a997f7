// The two metric interfaces of the system. Texts are UTF-8; lengths count code points.
// Implementations are stateless or immutable after construction, so one object may be
// used from many threads at once.
#pragma once

#include <cstdint>
#include <string_view>

#include "vorlith/result.hpp"

namespace vorlith::metrics {

class SimilarityMetric {
  public:
    virtual ~SimilarityMetric() = default;
    virtual double similarity(std::string_view a, std::string_view b) const = 0;
};

class DistanceMetric {
  public:
    virtual ~DistanceMetric() = default;
    virtual Result<std::uint64_t> distance(std::string_view a, std::string_view b) const = 0;
};

// 1 - distance / max(len_a, len_b) in code points; exactly 1.0 when both are empty.
inline double normalized_similarity(std::uint64_t distance, std::uint64_t len_a,
                                    std::uint64_t len_b) noexcept {
    const std::uint64_t longer = len_a > len_b ? len_a : len_b;
    if (longer == 0) return 1.0;
    return 1.0 - static_cast<double>(distance) / static_cast<double>(longer);
}

}  // namespace vorlith::metrics
