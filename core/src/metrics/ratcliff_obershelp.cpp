// Ratcliff-Obershelp (gestalt pattern matching): the longest common block of the two
// strings counts, then the same is done on the parts left of it and on the parts right
// of it. The block search is a run-length dynamic programme scanned row by row; a run
// replaces the best only when strictly longer, so of equally long blocks the one whose
// last character comes first in the scan wins. The recursion is kept on an explicit
// stack, since its depth can reach the string length.
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "vorlith/metrics/alignment.hpp"
#include "vorlith/text/utf8.hpp"

namespace vorlith::metrics {

namespace {

struct Block {
    std::size_t x_end;  // one past the block in x
    std::size_t y_end;
    std::size_t len;
};

template <class U>
Block longest_block(std::basic_string_view<U> x, std::basic_string_view<U> y,
                    std::vector<std::size_t>& prev, std::vector<std::size_t>& cur) {
    prev.assign(y.size() + 1, 0);
    cur.assign(y.size() + 1, 0);
    Block best{0, 0, 0};
    for (std::size_t i = 0; i < x.size(); ++i) {
        for (std::size_t j = 0; j < y.size(); ++j) {
            const std::size_t run = x[i] == y[j] ? prev[j] + 1 : 0;
            cur[j + 1] = run;
            if (run > best.len) best = {i + 1, j + 1, run};
        }
        std::swap(prev, cur);
    }
    return best;
}

template <class U>
std::uint64_t matched_units(std::basic_string_view<U> a, std::basic_string_view<U> b) {
    struct Span {
        std::size_t x_begin, x_end, y_begin, y_end;
    };
    std::vector<Span> todo{{0, a.size(), 0, b.size()}};
    std::vector<std::size_t> prev, cur;
    std::uint64_t matched = 0;
    while (!todo.empty()) {
        const Span s = todo.back();
        todo.pop_back();
        if (s.x_begin == s.x_end || s.y_begin == s.y_end) continue;
        const auto x = a.substr(s.x_begin, s.x_end - s.x_begin);
        const auto y = b.substr(s.y_begin, s.y_end - s.y_begin);
        const Block blk = longest_block(x, y, prev, cur);
        if (blk.len == 0) continue;
        matched += blk.len;
        todo.push_back({s.x_begin, s.x_begin + blk.x_end - blk.len, s.y_begin,
                        s.y_begin + blk.y_end - blk.len});
        todo.push_back({s.x_begin + blk.x_end, s.x_end, s.y_begin + blk.y_end, s.y_end});
    }
    return matched;
}

}  // namespace

double ratcliff_obershelp_similarity(std::string_view a, std::string_view b) {
    return text::with_units(a, b, [](auto x, auto y) {
        if (x.size() + y.size() == 0) return 1.0;
        return 2.0 * static_cast<double>(matched_units(x, y)) /
               static_cast<double>(x.size() + y.size());
    });
}

}  // namespace vorlith::metrics
