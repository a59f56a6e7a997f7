/*
 * Holds the stages between blocking and output. Pair lists from several blockers are merged so
 * each pair appears once, either by hashing keys (dedup_pairs) or, when blockers carry key groups,
 * by asking whether an earlier blocker would have proposed the pair (merge_grouped). Scored pairs
 * are then classified (keep_matches) or turned into level codes with one mixed-radix digit per
 * comparator. The slot walk numbers every within-group pair of every blocker in a fixed order, so
 * walk_level_slots and walk_kept_pairs, run on the same key groups, agree on which slot is which
 * pair.
 */
#include "vorlith/pipeline/stages.hpp"

#include <tsl/robin_map.h>

#include <algorithm>
#include <string_view>
#include <utility>

#include "vorlith/classify/fellegi_sunter.hpp"
#include "vorlith/parallel/pool.hpp"
#include "vorlith/parallel/stop.hpp"

namespace vorlith::pipeline {

namespace {

// A pair as one 128-bit key, its halves mixed for the table.
struct Key {
    std::uint64_t a;
    std::uint64_t b;
    friend bool operator==(const Key&, const Key&) = default;
};
struct KeyHash {
    // Multiplies and xor-shifts both halves, so pairs that differ in either index spread across
    // the table.
    std::size_t operator()(const Key& k) const noexcept {
        std::uint64_t h = k.a * 0x9E3779B97F4A7C15ULL ^ (k.b + 0x632BE59BD9B4E019ULL);
        h ^= h >> 32;
        h *= 0xD6E8FEB86659FD93ULL;
        h ^= h >> 32;
        return static_cast<std::size_t>(h);
    }
};

// For dedup, (2, 5) and (5, 2) are the same pair and share a key. For link the halves index
// different batches, so their order is kept.
Key key_of(const CandidatePair& p, PairKeying keying) noexcept {
    if (keying == PairKeying::Dedup && p.right < p.left) return {p.right, p.left};
    return {p.left, p.right};
}

// Pairs compared and coded at once: a score matrix of a few MB per slice.
constexpr std::size_t kLevelSlice = std::size_t{1} << 18;

// Bit k set when the field of comparator k is missing from the record.
std::vector<std::uint64_t> missing_masks(const RecordBatch& batch,
                                         std::span<const compare::FieldComparator* const> comparators) {
    // Bit k of a record's mask is set when comparator k's field is absent or null. For code_levels
    // the shift stays below 64 because level_codes_fit admits at most 63 comparators.
    std::vector<std::uint64_t> masks(batch.size(), 0);
    parallel::run_ranges(batch.size(), [&](std::size_t b, std::size_t e) {
        for (std::size_t r = b; r < e; ++r) {
            std::uint64_t mask = 0;
            for (std::size_t k = 0; k < comparators.size(); ++k) {
                const record::FieldValue* v = batch.records[r].get(comparators[k]->field_name());
                if (v == nullptr || v->is_null()) mask |= std::uint64_t{1} << k;
            }
            masks[r] = mask;
        }
    });
    return masks;
}

// The level code of one row of scores (LevelCodes), gone: the comparators whose field
// is missing from either record.
std::uint64_t code_row(const double* row, std::size_t width, std::uint64_t gone,
                       std::span<const double> bounds) noexcept {
    // Packs one digit per comparator, comparator 0 lowest, in base bounds.size() + 2. A present
    // score's digit counts the bounds it reaches, from 0 to bounds.size(); a missing field takes
    // the top digit, bounds.size() + 1. With bounds {0.5, 0.9} the base is 4, so scores 0.95 and
    // 0.6 give 2 + 1 * 4 = 6, and if the second field were missing the code would be 2 + 3 * 4 =
    // 14.
    const std::uint64_t base = bounds.size() + 2;
    const std::uint64_t missing = bounds.size() + 1;
    std::uint64_t code = 0;
    std::uint64_t weight = 1;
    for (std::size_t k = 0; k < width; ++k) {
        std::uint64_t digit = missing;
        if ((gone >> k & 1) == 0) {
            digit = 0;
            // The bounds need not be sorted, since each bound reached adds 1.
            for (const double bound : bounds) digit += row[k] >= bound ? 1 : 0;
        }
        code += digit * weight;
        weight *= base;
    }
    return code;
}

// The lowest bound: a score below it is level 0 whatever it is, so comparators need not
// finish it.
std::optional<double> level_floor(std::span<const double> bounds) {
    // With no bounds there is no floor.
    if (bounds.empty()) return std::nullopt;
    return *std::min_element(bounds.begin(), bounds.end());
}

// A run of whole rows of one blocker's groups (row a of a group: its pairs (a, b), b > a),
// and where its slots begin.
struct WalkChunk {
    // blocker, group and row locate the chunk's first pair. first_slot is that pair's global slot,
    // and slots is how many slots follow, always a count of whole rows.
    std::size_t blocker;
    std::size_t group;
    std::size_t row;
    std::uint64_t first_slot;
    std::uint64_t slots;
};

// Pairs per chunk: a chunk's comparison rows stay small.
constexpr std::uint64_t kWalkChunk = 4096;

// Group k's members run from members[offsets[k]] up to members[offsets[k + 1]], so offsets has one
// more entry than there are groups.
std::uint64_t group_size(const blocking::KeyGroups& g, std::size_t k) noexcept {
    return g.offsets[k + 1] - g.offsets[k];
}

// Numbers slots blocker by blocker, group by group and row by row. Row a of a group of size s
// holds s - 1 - a slots, so the group holds s(s - 1) / 2, and groups of 0 or 1 hold none. A chunk
// closes once it reaches kWalkChunk slots, so it can run past 4096 by up to one row; it may span
// groups but never blockers. Groups of 3 and 2 in one blocker give rows of 2, 1 and 1 slots: one
// chunk, total 4.
std::vector<WalkChunk> walk_chunks(std::span<const blocking::KeyGroups> groups,
                                   std::uint64_t& total) {
    std::vector<WalkChunk> chunks;
    std::uint64_t slot = 0;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        bool open = false;
        for (std::size_t g = 0; g < groups[i].count(); ++g) {
            const std::uint64_t size = group_size(groups[i], g);
            for (std::uint64_t a = 0; a + 1 < size; ++a) {
                if (!open) {
                    chunks.push_back({i, g, static_cast<std::size_t>(a), slot, 0});
                    open = true;
                }
                chunks.back().slots += size - 1 - a;
                slot += size - 1 - a;
                if (chunks.back().slots >= kWalkChunk) open = false;
            }
        }
    }
    total = slot;
    return chunks;
}

// visit(a, b) for every pair of the chunk, in slot order.
template <class Visit>
void walk_chunk(std::span<const blocking::KeyGroups> groups, const WalkChunk& c, Visit&& visit) {
    // Resumes at the chunk's group and row and counts rows off by their slot counts. Since slots
    // is a sum of whole rows, left reaches exactly 0 at a row's end. Groups too small to hold a
    // row are stepped over.
    const blocking::KeyGroups& kg = groups[c.blocker];
    std::uint64_t left = c.slots;
    std::size_t g = c.group;
    std::uint64_t a = c.row;
    while (left > 0) {
        const std::uint64_t* m = kg.members.data() + kg.offsets[g];
        const std::uint64_t size = group_size(kg, g);
        for (; a + 1 < size && left > 0; ++a) {
            // visit receives record indices taken from members, not positions within the group.
            for (std::uint64_t b = a + 1; b < size; ++b) visit(m[a], m[b]);
            left -= size - 1 - a;
        }
        ++g;
        a = 0;
    }
}

// Whether a blocker with these key groups proposes (a, b): both in one group.
bool in_one_group(std::span<const std::uint32_t> left, std::span<const std::uint32_t> right,
                  std::uint64_t a, std::uint64_t b) noexcept {
    // group_of maps a record to its group in that blocker. kNoGroup marks a record without a key,
    // which shares a group with nothing.
    const std::uint32_t g = left[a];
    return g != blocking::GroupedPairs::kNoGroup && g == right[b];
}

// Whether an earlier blocker than the chunk's proposes (a, b).
bool proposed_before(std::span<const blocking::KeyGroups> groups, std::size_t blocker,
                     std::uint64_t a, std::uint64_t b) noexcept {
    // A pair is coded only under the first blocker whose groups hold it; later blockers leave its
    // slot at kSkippedSlot.
    for (std::size_t j = 0; j < blocker; ++j)
        if (in_one_group(groups[j].group_of, groups[j].group_of, a, b)) return true;
    return false;
}

}  // namespace

