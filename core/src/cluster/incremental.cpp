/*
 * Assigns records one at a time to clusters, each represented by its first record's value. A
 * record joins the most similar representative if that similarity reaches the threshold; otherwise
 * it opens a new cluster. from_state restores a saved state after checking that its parts agree.
 */
#include "vorlith/cluster/incremental.hpp"

namespace vorlith::cluster {

Result<IncrementalCluster> IncrementalCluster::from_state(
    metrics::Metric metric, double threshold, std::vector<std::vector<std::uint64_t>> clusters,
    std::vector<std::string> representatives, std::uint64_t next_index) {
    // Every member index must be below next_index, since indexes are handed out from it.
    bool fits = clusters.size() == representatives.size();
    for (const auto& members : clusters)
        for (std::uint64_t m : members) fits = fits && m < next_index;
    if (!fits) return invalid_config("incremental cluster state does not fit together");
    IncrementalCluster c(std::move(metric), threshold);
    c.clusters_ = std::move(clusters);
    c.representatives_ = std::move(representatives);
    c.next_index_ = next_index;
    return c;
}

AddResult IncrementalCluster::add_record(std::string_view value) {
    const std::uint64_t idx = next_index_++;
    double best = 0.0;
    std::size_t best_cluster = 0;
    bool found = false;
    for (std::size_t c = 0; c < representatives_.size(); ++c) {
        const double s = metric_.similarity(value, representatives_[c]);
        // Because the test is strict and best starts at 0, a similarity of 0 or less never
        // matches, and a tie keeps the earliest cluster.
        if (s > best) {
            best = s;
            best_cluster = c;
            found = true;
        }
    }
    if (found && best >= threshold_) {
        clusters_[best_cluster].push_back(idx);
        return Assigned{best_cluster, best};
    }
    clusters_.push_back({idx});
    representatives_.emplace_back(value);
    return New{clusters_.size() - 1};
}

}  // namespace vorlith::cluster
