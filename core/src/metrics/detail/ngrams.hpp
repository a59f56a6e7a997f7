// Character n-grams as sortable keys. Short n-grams are packed into one 64-bit word
// (8 bits per unit for ASCII text, 21 bits per code point otherwise), so sorting and
// comparing them is integer work; longer ones are views into the text.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace vorlith::metrics::detail {

template <class U>
constexpr std::size_t kPackBits = sizeof(U) == 1 ? 8 : 21;
template <class U>
constexpr std::size_t kMaxPacked = 64 / kPackBits<U>;

// The n-grams of s (n >= 1) as keys, sorted; empty when s is shorter than n. With
// Packed, n must be at most kMaxPacked<U>.
template <class U, bool Packed>
auto sorted_ngrams(std::basic_string_view<U> s, std::size_t n) {
    using Key = std::conditional_t<Packed, std::uint64_t, std::basic_string_view<U>>;
    std::vector<Key> keys;
    if (s.size() < n) return keys;
    keys.reserve(s.size() - n + 1);
    if constexpr (Packed) {
        const std::uint64_t mask =
            n * kPackBits<U> >= 64 ? ~0ULL : (1ULL << (n * kPackBits<U>)) - 1;
        std::uint64_t key = 0;
        for (std::size_t i = 0; i < s.size(); ++i) {
            key = ((key << kPackBits<U>) | static_cast<std::uint64_t>(s[i])) & mask;
            if (i + 1 >= n) keys.push_back(key);
        }
    } else {
        for (std::size_t i = 0; i + n <= s.size(); ++i) keys.push_back(s.substr(i, n));
    }
    std::sort(keys.begin(), keys.end());
    return keys;
}

// Runs of equal keys of a sorted list as (key, count).
template <class Key>
std::vector<std::pair<Key, std::uint32_t>> run_counts(const std::vector<Key>& sorted) {
    std::vector<std::pair<Key, std::uint32_t>> out;
    for (const Key& k : sorted) {
        if (!out.empty() && out.back().first == k)
            ++out.back().second;
        else
            out.emplace_back(k, 1);
    }
    return out;
}

// Calls f(packed) with a bool constant: whether n-grams of n units fit one word.
template <class U, class F>
decltype(auto) with_ngram_keys(std::size_t n, F&& f) {
    if (n <= kMaxPacked<U>) return f(std::true_type{});
    return f(std::false_type{});
}

}  // namespace vorlith::metrics::detail
