// The hash maps of the blockers: tsl::robin_map (open addressing, Robin Hood probing,
// power-of-two tables), with hashes that mix every bit into the low bits those tables
// use. Nothing iterates these maps where iteration order would reach a result.
#pragma once

#include <tsl/robin_map.h>

#include <cstdint>
#include <functional>
#include <string_view>

namespace vorlith::blocking::detail {

inline std::uint64_t mix64(std::uint64_t x) noexcept {
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ULL;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBULL;
    x ^= x >> 31;
    return x;
}

struct IntHash {
    std::size_t operator()(std::uint64_t x) const noexcept { return mix64(x); }
};

struct TextHash {
    std::size_t operator()(std::string_view s) const noexcept {
        return std::hash<std::string_view>{}(s);
    }
};

template <class V>
using IntMap = tsl::robin_map<std::uint64_t, V, IntHash>;

// Text keys keep their hash beside them, so that a probe compares the bytes of a key
// (which live elsewhere, in the records) only when the hashes agree.
template <class V>
using TextMap = tsl::robin_map<std::string_view, V, TextHash, std::equal_to<std::string_view>,
                               std::allocator<std::pair<std::string_view, V>>, true>;

}  // namespace vorlith::blocking::detail
