#include "vorlith/preprocess/text.hpp"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>

#include <climits>

#include "preprocess/detail/into.hpp"
#include "preprocess/detail/tokens.hpp"
#include "preprocess/detail/utf8_walk.hpp"
#include "vorlith/error.hpp"

namespace vorlith::preprocess {

namespace {

icu::StringPiece piece(std::string_view s) {
    VORLITH_CHECK(s.size() <= static_cast<std::size_t>(INT32_MAX), "text longer than 2 GiB");
    return icu::StringPiece(s.data(), static_cast<int32_t>(s.size()));
}

void ascii_lower_into(std::string_view s, std::string& out) {
    const std::size_t start = out.size();
    out.append(s);
    for (std::size_t i = start; i < out.size(); ++i) {
        const char c = out[i];
        if (c >= 'A' && c <= 'Z') out[i] = static_cast<char>(c + ('a' - 'A'));
    }
}

const icu::Normalizer2& normalizer(NormalizationForm form) {
    UErrorCode err = U_ZERO_ERROR;
    const icu::Normalizer2* n = nullptr;
    switch (form) {
        case NormalizationForm::Nfc: n = icu::Normalizer2::getNFCInstance(err); break;
        case NormalizationForm::Nfd: n = icu::Normalizer2::getNFDInstance(err); break;
        case NormalizationForm::Nfkc: n = icu::Normalizer2::getNFKCInstance(err); break;
        case NormalizationForm::Nfkd: n = icu::Normalizer2::getNFKDInstance(err); break;
    }
    VORLITH_CHECK(U_SUCCESS(err) && n != nullptr, "Unicode normalisation data unavailable");
    return *n;
}

}  // namespace

void detail::fold_case_into(std::string_view s, std::string& out) {
    if (text::is_ascii(s)) return ascii_lower_into(s, out);
    const std::size_t start = out.size();
    bool context_needed = false;
    // Outside the root locale's two special cases (U+0130, whose full mapping has two
    // characters, and capital sigma, whose mapping depends on its context) the full
    // lowercase mapping of a text is the simple mapping of each character.
    detail::for_each_code_point(s, [&](char32_t c, std::string_view bytes) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c));
            return;
        }
        if (c == U'\u0130' || c == U'\u03A3') context_needed = true;
        const auto lower = static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
        if (lower == c)
            out.append(bytes);
        else
            text::append_utf8(out, lower);
    });
    if (!context_needed) return;
    out.resize(start);
    icu::StringByteSink<std::string> sink(&out);
    UErrorCode err = U_ZERO_ERROR;
    // The root locale: Unicode's default full mappings with the final-sigma context.
    icu::CaseMap::utf8ToLower("", 0, piece(s), sink, nullptr, err);
    VORLITH_CHECK(U_SUCCESS(err), "lowercase mapping failed");
}

std::string fold_case(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    detail::fold_case_into(s, out);
    return out;
}

std::string fold_case_locale(std::string_view s, Locale locale) {
    if (locale == Locale::Default) return fold_case(s);
    std::string out;
    out.reserve(s.size() + 4);
    // Character by character on purpose: no context rules (final sigma, I followed
    // by U+0307) apply. U+0130 is the only character whose full lowercase mapping
    // differs from its simple one, and it is handled here.
    detail::for_each_code_point(s, [&](char32_t c, std::string_view bytes) {
        if (c == U'I') {
            out.append("\u0131");
        } else if (c == U'\u0130') {
            out.push_back('i');
        } else if (c < 0x80) {
            out.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c));
        } else {
            const auto lower = static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
            if (lower == c)
                out.append(bytes);
            else
                text::append_utf8(out, lower);
        }
    });
    return out;
}

bool locale_aware_compare(std::string_view a, std::string_view b, Locale locale) {
    return fold_case_locale(a, locale) == fold_case_locale(b, locale);
}

void detail::normalize_whitespace_into(std::string_view s, std::string& out) {
    const std::size_t start = out.size();
    bool gap = false;  // white space seen since the last kept character
    std::size_t i = 0;
    while (i < s.size()) {
        const std::size_t ws = detail::white_space_at(s, i);
        if (ws != 0) {
            gap = out.size() > start;
            i += ws;
            continue;
        }
        // Copy the run up to the next byte that may start a white-space character.
        std::size_t end = i + 1;
        while (end < s.size() && !detail::may_start_white_space(s[end])) ++end;
        if (gap) out.push_back(' ');
        gap = false;
        out.append(s.substr(i, end - i));
        i = end;
    }
}

std::string normalize_whitespace(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    detail::normalize_whitespace_into(s, out);
    return out;
}

void detail::strip_punctuation_into(std::string_view s, std::string& out) {
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        const bool punct = (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) ||
                           (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E);
        if (!punct) out.push_back(ch);
    }
}

std::string strip_punctuation(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    detail::strip_punctuation_into(s, out);
    return out;
}

std::string normalize_unicode(std::string_view s, NormalizationForm form) {
    if (text::is_ascii(s)) return std::string(s);
    const icu::Normalizer2& n = normalizer(form);
    std::string out;
    out.reserve(s.size() + s.size() / 2);
    icu::StringByteSink<std::string> sink(&out);
    UErrorCode err = U_ZERO_ERROR;
    n.normalizeUTF8(0, piece(s), sink, nullptr, err);
    VORLITH_CHECK(U_SUCCESS(err), "Unicode normalisation failed");
    return out;
}

}  // namespace vorlith::preprocess
