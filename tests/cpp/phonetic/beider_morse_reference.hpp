// The Beider-Morse rule walk done literally: every alternative a whole string, copied
// at every split. Input must already be lower-case.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorlith/phonetic/beider_morse.hpp"

namespace vorlith::phonetic::reference {

// Scans left to right. At each position it applies the first rule in table order whose pattern
// matches and whose non-empty left and right contexts sit beside it. With no such rule, one UTF-8
// code point is copied to every alternative. A replacement containing '|' splits each alternative
// into one copy per part, in order, and stops adding once max strings exist.
inline std::vector<std::string> apply_rules_lowered(std::string_view s,
                                                    std::span<const BmRule> rules,
                                                    std::size_t max) {
    std::vector<std::string> alts(1);
    std::size_t p = 0;
    while (p < s.size()) {
        const BmRule* hit = nullptr;
        for (const BmRule& r : rules) {
            if (s.substr(p, r.pattern.size()) != r.pattern) continue;
            // A left context needs at least its own length of text before p.
            if (!r.left.empty() && (p < r.left.size() || s.substr(p - r.left.size(), r.left.size()) != r.left)) continue;
            if (!r.right.empty() && s.substr(p + r.pattern.size(), r.right.size()) != r.right) continue;
            hit = &r;
            break;
        }
        if (hit == nullptr) {
            const auto lead = static_cast<unsigned char>(s[p]);
            // Lead-byte length of a UTF-8 sequence; a stray continuation byte counts as one.
            std::size_t len = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
            // A sequence cut off by the end of the text is clamped to what remains.
            if (len > s.size() - p) len = s.size() - p;
            for (auto& a : alts) a += s.substr(p, len);
            p += len;
            continue;
        }
        std::vector<std::string> parts;
        std::size_t from = 0;
        for (;;) {
            const std::size_t bar = hit->replacement.find('|', from);
            // On the last part bar is npos, so the length covers the rest of the replacement.
            parts.emplace_back(hit->replacement.substr(from, bar - from));
            if (bar == std::string_view::npos) break;
            from = bar + 1;
        }
        if (parts.size() == 1) {
            for (auto& a : alts) a += parts[0];
        } else {
            std::vector<std::string> next;
            for (const auto& a : alts) {
                for (const auto& part : parts) {
                    if (next.size() < max) next.push_back(a + part);
                }
            }
            alts = next;
        }
        p += hit->pattern.size();
    }
    // This matters when no split ran: with max 0 the single starting string is dropped here,
    // leaving none.
    if (alts.size() > max) alts.resize(max);
    return alts;
}

}  // namespace vorlith::phonetic::reference
