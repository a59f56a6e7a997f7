/*
 * Pairs records whose field text, decoded to code points, shares a long enough prefix with few
 * enough other records. Each present text of at least min_prefix_len_ code points becomes a Key,
 * and the keys are sorted. admitted_intervals then walks the common-prefix lengths of neighbouring
 * keys with a stack, finding maximal trie nodes that are deep enough and small enough.
 * Deduplication pairs every two positions in such an interval, smaller first; linking pairs each
 * left position with each right one. The pair loops poll a stop checkpoint once per row of pairs.
 */
#include "vorlith/blocking/trie.hpp"

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "blocking/detail/field_texts.hpp"
#include "vorlith/text/utf8.hpp"
#include "vorlith/parallel/stop.hpp"

namespace vorlith::blocking {
namespace {

// One record's decoded text and its row index; right marks keys that come from the right batch
// when linking.
struct Key {
    std::u32string text;
    std::uint64_t position;
    bool right;
};

void append_keys(const detail::FieldTexts& texts, bool right, std::uint64_t min_len,
                 std::vector<Key>& out) {
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // Rows without a text get no key and are never paired.
        if (!texts.text[i]) continue;
        std::u32string cps = text::decode_utf8(*texts.text[i]);
        // min_len counts code points, not bytes; a shorter text cannot lie in any node deep enough
        // to be admitted.
        if (cps.size() < min_len) continue;
        out.push_back({std::move(cps), i, right});
    }
}

std::size_t common_prefix(const std::u32string& a, const std::u32string& b) noexcept {
    const std::size_t n = std::min(a.size(), b.size());
    std::size_t i = 0;
    while (i < n && a[i] == b[i]) ++i;
    return i;
}

// Calls emit(lb, rb) for every maximal interval [lb, rb] of the sorted keys whose keys
// share a prefix of at least min_len code points and number at most max_frequency: the
// trie nodes that pass the test and whose parent does not. They are disjoint.
template <class Emit>
void admitted_intervals(const std::vector<Key>& keys, std::uint64_t min_len, std::uint64_t max_frequency,
                        Emit&& emit) {
    const std::size_t n = keys.size();
    // With fewer than two keys there is no common prefix to compare, so nothing is emitted.
    if (n < 2) return;
    // lcp[k]: common prefix of keys k - 1 and k (k >= 1).
    std::vector<std::size_t> lcp(n, 0);
    for (std::size_t k = 1; k < n; ++k) lcp[k] = common_prefix(keys[k - 1].text, keys[k].text);

    struct Open {
        std::size_t depth;
        std::size_t lb;
    };
    // The depth-0 sentinel is never popped, because cur is never below 0, so the whole key range
    // is never closed as one interval.
    std::vector<Open> stack{{0, 0}};
    std::vector<std::pair<std::size_t, std::size_t>> admitted;  // post-order, maximal so far
    auto close = [&](const Open& o, std::size_t rb) {
        // rb - o.lb + 1 is the number of keys. Example with min_len 3 and keys anna, anne, anton:
        // lcp is 3 then 2, so [0,1] closes at depth 3 with 2 keys and is admitted, and its parent
        // [0,2] at depth 2 is rejected.
        if (o.depth < min_len || rb - o.lb + 1 > max_frequency) return;
        // Intervals closed earlier inside [o.lb, rb] are its descendants.
        while (!admitted.empty() && admitted.back().first >= o.lb) admitted.pop_back();
        admitted.emplace_back(o.lb, rb);
    };
    for (std::size_t k = 1; k <= n; ++k) {
        // Past the last key the prefix is taken as 0, which closes every open interval except the
        // sentinel.
        const std::size_t cur = k < n ? lcp[k] : 0;
        // A node opened at depth cur starts where the last interval popped here started, since
        // that interval is its first child.
        std::size_t lb = k - 1;
        while (cur < stack.back().depth) {
            const Open o = stack.back();
            stack.pop_back();
            close(o, k - 1);
            lb = o.lb;
        }
        if (k < n && cur > stack.back().depth) stack.push_back({cur, lb});
    }
    for (const auto& [lb, rb] : admitted) emit(lb, rb);
}

// Texts compare code point by code point; equal texts put left keys before right ones and then
// order by position, so the intervals and the pair order are deterministic.
void sort_keys(std::vector<Key>& keys) {
    std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
        if (a.text != b.text) return a.text < b.text;
        if (a.right != b.right) return !a.right;
        return a.position < b.position;
    });
}

}  // namespace

Pairs TrieBlocking::block_dedup(const RecordBatch& batch) const {
    const auto texts = detail::field_texts(batch, field_, true);
    std::vector<Key> keys;
    keys.reserve(texts.size());
    append_keys(texts, false, min_prefix_len_, keys);
    sort_keys(keys);
    Pairs out;
    std::vector<std::uint64_t> members;
    const parallel::Checkpoint stop;
    admitted_intervals(keys, min_prefix_len_, max_frequency_, [&](std::size_t lb, std::size_t rb) {
        members.clear();
        for (std::size_t k = lb; k <= rb; ++k) members.push_back(keys[k].position);
        // Sorting makes every pair (smaller position, larger position).
        std::sort(members.begin(), members.end());
        for (std::size_t a = 0; a + 1 < members.size(); ++a) {
            stop.check();
            for (std::size_t b = a + 1; b < members.size(); ++b) out.push_back({members[a], members[b]});
        }
    });
    return out;
}

Pairs TrieBlocking::block_link(const RecordBatch& left, const RecordBatch& right) const {
    const auto l = detail::field_texts(left, field_, true);
    const auto r = detail::field_texts(right, field_, true);
    std::vector<Key> keys;
    keys.reserve(l.size() + r.size());
    append_keys(l, false, min_prefix_len_, keys);
    append_keys(r, true, min_prefix_len_, keys);
    sort_keys(keys);
    Pairs out;
    std::vector<std::uint64_t> lefts;
    std::vector<std::uint64_t> rights;
    const parallel::Checkpoint stop;
    admitted_intervals(keys, min_prefix_len_, max_frequency_, [&](std::size_t lb, std::size_t rb) {
        lefts.clear();
        rights.clear();
        // An interval holding keys from only one side yields no pairs.
        for (std::size_t k = lb; k <= rb; ++k) (keys[k].right ? rights : lefts).push_back(keys[k].position);
        std::sort(lefts.begin(), lefts.end());
        std::sort(rights.begin(), rights.end());
        for (std::uint64_t a : lefts) {
            stop.check();
            for (std::uint64_t b : rights) out.push_back({a, b});
        }
    });
    return out;
}

}  // namespace vorlith::blocking
