#include <system_error>
#include <thread>

#include "vorlith/metrics/scorers.hpp"

namespace vorlith::metrics {

std::optional<double> StreamingMatcher::score(std::string_view candidate) const {
    const double s = metric_.similarity(query_, candidate);
    if (threshold_ && s < *threshold_) return std::nullopt;
    return s;
}

std::vector<std::pair<std::uint64_t, double>> StreamingMatcher::score_chunk(
    std::span<const std::string_view> candidates) const {
    std::vector<std::pair<std::uint64_t, double>> out;
    for (std::size_t i = 0; i < candidates.size(); ++i)
        if (auto s = score(candidates[i])) out.emplace_back(i, *s);
    return out;
}

std::shared_ptr<MatchChannel> start_bounded_stream(const StreamingMatcher& matcher,
                                                   std::vector<std::string> candidates,
                                                   std::size_t buffer_size) {
    auto channel = std::make_shared<MatchChannel>(buffer_size);
    auto producer = [channel, query = matcher.query(), metric = matcher.metric(),
                     threshold = matcher.threshold(), items = std::move(candidates)]() mutable {
        for (std::size_t i = 0; i < items.size(); ++i) {
            const double s = metric.similarity(query, items[i]);
            if (threshold && !(s >= *threshold)) continue;
            if (!channel->send(StreamedMatch{std::move(items[i]), s, i})) break;
        }
        channel->close_sender();
    };
    try {
        std::thread(std::move(producer)).detach();
    } catch (const std::system_error&) {
        throw InternalError("failed to spawn thread");
    }
    return channel;
}

}  // namespace vorlith::metrics