Pairs dedup_pairs(std::span<const Pairs> lists, PairKeying keying) {
    // One list already holds each pair once (the blockers' contract): nothing to merge.
    if (lists.size() == 1) return lists[0];
    // E.g. take A = {(1,2),(3,4),(5,6)} as the largest list and B = {(2,1)}, with dedup keying.
    // others holds (1,2), not yet kept. A keeps all three of its pairs and marks (1,2) as kept.
    // B's (2,1) maps to (1,2), which is already kept, so it is dropped. The output takes the lists
    // in index order, each in its own order.
    if (lists.empty()) return {};
    std::size_t total = 0;
    std::size_t largest = 0;
    for (std::size_t i = 0; i < lists.size(); ++i) {
        total += lists[i].size();
        if (lists[i].size() > lists[largest].size()) largest = i;
    }
    // The keys of every list but the largest, each with whether its first occurrence has
    // been kept. A pair of the largest list whose key is not among them occurs nowhere
    // else (and only once in its own list), so the largest list, often most of the
    // pairs, is only looked up in a table of the others rather than added to one.
    tsl::robin_map<Key, bool, KeyHash> others;
    // Duplicates among the other lists make this an upper bound.
    others.reserve(total - lists[largest].size());
    const parallel::Checkpoint stop;
    for (std::size_t i = 0; i < lists.size(); ++i) {
        if (i == largest) continue;
        for (const CandidatePair& p : lists[i]) {
            stop.check();
            others.try_emplace(key_of(p, keying), false);
        }
    }
    Pairs out;
    out.reserve(total);
    for (std::size_t i = 0; i < lists.size(); ++i) {
        for (const CandidatePair& p : lists[i]) {
            stop.check();
            const auto it = others.find(key_of(p, keying));
            if (it == others.end()) {
                out.push_back(p);  // only in the largest list
            } else if (!it->second) {
                // robin_map iterators only let the mapped value be written through value().
                it.value() = true;
                out.push_back(p);
            }
        }
    }
    return out;
}

