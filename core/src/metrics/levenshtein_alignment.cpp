// The explained Levenshtein alignment: the full unit-cost matrix, then a trace-back
// from the bottom-right corner that prefers match, substitution, deletion, insertion
// in that order. The matrix is kept whole because the trace-back needs every cell;
// cells are 32-bit since a distance never exceeds the longer length.
#include <algorithm>
#include <cstdint>
#include <string_view>
#include <vector>

#include "vorlith/error.hpp"
#include "vorlith/metrics/alignment.hpp"
#include "vorlith/parallel/stop.hpp"
#include "vorlith/text/utf8.hpp"

namespace vorlith::metrics {

namespace {

// Fills a (p + 1) by (q + 1) matrix row by row, where at(i, j) is the distance between the first i
// units of a and the first j units of b, then walks back from at(p, q). For example, a = "ab" and
// b = "b" give rows {0, 1}, {1, 1} and {2, 1}, so the distance is 1. The walk takes match b at (2,
// 1), then delete a at (1, 0), and the result reads del:a, match:b.
template <class U>
Alignment align_units(std::basic_string_view<U> a, std::basic_string_view<U> b) {
    const std::size_t p = a.size();
    const std::size_t q = b.size();
    // Cells hold values up to max(p, q), so this check keeps every cell within 32 bits; memory
    // still grows as (p + 1) * (q + 1).
    VORLITH_CHECK(std::max(p, q) < UINT32_MAX, "levenshtein_alignment: text too long");
    const std::size_t width = q + 1;
    std::vector<std::uint32_t> d((p + 1) * width);
    auto at = [&](std::size_t i, std::size_t j) -> std::uint32_t& { return d[i * width + j]; };
    for (std::size_t j = 0; j <= q; ++j) at(0, j) = static_cast<std::uint32_t>(j);
    // The checkpoint is consulted once per matrix row, not once per cell.
    const parallel::Checkpoint cp;
    for (std::size_t i = 1; i <= p; ++i) {
        cp.check();
        at(i, 0) = static_cast<std::uint32_t>(i);
        for (std::size_t j = 1; j <= q; ++j) {
            const std::uint32_t sub = at(i - 1, j - 1) + (a[i - 1] == b[j - 1] ? 0 : 1);
            at(i, j) = std::min({sub, at(i - 1, j) + 1, at(i, j - 1) + 1});
        }
    }
    Alignment out;
    out.distance = at(p, q);
    std::size_t i = p;
    std::size_t j = q;
    using Kind = EditOp::Kind;
    // Each step moves to a neighbour whose value plus its cost equals here, so the operations
    // found add up to the distance.
    while (i > 0 || j > 0) {
        const std::uint32_t here = at(i, j);
        if (i > 0 && j > 0) {
            const auto x = static_cast<char32_t>(a[i - 1]);
            const auto y = static_cast<char32_t>(b[j - 1]);
            // Trying the diagonal first makes an equal-cost match win over a deletion or an
            // insertion.
            if (x == y && here == at(i - 1, j - 1)) {
                out.ops.push_back({Kind::Match, x, y});
                --i, --j;
                continue;
            }
            if (x != y && here == at(i - 1, j - 1) + 1) {
                out.ops.push_back({Kind::Substitute, x, y});
                --i, --j;
                continue;
            }
        }
        // On column 0 this test always holds, because at(i, 0) = i, so the fallback below runs
        // only when j > 0.
        if (i > 0 && here == at(i - 1, j) + 1) {
            out.ops.push_back({Kind::Delete, static_cast<char32_t>(a[i - 1]), 0});
            --i;
            continue;
        }
        // Reached when no other step explains here; since here is the minimum of the three
        // neighbours, the left neighbour plus one must equal it.
        out.ops.push_back({Kind::Insert, 0, static_cast<char32_t>(b[j - 1])});
        --j;
    }
    // The operations were gathered from the end of both texts back to the start.
    std::reverse(out.ops.begin(), out.ops.end());
    return out;
}

}  // namespace

Alignment levenshtein_alignment(std::string_view a, std::string_view b) {
    return text::with_units(a, b, [](auto x, auto y) { return align_units(x, y); });
}

// Gives one string per operation, for example "sub:a->b", "ins:x" or "del:y".
std::vector<std::string> Alignment::op_names() const {
    std::vector<std::string> names;
    names.reserve(ops.size());
    for (const EditOp& op : ops) {
        std::string s;
        switch (op.kind) {
            case EditOp::Kind::Match:
                s = "match:";
                text::append_utf8(s, op.a);
                break;
            case EditOp::Kind::Substitute:
                s = "sub:";
                text::append_utf8(s, op.a);
                s += "->";
                text::append_utf8(s, op.b);
                break;
            case EditOp::Kind::Insert:
                s = "ins:";
                text::append_utf8(s, op.b);
                break;
            case EditOp::Kind::Delete:
                s = "del:";
                text::append_utf8(s, op.a);
                break;
        }
        names.push_back(std::move(s));
    }
    return names;
}

// Builds three rows joined by newlines, one column per operation with spaces between columns. '|'
// marks a match and '-' marks the missing side of an insertion or deletion. For del:a followed by
// match:b, the rows are "a b", "  |" and "- b".
std::string Alignment::visual() const {
    std::string top, mid, bottom;
    for (std::size_t k = 0; k < ops.size(); ++k) {
        if (k > 0) {
            top += ' ';
            mid += ' ';
            bottom += ' ';
        }
        const EditOp& op = ops[k];
        switch (op.kind) {
            case EditOp::Kind::Match:
                text::append_utf8(top, op.a);
                mid += '|';
                text::append_utf8(bottom, op.b);
                break;
            case EditOp::Kind::Substitute:
                text::append_utf8(top, op.a);
                mid += ' ';
                text::append_utf8(bottom, op.b);
                break;
            case EditOp::Kind::Insert:
                top += '-';
                mid += ' ';
                text::append_utf8(bottom, op.b);
                break;
            case EditOp::Kind::Delete:
                text::append_utf8(top, op.a);
                mid += ' ';
                bottom += '-';
                break;
        }
    }
    return top + '\n' + mid + '\n' + bottom;
}

}  // namespace vorlith::metrics
