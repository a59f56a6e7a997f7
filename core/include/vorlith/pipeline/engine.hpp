// The record-linkage engine: PipelineBuilder assembles and checks blockers, field
// comparators, a classifier and a clustering choice into a VorlithPipeline, which runs
// deduplication (pairs within one batch), linkage (pairs across two batches) and
// deduplication followed by clustering.
//
// A run: every blocker in parallel on the pool; their candidates merged keeping first
// occurrences (dedup_pairs); every candidate compared in parallel, comparators in run
// order, the classifier allowed to stop a hopeless pair early; each comparison
// classified on the calling thread in candidate order, keeping Match and Possible.
// Results never depend on the number of workers.
//
// Run order of the comparators: ascending by estimated_cost / selectivity (the hint
// given for the comparator, else its own selectivity_hint), stable. It is the order of
// the entries of every score list, and so the order weights and m/u probabilities
// apply to.
//
// Thread-safety: a built pipeline is immutable and may run any number of times, from
// any thread; its components must allow concurrent calls (their own contracts).
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "vorlith/compare/comparator.hpp"
#include "vorlith/pipeline/stages.hpp"
#include "vorlith/result.hpp"

namespace vorlith::pipeline {

using compare::ComparatorPtr;

class VorlithPipeline {
  public:
    std::vector<ClassifiedPair> dedup(const RecordBatch& batch) const;
    std::vector<ClassifiedPair> link(const RecordBatch& left, const RecordBatch& right) const;
    // Groups of record positions (see cluster_matches).
    cluster::Clusters dedup_cluster(const RecordBatch& batch) const;

    // Every candidate pair with the level code of its scores (code_levels), or
    // PipelineError when the codes of this many comparators would not fit.
    Result<LevelCodes> dedup_levels(const RecordBatch& batch, std::span<const double> bounds) const;
    Result<LevelCodes> link_levels(const RecordBatch& left, const RecordBatch& right,
                                   std::span<const double> bounds) const;

    // The level slots of a deduplication (walk_level_slots), or PipelineError when a
    // blocker has no key groups or the codes would not fit in a slot.
    Result<std::vector<std::uint16_t>> dedup_level_slots(const RecordBatch& batch,
                                                         std::span<const double> bounds) const;
    // The candidates of the slots' codes with keep[code] set (walk_kept_pairs), or
    // PipelineError when the slots are not those of this pipeline's walk of batch.
    Result<Pairs> dedup_kept_pairs(const RecordBatch& batch, std::span<const std::uint16_t> slots,
                                   std::span<const std::uint8_t> keep) const;

    // The comparators in run order.
    const std::vector<ComparatorPtr>& comparators() const noexcept { return comparators_; }

  private:
    friend class PipelineBuilder;
    VorlithPipeline() = default;
    std::vector<const compare::FieldComparator*> comparator_views() const;
    Result<std::vector<blocking::KeyGroups>> key_groups(const RecordBatch& batch) const;
    std::vector<ClassifiedPair> compare_and_classify(const RecordBatch& left,
                                                     const RecordBatch& right,
                                                     const Pairs& pairs) const;

    std::vector<BlockerPtr> blockers_;
    std::vector<ComparatorPtr> comparators_;
    ClusterChoice cluster_;
    classify::ClassifierPtr classifier_;
};

class PipelineBuilder {
  public:
    void add_blocker(BlockerPtr blocker) { blockers_.push_back(std::move(blocker)); }
    void add_comparator(ComparatorPtr comparator) {
        comparators_.push_back(std::move(comparator));
    }
    // Replaces a classifier set before.
    void set_classifier(classify::ClassifierPtr classifier) { classifier_ = std::move(classifier); }
    // One hint per comparator, in the order added.
    void set_selectivity_hints(std::vector<double> hints) { selectivity_hints_ = std::move(hints); }
    void set_cluster(ClusterChoice choice) { cluster_ = choice; }

    // The pipeline, or PipelineError for the first failing check: no blockers, no
    // comparators, hints of the wrong length, no classifier (in this order). Consumes
    // the builder.
    Result<VorlithPipeline> build() &&;

  private:
    std::vector<BlockerPtr> blockers_;
    std::vector<ComparatorPtr> comparators_;
    std::optional<std::vector<double>> selectivity_hints_;
    ClusterChoice cluster_;
    classify::ClassifierPtr classifier_;
};

}  // namespace vorlith::pipeline
