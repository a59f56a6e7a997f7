// Streaming clustering of strings: each added record joins the cluster whose
// representative (the record that opened it) is most similar under a metric, when
// that similarity reaches the threshold, or opens a new cluster. Clusters never merge
// or split; record indices are 0, 1, 2, ... in order of addition. add_record compares
// with every representative (O(clusters) metric calls). Not thread-safe: one caller at
// a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vorlith/metrics/catalogue.hpp"

namespace vorlith::cluster {

struct Assigned {
    std::uint64_t cluster_id = 0;
    double similarity = 0.0;
};
struct New {
    std::uint64_t cluster_id = 0;
};
using AddResult = std::variant<Assigned, New>;

class IncrementalCluster {
  public:
    IncrementalCluster(metrics::Metric metric, double threshold)
        : metric_(std::move(metric)), threshold_(threshold) {}

    // The most similar representative wins (strictly greater; ties keep the earlier
    // cluster; a similarity of 0 never selects one). With no cluster selected the
    // record opens a new one, whatever the threshold.
    AddResult add_record(std::string_view value);

    const std::vector<std::vector<std::uint64_t>>& clusters() const noexcept { return clusters_; }
    std::uint64_t cluster_count() const noexcept { return clusters_.size(); }
    std::uint64_t record_count() const noexcept { return next_index_; }
    const std::vector<std::string>& representatives() const noexcept { return representatives_; }
    const metrics::Metric& metric() const noexcept { return metric_; }
    double threshold() const noexcept { return threshold_; }

    // A clusterer in exactly this state (that of another one): InvalidConfig unless
    // there is one representative per cluster and every member is below next_index.
    static Result<IncrementalCluster> from_state(metrics::Metric metric, double threshold,
                                                 std::vector<std::vector<std::uint64_t>> clusters,
                                                 std::vector<std::string> representatives,
                                                 std::uint64_t next_index);

  private:
    std::vector<std::vector<std::uint64_t>> clusters_;
    std::vector<std::string> representatives_;
    metrics::Metric metric_;
    double threshold_;
    std::uint64_t next_index_ = 0;
};

}  // namespace vorlith::cluster
