/*
 * Tracks which entry indices are assigned, deleted and live: next_index_ is one past the last
 * assigned index, deleted_ holds removed indices and size_ the live count. remove and
 * reset_after_rebuild change that state, and encode_deleted writes the deleted set. The decode_*
 * methods read the pieces back one at a time. After decoding, restore_count or the check_* methods
 * compare the fields with the entries actually stored, failing through ByteReader::failure on
 * inconsistent data.
 */
#include "vorlith/index/ledger.hpp"

#include <vector>

namespace vorlith::index {

bool Ledger::remove(std::uint64_t index) {
    // Fails for an index never assigned or already deleted; the set insert doubles as the
    // duplicate test.
    if (index >= next_index_ || !deleted_.insert(index).second) return false;
    // Guarded so size_ never wraps below zero.
    if (size_ > 0) --size_;
    return true;
}

void Ledger::reset_after_rebuild(std::span<const std::uint64_t> kept) {
    // Every kept index must be below next_index_. Each index not kept becomes deleted, so
    // next_index_ is unchanged and removed slots are not handed out again.
    std::vector<bool> live(next_index_, false);
    for (std::uint64_t i : kept) live[i] = true;
    deleted_.clear();
    for (std::uint64_t i = 0; i < next_index_; ++i)
        if (!live[i]) deleted_.insert(i);
    size_ = kept.size();
}

void Ledger::encode_deleted(Encoder& e) const {
    e.u64(deleted_.size());
    for (std::uint64_t i : deleted_) e.u64(i);
}

Status Ledger::decode_size(io::ByteReader& r) {
    auto n = r.u64();
    if (!n) return std::move(n).error();
    size_ = *n;
    return ok_status();
}

Status Ledger::decode_deleted(io::ByteReader& r) {
    auto n = read_count(r, 8);
    if (!n) return std::move(n).error();
    deleted_.clear();
    deleted_.reserve(static_cast<std::size_t>(*n));
    for (std::uint64_t k = 0; k < *n; ++k) {
        auto i = r.u64();
        if (!i) return std::move(i).error();
        // A repeated index in the data collapses into one set entry.
        deleted_.insert(*i);
    }
    return ok_status();
}

Status Ledger::decode_next_index(io::ByteReader& r) {
    auto n = r.u64();
    if (!n) return std::move(n).error();
    next_index_ = *n;
    return ok_status();
}

Status Ledger::restore_count(std::uint64_t count) {
    // Each deleted index must be below count; since they are distinct, deleted_.size() is then at
    // most count and the subtraction below cannot wrap.
    for (std::uint64_t i : deleted_) {
        if (i >= count) {
            return io::ByteReader::failure("deleted index " + std::to_string(i) + " is not below " +
                                           std::to_string(count));
        }
    }
    next_index_ = count;
    size_ = count - deleted_.size();
    return ok_status();
}

Status Ledger::check_next_index(std::uint64_t stored) const {
    // Every assigned index is stored or deleted, so a larger next index is corrupt; this
    // also bounds the bitmap of validate by the size of the data.
    if (next_index_ > stored + deleted_.size()) {
        return io::ByteReader::failure("next index " + std::to_string(next_index_) +
                                       " exceeds the entries stored");
    }
    return ok_status();
}

VorlithError Ledger::stored_failure(const std::vector<bool>& seen, std::uint64_t i) {
    // An index past the bitmap was never assigned; otherwise the caller found it already marked.
    if (i >= seen.size()) {
        return io::ByteReader::failure("entry index " + std::to_string(i) + " is not below the next index");
    }
    return io::ByteReader::failure("entry index " + std::to_string(i) + " stored twice");
}

// seen arrives with the stored indices marked and must be at least next_index_ long. Example: next
// index 4, stored {0, 1, 2}, deleted {2, 3}: live starts at 3 and drops to 2 because 2 is both
// stored and deleted. Every index is then seen, and size_ must be 2.
Status Ledger::check_deleted_and_size(std::vector<bool>& seen, std::uint64_t stored) const {
    std::uint64_t live = stored;
    for (std::uint64_t i : deleted_) {
        if (i >= next_index_) {
            return io::ByteReader::failure("deleted index " + std::to_string(i) +
                                           " is not below the next index");
        }
        if (seen[i]) --live;
        seen[i] = true;
    }
    for (std::uint64_t i = 0; i < next_index_; ++i) {
        if (!seen[i]) return io::ByteReader::failure("index " + std::to_string(i) + " is missing");
    }
    if (size_ != live) {
        return io::ByteReader::failure("size " + std::to_string(size_) + " does not match the " +
                                       std::to_string(live) + " live entries");
    }
    return ok_status();
}

}  // namespace vorlith::index
