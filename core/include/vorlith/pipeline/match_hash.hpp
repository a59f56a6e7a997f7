// The hash of a match result: SipHash-1-3 with both keys zero over the bytes of
// left_id, 0xFF, the bytes of right_id, 0xFF, the 8 little-endian bytes of score's IEEE
// bit pattern, the bytes of match_class, 0xFF. Stable across processes and platforms.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace vorlith::pipeline {

// SipHash-1-3 of bytes with the 128-bit key (k0, k1).
std::uint64_t siphash13(std::span<const unsigned char> bytes, std::uint64_t k0 = 0,
                        std::uint64_t k1 = 0) noexcept;

std::uint64_t match_hash(std::string_view left_id, std::string_view right_id, double score,
                         std::string_view match_class);

}  // namespace vorlith::pipeline
