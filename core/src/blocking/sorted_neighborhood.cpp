#include "vorlith/blocking/sorted_neighborhood.hpp"

#include <algorithm>
#include <vector>

#include "blocking/detail/field_texts.hpp"
#include "vorlith/parallel/stop.hpp"

namespace vorlith::blocking {
namespace {

struct Entry {
    // The first eight bytes of the text, big-endian, zero-padded: when two prefixes
    // differ they order the texts as a byte-wise comparison would, so most comparisons
    // of a sort never reach the texts (which lie scattered in the records).
    std::uint64_t prefix;
    std::string_view text;
    std::uint64_t position;
    bool right;  // link only: from the right batch
};

std::uint64_t prefix_of(std::string_view s) noexcept {
    std::uint64_t p = 0;
    for (std::size_t i = 0; i < 8; ++i)
        p = (p << 8) | (i < s.size() ? static_cast<unsigned char>(s[i]) : 0u);
    return p;
}

void append_entries(const detail::FieldTexts& texts, bool right, std::vector<Entry>& out) {
    for (std::size_t i = 0; i < texts.size(); ++i)
        if (texts.text[i]) out.push_back({prefix_of(*texts.text[i]), *texts.text[i], i, right});
}

// Stable by text (bytes, unsigned, a proper prefix first); entries were appended in
// their tie order.
void sort_entries(std::vector<Entry>& entries) {
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.prefix != b.prefix) return a.prefix < b.prefix;
        return a.text < b.text;
    });
}

// Index of the last entry paired with entry j: min(j + window - 1, n - 1), without
// overflow for huge windows.
std::size_t window_end(std::size_t j, std::size_t n, std::uint64_t window) {
    const std::size_t rest = n - 1 - j;
    return j + static_cast<std::size_t>(std::min<std::uint64_t>(window - 1, rest));
}

}  // namespace

Pairs SortedNeighborhood::block_dedup(const RecordBatch& batch) const {
    const auto texts = detail::field_texts(batch, field_, true);
    std::vector<Entry> entries;
    entries.reserve(texts.size());
    append_entries(texts, false, entries);
    sort_entries(entries);
    const std::size_t n = entries.size();
    std::size_t total = 0;
    for (std::size_t j = 0; j < n; ++j) total += window_end(j, n, window_) - j;
    Pairs out;
    out.reserve(total);
    const parallel::Checkpoint stop;
    for (std::size_t j = 0; j < n; ++j) {
        stop.check();
        const std::size_t last = window_end(j, n, window_);
        for (std::size_t k = j + 1; k <= last; ++k)
            out.push_back({entries[j].position, entries[k].position});
    }
    return out;
}

Pairs SortedNeighborhood::block_link(const RecordBatch& left, const RecordBatch& right) const {
    const auto l = detail::field_texts(left, field_, true);
    const auto r = detail::field_texts(right, field_, true);
    std::vector<Entry> entries;
    entries.reserve(l.size() + r.size());
    append_entries(l, false, entries);
    append_entries(r, true, entries);
    sort_entries(entries);
    const std::size_t n = entries.size();
    Pairs out;
    const parallel::Checkpoint stop;
    for (std::size_t j = 0; j < n; ++j) {
        stop.check();
        const std::size_t last = window_end(j, n, window_);
        for (std::size_t k = j + 1; k <= last; ++k) {
            const Entry& a = entries[j];
            const Entry& b = entries[k];
            if (a.right == b.right) continue;
            out.push_back(a.right ? CandidatePair{b.position, a.position}
                                  : CandidatePair{a.position, b.position});
        }
    }
    return out;
}

}  // namespace vorlith::blocking
