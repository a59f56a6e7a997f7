// The bookkeeping every string index shares: the number of live entries, the soft-deleted
// indices, the next index to assign, and the query result element. Indices are assigned
// from 0 in insertion order and never reused; a removed index stays removed.
// Thread-safety: none (the owning index's). Complexity: O(1) expected per operation.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "vorlith/index/persistence.hpp"

namespace vorlith::index {

// One search result: the stored string, its index and its distance from the query.
template <class Distance>
struct IndexMatch {
    std::string value;
    std::uint64_t index;
    Distance distance;

    bool operator==(const IndexMatch&) const = default;
};

class Ledger {
  public:
    std::uint64_t size() const noexcept { return size_; }
    std::uint64_t next_index() const noexcept { return next_index_; }
    bool is_deleted(std::uint64_t index) const { return !deleted_.empty() && deleted_.contains(index); }
    const std::unordered_set<std::uint64_t>& deleted() const noexcept { return deleted_; }

    // The index of a new entry (size grows by one).
    std::uint64_t take_next() {
        ++size_;
        return next_index_++;
    }
    // One more live entry under an index the caller chose.
    void count_added() noexcept { ++size_; }
    // A fresh ledger of n live entries 0..n-1.
    static Ledger of_count(std::uint64_t n) {
        Ledger l;
        l.size_ = l.next_index_ = n;
        return l;
    }
    // False for an index never assigned or already removed.
    bool remove(std::uint64_t index);
    bool contains(std::uint64_t index) const { return index < next_index_ && !is_deleted(index); }
    // After a rebuild that kept exactly the live entries listed in kept: every other
    // assigned index counts as deleted.
    void reset_after_rebuild(std::span<const std::uint64_t> kept);

    // 8 bytes per slot of the deleted set.
    std::uint64_t deleted_memory() const noexcept { return 8 * deleted_.bucket_count(); }

    void encode_size(Encoder& e) const { e.u64(size_); }
    void encode_deleted(Encoder& e) const;
    void encode_next_index(Encoder& e) const { e.u64(next_index_); }
    Status decode_size(io::ByteReader& r);
    Status decode_deleted(io::ByteReader& r);
    Status decode_next_index(io::ByteReader& r);
    // For an index whose file holds only the deleted set: entries 0..count-1 are stored;
    // fails when a deleted index is not among them.
    Status restore_count(std::uint64_t count);
    // Checks a decoded ledger against the indices of all stored entries: each is below
    // the next index and stored once, every index below the next index is stored or
    // deleted, and size counts the live ones. Allocates O(next index) only once that
    // is known to be bounded by the data read. for_each(f) calls f(index) for each of the
    // count stored entries.
    template <class ForEach>
    Status validate(std::uint64_t count, ForEach&& for_each) const {
        if (auto s = check_next_index(count); !s) return s;
        std::vector<bool> seen(next_index_, false);
        Status bad = ok_status();
        for_each([&](std::uint64_t i) {
            if (i < seen.size() && !seen[i]) {
                seen[i] = true;
            } else if (bad.ok()) {
                bad = stored_failure(seen, i);
            }
        });
        if (!bad) return bad;
        return check_deleted_and_size(seen, count);
    }

  private:
    Status check_next_index(std::uint64_t stored) const;
    // Why a stored index that is out of range or seen before is wrong.
    static VorlithError stored_failure(const std::vector<bool>& seen, std::uint64_t index);
    Status check_deleted_and_size(std::vector<bool>& seen, std::uint64_t stored) const;

    std::uint64_t size_ = 0;
    std::uint64_t next_index_ = 0;
    std::unordered_set<std::uint64_t> deleted_;
};

}  // namespace vorlith::index
