/*
 * Scores two Text or Date values as dates written in three hyphen-separated parts. Identical
 * strings score 1.0. Otherwise each equal part adds its weight: 0.4 for the first part and 0.3
 * each for the second and third. Values that are missing or not split into three parts score 0.0.
 */
#include <array>
#include <string_view>

#include "vorlith/compare/comparators.hpp"

namespace vorlith::compare {

namespace {

// The three hyphen-separated parts of s, or false when s has another number of parts.
bool three_parts(std::string_view s, std::array<std::string_view, 3>& parts) noexcept {
    std::size_t count = 0;
    std::size_t start = 0;
    for (;;) {
        const std::size_t hyphen = s.find('-', start);
        // This test comes before the store, so a fourth part returns false instead of writing past
        // the array; e.g. "2020-01-02-x" fails here once three parts are held.
        if (count == 3) return false;
        parts[count++] = s.substr(start, hyphen == std::string_view::npos ? std::string_view::npos
                                                                          : hyphen - start);
        if (hyphen == std::string_view::npos) break;
        start = hyphen + 1;
    }
    return count == 3;
}

}  // namespace

double DateComparator::compare(const FieldValue& left, const FieldValue& right) const {
    const std::string* a = left.text_or_date_if();
    const std::string* b = right.text_or_date_if();
    if (a == nullptr || b == nullptr) return 0.0;
    // Equal strings return 1.0 before splitting, so they score 1.0 even if they do not have three
    // parts.
    if (*a == *b) return 1.0;
    std::array<std::string_view, 3> pa, pb;
    if (!three_parts(*a, pa) || !three_parts(*b, pb)) return 0.0;
    double score = 0.0;
    // Parts are compared as text, so "01" and "1" differ; e.g. 2020-01-02 against 2020-03-02
    // scores 0.4 + 0.3 = 0.7.
    if (pa[0] == pb[0]) score += 0.4;
    if (pa[1] == pb[1]) score += 0.3;
    if (pa[2] == pb[2]) score += 0.3;
    return score;
}

}  // namespace vorlith::compare
