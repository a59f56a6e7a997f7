// The stages of a record-linkage run, shared by the assembled engine (engine.hpp) and
// by runs whose classifier is estimated from the run's own comparisons: blocking with
// every blocker in parallel and merging of their candidates, classification of a
// comparison matrix keeping Match and Possible pairs, Fellegi-Sunter classification
// with EM-estimated parameters, and grouping of kept pairs into clusters.
//
// Every stage works on positions into the batches (never copies of records) and gives
// the same result whatever the number of workers of the pool.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "vorlith/blocking/strategy.hpp"
#include "vorlith/classify/classifier.hpp"
#include "vorlith/cluster/graph.hpp"
#include "vorlith/compare/pairs.hpp"
#include "vorlith/learn/em.hpp"
#include "vorlith/record/pairs.hpp"
#include "vorlith/record/record.hpp"

namespace vorlith::pipeline {

using blocking::Pairs;
using record::CandidatePair;
using record::ClassifiedPair;
using record::RecordBatch;
using BlockerPtr = std::unique_ptr<blocking::BlockingStrategy>;

// How merging recognises the same pair: in deduplication (3, 7) and (7, 3) are one
// pair; in linkage they are two.
enum class PairKeying : std::uint8_t { Dedup, Link };

// One list of the first occurrence of every pair, walking the lists in order and each
// list in its order; a kept pair keeps its orientation. Expected O(total pairs), with
// only the keys of the lists other than the largest stored. A blocker emits every pair
// once (its contract), so a single list is returned as it is and the largest list is
// not checked against itself: a host-supplied blocker's adapter must keep that contract
// too (drop the repeated pairs a host callable returns).
Pairs dedup_pairs(std::span<const Pairs> lists, PairKeying keying);

// dedup_pairs of the blockers' lists, the same pairs in the same order. When every list
// but the last knows its key groups, a pair is kept when no earlier list's groups hold
// both its records: no table of pairs is built, and the lists are filtered in parallel.
Pairs merge_grouped(std::vector<blocking::GroupedPairs> lists, PairKeying keying);

// Every blocker's pairs (blockers run in parallel on the pool), merged by merge_grouped.
Pairs block_dedup_all(std::span<const BlockerPtr> blockers, const RecordBatch& batch);
Pairs block_link_all(std::span<const BlockerPtr> blockers, const RecordBatch& left,
                     const RecordBatch& right);

// The pairs of the matrix's rows that classifier classes Match or Possible, in row
// order, each with its score, class and a copy of its row.
std::vector<ClassifiedPair> keep_matches(const compare::ComparisonMatrix& matrix,
                                         std::span<const CandidatePair> pairs,
                                         const classify::Classifier& classifier);

// Fellegi-Sunter with parameters estimated by EM from the matrix's rows (upper 4.0,
// lower -4.0, agreement threshold 0.5), then keep_matches.
std::vector<ClassifiedPair> keep_matches_estimated(const compare::ComparisonMatrix& matrix,
                                                   std::span<const CandidatePair> pairs,
                                                   const learn::EmConfig& config);

// Comparison scores as levels, for models that count patterns of levels instead of
// keeping scores. A score's level is the number of bounds it reaches (NaN reaches none);
// a comparator whose field is missing (Null) in either record has the level
// bounds.size() + 1. A pair's code is the sum of level_k * base^k over the comparators
// k in run order, base = bounds.size() + 2: one integer per pair whose digits are its
// levels, so that counting codes counts patterns.
struct LevelCodes {
    Pairs pairs;
    std::vector<std::uint64_t> codes;  // codes[i] belongs to pairs[i]
};

// Whether the codes of width comparators with bound_count bounds fit in 63 bits.
bool level_codes_fit(std::size_t width, std::size_t bound_count) noexcept;

// Every pair compared by every comparator (none stopped early) and coded, a slice at a
// time: no score matrix of all the pairs is ever held. Requires level_codes_fit.
LevelCodes code_levels(const RecordBatch& left, const RecordBatch& right, Pairs pairs,
                       std::span<const compare::FieldComparator* const> comparators,
                       std::span<const double> bounds);

// Level codes of a deduplication's candidates walked group by group, without holding
// the candidates, for blockers that all have key groups. Blocker i's pairs are every
// pair of each of its groups (its own order); a pair that an earlier blocker's groups
// also hold is skipped, the others are compared and coded as code_levels codes them.
// One slot per pair of every blocker, in that order: the pair's code, or kSkippedSlot.
// The walk is spread over the pool in chunks of whole group rows; slots never depend on
// the number of workers. Requires level_slots_fit.
constexpr std::uint16_t kSkippedSlot = 0xFFFF;
bool level_slots_fit(std::size_t width, std::size_t bound_count) noexcept;
std::vector<std::uint16_t> walk_level_slots(std::span<const blocking::KeyGroups> groups,
                                            const RecordBatch& batch,
                                            std::span<const compare::FieldComparator* const> comparators,
                                            std::span<const double> bounds);

// The same walk over the same groups, keeping the pairs whose slot holds a code with
// keep[code] set (a code beyond keep is not kept), in slot order. Nullopt when slots is
// not the length of the walk.
std::optional<Pairs> walk_kept_pairs(std::span<const blocking::KeyGroups> groups,
                                     std::span<const std::uint16_t> slots,
                                     std::span<const std::uint8_t> keep);

// The clustering choice of a deduplication.
struct ClusterChoice {
    enum class Kind : std::uint8_t { None, ConnectedComponents, Hierarchical };
    Kind kind = Kind::None;
    cluster::Linkage linkage = cluster::Linkage::Single;  // Hierarchical only
    double threshold = 0.5;                               // Hierarchical only
};

// Groups of positions from the kept pairs of a deduplication of num_records records:
// None gives one group [left, right] per pair; the others run connected components or
// hierarchical clustering (pair score as similarity) with the pairs in order as edges.
cluster::Clusters cluster_matches(const ClusterChoice& choice, std::uint64_t num_records,
                                  std::span<const ClassifiedPair> kept);

}  // namespace vorlith::pipeline
