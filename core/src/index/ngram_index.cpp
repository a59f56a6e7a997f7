/*
 * Holds the in-memory n-gram index and the counting shared by both index kinds. char_ngrams cuts
 * text into windows of n code points. NgramIndex keeps each string's text and, for each n-gram, a
 * list of the numbers of strings containing it, which post fills as strings are inserted. A
 * query's n-grams select posting lists, and count_shared tallies in per-thread counters how many
 * lists name each string. It drops deleted strings and those below the threshold, then returns the
 * best candidates by count, then index. encode and decode write and read postings, strings, n and
 * the deleted set in that order.
 */
#include "vorlith/index/ngram_index.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include "vorlith/parallel/stop.hpp"

namespace vorlith::index {

std::vector<std::string_view> char_ngrams(std::string_view s, std::uint64_t n) {
    std::vector<std::string_view> out;
    // n of 0 has no windows.
    if (n == 0) return out;
    // Byte offsets of the code points (a window of n code points is a run of bytes).
    std::vector<std::size_t> starts;
    // A byte that is not a continuation byte (10xxxxxx) starts a code point; for "héllo" the
    // starts are 0, 1, 3, 4 and 5.
    for (std::size_t i = 0; i < s.size(); ++i)
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) starts.push_back(i);
    // Fewer code points than n give no n-gram.
    if (starts.size() < n) return out;
    // The end offset closes the last window: with n = 2 the starts become 0, 1, 3, 4, 5, 6 and the
    // grams are "hé", "él", "ll" and "lo".
    starts.push_back(s.size());
    out.reserve(starts.size() - n);
    for (std::size_t k = 0; k + n < starts.size(); ++k)
        out.push_back(s.substr(starts[k], starts[k + n] - starts[k]));
    return out;
}

namespace {

// Orders candidates best first: more shared n-grams, then the lower index.
struct Better {
    bool operator()(const std::pair<std::uint64_t, std::uint64_t>& a,
                    const std::pair<std::uint64_t, std::uint64_t>& b) const noexcept {
        // As a sort comparator this puts the best first; as a heap comparator it keeps the worst
        // kept candidate at the front.
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    }
};

inline std::uint64_t entry(const WideList& list, std::uint64_t k) noexcept { return list[k]; }
// Packed entries are 4 bytes at any alignment, so they are read through memcpy.
inline std::uint64_t entry(const PackedList& list, std::uint64_t k) noexcept {
    std::uint32_t v;
    std::memcpy(&v, list.data + 4 * k, 4);
    return v;
}
inline std::uint64_t length(const WideList& list) noexcept { return list.size(); }
inline std::uint64_t length(const PackedList& list) noexcept { return list.count; }

// A query that touches fewer entries than this share of the strings is read back through
// its list of touched entries; a larger one by a sweep over all counters.
constexpr std::uint64_t kSweepShare = 8;

// The per-thread counters of one counter width: one per string, all zero between queries.
template <class Counter>
std::vector<Counter>& counters() {
    // Counters outlive calls and only grow, so each query must leave every counter it raised back
    // at zero.
    thread_local std::vector<Counter> counts;
    return counts;
}

template <class Counter, class List>
SharedCounts tally(std::span<const List> lists, std::uint64_t total, std::uint64_t min_shared,
                   std::uint64_t strings, const Ledger* ledger, std::uint64_t keep) {
    std::vector<Counter>& counts = counters<Counter>();
    // Grows to cover every string number; counters that already exist are zero.
    if (counts.size() < strings) counts.resize(static_cast<std::size_t>(strings), 0);
    Counter* c = counts.data();
    const bool filter = ledger != nullptr && !ledger->deleted().empty();
    // A string that shares no n-gram is never reported, even with min_shared 0.
    const std::uint64_t floor = std::max<std::uint64_t>(min_shared, 1);
    SharedCounts out;
    // Example: with 1,000 strings and 100 list entries in all, 800 < 1,000, so only touched
    // counters are read back instead of all 1,000.
    if (total * kSweepShare < strings) {
        thread_local std::vector<std::uint64_t> touched;
        touched.clear();
        touched.reserve(static_cast<std::size_t>(total));  // so that counting cannot throw
        for (const List& list : lists) {
            const std::uint64_t len = length(list);
            for (std::uint64_t k = 0; k < len; ++k) {
                const std::uint64_t i = entry(list, k);
                // The first hit on a string records it, so touched holds each string once.
                if (c[i]++ == 0) touched.push_back(i);
            }
        }
        // emplace_back may throw; the handler zeroes every touched counter before rethrowing,
        // which keeps the counters clean for the next query on this thread.
        try {
            for (std::uint64_t i : touched) {
                if (c[i] >= floor && !(filter && ledger->is_deleted(i))) out.emplace_back(i, c[i]);
                c[i] = 0;
            }
        } catch (...) {
            for (std::uint64_t i : touched) c[i] = 0;
            throw;
        }
        // keep may be UINT64_MAX; it is capped at the candidate count, and only the kept prefix is
        // sorted.
        const auto kept = static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(keep, out.size()));
        std::partial_sort(out.begin(), out.begin() + kept, out.end(), Better{});
        out.resize(static_cast<std::size_t>(kept));
        return out;
    }
    for (const List& list : lists) {
        const std::uint64_t len = length(list);
        for (std::uint64_t k = 0; k < len; ++k) ++c[entry(list, k)];
    }
    // The sweep visits candidates in index order, so a candidate tying the worst kept one
    // never displaces it; bar is the count a candidate must exceed.
    try {
        // If floor - 1 is at least the counter's maximum, no count can exceed bar and nothing is
        // reported.
        if (floor - 1 < std::numeric_limits<Counter>::max()) {
            auto bar = static_cast<Counter>(floor - 1);
            // When keep covers every string, candidates are collected in index order without a
            // heap.
            const bool all = keep >= strings;
            for (std::uint64_t i = 0; i < strings; ++i) {
                const Counter v = c[i];
                if (v <= bar || (filter && ledger->is_deleted(i))) continue;
                if (all) {
                    out.emplace_back(i, v);
                } else if (out.size() < keep) {
                    out.emplace_back(i, v);
                    // With Better as the comparator, the heap's front is the worst kept candidate.
                    std::push_heap(out.begin(), out.end(), Better{});
                    // Once the heap is full, bar rises to the worst kept count, so only better
                    // counts enter.
                    if (out.size() == keep) bar = static_cast<Counter>(out.front().second);
                } else {
                    // Replaces the worst kept candidate with this one.
                    std::pop_heap(out.begin(), out.end(), Better{});
                    out.back() = {i, v};
                    std::push_heap(out.begin(), out.end(), Better{});
                    bar = static_cast<Counter>(out.front().second);
                }
            }
        }
    } catch (...) {
        // Any counter up to strings may be nonzero here, so all of them are cleared.
        std::fill(c, c + strings, Counter{0});
        throw;
    }
    std::fill(c, c + strings, Counter{0});
    if (keep >= strings) {
        // out is in index order, so a stable sort by count alone breaks ties by lower index,
        // matching Better.
        std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    } else {
        std::sort(out.begin(), out.end(), Better{});
    }
    return out;
}

