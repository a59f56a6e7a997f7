// Slow, obvious versions of the text normalisations, for differential tests: whole
// texts through ICU's UTF-16 API, code points decoded up front.
#pragma once

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <string>
#include <string_view>
#include <vector>

#include "vorlith/text/utf8.hpp"

namespace vorlith::preprocess::reference {

// Decodes UTF-8 into ICU's UTF-16 string. The byte count is cast to int32_t.
inline icu::UnicodeString to_u16(std::string_view s) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

inline std::string to_u8(const icu::UnicodeString& u) {
    std::string out;
    u.toUTF8String(out);
    return out;
}

// Lowercases the whole string with the root locale in one call, so context rules such as final
// sigma see every neighbour.
inline std::string fold_case(std::string_view s) {
    icu::UnicodeString u = to_u16(s);
    u.toLower(icu::Locale::getRoot());
    return to_u8(u);
}

// Decomposes the whole text to NFD, then drops every code point whose general category is a mark.
// The result is not recomposed. U16_LENGTH advances past both units of a supplementary character.
inline std::string strip_diacritics(std::string_view s) {
    UErrorCode err = U_ZERO_ERROR;
    const icu::UnicodeString nfd = icu::Normalizer2::getNFDInstance(err)->normalize(to_u16(s), err);
    icu::UnicodeString kept;
    for (int32_t i = 0; i < nfd.length();) {
        const UChar32 c = nfd.char32At(i);
        i += U16_LENGTH(c);
        if ((U_MASK(u_charType(c)) & U_GC_M_MASK) == 0) kept.append(c);
    }
    return to_u8(kept);
}

inline bool is_white_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

// A White_Space character closes the current token only when it is non-empty, and empty tokens are
// skipped when joining. So "\ta b\n" yields "a b", with one ASCII space and no leading or trailing
// space.
inline std::string normalize_whitespace(std::string_view s) {
    std::vector<std::u32string> tokens(1);
    for (const char32_t c : text::decode_utf8(s)) {
        if (is_white_space(c)) {
            if (!tokens.back().empty()) tokens.emplace_back();
        } else {
            tokens.back().push_back(c);
        }
    }
    std::string out;
    for (const auto& t : tokens) {
        if (t.empty()) continue;
        if (!out.empty()) out.push_back(' ');
        out += text::encode_utf8(t);
    }
    return out;
}

}  // namespace vorlith::preprocess::reference
