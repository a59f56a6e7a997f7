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

#include <vector>

#include "vorlith/record/pairs.hpp"
#include "vorlith/record/record.hpp"

namespace vorlith::blocking {

using record::CandidatePair;
using record::RecordBatch;
using Pairs = std::vector<CandidatePair>;

class BlockingStrategy {
  public:
    virtual ~BlockingStrategy() = default;

    // Pairs within one batch; both positions index it.
    virtual Pairs block_dedup(const RecordBatch& batch) const = 0;

    // Pairs across two batches: left indexes the left batch, right the right batch.
    virtual Pairs block_link(const RecordBatch& left, const RecordBatch& right) const = 0;
};

}  // namespace vorlith::blocking
