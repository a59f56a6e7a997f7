// NYSIIS (New York State Identification and Intelligence System) name code.
#include <string>
#include <string_view>

#include "phonetic/detail/letters.hpp"
#include "vorlith/phonetic/classic.hpp"

namespace vorlith::phonetic {

namespace {

using detail::is_vowel;

// The letters after the prefix and suffix rewrites.
std::string rewrite_ends(std::string_view s) {
    std::string_view head;  // what replaces the first `skip` letters
    std::size_t skip = 0;
    // KN is tested before K, so KNIGHT becomes NIGHT, not CNIGHT.
    if (s.starts_with("MAC")) {
        head = "MCC";
        skip = 3;
    } else if (s.starts_with("KN")) {
        head = "N";
        skip = 2;
    } else if (s.starts_with("K")) {
        head = "C";
        skip = 1;
    } else if (s.starts_with("PH") || s.starts_with("PF")) {
        head = "FF";
        skip = 2;
    } else if (s.starts_with("SCH")) {
        head = "SSS";
        skip = 3;
    }
    std::string w;
    w.reserve(s.size() + 1);
    // The head replaces the prefix, so MACDONALD becomes MCCDONALD.
    w.append(head).append(s.substr(skip));
    // Suffix rules see the word after the prefix rewrite, so ROBERT, ending in RT, becomes ROBED.
    if (w.size() >= 2) {
        const std::string_view end = std::string_view(w).substr(w.size() - 2);
        if (end == "EE" || end == "IE") {
            w.replace(w.size() - 2, 2, "Y");
        } else if (end == "DT" || end == "RT" || end == "RD" || end == "NT" || end == "ND") {
            w.replace(w.size() - 2, 2, "D");
        }
    }
    return w;
}

}  // namespace

std::string nysiis(std::string_view text) {
    const detail::Letters letters(text);
    // No letters give an empty key.
    if (letters.empty()) return "";
    const std::string w = rewrite_ends(letters.view());
    // Returning '\0' past the end lets lookahead run off the word without a bound check at each
    // use.
    const auto at = [&w](std::size_t i) { return i < w.size() ? w[i] : '\0'; };

    // The key in full: its suffix rules look at its end before runs are collapsed.
    std::string key;
    key.reserve(w.size() + 4);
    // The first letter is kept as rewritten. The rules below start at the second letter.
    key.push_back(w[0]);
    for (std::size_t i = 1; i < w.size(); ++i) {
        const char c = w[i];
        const char prev = w[i - 1];
        const char next = at(i + 1);
        // EV becomes AF and consumes the V.
        if (c == 'E' && next == 'V') {
            key += "AF";
            ++i;
        } else if (is_vowel(c)) {
            key.push_back('A');
        } else if (c == 'Q') {
            key.push_back('G');
        } else if (c == 'Z') {
            key.push_back('S');
        } else if (c == 'M') {
            key.push_back('N');
        } else if (c == 'K') {
            // K before N becomes N, and C otherwise.
            key.push_back(next == 'N' ? 'N' : 'C');
        } else if (c == 'S' && next == 'C' && at(i + 2) == 'H') {
            key += "SSS";
            i += 2;
        } else if (c == 'P' && next == 'H') {
            key += "FF";
            ++i;
        } else if (c == 'H') {
            // After a consonant, H copies it, so the run collapses later. After a vowel, H stays H
            // at the end or before a vowel and becomes A otherwise.
            if (!is_vowel(prev)) {
                key.push_back(prev);
            } else {
                key.push_back(next == '\0' || is_vowel(next) ? 'H' : 'A');
            }
        } else if (c == 'W') {
            // W after a vowel copies that vowel.
            key.push_back(is_vowel(prev) ? prev : 'W');
        } else {
            key.push_back(c);
        }
    }

    // Order matters: a trailing S goes first, so a key ending in AS then loses its A as well.
    if (key.size() > 1 && key.back() == 'S') key.pop_back();
    if (key.size() >= 2 && key.ends_with("AY")) key.replace(key.size() - 2, 2, "Y");
    if (key.size() > 1 && key.back() == 'A') key.pop_back();

    std::string out;
    for (const char c : key) {
        // Runs collapse as they are copied, and the result stops at six. For ROBED the key is
        // RABAD, which has no run to collapse.
        if (out.size() == 6) break;
        if (out.empty() || out.back() != c) out.push_back(c);
    }
    return out;
}

}  // namespace vorlith::phonetic
