/*
 * Turns operation names from configuration into chain steps. Fixed names are looked up in a table
 * whose entries build the op with any parameter baked in. Four prefixes carry an argument: an
 * n-gram size, a custom name, a JSON synonym table, or a regex pattern with its replacement.
 * parse_operations stops at the first bad name and returns its error. Locale and
 * normalization-form names are mapped by exact comparison.
 */
#include <nlohmann/json.hpp>

#include <array>
#include <charconv>
#include <utility>

#include "vorlith/preprocess/ops.hpp"

namespace vorlith::preprocess {

namespace {

// Pairs a fixed name with a builder that takes no arguments, so the table can be a plain array of
// function pointers.
struct Named {
    std::string_view name;
    PreprocessOp (*make)();
};

// Makes one builder per op and payload: make<op::NormalizeUnicode, NormalizationForm::Nfd> returns
// op::NormalizeUnicode{NormalizationForm::Nfd}.
template <class Op, auto... payload>
PreprocessOp make() {
    return Op{payload...};
}

// The operations named by a fixed string, in the order the unknown-operation message
// lists them ("fold_case_turkish" is accepted but not listed).
const std::array<Named, 27> kNamed{{
    {"fold_case", make<op::FoldCase>},
    {"normalize_whitespace", make<op::NormalizeWhitespace>},
    {"strip_punctuation", make<op::StripPunctuation>},
    {"standardize_name", make<op::StandardizeName>},
    {"normalize_unicode_nfc", make<op::NormalizeUnicode, NormalizationForm::Nfc>},
    {"normalize_unicode_nfd", make<op::NormalizeUnicode, NormalizationForm::Nfd>},
    {"normalize_unicode_nfkc", make<op::NormalizeUnicode, NormalizationForm::Nfkc>},
    {"normalize_unicode_nfkd", make<op::NormalizeUnicode, NormalizationForm::Nfkd>},
    {"remove_stop_words", make<op::RemoveStopWords>},
    {"expand_abbreviations", make<op::ExpandAbbreviations>},
    {"strip_diacritics", make<op::StripDiacritics>},
    {"clean_name", make<op::CleanName>},
    {"clean_address", make<op::CleanAddress>},
    {"clean_company", make<op::CleanCompany>},
    {"normalize_email", make<op::NormalizeEmail>},
    {"normalize_url", make<op::NormalizeUrl>},
    {"transliterate_cyrillic", make<op::Transliterate, Script::Cyrillic>},
    {"transliterate_greek", make<op::Transliterate, Script::Greek>},
    {"transliterate_arabic", make<op::Transliterate, Script::Arabic>},
    {"transliterate_hebrew", make<op::Transliterate, Script::Hebrew>},
    {"transliterate_devanagari", make<op::Transliterate, Script::Devanagari>},
    {"transliterate_hangul", make<op::Transliterate, Script::Hangul>},
    {"strip_arabic_diacritics", make<op::StripArabicDiacritics>},
    {"strip_hebrew_diacritics", make<op::StripHebrewDiacritics>},
    {"normalize_arabic", make<op::NormalizeArabic>},
    {"strip_bidi_marks", make<op::StripBidiMarks>},
    {"fold_case_turkish", make<op::FoldCaseLocale, Locale::Turkish>},
}};

// Prefixed forms are tried only after no exact name matched, and in this order: cjk, custom,
// synonym, regex.
constexpr std::string_view kCjkPrefix = "cjk_ngram_tokenize:";
constexpr std::string_view kCustomPrefix = "custom:";
constexpr std::string_view kSynonymPrefix = "synonym_expand:";
constexpr std::string_view kRegexPrefix = "regex_replace:";

// The message lists the fixed names and then only the synonym and regex formats; the
// cjk_ngram_tokenize and custom forms are not listed.
std::string unknown_operation_message(std::string_view text) {
    std::string msg = "unknown operation: ";
    msg.append(text).append(". Expected: ");
    for (const Named& n : kNamed) {
        if (n.name == "fold_case_turkish") continue;
        msg.append(n.name).append(", ");
    }
    msg.append("synonym_expand:{\"key\":\"value\"}, regex_replace:<pattern>:<replacement>");
    return msg;
}

// An unsigned 64-bit decimal: an optional '+', then one or more ASCII digits.
std::optional<std::uint64_t> parse_u64(std::string_view s) {
    // "+3" gives 3. "3x" fails on its trailing text, "-3" is rejected by from_chars for an
    // unsigned type, and a value above 2^64-1 fails as out of range.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    // Rejects both "" and a lone "+"; "++1" fails later because from_chars accepts no sign of its
    // own.
    if (s.empty()) return std::nullopt;
    std::uint64_t n = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return n;
}

// The map is held by a shared pointer, so copies of the step share one table.
std::variant<PreprocessOp, NameError> parse_synonym_table(std::string_view json_text) {
    auto table = std::make_shared<WordMap>();
    try {
        // The whole argument must be one JSON value; trailing text makes the parse throw, and the
        // throw is caught below.
        const nlohmann::json doc = nlohmann::json::parse(json_text.begin(), json_text.end());
        if (!doc.is_object()) {
            return NameError{"synonym_expand: invalid JSON table: expected a JSON object, got " +
                             std::string(doc.type_name())};
        }
        for (const auto& [key, value] : doc.items()) {
            if (!value.is_string()) {
                return NameError{"synonym_expand: invalid JSON table: the value of key \"" + key +
                                 "\" is " + std::string(value.type_name()) + ", not a string"};
            }
            (*table)[key] = value.get<std::string>();
        }
    } catch (const nlohmann::json::exception& e) {
        // Parse errors and type errors alike are reported under the same prefix.
        return NameError{std::string("synonym_expand: invalid JSON table: ") + e.what()};
    }
    return PreprocessOp(op::SynonymExpand{std::move(table)});
}

}  // namespace

// Compile errors are not returned here; the Result is stored in the op, so a bad pattern still
// makes a step that fails only when it runs.
op::RegexReplace make_regex_replace(std::string pattern, std::string replacement) {
    auto compiled = RegexReplacer::compile(pattern, replacement);
    return op::RegexReplace{std::move(pattern), std::move(replacement), std::move(compiled)};
}

std::variant<PreprocessOp, NameError> parse_operation(std::string_view text) {
    for (const Named& n : kNamed)
        if (text == n.name) return n.make();

    // "cjk_ngram_tokenize:2" gives n=2. "cjk_ngram_tokenize:0" is accepted, while
    // "cjk_ngram_tokenize:" and "cjk_ngram_tokenize:x" are rejected.
    if (text.starts_with(kCjkPrefix)) {
        const std::string_view rest = text.substr(kCjkPrefix.size());
        if (const auto n = parse_u64(rest)) return PreprocessOp(op::CjkNgramTokenize{*n});
        return NameError{"cjk_ngram_tokenize: invalid n-gram size: " + std::string(rest)};
    }
    if (text.starts_with(kCustomPrefix)) {
        // Only an empty name is rejected here; whether a preprocessor by that name exists is
        // checked only when the step runs.
        if (text.size() == kCustomPrefix.size())
            return NameError{"custom preprocessor format: 'custom:<name>'"};
        return PreprocessOp(op::Custom{std::string(text.substr(kCustomPrefix.size()))});
    }
    if (text.starts_with(kSynonymPrefix))
        return parse_synonym_table(text.substr(kSynonymPrefix.size()));
    if (text.starts_with(kRegexPrefix)) {
        const std::string_view rest = text.substr(kRegexPrefix.size());
        // The split is at the first colon, so the pattern cannot contain a colon but the
        // replacement can: "regex_replace:a:b:c" gives pattern "a" and replacement "b:c".
        const std::size_t colon = rest.find(':');
        if (colon == std::string_view::npos)
            return NameError{"regex_replace format: 'regex_replace:<pattern>:<replacement>'"};
        return PreprocessOp(make_regex_replace(std::string(rest.substr(0, colon)),
                                               std::string(rest.substr(colon + 1))));
    }
    return NameError{unknown_operation_message(text)};
}

// An empty span gives an empty chain; on the first bad name its error is returned and the steps
// parsed so far are discarded.
std::variant<PreprocessChain, NameError> parse_operations(std::span<const std::string_view> texts) {
    PreprocessChain chain;
    chain.reserve(texts.size());
    for (const std::string_view t : texts) {
        auto parsed = parse_operation(t);
        if (auto* err = std::get_if<NameError>(&parsed)) return std::move(*err);
        chain.push_back(std::get<PreprocessOp>(std::move(parsed)));
    }
    return chain;
}

// The comparison is exact and case-sensitive, so "Turkish" is unknown.
std::variant<Locale, NameError> locale_from_name(std::string_view name) {
    if (name == "default") return Locale::Default;
    if (name == "turkish") return Locale::Turkish;
    return NameError{"unknown locale: " + std::string(name) + ". Expected: default, turkish"};
}

std::variant<NormalizationForm, NameError> normalization_form_from_name(std::string_view name) {
    if (name == "nfc") return NormalizationForm::Nfc;
    if (name == "nfd") return NormalizationForm::Nfd;
    if (name == "nfkc") return NormalizationForm::Nfkc;
    if (name == "nfkd") return NormalizationForm::Nfkd;
    return NameError{"unknown normalization form: " + std::string(name) +
                     ". Expected: nfc, nfd, nfkc, nfkd"};
}

}  // namespace vorlith::preprocess
