// Partial ratio: the shorter string against every window of its length in the longer
// one. All windows share the pattern, so its bit masks are built once and each window
// costs one bit-parallel Levenshtein pass. Windows are scanned left to right and the
// scan stops at the first perfect one.
#include <algorithm>
#include <string_view>
#include <vector>

#include "metrics/detail/myers.hpp"
#include "metrics/detail/pattern_masks.hpp"
#include "vorlith/metrics/edit.hpp"
#include "vorlith/metrics/token.hpp"
#include "vorlith/text/utf8.hpp"

namespace vorlith::metrics {

namespace {

struct PartialScratch {
    detail::PatternMask64 mask64;
    detail::BlockPatternMasks block;
    std::vector<std::uint64_t> vp, vn;
};

PartialScratch& partial_scratch() {
    thread_local PartialScratch scratch;
    return scratch;
}

template <class U>
double partial_units(std::basic_string_view<U> a, std::basic_string_view<U> b) {
    if (a.empty() || b.empty()) return a.empty() && b.empty() ? 1.0 : 0.0;
    if (a.size() > b.size()) std::swap(a, b);
    const std::size_t m = a.size();
    auto& s = partial_scratch();
    const bool one_word = m <= 64;
    if (one_word)
        s.mask64.assign(a);
    else
        s.block.assign(a);
    const double len = static_cast<double>(m);
    std::uint64_t best_distance = m;  // any window is at most m edits away
    for (std::size_t t = 0; t + m <= b.size(); ++t) {
        const auto window = b.substr(t, m);
        const std::uint64_t d = one_word
                                    ? detail::myers_single_word(s.mask64, m, window)
                                    : detail::myers_multi_word(s.block, m, window, s.vp, s.vn);
        best_distance = std::min(best_distance, d);
        if (best_distance == 0) break;
    }
    return 1.0 - static_cast<double>(best_distance) / len;
}

}  // namespace

double partial_ratio(std::string_view a, std::string_view b) {
    return text::with_units(a, b, [](auto x, auto y) { return partial_units(x, y); });
}

}  // namespace vorlith::metrics
