/*
 * Combines several metrics into one weighted score. create resolves each name with
 * metric_from_name and rescales the weights to sum to one. preset feeds create one of three fixed
 * weight lists, and from_components keeps metrics and weights exactly as given. similarity adds
 * weight times score over the components. match_best and match_batch score the candidates one by
 * one in a plain loop, checking a parallel::Checkpoint before each one.
 */
#include <array>
#include <cmath>

#include "vorlith/parallel/stop.hpp"
#include "vorlith/metrics/scorers.hpp"

namespace vorlith::metrics {

Result<CompositeScorer> CompositeScorer::create(
    std::span<const std::pair<std::string_view, double>> components) {
    CompositeScorer scorer;
    double sum = 0.0;
    for (const auto& [name, weight] : components) {
        auto m = metric_from_name(name);
        // The first unknown name ends creation with that name's error; later components are not
        // resolved.
        if (!m) return std::move(m).error();
        scorer.components_.emplace_back(std::move(m).value(), weight);
        sum += weight;
    }
    if (scorer.components_.empty()) {
        return empty_input("CompositeScorer requires at least one component");
    }
    // Written as !(sum > 0.0) so that a NaN sum fails along with zero and negative sums.
    if (!(sum > 0.0)) return invalid_config("weights must sum to a positive value");
    // Weights 2 and 6 become 0.25 and 0.75.
    for (auto& [m, w] : scorer.components_) w /= sum;
    return scorer;
}

Result<CompositeScorer> CompositeScorer::from_components(
    std::vector<std::pair<Metric, double>> components) {
    if (components.empty()) return empty_input("CompositeScorer requires at least one component");
    CompositeScorer scorer;
    // These weights are neither checked nor rescaled, so the score is the plain weighted sum.
    scorer.components_ = std::move(components);
    return scorer;
}

Result<CompositeScorer> CompositeScorer::preset(std::string_view name) {
    using C = std::pair<std::string_view, double>;
    static constexpr std::array<C, 3> kNames = {
        C{"jaro_winkler", 0.5}, C{"token_sort", 0.3}, C{"phonetic_hybrid", 0.2}};
    static constexpr std::array<C, 3> kAddresses = {
        C{"token_set", 0.5}, C{"jaccard", 0.3}, C{"levenshtein", 0.2}};
    static constexpr std::array<C, 3> kGeneral = {
        C{"jaro_winkler", 0.4}, C{"cosine", 0.4}, C{"token_sort", 0.2}};
    if (name == "name_matching") return create(kNames);
    if (name == "address_matching") return create(kAddresses);
    if (name == "general_purpose") return create(kGeneral);
    return invalid_config("unknown preset: `" + std::string(name) +
                          "`. Expected one of: name_matching, address_matching, general_purpose");
}

double CompositeScorer::similarity(std::string_view a, std::string_view b) const {
    double total = 0.0;
    for (const auto& [m, w] : components_) total += w * m.similarity(a, b);
    return total;
}

std::optional<MatchResult> CompositeScorer::match_best(
    std::string_view query, std::span<const std::string_view> candidates,
    std::optional<double> threshold) const {
    std::optional<MatchResult> best;
    const parallel::Checkpoint cp;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        cp.check();
        const double s = similarity(query, candidates[i]);
        if (threshold && s < *threshold) continue;
        // The strict comparison keeps the earliest candidate among equal scores. If no candidate
        // passes the threshold, the result stays empty.
        if (!best || s > best->score) best = MatchResult{i, s};
    }
    return best;
}

std::vector<MatchResult> CompositeScorer::match_batch(std::string_view query,
                                                      std::span<const std::string_view> candidates,
                                                      std::optional<double> threshold,
                                                      std::optional<std::uint64_t> limit) const {
    std::vector<MatchResult> out;
    const parallel::Checkpoint cp;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        cp.check();
        const double s = similarity(query, candidates[i]);
        if (threshold && s < *threshold) continue;
        out.push_back(MatchResult{i, s});
    }
    // Results are gathered in candidate order and then handed to best_first together with limit.
    best_first(out, limit);
    return out;
}

}  // namespace vorlith::metrics
