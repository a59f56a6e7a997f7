/*
 * Turns a validated builder into a pipeline and runs it. build checks the builder, then sorts
 * comparators by estimated cost over selectivity, and that order fixes the column order of every
 * comparison matrix and the digit order of every level code. dedup and link block with every
 * blocker, merge the lists through block_dedup_all or block_link_all, and then score and classify
 * the pairs a slice at a time. The level and slot methods share the same blocking and comparator
 * views but code each pair's scores instead of classifying them; dedup_level_slots and
 * dedup_kept_pairs recompute the same key groups, so the slots from one call line up with the
 * pairs of the other.
 */
#include "vorlith/pipeline/engine.hpp"

#include <algorithm>
#include <iterator>
#include <span>
#include <numeric>
#include <string>

#include "vorlith/error.hpp"
#include "vorlith/parallel/pool.hpp"

namespace vorlith::pipeline {

namespace {

// Pairs scored and classified at once: a matrix of a few MB per slice.
constexpr std::size_t kCompareSlice = std::size_t{1} << 18;

VorlithError too_many_levels() { return pipeline_error("too many comparators for level codes"); }

}  // namespace

// The && qualifier makes this consume the builder: its blockers, comparators and classifier are
// moved out. The checks run in this order: blockers, comparators, hint length, classifier. The
// first one that fails is the error returned.
Result<VorlithPipeline> PipelineBuilder::build() && {
    if (blockers_.empty()) return pipeline_error("at least one blocking strategy is required");
    if (comparators_.empty()) return pipeline_error("at least one field comparator is required");
    if (selectivity_hints_ && selectivity_hints_->size() != comparators_.size())
        return pipeline_error("selectivity_hints length (" +
                              std::to_string(selectivity_hints_->size()) +
                              ") must match comparators length (" +
                              std::to_string(comparators_.size()) + ")");
    if (!classifier_) return pipeline_error("a classifier is required");

    // Each comparator's sort key is its estimated cost divided by its selectivity, taken from the
    // hints when given and from the comparator otherwise; lower keys go first. E.g. cost 10 at 0.5
    // gives 20 and cost 4 at 0.1 gives 40, so the first comparator is placed before the second.
    std::vector<double> keys(comparators_.size());
    for (std::size_t i = 0; i < comparators_.size(); ++i) {
        const double s = selectivity_hints_ ? (*selectivity_hints_)[i]
                                            : comparators_[i]->selectivity_hint();
        keys[i] = static_cast<double>(comparators_[i]->estimated_cost()) / s;
    }
    std::vector<std::size_t> order(comparators_.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // stable_sort keeps comparators with equal keys in the order they were added.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });

    VorlithPipeline p;
    p.blockers_ = std::move(blockers_);
    p.comparators_.reserve(order.size());
    for (std::size_t i : order) p.comparators_.push_back(std::move(comparators_[i]));
    p.cluster_ = cluster_;
    p.classifier_ = std::move(classifier_);
    return p;
}

// Non-owning pointers in the sorted order; they stay valid only as long as this pipeline holds its
// comparators.
std::vector<const compare::FieldComparator*> VorlithPipeline::comparator_views() const {
    std::vector<const compare::FieldComparator*> comparators;
    comparators.reserve(comparators_.size());
    for (const auto& c : comparators_) comparators.push_back(c.get());
    return comparators;
}

std::vector<ClassifiedPair> VorlithPipeline::compare_and_classify(const RecordBatch& left,
                                                                  const RecordBatch& right,
                                                                  const Pairs& pairs) const {
    const auto comparators = comparator_views();
    // The pairs are scored and classified a slice at a time, so that only one slice's
    // comparison matrix exists at once; the kept pairs come out in pair order all the same.
    const compare::PairComparer comparer(left, right, pairs.size(), comparators,
                                         classifier_.get());
    // The comparer is built once for all pairs, and the matrix is refilled for each slice: 600,000
    // pairs run as slices of 262,144, 262,144 and 75,712.
    std::vector<ClassifiedPair> kept;
    const std::span<const CandidatePair> all(pairs);
    compare::ComparisonMatrix matrix;
    for (std::size_t begin = 0; begin < all.size(); begin += kCompareSlice) {
        const auto slice = all.subspan(begin, std::min(kCompareSlice, all.size() - begin));
        comparer.compare_into(slice, matrix);
        std::vector<ClassifiedPair> part = keep_matches(matrix, slice, *classifier_);
        // The first slice's matches are moved in whole and later ones are appended, so the result
        // follows pair order.
        if (kept.empty()) {
            kept = std::move(part);
        } else {
            kept.insert(kept.end(), std::make_move_iterator(part.begin()),
                        std::make_move_iterator(part.end()));
        }
    }
    return kept;
}

// The same batch serves as both sides, and the pair indices refer to it.
std::vector<ClassifiedPair> VorlithPipeline::dedup(const RecordBatch& batch) const {
    const Pairs pairs = block_dedup_all(blockers_, batch);
    return compare_and_classify(batch, batch, pairs);
}

std::vector<ClassifiedPair> VorlithPipeline::link(const RecordBatch& left,
                                                  const RecordBatch& right) const {
    const Pairs pairs = block_link_all(blockers_, left, right);
    return compare_and_classify(left, right, pairs);
}

Result<LevelCodes> VorlithPipeline::dedup_levels(const RecordBatch& batch,
                                                 std::span<const double> bounds) const {
    // The check runs before blocking, so an oversized request fails without blocking or comparing
    // anything.
    if (!level_codes_fit(comparators_.size(), bounds.size())) return too_many_levels();
    return code_levels(batch, batch, block_dedup_all(blockers_, batch), comparator_views(),
                       bounds);
}

Result<LevelCodes> VorlithPipeline::link_levels(const RecordBatch& left, const RecordBatch& right,
                                                std::span<const double> bounds) const {
    if (!level_codes_fit(comparators_.size(), bounds.size())) return too_many_levels();
    return code_levels(left, right, block_link_all(blockers_, left, right), comparator_views(),
                       bounds);
}

// Asks every blocker for its key groups in parallel. One blocker without them fails the whole
// call, so slot walks need every blocker to support key groups.
Result<std::vector<blocking::KeyGroups>> VorlithPipeline::key_groups(
    const RecordBatch& batch) const {
    auto groups = parallel::map(blockers_.size(), [&](std::size_t i) {
        return blockers_[i]->key_groups(batch);
    });
    std::vector<blocking::KeyGroups> out;
    for (auto& g : groups) {
        if (!g) return pipeline_error("a blocker without key groups");
        out.push_back(std::move(*g));
    }
    return out;
}

Result<std::vector<std::uint16_t>> VorlithPipeline::dedup_level_slots(
    const RecordBatch& batch, std::span<const double> bounds) const {
    if (!level_slots_fit(comparators_.size(), bounds.size()))
        return pipeline_error("too many comparators for level slots");
    auto groups = key_groups(batch);
    if (!groups.ok()) return std::move(groups).error();
    return walk_level_slots(*groups, batch, comparator_views(), bounds);
}

// Repeats the walk of dedup_level_slots over freshly computed key groups. slots must come from
// that method on the same batch and blockers; a count mismatch is reported as an error. keep is
// indexed by level code.
Result<Pairs> VorlithPipeline::dedup_kept_pairs(const RecordBatch& batch,
                                                std::span<const std::uint16_t> slots,
                                                std::span<const std::uint8_t> keep) const {
    auto groups = key_groups(batch);
    if (!groups.ok()) return std::move(groups).error();
    auto kept = walk_kept_pairs(*groups, slots, keep);
    if (!kept) return pipeline_error("the level slots are not those of this run");
    return std::move(*kept);
}

// batch.size() is the record count the clusterer sees.
cluster::Clusters VorlithPipeline::dedup_cluster(const RecordBatch& batch) const {
    const std::vector<ClassifiedPair> kept = dedup(batch);
    return cluster_matches(cluster_, batch.size(), kept);
}

}  // namespace vorlith::pipeline
