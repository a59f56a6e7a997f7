/*
 * Computes a 64-bit fingerprint of one classified match. siphash13 is SipHash with one compression
 * round per 8-byte block and three finalization rounds over four state words keyed by k0 and k1.
 * match_hash lays out both ids, the score's bit pattern and the class as one byte string and
 * hashes that.
 */
#include "vorlith/pipeline/match_hash.hpp"

#include <bit>
#include <cstring>
#include <string>
#include <vector>

namespace vorlith::pipeline {

namespace {

// One SipRound: add, rotate and xor steps that mix the four state words in place.
inline void sip_round(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2,
                      std::uint64_t& v3) noexcept {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
}

}  // namespace

std::uint64_t siphash13(std::span<const unsigned char> bytes, std::uint64_t k0,
                        std::uint64_t k1) noexcept {
    // The state starts from SipHash's fixed constants, each xored with one key word.
    std::uint64_t v0 = 0x736f6d6570736575ULL ^ k0;
    std::uint64_t v1 = 0x646f72616e646f6dULL ^ k1;
    std::uint64_t v2 = 0x6c7967656e657261ULL ^ k0;
    std::uint64_t v3 = 0x7465646279746573ULL ^ k1;
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t m = 0;
        // Bytes are read little-endian whatever the host order: bytes[i] is the lowest byte of m.
        for (int b = 7; b >= 0; --b) m = (m << 8) | bytes[i + static_cast<std::size_t>(b)];
        v3 ^= m;
        sip_round(v0, v1, v2, v3);
        v0 ^= m;
    }
    // The last block holds the length modulo 256 in its top byte and the 0 to 7 leftover bytes
    // below it. For 11 bytes there is one full block, then last = 11 << 56 | bytes[8] | bytes[9]
    // << 8 | bytes[10] << 16.
    std::uint64_t last = static_cast<std::uint64_t>(n & 0xff) << 56;
    for (std::size_t b = 0; i + b < n; ++b) last |= static_cast<std::uint64_t>(bytes[i + b]) << (8 * b);
    v3 ^= last;
    sip_round(v0, v1, v2, v3);
    v0 ^= last;
    // Xoring 0xff into v2 marks the start of finalization.
    v2 ^= 0xff;
    for (int r = 0; r < 3; ++r) sip_round(v0, v1, v2, v3);
    return v0 ^ v1 ^ v2 ^ v3;
}

// The 0xFF after each variable-length string keeps ("ab", "c") and ("a", "bc") apart unless the
// strings themselves contain 0xFF. The reserve's extra 11 covers the three separators plus the 8
// score bytes.
std::uint64_t match_hash(std::string_view left_id, std::string_view right_id, double score,
                         std::string_view match_class) {
    std::vector<unsigned char> bytes;
    bytes.reserve(left_id.size() + right_id.size() + match_class.size() + 11);
    const auto put = [&](std::string_view s) { bytes.insert(bytes.end(), s.begin(), s.end()); };
    put(left_id);
    bytes.push_back(0xFF);
    put(right_id);
    bytes.push_back(0xFF);
    // The score is hashed by its bit pattern, little-endian, so 0.0 and -0.0 hash differently.
    const auto bits = std::bit_cast<std::uint64_t>(score);
    for (int b = 0; b < 8; ++b) bytes.push_back(static_cast<unsigned char>(bits >> (8 * b)));
    put(match_class);
    bytes.push_back(0xFF);
    return siphash13(bytes);
}

}  // namespace vorlith::pipeline
