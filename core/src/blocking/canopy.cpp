/*
 * Canopy blocking over the lower-cased Text of one field; records without Text in it take no part.
 * Deduplication repeatedly takes the lowest open position as centre, puts every open position
 * whose similarity to it reaches t_loose_ into its canopy, closes those reaching t_tight_, and
 * emits each pair inside a canopy once. Linking compares every left text with every right text and
 * keeps pairs reaching t_loose_. Both loops call a parallel::Checkpoint as they go.
 */
#include "vorlith/blocking/canopy.hpp"

#include <tsl/robin_set.h>

#include <vector>

#include "blocking/detail/field_texts.hpp"
#include "blocking/detail/hashing.hpp"
#include "vorlith/parallel/stop.hpp"

namespace vorlith::blocking {
namespace {

// Mixes both positions, so pairs that differ on either side spread over the set's buckets.
struct PairHash {
    std::size_t operator()(const CandidatePair& p) const noexcept {
        return detail::mix64(p.left * 0x9E3779B97F4A7C15ULL ^ detail::mix64(p.right));
    }
};

}  // namespace

Pairs CanopyClustering::block_dedup(const RecordBatch& batch) const {
    const auto texts = detail::field_texts(batch, field_, true);
    // The positions with text that may still open or join a canopy, ascending; the
    // first is the next centre.
    std::vector<std::uint64_t> open;
    for (std::size_t i = 0; i < texts.size(); ++i)
        if (texts.text[i]) open.push_back(i);
    Pairs out;
    tsl::robin_set<CandidatePair, PairHash> seen;
    std::vector<std::uint64_t> canopy;
    std::vector<std::uint64_t> kept;
    const parallel::Checkpoint stop;
    // Worst case O(n^2) similarity calls, when few records ever close.
    while (!open.empty()) {
        const std::uint64_t c = open.front();
        const std::string_view tc = *texts.text[c];
        canopy.assign(1, c);
        kept.clear();
        for (std::size_t k = 1; k < open.size(); ++k) {
            stop.check();
            const std::uint64_t j = open[k];
            const double s = metric_.similarity(tc, *texts.text[j]);
            if (s >= t_loose_) canopy.push_back(j);
            // With t_loose_ 0.5 and t_tight_ 0.8, s = 0.6 joins the canopy and stays open, while s
            // = 0.9 joins and closes. A NaN similarity neither joins nor closes.
            if (!(s >= t_tight_)) kept.push_back(j);
        }
        // The centre sits at k = 0 and is never copied to kept, so every round shrinks open by at
        // least one and the loop ends.
        open.swap(kept);
        for (std::size_t a = 0; a + 1 < canopy.size(); ++a) {
            stop.check();
            for (std::size_t b = a + 1; b < canopy.size(); ++b) {
                // Canopy members are ascending, so (a, b) is already (smaller, larger).
                const CandidatePair p{canopy[a], canopy[b]};
                // A record in the band between the thresholds stays open and may join later
                // canopies, so one pair can appear in several; only its first appearance is
                // emitted.
                if (seen.insert(p).second) out.push_back(p);
            }
        }
    }
    return out;
}

Pairs CanopyClustering::block_link(const RecordBatch& left, const RecordBatch& right) const {
    const auto l = detail::field_texts(left, field_, true);
    const auto r = detail::field_texts(right, field_, true);
    Pairs out;
    const parallel::Checkpoint stop;
    for (std::size_t a = 0; a < l.size(); ++a) {
        if (!l.text[a]) continue;
        for (std::size_t b = 0; b < r.size(); ++b) {
            stop.check();
            // Each (a, b) is visited once, so no duplicate check is needed here, and t_tight_
            // plays no part in linking.
            if (r.text[b] && metric_.similarity(*l.text[a], *r.text[b]) >= t_loose_) out.push_back({a, b});
        }
    }
    return out;
}

}  // namespace vorlith::blocking