template <class List>
SharedCounts count_lists(std::span<const List> lists, std::uint64_t min_shared, std::uint64_t strings,
                         const Ledger* ledger, std::uint64_t keep) {
    std::uint64_t total = 0;
    // total bounds any single count, since each entry adds one to one counter.
    for (const List& list : lists) total += length(list);
    // 4-byte counters whenever no count can reach their limit.
    if (total < std::numeric_limits<std::uint32_t>::max())
        return tally<std::uint32_t>(lists, total, min_shared, strings, ledger, keep);
    return tally<std::uint64_t>(lists, total, min_shared, strings, ledger, keep);
}

}  // namespace

SharedCounts count_shared(std::span<const WideList> lists, std::uint64_t min_shared, std::uint64_t strings,
                          const Ledger* ledger, std::uint64_t keep) {
    return count_lists(lists, min_shared, strings, ledger, keep);
}

SharedCounts count_shared(std::span<const PackedList> lists, std::uint64_t min_shared, std::uint64_t strings,
                          const Ledger* ledger, std::uint64_t keep) {
    return count_lists(lists, min_shared, strings, ledger, keep);
}

SharedCounts count_shared(const Postings& postings, std::span<const std::string_view> grams,
                          std::uint64_t min_shared, std::uint64_t strings, const Ledger* ledger,
                          std::uint64_t keep) {
    std::vector<WideList> lists;
    lists.reserve(grams.size());
    for (std::string_view g : grams) {
        // N-grams absent from the postings contribute nothing; a repeated gram contributes its
        // list again.
        if (auto it = postings.find(g); it != postings.end()) lists.emplace_back(it->second);
    }
    return count_shared(std::span<const WideList>(lists), min_shared, strings, ledger, keep);
}

NgramIndex NgramIndex::build(std::span<const std::string_view> strings, std::uint64_t n) {
    NgramIndex index;
    index.n_ = n;
    std::size_t bytes = 0;
    for (std::string_view s : strings) bytes += s.size();
    // Sizes the text store and the string list for all strings up front.
    index.text_.reserve(bytes);
    index.strings_.reserve(strings.size());
    const parallel::Checkpoint checkpoint;
    for (std::string_view s : strings) {
        // Polled once per string.
        checkpoint.check();
        index.insert_new(s);
    }
    return index;
}

