/*
 * Wraps a host-registered blocking function. The function proposes pairs, and CustomBlocker keeps
 * only those whose positions lie inside the batches, with repeats removed, before they go on.
 * Blockers are found by name in a process-wide registry created on first use.
 */
#include "vorlith/blocking/custom.hpp"

#include <tsl/robin_set.h>

#include "blocking/detail/hashing.hpp"

namespace vorlith::blocking {

namespace {

// A pair in normalised order, used only to detect repeats.
struct PairKey {
    std::uint64_t a;
    std::uint64_t b;
    friend bool operator==(const PairKey&, const PairKey&) = default;
};
struct PairKeyHash {
    std::size_t operator()(const PairKey& k) const noexcept {
        return detail::mix64(k.a ^ detail::mix64(k.b));
    }
};

// The pairs inside the bounds, each once (unordered when symmetric), in proposed order.
Pairs kept_pairs(Pairs proposed, std::uint64_t left_size, std::uint64_t right_size,
                 bool symmetric) {
    tsl::robin_set<PairKey, PairKeyHash> seen;
    seen.reserve(proposed.size());
    std::size_t kept = 0;
    for (const CandidatePair& p : proposed) {
        // Out-of-range proposals are dropped without error.
        if (p.left >= left_size || p.right >= right_size) continue;
        // In deduplication (5,2) and (2,5) share a key. From (2,5), (5,2), (7,1) in a batch of 6,
        // (7,1) is out of range and (5,2) repeats, leaving (2,5) as proposed.
        const PairKey key = symmetric && p.right < p.left ? PairKey{p.right, p.left}
                                                          : PairKey{p.left, p.right};
        if (!seen.insert(key).second) continue;
        // Compacts in place; kept never passes the read position, so no unread entry is
        // overwritten.
        proposed[kept++] = p;
    }
    proposed.resize(kept);
    return proposed;
}

}  // namespace

Pairs CustomBlocker::block_dedup(const RecordBatch& batch) const {
    return kept_pairs(fn_->dedup(batch), batch.size(), batch.size(), true);
}

Pairs CustomBlocker::block_link(const RecordBatch& left, const RecordBatch& right) const {
    return kept_pairs(fn_->link(left, right), left.size(), right.size(), false);
}

registry::NamedRegistry<CustomBlockerFn>& CUSTOM_BLOCKERS() {
    // Allocated once and never deleted, so it survives static destruction; function-local static
    // initialisation is thread-safe.
    static auto* registry = new registry::NamedRegistry<CustomBlockerFn>("blocker");
    return *registry;
}

Result<std::unique_ptr<CustomBlocker>> custom_blocker_from_name(std::string_view name) {
    auto fn = CUSTOM_BLOCKERS().get(name);
    // An unknown name passes on the registry's InvalidConfig error.
    if (!fn.ok()) return fn.error();
    return std::make_unique<CustomBlocker>(std::move(fn).value());
}

}  // namespace vorlith::blocking