// When every list but the last carries groups, a pair of list i is kept only if no earlier list's
// groups would propose it, so no hash table is needed; the last list's groups are never consulted.
// Otherwise the pairs fall back to dedup_pairs. A single list is moved out unmerged.
Pairs merge_grouped(std::vector<blocking::GroupedPairs> lists, PairKeying keying) {
    if (lists.empty()) return {};
    if (lists.size() == 1) return std::move(lists[0].pairs);
    const bool grouped = std::all_of(lists.begin(), lists.end() - 1,
                                     [](const blocking::GroupedPairs& l) { return l.grouped(); });
    if (!grouped) {
        std::vector<Pairs> plain;
        plain.reserve(lists.size());
        for (auto& l : lists) plain.push_back(std::move(l.pairs));
        return dedup_pairs(plain, keying);
    }
    const auto proposed = [keying](const blocking::GroupedPairs& l, const CandidatePair& p) {
        // For link, a pair's right index is looked up in the right batch's groups; for dedup, both
        // indices refer to one batch.
        const auto& right = keying == PairKeying::Link ? l.right_groups : l.left_groups;
        return in_one_group(l.left_groups, right, p.left, p.right);
    };
    std::size_t total = 0;
    for (const auto& l : lists) total += l.pairs.size();
    Pairs out;
    out.reserve(total);
    // List 0 is kept whole, since no list comes before it.
    out.insert(out.end(), lists[0].pairs.begin(), lists[0].pairs.end());
    constexpr std::size_t kChunk = std::size_t{1} << 16;
    for (std::size_t i = 1; i < lists.size(); ++i) {
        const Pairs& mine = lists[i].pairs;
        // Each later list is checked in parallel chunks of 65,536 pairs, and each chunk looks only
        // at lists before i.
        const std::size_t chunks = (mine.size() + kChunk - 1) / kChunk;
        const auto parts = parallel::map(chunks, [&](std::size_t c) {
            Pairs kept;
            const std::size_t end = std::min(mine.size(), (c + 1) * kChunk);
            for (std::size_t k = c * kChunk; k < end; ++k) {
                bool seen = false;
                for (std::size_t j = 0; j < i && !seen; ++j) seen = proposed(lists[j], mine[k]);
                if (!seen) kept.push_back(mine[k]);
            }
            return kept;
        });
        for (const Pairs& part : parts) out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// Every blocker runs on the batch in parallel, and the lists are merged with dedup keying, so (a,
// b) and (b, a) count as one pair.
Pairs block_dedup_all(std::span<const BlockerPtr> blockers, const RecordBatch& batch) {
    auto lists = parallel::map(blockers.size(), [&](std::size_t i) {
        return blockers[i]->block_dedup_grouped(batch);
    });
    return merge_grouped(std::move(lists), PairKeying::Dedup);
}

Pairs block_link_all(std::span<const BlockerPtr> blockers, const RecordBatch& left,
                     const RecordBatch& right) {
    auto lists = parallel::map(blockers.size(), [&](std::size_t i) {
        return blockers[i]->block_link_grouped(left, right);
    });
    return merge_grouped(std::move(lists), PairKeying::Link);
}

std::vector<ClassifiedPair> keep_matches(const compare::ComparisonMatrix& matrix,
                                         std::span<const CandidatePair> pairs,
                                         const classify::Classifier& classifier) {
    // Row i of matrix belongs to pairs[i]. Non-matches are dropped, and each kept pair carries its
    // decision's score and class plus a copy of its score row.
    std::vector<ClassifiedPair> kept;
    const parallel::Checkpoint stop;
    for (std::size_t i = 0; i < matrix.rows(); ++i) {
        stop.check();
        const auto row = matrix.row(i);
        const classify::Decision d = classifier.decide(row);
        if (d.match_class == record::MatchClass::NonMatch) continue;
        kept.push_back(ClassifiedPair{pairs[i].left, pairs[i].right, d.score, d.match_class,
                                      std::vector<double>(row.begin(), row.end())});
    }
    return kept;
}

// Estimates m and u probabilities from these rows alone, then classifies the same rows with a
// Fellegi-Sunter classifier built from the estimates and the fixed 4.0 and -4.0.
std::vector<ClassifiedPair> keep_matches_estimated(const compare::ComparisonMatrix& matrix,
                                                   std::span<const CandidatePair> pairs,
                                                   const learn::EmConfig& config) {
    const learn::ScoreRows rows(matrix.scores.data(), matrix.rows(), matrix.width);
    learn::EmResult estimate = learn::estimate_fellegi_sunter(rows, config);
    const classify::FellegiSunterClassifier classifier(std::move(estimate.m_probs),
                                                       std::move(estimate.u_probs), 4.0, -4.0);
    return keep_matches(matrix, pairs, classifier);
}

// Divides 2^63 by base once per comparator and fails if the result would drop below 1. That keeps
// base^width at or below 2^63, so both every code and code_row's last weight fit in 64 bits. With
// 3 bounds (base 5), 27 comparators fit because 5^27 is about 7.45e18, and 28 do not. Since base
// is at least 2, this admits at most 63 comparators.
bool level_codes_fit(std::size_t width, std::size_t bound_count) noexcept {
    const std::uint64_t base = bound_count + 2;
    std::uint64_t room = std::uint64_t{1} << 63;  // every code is below base^width
    for (std::size_t k = 0; k < width; ++k) {
        if (room < base) return false;
        room /= base;
    }
    return true;
}

// codes gets one entry per pair, left at 0 when there are no pairs or no comparators. When left
// and right are the same object, the masks are computed once and used for both sides.
LevelCodes code_levels(const RecordBatch& left, const RecordBatch& right, Pairs pairs,
                       std::span<const compare::FieldComparator* const> comparators,
                       std::span<const double> bounds) {
    LevelCodes out;
    out.pairs = std::move(pairs);
    out.codes.resize(out.pairs.size());
    const std::size_t width = comparators.size();
    if (out.pairs.empty() || width == 0) return out;
    const std::vector<std::uint64_t> left_missing = missing_masks(left, comparators);
    const std::vector<std::uint64_t> right_missing =
        &left == &right ? std::vector<std::uint64_t>{} : missing_masks(right, comparators);
    const auto& right_masks = &left == &right ? left_missing : right_missing;
    // No classifier is passed: only the scores are needed here.
    const compare::PairComparer comparer(left, right, out.pairs.size(), comparators, nullptr,
                                         level_floor(bounds));
    const std::span<const CandidatePair> all(out.pairs);
    compare::ComparisonMatrix matrix;
    for (std::size_t begin = 0; begin < all.size(); begin += kLevelSlice) {
        const auto slice = all.subspan(begin, std::min(kLevelSlice, all.size() - begin));
        comparer.compare_into(slice, matrix);
        parallel::run_ranges(slice.size(), [&](std::size_t b, std::size_t e) {
            for (std::size_t i = b; i < e; ++i) {
                // Each code is written at begin + i, the pair's index in the whole list, and every
                // thread writes a disjoint range.
                const std::uint64_t gone =
                    left_missing[slice[i].left] | right_masks[slice[i].right];
                out.codes[begin + i] =
                    code_row(matrix.scores.data() + i * width, width, gone, bounds);
            }
        });
    }
    return out;
}

// The code space base^width must not exceed kSkippedSlot, so the largest code, base^width - 1,
// always stays below it and is never mistaken for a skipped slot.
bool level_slots_fit(std::size_t width, std::size_t bound_count) noexcept {
    std::uint64_t space = 1;
    for (std::size_t k = 0; k < width; ++k) {
        space *= bound_count + 2;
        if (space > kSkippedSlot) return false;  // every code stays below kSkippedSlot
    }
    return true;
}

// Every slot starts as kSkippedSlot, and only pairs first proposed by their own blocker get a
// code. Chunks cover disjoint slot ranges, so threads never write the same slot. pairs, where and
// matrix are reused by each thread across its chunks.
std::vector<std::uint16_t> walk_level_slots(std::span<const blocking::KeyGroups> groups,
                                            const RecordBatch& batch,
                                            std::span<const compare::FieldComparator* const> comparators,
                                            std::span<const double> bounds) {
    std::uint64_t total = 0;
    const std::vector<WalkChunk> chunks = walk_chunks(groups, total);
    std::vector<std::uint16_t> slots(total, kSkippedSlot);
    const std::size_t width = comparators.size();
    if (total == 0 || width == 0) return slots;
    const std::vector<std::uint64_t> missing = missing_masks(batch, comparators);
    const compare::PairComparer comparer(batch, batch, total, comparators, nullptr,
                                         level_floor(bounds));
    parallel::run_ranges(chunks.size(), [&](std::size_t b, std::size_t e) {
        const parallel::Checkpoint stop;
        Pairs pairs;
        std::vector<std::uint64_t> where;
        compare::ComparisonMatrix matrix;
        for (std::size_t c = b; c < e; ++c) {
            stop.check();
            pairs.clear();
            where.clear();
            // slot advances for every visited pair, skipped or not, so it stays in step with
            // walk_chunks' numbering.
            std::uint64_t slot = chunks[c].first_slot;
            walk_chunk(groups, chunks[c], [&](std::uint64_t x, std::uint64_t y) {
                if (!proposed_before(groups, chunks[c].blocker, x, y)) {
                    pairs.push_back({x, y});
                    where.push_back(slot);
                }
                ++slot;
            });
            comparer.compare_here(pairs, matrix);
            for (std::size_t i = 0; i < pairs.size(); ++i) {
                const std::uint64_t gone = missing[pairs[i].left] | missing[pairs[i].right];
                // The narrowing keeps the code exact only while level_slots_fit holds, which
                // dedup_level_slots checks first.
                slots[where[i]] = static_cast<std::uint16_t>(
                    code_row(matrix.scores.data() + i * width, width, gone, bounds));
            }
        }
    });
    return slots;
}

// Re-walks the same numbering and keeps a pair when its slot's code indexes a nonzero keep entry.
// Codes at or beyond keep.size() are dropped, and that includes kSkippedSlot unless keep reaches
// that far. A total that differs from slots.size() means the slots came from other key groups, and
// the result is nullopt.
std::optional<Pairs> walk_kept_pairs(std::span<const blocking::KeyGroups> groups,
                                     std::span<const std::uint16_t> slots,
                                     std::span<const std::uint8_t> keep) {
    std::uint64_t total = 0;
    const std::vector<WalkChunk> chunks = walk_chunks(groups, total);
    if (total != slots.size()) return std::nullopt;
    const auto parts = parallel::map(chunks.size(), [&](std::size_t c) {
        Pairs kept;
        std::uint64_t slot = chunks[c].first_slot;
        walk_chunk(groups, chunks[c], [&](std::uint64_t x, std::uint64_t y) {
            const std::uint16_t code = slots[slot++];
            if (code < keep.size() && keep[code] != 0) kept.push_back({x, y});
        });
        return kept;
    });
    Pairs out;
    for (const Pairs& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

cluster::Clusters cluster_matches(const ClusterChoice& choice, std::uint64_t num_records,
                                  std::span<const ClassifiedPair> kept) {
    // None makes each kept pair its own two-record group and does not merge groups that share
    // records. ConnectedComponents joins the pairs into components over num_records records.
    // Hierarchical also passes each pair's score.
    switch (choice.kind) {
        case ClusterChoice::Kind::None: {
            cluster::Clusters groups;
            groups.reserve(kept.size());
            for (const ClassifiedPair& p : kept) groups.push_back({p.left, p.right});
            return groups;
        }
        case ClusterChoice::Kind::ConnectedComponents: {
            std::vector<std::pair<std::uint64_t, std::uint64_t>> edges;
            edges.reserve(kept.size());
            for (const ClassifiedPair& p : kept) edges.emplace_back(p.left, p.right);
            return cluster::ConnectedComponents::find(num_records, edges);
        }
        case ClusterChoice::Kind::Hierarchical: {
            std::vector<cluster::SimilarityTriple> triples;
            triples.reserve(kept.size());
            for (const ClassifiedPair& p : kept) triples.push_back({p.left, p.right, p.score});
            return cluster::HierarchicalClustering(choice.threshold, choice.linkage)
                .cluster(num_records, triples);
        }
    }
    // Reached only for a kind outside the enumerators, and returns no clusters.
    return {};
}

}  // namespace vorlith::pipeline
