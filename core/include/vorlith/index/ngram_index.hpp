// NgramIndex: posting lists from character n-grams (windows of n code points, no
// padding, no case folding, repeats kept) to the indices of the strings holding them, for
// finding the strings that share the most n-grams with a query. A query n-gram occurring
// q times and a candidate n-gram occurring c times contribute q * c to the shared count.
// Strings get consecutive indices; removal is soft (postings are never purged).
//
// Units: code points. Thread-safety: const methods may run concurrently; mutation needs
// exclusive access. Complexity: a query touches only the posting lists of its n-grams;
// counting uses a dense per-thread counter (4 bytes a string while counts fit), reset
// through the list of touched entries when a query touches few, else read back in one
// sweep in index order that also selects the best k.
// Results with equal counts come in ascending index order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vorlith/index/ledger.hpp"
#include "vorlith/index/persistence.hpp"
#include "vorlith/index/text_arena.hpp"

namespace vorlith::index {

using NgramMatch = IndexMatch<std::uint64_t>;  // distance holds the shared count

// The character n-grams of s, left to right, as views into s (s must be valid UTF-8).
std::vector<std::string_view> char_ngrams(std::string_view s, std::uint64_t n);

// Heterogeneous lookup of posting lists by string view.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
using Postings = std::unordered_map<std::string, std::vector<std::uint64_t>, TextHash, std::equal_to<>>;

using SharedCounts = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

// A posting list as counting reads it: entries of 8 bytes (an index's own lists) or of 4
// little-endian bytes in place, unaligned (a file image's).
using WideList = std::span<const std::uint64_t>;
struct PackedList {
    const std::byte* data = nullptr;
    std::uint64_t count = 0;
};

// (index, shared count) of the first `keep` candidates whose count is at least 1 and at
// least min_shared, by count descending, then index ascending (only those are sorted and
// kept). lists holds the posting list of each query n-gram that has one, with repetition.
// Every posting entry is below strings; entries the ledger (if any) has deleted do not
// count.
SharedCounts count_shared(std::span<const WideList> lists, std::uint64_t min_shared, std::uint64_t strings,
                          const Ledger* ledger, std::uint64_t keep = UINT64_MAX);
SharedCounts count_shared(std::span<const PackedList> lists, std::uint64_t min_shared, std::uint64_t strings,
                          const Ledger* ledger, std::uint64_t keep = UINT64_MAX);
// The same with the lists looked up in postings.
SharedCounts count_shared(const Postings& postings, std::span<const std::string_view> grams,
                          std::uint64_t min_shared, std::uint64_t strings, const Ledger* ledger,
                          std::uint64_t keep = UINT64_MAX);

class NgramIndex {
  public:
    static NgramIndex build(std::span<const std::string_view> strings, std::uint64_t n);

    std::uint64_t insert_new(std::string_view value);
    bool remove(std::uint64_t index) { return ledger_.remove(index); }
    bool contains(std::uint64_t index) const { return ledger_.contains(index); }
    std::uint64_t size() const noexcept { return ledger_.size(); }
    std::uint64_t n() const noexcept { return n_; }

    // Strings sharing at least max(threshold, 1) n-grams with query, by count descending.
    std::vector<NgramMatch> search(std::string_view query, std::uint64_t threshold) const;
    // The k strings sharing the most n-grams with query.
    std::vector<NgramMatch> search_top_k(std::string_view query, std::uint64_t k) const;
    // Estimated heap bytes.
    std::uint64_t memory_usage() const;

    // File form: postings (count; per entry the n-gram and its index list), strings
    // (count; each string), n, deleted indices.
    Status encode(Encoder& e) const;
    static Result<NgramIndex> decode(io::ByteReader& r);

  private:
    std::string_view string_at(std::uint64_t i) const noexcept { return text_.view(strings_[i]); }
    void post(std::string_view value, std::uint64_t index);
    // The first `keep` matches sharing at least max(threshold, 1) n-grams.
    std::vector<NgramMatch> matches(std::string_view query, std::uint64_t threshold, std::uint64_t keep) const;

    Postings postings_;
    std::vector<TextSpan> strings_;
    TextArena text_;
    std::uint64_t n_ = 0;
    Ledger ledger_;
};

}  // namespace vorlith::index
