// Custom blocking: the candidate pairs come from a caller-supplied function (in the
// host module, a registered host object), found by name in CUSTOM_BLOCKERS.
//
// The function proposes pairs of positions in the order it likes; CustomBlocker keeps
// the blocker contract (strategy.hpp) on its behalf: a pair with a position outside
// its batch (in linkage: left outside the left batch, right outside the right batch)
// is dropped, and so is every later occurrence of a pair already proposed (in
// deduplication (3, 7) and (7, 3) are one pair, the first one kept as given). The
// other pairs keep their order and orientation.
//
// Thread-safety: the function is called from worker threads, possibly for several
// runs at once, and must be safe to call concurrently (a host object serialises
// itself on the interpreter lock). It never fails: an implementation maps its own
// failures to no pairs. Cost: O(p) expected beyond the function, p the pairs proposed.
#pragma once

#include <memory>
#include <string_view>

#include "vorlith/blocking/strategy.hpp"
#include "vorlith/registry/registry.hpp"
#include "vorlith/result.hpp"

namespace vorlith::blocking {

class CustomBlockerFn {
  public:
    virtual ~CustomBlockerFn() = default;
    // Pairs within batch.
    virtual Pairs dedup(const RecordBatch& batch) const = 0;
    // Pairs (left position, right position) across two batches.
    virtual Pairs link(const RecordBatch& left, const RecordBatch& right) const = 0;
};

class CustomBlocker final : public BlockingStrategy {
  public:
    explicit CustomBlocker(std::shared_ptr<const CustomBlockerFn> fn) : fn_(std::move(fn)) {}
    Pairs block_dedup(const RecordBatch& batch) const override;
    Pairs block_link(const RecordBatch& left, const RecordBatch& right) const override;

  private:
    std::shared_ptr<const CustomBlockerFn> fn_;
};

// The process-wide registry of custom blockers (kind "blocker").
registry::NamedRegistry<CustomBlockerFn>& CUSTOM_BLOCKERS();

// The blocker registered under name, or InvalidConfig "unknown custom blocker: `{name}`".
Result<std::unique_ptr<CustomBlocker>> custom_blocker_from_name(std::string_view name);

}  // namespace vorlith::blocking
