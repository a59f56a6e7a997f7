#include "metrics/detail/qgram_index.hpp"

#include <algorithm>

#include "vorlith/parallel/stop.hpp"
#include "vorlith/text/utf8.hpp"

namespace vorlith::metrics::detail {

void text_qgrams(std::u32string_view text, std::vector<std::uint64_t>& out) {
    out.clear();
    if (text.size() < kGram) return;
    for (std::size_t k = 0; k + kGram <= text.size(); ++k)
        out.push_back((std::uint64_t{text[k]} << 42) | (std::uint64_t{text[k + 1]} << 21) |
                      std::uint64_t{text[k + 2]});
    std::sort(out.begin(), out.end());
}

QgramIndex::QgramIndex(std::span<const std::string_view> texts) {
    // First the distinct gram ids of every text in order, then a counting sort by id,
    // which leaves each posting list in ascending text order.
    std::vector<std::uint32_t> ids;
    std::vector<std::uint64_t> ends;
    ends.reserve(texts.size());
    std::u32string units;
    std::vector<std::uint64_t> grams;
    const parallel::Checkpoint cp;
    for (std::size_t j = 0; j < texts.size(); ++j) {
        if (j % 1024 == 0) cp.check();
        units.clear();
        text::decode_utf8_append(texts[j], units);
        text_qgrams(units, grams);
        grams.erase(std::unique(grams.begin(), grams.end()), grams.end());
        for (const std::uint64_t g : grams) {
            auto [it, fresh] = ids_.try_emplace(g, static_cast<std::uint32_t>(ids_.size()));
            ids.push_back(it->second);
        }
        ends.push_back(ids.size());
    }
    starts_.assign(ids_.size() + 1, 0);
    for (const std::uint32_t id : ids) ++starts_[id + 1];
    for (std::size_t k = 1; k < starts_.size(); ++k) starts_[k] += starts_[k - 1];
    postings_.resize(ids.size());
    std::vector<std::uint64_t> fill(starts_.begin(), starts_.end() - 1);
    std::size_t at = 0;
    for (std::size_t j = 0; j < texts.size(); ++j) {
        for (; at < ends[j]; ++at) postings_[fill[ids[at]]++] = static_cast<std::uint32_t>(j);
    }
}

std::span<const std::uint32_t> QgramIndex::postings(std::uint64_t gram) const noexcept {
    const auto it = ids_.find(gram);
    if (it == ids_.end()) return {};
    return std::span<const std::uint32_t>(postings_.data() + starts_[it->second],
                                          starts_[it->second + 1] - starts_[it->second]);
}

}  // namespace vorlith::metrics::detail
