#include "vorlith/preprocess/text.hpp"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <climits>

#include "preprocess/detail/tokens.hpp"
#include "preprocess/detail/utf8_walk.hpp"
#include "vorlith/error.hpp"

namespace vorlith::preprocess {

namespace {

icu::StringPiece piece(std::string_view s) {
    VORLITH_CHECK(s.size() <= static_cast<std::size_t>(INT32_MAX), "text longer than 2 GiB");
    return icu::StringPiece(s.data(), static_cast<int32_t>(s.size()));
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    return out;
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

bool is_mark(char32_t c) noexcept {
    return (U_MASK(u_charType(static_cast<UChar32>(c))) & U_GC_M_MASK) != 0;
}

}  // namespace

std::string fold_case(std::string_view s) {
    if (text::is_ascii(s)) return ascii_lower(s);
    std::string out;
    out.reserve(s.size());
    icu::StringByteSink<std::string> sink(&out);
    UErrorCode err = U_ZERO_ERROR;
    // The root locale: Unicode's default full mappings with the final-sigma context.
    icu::CaseMap::utf8ToLower("", 0, piece(s), sink, nullptr, err);
    VORLITH_CHECK(U_SUCCESS(err), "lowercase mapping failed");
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

std::string normalize_whitespace(std::string_view s) {
    detail::Joiner out(s.size());
    detail::for_each_token(s, [&](std::string_view token) { out.add(token); });
    return std::move(out).take();
}

std::string strip_punctuation(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        const bool punct = (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) ||
                           (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E);
        if (!punct) out.push_back(ch);
    }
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

std::string strip_diacritics(std::string_view s) {
    if (text::is_ascii(s)) return std::string(s);
    const icu::Normalizer2& nfd = normalizer(NormalizationForm::Nfd);
    std::string out;
    out.reserve(s.size());
    icu::UnicodeString decomposition;
    // Decomposing character by character equals decomposing the whole text here:
    // canonical reordering only moves characters of non-zero combining class, and
    // every one of those is a mark, which is removed anyway.
    detail::for_each_code_point(s, [&](char32_t c, std::string_view bytes) {
        if (c < 0xC0) {  // nothing below U+00C0 decomposes or is a mark
            out.append(bytes);
            return;
        }
        if (!nfd.getDecomposition(static_cast<UChar32>(c), decomposition)) {
            if (!is_mark(c)) out.append(bytes);
            return;
        }
        for (int32_t i = 0; i < decomposition.length();) {
            const UChar32 d = decomposition.char32At(i);
            i += U16_LENGTH(d);
            if (!is_mark(static_cast<char32_t>(d))) text::append_utf8(out, static_cast<char32_t>(d));
        }
    });
    return out;
}

}  // namespace vorlith::preprocess
