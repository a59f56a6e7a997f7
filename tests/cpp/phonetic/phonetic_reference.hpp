// Slow, literal versions of the coders whose fast forms skip intermediate steps
// (collapsing on the fly, ring buffers, truncated branches). Each follows the rules
// step by step on whole strings.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace vorlith::phonetic::reference {

// Keeps only ASCII letters, uppercased. Digits, spaces, punctuation and every byte of a multibyte
// character are dropped, so Éric becomes RIC.
inline std::string upper_letters(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c >= 'a' && c <= 'z') out.push_back(static_cast<char>(c - 'a' + 'A'));
        if (c >= 'A' && c <= 'Z') out.push_back(c);
    }
    return out;
}

// Keeps one character of each run of equal characters, so 0660 becomes 060. Empty input gives
// empty output.
inline std::string collapse(std::string_view s) {
    std::string out;
    for (const char c : s) {
        if (out.empty() || out.back() != c) out.push_back(c);
    }
    return out;
}

// Only AEIOU count, so Y stays as a consonant, as in the MRA code BYRN.
inline bool vowel(char c) { return std::string_view("AEIOU").find(c) != std::string_view::npos; }

// Returns the group digit from 1 to 6. Vowels, H, W, Y and any other character give '\0'.
inline char soundex_digit(char c) {
    const std::string_view groups[] = {"BFPV", "CGJKQSXZ", "DT", "L", "MN", "R"};
    for (int d = 0; d < 6; ++d) {
        if (groups[d].find(c) != std::string_view::npos) return static_cast<char>('1' + d);
    }
    return '\0';
}

// The first letter is kept and its digit seeds last. A later digit is appended only if it differs
// from last, until the code has four characters, and it is then padded with 0. Vowels set last to
// '\0', but H and W leave it alone, so in Ashcraft the C after SH is skipped: A, S 2, R 6, F 1
// gives A261.
inline std::string soundex(std::string_view text) {
    const std::string s = upper_letters(text);
    if (s.empty()) return "0000";
    std::string code(1, s[0]);
    char last = soundex_digit(s[0]);
    for (std::size_t i = 1; i < s.size() && code.size() < 4; ++i) {
        const char d = soundex_digit(s[i]);
        if (d != '\0' && d != last) code.push_back(d);
        if (s[i] != 'H' && s[i] != 'W') last = d;
    }
    code.resize(4, '0');
    return code;
}

// Doubled letters are collapsed before vowels go, so Bbaab becomes BAB and then BB. The first
// letter stays even if it is a vowel.
inline std::string mra_encode(std::string_view text) {
    const std::string s = collapse(upper_letters(text));
    if (s.empty()) return "";
    std::string code(1, s[0]);
    for (std::size_t i = 1; i < s.size(); ++i) {
        if (!vowel(s[i])) code.push_back(s[i]);
    }
    if (code.size() > 6) code = code.substr(0, 3) + code.substr(code.size() - 3);
    return code;
}

// Two empty codes match, a single empty code never matches, and codes whose lengths differ by four
// or more never match.
inline bool mra_compare(std::string_view a, std::string_view b) {
    std::string x = mra_encode(a);
    std::string y = mra_encode(b);
    if (x.empty() || y.empty()) return x.empty() && y.empty();
    const long diff = static_cast<long>(x.size()) - static_cast<long>(y.size());
    if (diff >= 4 || diff <= -4) return false;
    const std::size_t sum = x.size() + y.size();
    // The required rating falls as the combined length grows: 5 for a sum up to 4, 4 up to 7, 3 up
    // to 11, and 2 beyond that.
    const int minimum = sum <= 4 ? 5 : sum <= 7 ? 4 : sum <= 11 ? 3 : 2;
    std::string rest_x;
    // Each character of x removes the first equal character left in y, so repeated letters pair
    // off one at a time. Whatever stays in rest_x or y lowers the rating, which starts from 6.
    for (const char c : x) {
        const std::size_t at = y.find(c);
        if (at == std::string::npos) {
            rest_x.push_back(c);
        } else {
            y.erase(at, 1);
        }
    }
    const int unmatched = static_cast<int>(rest_x.size() + y.size());
    return 6 - unmatched >= minimum;
}

