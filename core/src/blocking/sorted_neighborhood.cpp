#include "vorlith/blocking/sorted_neighborhood.hpp"

#include <algorithm>
#include <vector>

#include "blocking/detail/field_texts.hpp"

namespace vorlith::blocking {
namespace {

struct Entry {
    std::string_view text;
    std::uint64_t position;
    bool right;  // link only: from the right batch
};

void append_entries(const detail::FieldTexts& texts, bool right, std::vector<Entry>& out) {
    for (std::size_t i = 0; i < texts.size(); ++i)
        if (texts.text[i]) out.push_back({*texts.text[i], i, right});
}

// Stable by text (bytes, unsigned, a proper prefix first); entries were appended in
// their tie order.
void sort_entries(std::vector<Entry>& entries) {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.text < b.text; });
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
    for (std::size_t j = 0; j < n; ++j) {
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
    for (std::size_t j = 0; j < n; ++j) {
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
