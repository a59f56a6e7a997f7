// Prefix-trie blocking. Keys are lower-cased texts as code points; keys shorter than
// min_prefix_len take no part. Think of a trie of all keys where each node counts the
// keys that pass through it: two records are paired when their keys share a prefix of
// at least min_prefix_len code points whose node is passed by at most max_frequency
// keys. Over-common prefixes do not pair, but their rarer extensions still do. Since
// the pass count only falls with depth, a pair is admitted exactly when the node of its
// longest common prefix passes the test.
//
// The trie is not materialised: the keys are sorted and the nodes are the intervals of
// equal prefixes (longest-common-prefix intervals), visited in one stack pass. The
// admitted pairs are those inside maximal admitted intervals, which are disjoint, so
// each pair is produced once without a set.
// Order: intervals in key order; within an interval, (a, b) by a then b. Dedup pairs
// are (smaller, larger); link pairs (left, right). Cost: O(n log n) key comparisons
// plus O(total key length) plus the pairs (at most max_frequency - 1 per record).
#pragma once

#include <cstdint>
#include <string>

#include "vorlith/blocking/strategy.hpp"

namespace vorlith::blocking {

class TrieBlocking final : public BlockingStrategy {
  public:
    // A min_prefix_len of 0 is raised to 1, a max_frequency below 2 to 2.
    TrieBlocking(std::string field, std::uint64_t min_prefix_len, std::uint64_t max_frequency)
        : field_(std::move(field)),
          min_prefix_len_(min_prefix_len == 0 ? 1 : min_prefix_len),
          max_frequency_(max_frequency < 2 ? 2 : max_frequency) {}

    const std::string& field() const noexcept { return field_; }
    std::uint64_t min_prefix_len() const noexcept { return min_prefix_len_; }
    std::uint64_t max_frequency() const noexcept { return max_frequency_; }

    Pairs block_dedup(const RecordBatch& batch) const override;
    Pairs block_link(const RecordBatch& left, const RecordBatch& right) const override;

  private:
    std::string field_;
    std::uint64_t min_prefix_len_;
    std::uint64_t max_frequency_;
};

}  // namespace vorlith::blocking
