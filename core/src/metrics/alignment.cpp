// Needleman-Wunsch, Gotoh and Smith-Waterman, each as a row-by-row dynamic programme
// over per-thread scratch rows: the first string runs along the rows, the second along
// the columns. Every maximum ignores a NaN operand (std::fmax), so one NaN parameter
// does not poison the whole table.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

#include "metrics/detail/alignment_scratch.hpp"
#include "vorlith/metrics/alignment.hpp"
#include "vorlith/parallel/stop.hpp"
#include "vorlith/text/utf8.hpp"

namespace vorlith::metrics {

namespace {

// std::fmax returns the other operand when one is NaN, so a cell is NaN only when every candidate
// is.
double max3(double x, double y, double z) { return std::fmax(std::fmax(x, y), z); }

// score / (match * min(p, q)) clamped to [0, 1], with the empty-string rules shared by
// the three alignments.
double normalise(double score, double match, std::size_t p, std::size_t q) {
    // Two empty strings count as identical (1), and one empty string as unrelated (0).
    if (p == 0 || q == 0) return p == 0 && q == 0 ? 1.0 : 0.0;
    const double denom = match * static_cast<double>(std::min(p, q));
    // A match score of zero or below gives no positive scale, so the result is 0.
    if (denom <= 0.0) return 0.0;
    // match * min(p, q) is the score of the shorter string matching throughout: score 3, match 1,
    // p = 4, q = 6 gives 0.75.
    return std::clamp(score / denom, 0.0, 1.0);
}

template <class U>
double nw_units(std::basic_string_view<U> a, std::basic_string_view<U> b, double match,
                double mismatch, double gap) {
    // One row serves the whole table: before h[j] is overwritten it still holds row i - 1, while
    // h[j - 1] already holds row i.
    auto& h = detail::alignment_rows().h;
    h.resize(b.size() + 1);
    // Row 0 aligns each prefix of b against nothing, so j gaps.
    for (std::size_t j = 0; j <= b.size(); ++j) h[j] = static_cast<double>(j) * gap;
    const parallel::Checkpoint cp;  // long texts: a row is the unit of work between checks
    for (std::size_t i = 1; i <= a.size(); ++i) {
        cp.check();
        // diag carries the previous row's column j - 1 into each cell.
        double diag = h[0];
        h[0] = static_cast<double>(i) * gap;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const double up = h[j];
            h[j] = max3(diag + (a[i - 1] == b[j - 1] ? match : mismatch), up + gap, h[j - 1] + gap);
            diag = up;
        }
    }
    return h[b.size()];
}

template <class U>
double gotoh_units(std::basic_string_view<U> a, std::basic_string_view<U> b, double match,
                   double mismatch, double open, double extend) {
    constexpr double kNegInf = -std::numeric_limits<double>::infinity();
    auto& rows = detail::alignment_rows();
    auto& h = rows.h;
    auto& f = rows.f;
    h.resize(b.size() + 1);
    // f holds, per column, the best score ending in a vertical gap and carries over between rows;
    // e, the same along a row, restarts each row.
    f.assign(b.size() + 1, kNegInf);
    h[0] = 0.0;
    // A leading gap of length L costs open + (L - 1) * extend; open = -2 and extend = -1 give -4
    // for j = 3.
    for (std::size_t j = 1; j <= b.size(); ++j) h[j] = open + static_cast<double>(j - 1) * extend;
    const parallel::Checkpoint cp;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        cp.check();
        double diag = h[0];
        h[0] = open + static_cast<double>(i - 1) * extend;
        double e = kNegInf;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            f[j] = std::fmax(h[j] + open, f[j] + extend);  // h[j] is still row i - 1
            e = std::fmax(h[j - 1] + open, e + extend);
            const double cell = max3(diag + (a[i - 1] == b[j - 1] ? match : mismatch), f[j], e);
            diag = h[j];
            h[j] = cell;
        }
    }
    return h[b.size()];
}

template <class U>
double sw_units(std::basic_string_view<U> a, std::basic_string_view<U> b, double match,
                double mismatch, double gap) {
    // An empty string has no local alignment, so the score is 0.
    if (a.empty() || b.empty()) return 0.0;
    auto& h = detail::alignment_rows().h;
    h.assign(b.size() + 1, 0.0);
    double best = 0.0;
    const parallel::Checkpoint cp;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        cp.check();
        // Column 0 stays 0 in a local alignment, so each row starts from diag 0.
        double diag = 0.0;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const double up = h[j];
            // The floor at 0 lets an alignment restart anywhere, and best keeps the highest cell
            // over the whole table.
            const double cell = std::fmax(
                0.0, max3(diag + (a[i - 1] == b[j - 1] ? match : mismatch), up + gap,
                          h[j - 1] + gap));
            diag = up;
            h[j] = cell;
            best = std::fmax(best, cell);
        }
    }
    return best;
}

}  // namespace

double needleman_wunsch_score(std::string_view a, std::string_view b, double match,
                              double mismatch, double gap) {
    return text::with_units(
        a, b, [&](auto x, auto y) { return nw_units(x, y, match, mismatch, gap); });
}

double needleman_wunsch_similarity(std::string_view a, std::string_view b, double match,
                                   double mismatch, double gap) {
    return text::with_units(a, b, [&](auto x, auto y) {
        // Empty input skips the table; normalise applies the empty-string rules, with sizes in the
        // units with_units supplies.
        if (x.empty() || y.empty()) return normalise(0.0, match, x.size(), y.size());
        return normalise(nw_units(x, y, match, mismatch, gap), match, x.size(), y.size());
    });
}

double gotoh_dp(std::string_view a, std::string_view b, double match, double mismatch,
                double gap_open, double gap_extend) {
    return text::with_units(a, b, [&](auto x, auto y) {
        return gotoh_units(x, y, match, mismatch, gap_open, gap_extend);
    });
}

double gotoh_similarity(std::string_view a, std::string_view b, double match, double mismatch,
                        double gap_open, double gap_extend) {
    return text::with_units(a, b, [&](auto x, auto y) {
        if (x.empty() || y.empty()) return normalise(0.0, match, x.size(), y.size());
        return normalise(gotoh_units(x, y, match, mismatch, gap_open, gap_extend), match,
                         x.size(), y.size());
    });
}

double smith_waterman_score(std::string_view a, std::string_view b, double match,
                            double mismatch, double gap) {
    return text::with_units(
        a, b, [&](auto x, auto y) { return sw_units(x, y, match, mismatch, gap); });
}

double smith_waterman_similarity(std::string_view a, std::string_view b, double match,
                                 double mismatch, double gap) {
    return text::with_units(a, b, [&](auto x, auto y) {
        // No empty shortcut is needed: sw_units returns 0 for empty input, and normalise then
        // applies the empty-string rules.
        return normalise(sw_units(x, y, match, mismatch, gap), match, x.size(), y.size());
    });
}

}  // namespace vorlith::metrics
