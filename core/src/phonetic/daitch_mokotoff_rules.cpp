// The Daitch-Mokotoff rule table. Each row: the letter group, then its code at the start
// of the name, before a vowel, and elsewhere. A code group is one code or, written
// with "|", a pair of alternatives; "" codes nothing.
#include <array>
#include <span>
#include <string_view>

#include "vorlith/phonetic/daitch_mokotoff.hpp"

namespace vorlith::phonetic::dm {

namespace {

// Splits a cell at its first bar into a pair of alternatives: "5|45" gives "5" and "45", and "|4"
// gives a pair whose first alternative is empty, so one branch gets no code there. The views point
// into the string literals, so the table owns no text.
constexpr CodeGroup g(std::string_view text) {
    const std::size_t bar = text.find('|');
    // No bar gives a single code with an empty second part. An empty cell, such as the "other"
    // column of AI, becomes an empty code, which Branch::append skips, so the group adds nothing
    // in that position.
    if (bar == std::string_view::npos) return {text, {}, false};
    return {text.substr(0, bar), text.substr(bar + 1), true};
}

// Arguments follow the column order of the table below. A pattern must be nonempty and written in
// uppercase A to Z, since the rule index files each rule under the letter at pattern[0].
constexpr Rule r(std::string_view pattern, std::string_view start, std::string_view vowel,
                 std::string_view other) {
    return {pattern, g(start), g(vowel), g(other)};
}

// Rows are alphabetical only for reading: at each position the index takes the longest pattern
// that matches, so SCHTSCH wins over SCH and S. No row holds a lone A, E, I, O or U, so such a
// letter finds no rule and codes nothing. Worked example, KOCH: K at the start gives "5" and O is
// passed. CH at the end gives a pair whose "5" repeats the last code and is dropped, so the codes
// are 500000 and 540000. The declared 90 must match the row count.
constexpr std::array<Rule, 90> kRules = {
    //  pattern    start      before vowel  other
    r("AI",      "0",      "1",       ""),
    r("AJ",      "0",      "1",       ""),
    r("AY",      "0",      "1",       ""),
    r("AU",      "0",      "7",       ""),
    r("B",       "7",      "7",       "7"),
    r("CHS",     "5",      "54",      "54"),
    r("CH",      "5|4",    "5|4",     "5|4"),
    r("CK",      "5|45",   "5|45",    "5|45"),
    r("CZ",      "4",      "4",       "4"),
    r("CS",      "4",      "4",       "4"),
    r("CSZ",     "4",      "4",       "4"),
    r("C",       "5|4",    "5|4",     "5|4"),
    r("DRZ",     "4",      "4",       "4"),
    r("DRS",     "4",      "4",       "4"),
    r("DS",      "4",      "4",       "4"),
    r("DSH",     "4",      "4",       "4"),
    r("DSZ",     "4",      "4",       "4"),
    r("DZ",      "4",      "4",       "4"),
    r("DT",      "3",      "3",       "3"),
    r("D",       "3",      "3",       "3"),
    r("EI",      "0",      "1",       ""),
    r("EJ",      "0",      "1",       ""),
    r("EY",      "0",      "1",       ""),
    r("EU",      "1",      "1",       ""),
    r("FB",      "7",      "7",       "7"),
    r("F",       "7",      "7",       "7"),
    r("G",       "5",      "5",       "5"),
    r("H",       "5",      "5",       ""),
    r("IA",      "1",      "",        ""),
    r("IE",      "1",      "",        ""),
    r("IO",      "1",      "",        ""),
    r("IU",      "1",      "",        ""),
    r("J",       "1|4",    "|4",      "|4"),
    r("KH",      "5",      "5",       "5"),
    r("KS",      "5",      "54",      "54"),
    r("K",       "5",      "5",       "5"),
    r("L",       "8",      "8",       "8"),
    r("MN",      "66",     "66",      "66"),
    r("M",       "6",      "6",       "6"),
    r("NM",      "66",     "66",      "66"),
    r("N",       "6",      "6",       "6"),
    r("OI",      "0",      "1",       ""),
    r("OJ",      "0",      "1",       ""),
    r("OY",      "0",      "1",       ""),
    r("PH",      "7",      "7",       "7"),
    r("P",       "7",      "7",       "7"),
    r("Q",       "5",      "5",       "5"),
    r("RS",      "94|4",   "94|4",    "94|4"),
    r("RZ",      "94|4",   "94|4",    "94|4"),
    r("R",       "9",      "9",       "9"),
    r("SCHTSCH", "2",      "4",       "4"),
    r("SHTCH",   "2",      "4",       "4"),
    r("SHCH",    "2",      "4",       "4"),
    r("SCH",     "4",      "4",       "4"),
    r("SHT",     "2",      "43",      "43"),
    r("SH",      "4",      "4",       "4"),
    r("STCH",    "2",      "4",       "4"),
    r("STSCH",   "2",      "4",       "4"),
    r("STRZ",    "2",      "4",       "4"),
    r("ST",      "2",      "43",      "43"),
    r("SZCZ",    "2",      "4",       "4"),
    r("SZT",     "2",      "43",      "43"),
    r("SZ",      "4",      "4",       "4"),
    r("S",       "4",      "4",       "4"),
    r("TCH",     "4",      "4",       "4"),
    r("TTCH",    "4",      "4",       "4"),
    r("TTSCH",   "4",      "4",       "4"),
    r("TH",      "3",      "3",       "3"),
    r("TRS",     "4",      "4",       "4"),
    r("TRZ",     "4",      "4",       "4"),
    r("TS",      "4",      "4",       "4"),
    r("TSCH",    "4",      "4",       "4"),
    r("TSH",     "4",      "4",       "4"),
    r("TSZ",     "4",      "4",       "4"),
    r("TZ",      "4",      "4",       "4"),
    r("T",       "3",      "3",       "3"),
    r("UI",      "0",      "1",       ""),
    r("UJ",      "0",      "1",       ""),
    r("UY",      "0",      "1",       ""),
    r("UE",      "0",      "",        ""),
    r("V",       "7",      "7",       "7"),
    r("W",       "7",      "7",       "7"),
    r("X",       "5",      "54",      "54"),
    r("Y",       "1",      "",        ""),
    r("ZHDZH",   "2",      "4",       "4"),
    r("ZDZ",     "2",      "4",       "4"),
    r("ZHD",     "2",      "43",      "43"),
    r("ZH",      "4",      "4",       "4"),
    r("ZS",      "4",      "4",       "4"),
    r("Z",       "4",      "4",       "4"),
};

}  // namespace

// The span views the static table, so callers may keep it for the whole run.
std::span<const Rule> rules() { return kRules; }

}  // namespace vorlith::phonetic::dm
