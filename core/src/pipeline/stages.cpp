#include "vorlith/pipeline/stages.hpp"

#include <tsl/robin_map.h>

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
    std::size_t operator()(const Key& k) const noexcept {
        std::uint64_t h = k.a * 0x9E3779B97F4A7C15ULL ^ (k.b + 0x632BE59BD9B4E019ULL);
        h ^= h >> 32;
        h *= 0xD6E8FEB86659FD93ULL;
        h ^= h >> 32;
        return static_cast<std::size_t>(h);
    }
};

Key key_of(const CandidatePair& p, PairKeying keying) noexcept {
    if (keying == PairKeying::Dedup && p.right < p.left) return {p.right, p.left};
    return {p.left, p.right};
}

}  // namespace

Pairs dedup_pairs(std::span<const Pairs> lists, PairKeying keying) {
    // One list already holds each pair once (the blockers' contract): nothing to merge.
    if (lists.size() == 1) return lists[0];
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
                it.value() = true;
                out.push_back(p);
            }
        }
    }
    return out;
}

Pairs block_dedup_all(std::span<const BlockerPtr> blockers, const RecordBatch& batch) {
    const auto lists = parallel::map(blockers.size(),
                                     [&](std::size_t i) { return blockers[i]->block_dedup(batch); });
    return dedup_pairs(lists, PairKeying::Dedup);
}

Pairs block_link_all(std::span<const BlockerPtr> blockers, const RecordBatch& left,
                     const RecordBatch& right) {
    const auto lists = parallel::map(
        blockers.size(), [&](std::size_t i) { return blockers[i]->block_link(left, right); });
    return dedup_pairs(lists, PairKeying::Link);
}

std::vector<ClassifiedPair> keep_matches(const compare::ComparisonMatrix& matrix,
                                         std::span<const CandidatePair> pairs,
                                         const classify::Classifier& classifier) {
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

std::vector<ClassifiedPair> keep_matches_estimated(const compare::ComparisonMatrix& matrix,
                                                   std::span<const CandidatePair> pairs,
                                                   const learn::EmConfig& config) {
    const learn::ScoreRows rows(matrix.scores.data(), matrix.rows(), matrix.width);
    learn::EmResult estimate = learn::estimate_fellegi_sunter(rows, config);
    const classify::FellegiSunterClassifier classifier(std::move(estimate.m_probs),
                                                       std::move(estimate.u_probs), 4.0, -4.0);
    return keep_matches(matrix, pairs, classifier);
}

cluster::Clusters cluster_matches(const ClusterChoice& choice, std::uint64_t num_records,
                                  std::span<const ClassifiedPair> kept) {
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
    return {};
}

}  // namespace vorlith::pipeline
