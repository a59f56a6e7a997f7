// The language guess: spelling tests in a fixed order, the first that decides wins. It
// only chooses between the Ashkenazi and the generic rule table; the other answers are
// informational. All tests compare bytes of the lower-cased UTF-8 text.
#include <array>
#include <string_view>

#include "phonetic/beider_morse/detail.hpp"
#include "vorlith/phonetic/beider_morse.hpp"

namespace vorlith::phonetic {

namespace {

using std::string_view;

// Wraps the lower-cased text for the tests. ends and starts fold over their arguments and are true
// if any one part matches.
struct Text {
    string_view s;
    bool has(string_view part) const noexcept { return s.find(part) != string_view::npos; }
    template <class... P>
    bool ends(P... parts) const noexcept {
        return (s.ends_with(parts) || ...);
    }
    template <class... P>
    bool starts(P... parts) const noexcept {
        return (s.starts_with(parts) || ...);
    }
    std::size_t n() const noexcept { return s.size(); }
};

// "rosenberg" passes here through its "berg" ending, which is why this test runs before the German
// one.
bool ashkenazi(const Text& t) noexcept {
    return (t.has("tz") && t.has("man")) || t.ends("witz", "vitz", "berg", "feld", "baum") ||
           t.ends("stein", "blatt") || t.starts("gold") || t.starts("silver") ||
           t.starts("rosen");
}
// "sz" and "cz" count only when "sch" is absent, so "kaszuba" is Polish but a name containing both
// "sch" and "sz" is not decided here.
bool polish(const Text& t) noexcept {
    return (t.has("sz") && !t.has("sch")) || (t.has("cz") && !t.has("sch")) ||
           t.ends("ski", "ska", "icz", "iak");
}
bool russian(const Text& t) noexcept {
    return t.ends("ov", "ev") || t.ends("ova", "eva") || t.ends("enko") || t.has("kh") ||
           t.has("zh");
}
bool german(const Text& t) noexcept {
    return t.has("sch") || t.ends("burg", "dorf", "mann") || t.ends("meier", "mayer") ||
           (t.has("ei") && t.has("er"));
}
bool french(const Text& t) noexcept {
    return t.ends("eau", "eux", "ois", "ais") || t.ends("ault") || (t.has("ou") && t.ends("er")) ||
           t.starts("de ", "le ");
}
bool italian(const Text& t) noexcept {
    return t.ends("ini", "ano") || t.ends("elli", "etti", "ucci", "acci", "otti") ||
           t.ends("ino");
}
bool spanish(const Text& t) noexcept {
    return t.ends("ez", "az") || t.ends("ero") ||
           (t.has("ll") && t.n() > 0 && (t.s.back() == 'a' || t.s.back() == 'o'));
}
bool portuguese(const Text& t) noexcept {
    // These endings compare raw UTF-8 bytes, so the text must be lower-cased UTF-8 for them to
    // match.
    return t.ends("\xC3\xB5" "es", "\xC3\xA3" "es", "eira", "eiro") || t.has("lh") ||
           (t.has("nh") && !t.has("nho"));
}
bool english(const Text& t) noexcept {
    return t.ends("tion") || t.ends("ght", "ley", "ton", "son", "ham") ||
           (t.has("th") && t.has("er"));
}

// One entry of the ordered test list: the predicate and the language returned when it holds.
struct Test {
    bool (*decides)(const Text&) noexcept;
    Language language;
};

// The order is part of the behaviour: Rosenberg is Ashkenazi, not German.
constexpr std::array<Test, 9> kTests = {{
    {ashkenazi, Language::Ashkenazi},
    {polish, Language::Polish},
    {russian, Language::Russian},
    {german, Language::German},
    {french, Language::French},
    {italian, Language::Italian},
    {spanish, Language::Spanish},
    {portuguese, Language::Portuguese},
    {english, Language::English},
}};

// display_name indexes this by the numeric value of Language, so entry k must name the enumerator
// whose value is k.
constexpr std::array<string_view, 10> kDisplayNames = {
    "generic", "english", "german",  "french",  "spanish",
    "italian", "portuguese", "polish", "russian", "ashkenazi",
};

}  // namespace

std::string_view display_name(Language language) noexcept {
    return kDisplayNames[static_cast<std::size_t>(language)];
}

// Returns the language of the first test in kTests that holds. An empty string fails every test
// (each needs a substring, prefix or suffix) and so gives Generic.
Language detail::detect_language_lowered(std::string_view lowered) noexcept {
    const Text t{lowered};
    for (const Test& test : kTests) {
        if (test.decides(t)) return test.language;
    }
    return Language::Generic;
}

// Lower-cases first, so "ROSENBERG" is detected the same way as "rosenberg".
Language detect_language(std::string_view text) {
    return detail::detect_language_lowered(detail::to_lower_full(text));
}

}  // namespace vorlith::phonetic