inline std::string cologne(std::string_view text) {
    const std::string s = upper_letters(text);
    std::vector<std::string> raw;
    auto in = [](char c, std::string_view set) { return c != '\0' && set.find(c) != std::string_view::npos; };
    // Neighbours are read from s, which still holds H, so P before H gives 3 even though H itself
    // yields nothing.
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        const char prev = i > 0 ? s[i - 1] : '\0';
        const char next = i + 1 < s.size() ? s[i + 1] : '\0';
        if (in(c, "AEIJOUY")) raw.push_back("0");
        else if (c == 'H') continue;
        else if (c == 'B') raw.push_back("1");
        else if (c == 'P') raw.push_back(next == 'H' ? "3" : "1");
        else if (in(c, "DT")) raw.push_back(in(next, "CSZ") ? "8" : "2");
        else if (in(c, "FVW")) raw.push_back("3");
        else if (in(c, "GKQ")) raw.push_back("4");
        else if (c == 'X') { raw.push_back("4"); raw.push_back("8"); }
        else if (c == 'L') raw.push_back("5");
        else if (in(c, "MN")) raw.push_back("6");
        else if (c == 'R') raw.push_back("7");
        else if (in(c, "SZ")) raw.push_back("8");
        else if (c == 'C' && i == 0) raw.push_back(in(next, "AHKLOQRUX") ? "4" : "8");
        else if (c == 'C') raw.push_back(in(prev, "SZ") ? "8" : in(next, "AHKLOQRUX") ? "4" : "8");
    }
    std::string joined;
    for (const auto& r : raw) joined += r;
    const std::string collapsed = collapse(joined);
    // An empty result means no letters or only H. A single digit, even 0, is returned unchanged.
    if (collapsed.size() <= 1) return collapsed;
    std::string out;
    for (const char c : collapsed) {
        if (c != '0') out.push_back(c);
    }
    return out.empty() ? "0" : out;
}

// The search resumes after the inserted text, so a replacement is not scanned again by the same
// rule.
inline void replace_all(std::string& s, const std::string& from, const std::string& to) {
    std::size_t at = 0;
    while ((at = s.find(from, at)) != std::string::npos) {
        s.replace(at, from.size(), to);
        at += to.size();
    }
}

inline std::string caverphone(std::string_view text) {
    std::string s;
    for (const char c : upper_letters(text)) s.push_back(static_cast<char>(c - 'A' + 'a'));
    // Only one final e is removed, so a lone e leaves nothing and codes to ten 1s.
    if (!s.empty() && s.back() == 'e') s.pop_back();
    if (s.empty()) return "1111111111";
    const char* rules[][2] = {
        {"cough", "cof2"}, {"rough", "rof2"}, {"tough", "tof2"}, {"enough", "enof2"},
        {"trough", "trof2"}, {"gn", "2n"}, {"mb", "m2"}, {"cq", "2q"}, {"ci", "si"},
        {"ce", "se"}, {"cy", "sy"}, {"tch", "2ch"}, {"c", "k"}, {"q", "k"}, {"x", "k"},
        {"v", "f"}, {"dg", "2g"}, {"tio", "sio"}, {"tia", "sia"}, {"d", "t"}, {"ph", "fh"},
        {"b", "p"}, {"sh", "s2"}, {"z", "s"}};
    // Rules run in the listed order over the whole string. The ough words, ci, ce, cy and tch are
    // rewritten before c becomes k, and 2 marks letters to delete later.
    for (auto& r : rules) replace_all(s, r[0], r[1]);
    for (std::size_t i = 0; i < s.size(); ++i) {
        // A vowel in first position becomes A; every other vowel becomes the marker 3.
        if (std::string_view("aeiou").find(s[i]) != std::string_view::npos) s[i] = i == 0 ? 'A' : '3';
    }
    std::string kept;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '2' || s[i] == '3') continue;
        // An h is kept only at the start or after a vowel. Hamish becomes hamis2, then h3m3s2,
        // then hms; Tough becomes tof2, then tf.
        if (s[i] == 'h' && i > 0 && s[i - 1] != 'A' && s[i - 1] != '3') continue;
        kept.push_back(s[i]);
    }
    std::string out = collapse(kept);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    // The code is padded with 1 up to ten characters, and longer codes are cut to ten.
    out.resize(10, '1');
    return out;
}

}  // namespace vorlith::phonetic::reference
