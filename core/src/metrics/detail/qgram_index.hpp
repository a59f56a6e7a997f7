// The prefilter of sparse matching for the edit distances: an index of code-point
// 3-grams that finds, for a query, every choice that may be within the edit budget a
// threshold allows, and few others.
//
// The rule (the q-gram lemma): each edit destroys at most kGram of a text's 3-grams (an
// adjacent transposition one more), so two texts within d edits share at least
// max(p, q) - kGram + 1 - per_edit * d 3-grams, counted with repeats. Repeats are made
// distinct as tokens (gram, occurrence), and tokens are ordered by how many choices
// hold them, rarest first. Two texts that must share T tokens share one among the
// first (tokens - T + 1) of each (prefix filtering), so the index keeps only each
// choice's prefix and a query probes only its own. Exact: it never drops a pair that
// reaches the threshold.
//
// Cost: building is O(total code points) time and memory; immutable afterwards and read
// by many threads.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tsl/robin_map.h>

namespace vorlith::metrics::detail {

constexpr std::size_t kGram = 3;

// The 3-grams of text, sorted, repeats kept (a text of n code points has n - 2).
void text_qgrams(std::u32string_view text, std::vector<std::uint64_t>& out);

// What a threshold on 1 - distance / max(p, q) asks of the lengths and grams of a pair.
struct GramRule {
    double threshold;      // in (0, 1]
    long per_edit;         // 3-grams one edit may destroy
    bool equal_lengths;    // only equal lengths can reach the threshold (hamming)

    // The most edits a pair whose longer text has l code points may need.
    long max_edits(std::size_t l) const noexcept;
    // Whether lengths p and q may reach the threshold.
    bool reachable(std::size_t p, std::size_t q) const noexcept;
    // The fewest tokens a text of n code points shares with any text it may reach;
    // zero or less when nothing is guaranteed.
    long min_shared(std::size_t n) const noexcept;
};

struct TokenKey {
    std::uint64_t gram;
    std::uint32_t occurrence;
    bool operator==(const TokenKey&) const = default;
};

// Packed grams keep a code point in the low bits, which a table indexed by low bits
// would pile into a few buckets: every bit is mixed into the hash.
struct TokenHash {
    std::size_t operator()(const TokenKey& k) const noexcept {
        std::uint64_t g = k.gram ^ (std::uint64_t{k.occurrence} * 0xC2B2AE3D27D4EB4Full);
        g ^= g >> 31;
        g *= 0x9E3779B97F4A7C15ull;
        return static_cast<std::size_t>(g ^ (g >> 29));
    }
};

class QgramIndex {
  public:
    // Indexes the texts not marked in skip, on the calling thread (checking for a stop).
    QgramIndex(std::span<const std::string_view> texts, std::span<const unsigned char> skip,
               const GramRule& rule);

    // Adds to out the texts that may reach the threshold with query (units, n code
    // points), each once, unordered; mark (one entry per text) and stamp tell which are
    // in already. False (out untouched) when the query has no positive bound: every
    // text is then a candidate.
    bool candidates(std::u32string_view query, std::vector<std::uint32_t>& mark,
                    std::uint32_t stamp, std::vector<std::uint32_t>& out) const;

  private:
    GramRule rule_;
    tsl::robin_map<TokenKey, std::uint32_t, TokenHash> ids_;
    std::vector<std::uint32_t> holders_;  // per token: the choices holding it
    std::vector<std::uint64_t> starts_;   // prefix postings of token k: [starts_[k], starts_[k + 1])
    std::vector<std::uint32_t> postings_;
    std::vector<std::uint32_t> unbounded_;  // indexed texts with no positive bound
};

}  // namespace vorlith::metrics::detail