void NgramIndex::post(std::string_view value, std::uint64_t index) {
    for (std::string_view g : char_ngrams(value, n_)) {
        auto it = postings_.find(g);
        // An n-gram seen for the first time gets an empty list, keyed by its own copy of the text.
        if (it == postings_.end()) it = postings_.emplace(std::string(g), std::vector<std::uint64_t>{}).first;
        it->second.push_back(index);
    }
}

std::uint64_t NgramIndex::insert_new(std::string_view value) {
    // post records this number, and searches later pass it to string_at.
    const std::uint64_t index = ledger_.take_next();
    strings_.push_back(text_.add(value));
    post(value, index);
    return index;
}

std::vector<NgramMatch> NgramIndex::search(std::string_view query, std::uint64_t threshold) const {
    return matches(query, threshold, UINT64_MAX);
}

std::vector<NgramMatch> NgramIndex::search_top_k(std::string_view query, std::uint64_t k) const {
    if (k == 0) return {};
    return matches(query, 1, k);
}

std::vector<NgramMatch> NgramIndex::matches(std::string_view query, std::uint64_t threshold,
                                            std::uint64_t keep) const {
    const auto grams = char_ngrams(query, n_);
    std::vector<NgramMatch> out;
    // The ledger filters out deleted strings.
    for (const auto& [i, c] : count_shared(postings_, grams, threshold, strings_.size(), &ledger_, keep))
        out.push_back(NgramMatch{std::string(string_at(i)), i, c});
    return out;
}

std::uint64_t NgramIndex::memory_usage() const {
    // An estimate: a fixed base, the deleted set, each string's span and text, and each n-gram's
    // node, key capacity and list capacity.
    std::uint64_t total = 160 + ledger_.deleted_memory();
    for (const TextSpan& s : strings_) total += 24 + s.size;
    for (const auto& [g, list] : postings_) total += 48 + g.capacity() + 8 * list.capacity();
    return total;
}

Status NgramIndex::encode(Encoder& e) const {
    // The order written here (postings, strings, n, then the deleted set) is the order decode
    // reads.
    e.u64(postings_.size());
    for (const auto& [g, list] : postings_) {
        e.str(g);
        e.u64(list.size());
        for (std::uint64_t i : list) e.u64(i);
    }
    e.u64(strings_.size());
    for (const TextSpan& s : strings_) e.str(text_.view(s));
    e.u64(n_);
    ledger_.encode_deleted(e);
    return ok_status();
}

Result<NgramIndex> NgramIndex::decode(io::ByteReader& r) {
    NgramIndex index;
    // An entry is an n-gram (length prefix) and a list (count) at least.
    auto entries = read_count(r, 16);
    if (!entries) return std::move(entries).error();
    index.postings_.reserve(static_cast<std::size_t>(*entries));
    for (std::uint64_t k = 0; k < *entries; ++k) {
        auto gram = read_str_view(r);
        if (!gram) return std::move(gram).error();
        auto count = read_count(r, 8);
        if (!count) return std::move(count).error();
        // The count was checked against the bytes left; the entries are little-endian
        // 8-byte integers, as in memory.
        std::vector<std::uint64_t> list(static_cast<std::size_t>(*count));
        // Copies the list straight from the reader's bytes, then steps the reader past them by
        // hand.
        if (!list.empty()) std::memcpy(list.data(), r.position(), list.size() * 8);
        r = io::ByteReader(r.position() + list.size() * 8, r.position() + r.remaining());
        auto [it, fresh] = index.postings_.emplace(std::string(*gram), std::move(list));
        // A repeated n-gram is refused, since emplace would keep only the first list.
        if (!fresh) return io::ByteReader::failure("n-gram `" + it->first + "` listed twice");
    }
    auto strings = read_count(r, 8);
    if (!strings) return std::move(strings).error();
    index.strings_.reserve(static_cast<std::size_t>(*strings));
    for (std::uint64_t k = 0; k < *strings; ++k) {
        auto s = read_str_view(r);
        if (!s) return std::move(s).error();
        index.strings_.push_back(index.text_.add(*s));
    }
    auto n = r.u64();
    if (!n) return std::move(n).error();
    index.n_ = *n;
    if (auto s = index.ledger_.decode_deleted(r); !s) return std::move(s).error();
    // Postings must point at stored strings.
    for (const auto& [g, list] : index.postings_) {
        // One max per list accepts a valid list in a single pass; only an invalid list is scanned
        // again, to name its first bad entry.
        if (list.empty() || *std::max_element(list.begin(), list.end()) < *strings) continue;
        for (std::uint64_t i : list) {
            if (i >= *strings) {
                return io::ByteReader::failure("posting of `" + g + "` points at string " +
                                               std::to_string(i) + " of " + std::to_string(*strings));
            }
        }
    }
    if (auto s = index.ledger_.restore_count(*strings); !s) return std::move(s).error();
    return index;
}

}  // namespace vorlith::index
