/*
 * Rewrites text word by word. Two functions split a text into tokens and look up each token's
 * case-folded form: one drops tokens found in a set, the other replaces tokens found as keys of a
 * map, and the kept tokens are rejoined through a Joiner. The third folds the whole text and then
 * rewrites name abbreviations as plain substrings, one table entry after another.
 */
#include "vorlith/preprocess/words.hpp"

#include <array>
#include <string_view>

#include "preprocess/detail/tokens.hpp"
#include "vorlith/preprocess/text.hpp"

namespace vorlith::preprocess {

namespace {

// Name abbreviations in the order they are replaced; each works on the result of
// the previous one. The trailing blanks are part of the substrings.
constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kNameAbbreviations{{
    {"st.", "saint"},
    {"st ", "saint "},
    {"dr.", "doctor"},
    {"dr ", "doctor "},
    {"mr.", "mister"},
    {"mr ", "mister "},
    {"mrs.", "missus"},
    {"mrs ", "missus "},
    {"jr.", "junior"},
    {"jr ", "junior "},
    {"sr.", "senior"},
    {"sr ", "senior "},
}};

// Replaces non-overlapping occurrences from left to right, and each search resumes just past the
// piece that was replaced, so text inserted from `to` is never searched again. When there is no
// match, it returns before building a copy.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
    std::size_t pos = s.find(from);
    if (pos == std::string::npos) return;
    std::string out;
    out.reserve(s.size() + 16);
    std::size_t start = 0;
    for (; pos != std::string::npos; pos = s.find(from, start)) {
        out.append(s, start, pos - start);
        out.append(to);
        start = pos + from.size();
    }
    out.append(s, start, std::string::npos);
    s = std::move(out);
}

}  // namespace

std::string remove_stop_words(std::string_view s, const WordSet& words) {
    detail::Joiner out(s.size());
    detail::for_each_token(s, [&](std::string_view token) {
        // The token is folded only for the look-up; a kept token is added with its original case.
        if (!words.contains(fold_case(token))) out.add(token);
    });
    return std::move(out).take();
}

std::string expand_abbreviations(std::string_view s, const WordMap& table) {
    detail::Joiner out(s.size() + 16);
    detail::for_each_token(s, [&](std::string_view token) {
        const auto it = table.find(fold_case(token));
        // A hit emits the map's value in place of the token; a miss keeps the token exactly as
        // written.
        out.add(it == table.end() ? token : std::string_view(it->second));
    });
    return std::move(out).take();
}

std::string standardize_name(std::string_view s) {
    std::string out = fold_case(s);
    // Matches are substrings, not whole words, and each rule sees the output of the ones before
    // it. For example, "dr. jones" becomes "doctor jones" under the "dr." rule, so the later "dr "
    // rule finds nothing.
    for (const auto& [from, to] : kNameAbbreviations) replace_all(out, from, to);
    return out;
}

}  // namespace vorlith::preprocess
