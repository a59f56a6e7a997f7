// Caverphone 2: a ten-character code built by a fixed chain of rewrites.
#include <string>
#include <string_view>

#include "phonetic/detail/letters.hpp"
#include "vorlith/phonetic/metaphone.hpp"

namespace vorlith::phonetic {

namespace {

struct Rewrite {
    std::string_view pattern;
    std::string_view replacement;
};

// Applied in this order, each to the whole result of the one before; "2" marks a
// letter that the filtering step removes.
constexpr Rewrite kRewrites[] = {
    {"cough", "cof2"}, {"rough", "rof2"}, {"tough", "tof2"}, {"enough", "enof2"},
    {"trough", "trof2"}, {"gn", "2n"},    {"mb", "m2"},      {"cq", "2q"},
    {"ci", "si"},      {"ce", "se"},      {"cy", "sy"},      {"tch", "2ch"},
    {"c", "k"},        {"q", "k"},        {"x", "k"},        {"v", "f"},
    {"dg", "2g"},      {"tio", "sio"},    {"tia", "sia"},    {"d", "t"},
    {"ph", "fh"},      {"b", "p"},        {"sh", "s2"},      {"z", "s"},
};

constexpr std::size_t kCodeLength = 10;

// Replaces every non-overlapping occurrence, scanning left to right. No replacement is
// longer than its pattern, so the text never grows.
void replace_all(std::string& s, std::string_view pattern, std::string_view replacement) {
    if (s.size() < pattern.size()) return;
    std::size_t hit = s.find(pattern);
    if (hit == std::string::npos) return;
    std::string out;
    out.reserve(s.size());
    std::size_t from = 0;
    while (hit != std::string::npos) {
        out.append(s, from, hit - from);
        out.append(replacement);
        from = hit + pattern.size();
        hit = s.find(pattern, from);
    }
    out.append(s, from, std::string::npos);
    s.swap(out);
}

constexpr bool is_lower_vowel(char c) noexcept {
    return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u';
}

}  // namespace

std::string caverphone(std::string_view text) {
    const detail::Letters letters(text, detail::Letters::Case::Lower);
    std::string s(letters.view());
    if (!s.empty() && s.back() == 'e') s.pop_back();
    if (s.empty()) return std::string(kCodeLength, '1');

    for (const Rewrite& r : kRewrites) replace_all(s, r.pattern, r.replacement);

    // Vowel marking: a leading vowel becomes A, later ones 3.
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (is_lower_vowel(s[i])) s[i] = i == 0 ? 'A' : '3';
    }

    // Filtering decides on the marked text; collapsing and upper-casing follow in the
    // same pass, since neither changes what the filter saw.
    std::string out;
    out.reserve(kCodeLength);
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '2' || c == '3') continue;
        if (c == 'h' && i > 0 && s[i - 1] != 'A' && s[i - 1] != '3') continue;
        const char up = detail::to_upper_ascii(c);
        if (!out.empty() && out.back() == up) continue;
        out.push_back(up);
        if (out.size() == kCodeLength) break;
    }
    out.resize(kCodeLength, '1');
    return out;
}

}  // namespace vorlith::phonetic
