// Canopy blocking under a similarity metric, on lower-cased texts.
//
// Dedup: each position c, in ascending order, that has text and is not removed opens a
// canopy [c]; every later position j with text that is not removed joins it when
// similarity(text c, text j) >= t_loose, and is removed (it opens and joins no later
// canopy) when the similarity is >= t_tight. Canopies may overlap. Pairs: canopy by
// canopy in creation order, within a canopy (a, b) in list order, as (smaller, larger),
// each the first time it is met. Nothing requires t_tight >= t_loose.
// Link: (left, right) for every left and right text with similarity >= t_loose, by left
// then right position; t_tight plays no part.
// Cost: quadratic in the records with text (removed records drop out of later rounds).
#pragma once

#include <string>

#include "vorlith/blocking/strategy.hpp"
#include "vorlith/metrics/catalogue.hpp"

namespace vorlith::blocking {

class CanopyClustering final : public BlockingStrategy {
  public:
    CanopyClustering(std::string field, metrics::Metric metric, double t_tight, double t_loose)
        : field_(std::move(field)), metric_(std::move(metric)), t_tight_(t_tight), t_loose_(t_loose) {}

    const std::string& field() const noexcept { return field_; }
    const metrics::Metric& metric() const noexcept { return metric_; }
    double t_tight() const noexcept { return t_tight_; }
    double t_loose() const noexcept { return t_loose_; }

    Pairs block_dedup(const RecordBatch& batch) const override;
    Pairs block_link(const RecordBatch& left, const RecordBatch& right) const override;

  private:
    std::string field_;
    metrics::Metric metric_;
    double t_tight_;
    double t_loose_;
};

}  // namespace vorlith::blocking
