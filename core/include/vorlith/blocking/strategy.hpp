// The blocker interface: a blocker proposes the candidate pairs that the pipeline will
// compare, so that not every pair of records is compared. Built-in blockers read one
// field, named at construction; a host-supplied blocker implements the same interface
// through an adapter.
//
// Contract of every implementation:
// - immutable after construction; both operations are const, never fail and may run
//   concurrently (with each other and with other blockers) on shared, read-only batches;
// - every pair is emitted once (for deduplication: once per unordered pair; for linkage:
//   once per (left, right));
// - the order of pairs is a fixed function of the input: it never depends on hash
//   seeds, worker counts or the run.
// Positions are 0-based positions in the batch. Texts count code points.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "vorlith/record/pairs.hpp"
#include "vorlith/record/record.hpp"

namespace vorlith::blocking {

using record::CandidatePair;
using record::RecordBatch;
using Pairs = std::vector<CandidatePair>;

// A blocker's pairs with, when it pairs exactly the records whose keys are equal
// (exact, phonetic and date blocking), the group of every record's key: a pair is then
// among the pairs if and only if both its records are in one group, which tells a
// merge of several blockers' pairs whether this blocker proposed a pair without
// looking it up. In a linkage the groups of both sides are numbered alike. Empty
// groups: not known.
struct GroupedPairs {
    static constexpr std::uint32_t kNoGroup = std::numeric_limits<std::uint32_t>::max();

    Pairs pairs;
    std::vector<std::uint32_t> left_groups;   // per position of the (left) batch
    std::vector<std::uint32_t> right_groups;  // linkage only: per position of the right batch

    bool grouped() const noexcept { return !left_groups.empty() || !right_groups.empty(); }
};

// The records of one batch grouped by key, for the blockers of GroupedPairs: groups
// numbered in order of their first record, each group's members ascending. The pairs
// of a deduplication are every (a, b), a < b, of each group in turn: block_dedup's
// pairs, in its order.
struct KeyGroups {
    std::vector<std::uint32_t> group_of;  // per record; GroupedPairs::kNoGroup without a key
    std::vector<std::uint64_t> offsets;   // group g: members[offsets[g] .. offsets[g + 1])
    std::vector<std::uint64_t> members;

    std::size_t count() const noexcept { return offsets.empty() ? 0 : offsets.size() - 1; }
};

class BlockingStrategy {
  public:
    virtual ~BlockingStrategy() = default;

    // Pairs within one batch; both positions index it.
    virtual Pairs block_dedup(const RecordBatch& batch) const = 0;

    // Pairs across two batches: left indexes the left batch, right the right batch.
    virtual Pairs block_link(const RecordBatch& left, const RecordBatch& right) const = 0;

    // The same pairs, with their key groups when the blocker has them (see GroupedPairs).
    virtual GroupedPairs block_dedup_grouped(const RecordBatch& batch) const {
        return {block_dedup(batch), {}, {}};
    }
    virtual GroupedPairs block_link_grouped(const RecordBatch& left,
                                            const RecordBatch& right) const {
        return {block_link(left, right), {}, {}};
    }

    // The key groups of a deduplication, for blockers that have them.
    virtual std::optional<KeyGroups> key_groups(const RecordBatch&) const { return std::nullopt; }
};

}  // namespace vorlith::blocking
