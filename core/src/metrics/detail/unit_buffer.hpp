// Decoding of many texts into one reusable buffer of code points, for the batch scorer.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "vorlith/metrics/batch.hpp"
#include "vorlith/metrics/catalogue.hpp"
#include "vorlith/text/utf8.hpp"

namespace vorlith::metrics::detail {

// A UTF-8 continuation byte.
inline bool is_tail(unsigned char b) noexcept { return (b & 0xC0) == 0x80; }

// Writes the code points of s to out (room for s.size() of them), returning how many.
// Well-formed UTF-8 is decoded inline; anything else goes to the shared decoder, whose
// replacement rules every metric follows.
inline std::size_t decode_into(std::string_view s, char32_t* out) {
    std::size_t n = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* end = p + s.size();
    // Leading ASCII eight bytes at a time.
    while (end - p >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        if ((word & 0x8080808080808080ULL) != 0) break;
        for (std::size_t k = 0; k < 8; ++k) out[n + k] = p[k];
        n += 8;
        p += 8;
    }
    while (p < end) {
        const char32_t c = *p;
        const std::ptrdiff_t left = end - p;
        if (c < 0x80) {
            out[n++] = c;
            p += 1;
            continue;
        }
        if (c >= 0xC2 && c < 0xE0 && left >= 2 && is_tail(p[1])) {
            out[n++] = ((c & 0x1F) << 6) | (p[1] & 0x3Fu);
            p += 2;
            continue;
        }
        if (c >= 0xE0 && c < 0xF0 && left >= 3 && is_tail(p[1]) && is_tail(p[2])) {
            const char32_t cp = ((c & 0x0F) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
            if (cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF)) {
                out[n++] = cp;
                p += 3;
                continue;
            }
        }
        if (c >= 0xF0 && c < 0xF5 && left >= 4 && is_tail(p[1]) && is_tail(p[2]) &&
            is_tail(p[3])) {
            const char32_t cp = ((c & 0x07) << 18) | ((p[1] & 0x3Fu) << 12) |
                                ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu);
            if (cp >= 0x10000 && cp <= 0x10FFFF) {
                out[n++] = cp;
                p += 4;
                continue;
            }
        }
        const std::u32string all = text::decode_utf8(s);
        std::copy(all.begin(), all.end(), out);
        return all.size();
    }
    return n;
}

// Code points of many texts in one buffer, with the length guard of each. The buffer
// only grows, so a reused UnitBuffer does not allocate.
struct UnitBuffer {
    std::vector<char32_t> units;
    std::vector<std::size_t> start{0};
    std::vector<unsigned char> too_long;
    std::uint64_t limit = 0;

    // A text with more than 4 * limit bytes is over the limit whatever it holds: it is
    // marked, and left empty rather than decoded (a text is thus never decoded past
    // about 4 * limit bytes).
    void add(std::string_view s) {
        const std::size_t at = start.back();
        if (limit != 0 && surely_longer_than(s.size(), limit)) {
            start.push_back(at);
            too_long.push_back(1);
            return;
        }
        if (units.size() < at + s.size()) units.resize(std::max(2 * units.size(), at + s.size()));
        const std::size_t n = decode_into(s, units.data() + at);
        start.push_back(at + n);
        too_long.push_back(limit != 0 && n > limit ? 1 : 0);
    }
    // The same for a text given as code units: nothing to decode, only widened.
    void add(const CodeUnits& t) {
        const std::size_t at = start.back();
        if (limit != 0 && t.size > limit) {
            start.push_back(at);
            too_long.push_back(1);
            return;
        }
        if (units.size() < at + t.size) units.resize(std::max(2 * units.size(), at + t.size));
        text::widen_to(t, units.data() + at);
        start.push_back(at + t.size);
        too_long.push_back(0);
    }
    void clear() {
        start.assign(1, 0);
        too_long.clear();
        limit = get_max_string_length();
    }
    std::u32string_view operator[](std::size_t i) const {
        return std::u32string_view(units.data() + start[i], start[i + 1] - start[i]);
    }
};

}  // namespace vorlith::metrics::detail
