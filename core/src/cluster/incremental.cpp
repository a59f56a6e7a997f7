#include "vorlith/cluster/incremental.hpp"

namespace vorlith::cluster {

AddResult IncrementalCluster::add_record(std::string_view value) {
    const std::uint64_t idx = next_index_++;
    double best = 0.0;
    std::size_t best_cluster = 0;
    bool found = false;
    for (std::size_t c = 0; c < representatives_.size(); ++c) {
        const double s = metric_.similarity(value, representatives_[c]);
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
