/*
 * Turns per-record optional keys into key groups and candidate pairs. group_keys makes one
 * counting-sort pass: it numbers each distinct key in order of first appearance, then lays the
 * members of every group out contiguously in ascending position. Dedup emits every pair inside a
 * group, link probes the left keys against groups built from the right side, and key_groups_of
 * hands the grouping out unchanged.
 */
#include "blocking/detail/key_groups.hpp"

#include <cstdint>
#include <vector>

#include "blocking/detail/hashing.hpp"
#include "vorlith/parallel/stop.hpp"

namespace vorlith::blocking::detail {
namespace {

constexpr std::uint32_t kNone = GroupedPairs::kNoGroup;

// Positions grouped by key, groups numbered in order of first appearance, members in
// ascending order, stored contiguously (offsets[g] .. offsets[g + 1]).
struct Groups {
    std::vector<std::uint32_t> group_of;  // per position; kNone without a key
    // Has one more entry than there are groups and starts at 0, so count() and size(g) need no
    // special case for an empty input.
    std::vector<std::size_t> offsets;
    std::vector<std::uint64_t> members;
    TextMap<std::uint32_t> index;

    std::size_t count() const noexcept { return offsets.size() - 1; }
    std::size_t size(std::size_t g) const noexcept { return offsets[g + 1] - offsets[g]; }
};

Groups group_keys(Keys keys) {
    Groups g;
    g.group_of.assign(keys.size(), kNone);
    g.index.reserve(keys.size());
    std::vector<std::size_t> counts;
    // Example: keys A, none, B, A give group_of 0, kNone, 1, 0 and counts 2, 1; then offsets
    // become 0, 2, 3 and members 0, 3, 2.
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (!keys[i]) continue;
        auto [it, fresh] = g.index.try_emplace(*keys[i], static_cast<std::uint32_t>(counts.size()));
        if (fresh) counts.push_back(0);
        g.group_of[i] = it->second;
        ++counts[it->second];
    }
    g.offsets.assign(counts.size() + 1, 0);
    for (std::size_t k = 0; k < counts.size(); ++k) g.offsets[k + 1] = g.offsets[k] + counts[k];
    g.members.resize(g.offsets.back());
    // fill holds each group's next free slot; scanning positions upward keeps the members of a
    // group ascending.
    std::vector<std::size_t> fill(g.offsets.begin(), g.offsets.end() - 1);
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (g.group_of[i] != kNone) g.members[fill[g.group_of[i]]++] = i;
    return g;
}

}  // namespace

GroupedPairs key_pairs_dedup(Keys keys) {
    Groups g = group_keys(keys);
    std::size_t total = 0;
    // Exact reservation: a group of n members yields n(n-1)/2 pairs, so a group of 3 adds 3 and a
    // singleton adds none.
    for (std::size_t k = 0; k < g.count(); ++k) total += g.size(k) * (g.size(k) - 1) / 2;
    GroupedPairs grouped;
    Pairs& out = grouped.pairs;
    out.reserve(total);
    const parallel::Checkpoint stop;
    for (std::size_t k = 0; k < g.count(); ++k) {
        const std::uint64_t* m = g.members.data() + g.offsets[k];
        const std::size_t n = g.size(k);
        for (std::size_t a = 0; a + 1 < n; ++a) {
            stop.check();
            for (std::size_t b = a + 1; b < n; ++b) out.push_back({m[a], m[b]});
        }
    }
    grouped.left_groups = std::move(g.group_of);
    return grouped;
}

KeyGroups key_groups_of(Keys keys) {
    Groups g = group_keys(keys);
    return KeyGroups{std::move(g.group_of), std::move(g.offsets), std::move(g.members)};
}

GroupedPairs key_pairs_link(Keys left, Keys right) {
    Groups g = group_keys(right);
    // match[i] is the right-side group of left record i, or kNone when it has no key or its key is
    // absent on the right; it becomes left_groups, so both sides share the right side's numbering.
    std::vector<std::uint32_t> match(left.size(), kNone);
    std::size_t total = 0;
    for (std::size_t i = 0; i < left.size(); ++i) {
        if (!left[i]) continue;
        const auto it = g.index.find(*left[i]);
        if (it == g.index.end()) continue;
        match[i] = it->second;
        total += g.size(it->second);
    }
    GroupedPairs grouped;
    Pairs& out = grouped.pairs;
    out.reserve(total);
    const parallel::Checkpoint stop;
    for (std::size_t i = 0; i < left.size(); ++i) {
        if (match[i] == kNone) continue;
        stop.check();
        for (std::size_t k = g.offsets[match[i]]; k < g.offsets[match[i] + 1]; ++k)
            out.push_back({i, g.members[k]});
    }
    grouped.left_groups = std::move(match);
    grouped.right_groups = std::move(g.group_of);
    return grouped;
}

}  // namespace vorlith::blocking::detail
