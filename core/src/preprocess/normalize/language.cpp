/*
 * Script-specific clean-ups that walk UTF-8 text code point by code point. They either drop listed
 * code points or swap a few Arabic letters for others, and every other character keeps its source
 * bytes.
 */
#include "vorlith/preprocess/language.hpp"

#include "preprocess/detail/utf8_walk.hpp"

namespace vorlith::preprocess {

namespace {

// Copies s without the code points for which drop(cp) holds; every other character
// keeps its bytes.
template <class Drop>
std::string remove_if(std::string_view s, Drop drop) {
    std::string out;
    out.reserve(s.size());
    detail::for_each_code_point(s, [&](char32_t c, std::string_view bytes) {
        // Ill-formed bytes decode as U+FFFD, which no predicate here drops, so they pass through
        // unchanged.
        if (!drop(c)) out.append(bytes);
    });
    return out;
}

}  // namespace

std::string strip_arabic_diacritics(std::string_view s) {
    return remove_if(s, [](char32_t c) {
        return c == 0x0640 || (c >= 0x064B && c <= 0x065F) || c == 0x0670;
    });
}

std::string strip_hebrew_diacritics(std::string_view s) {
    return remove_if(s, [](char32_t c) {
        return (c >= 0x0591 && c <= 0x05BD) || c == 0x05BF || c == 0x05C1 || c == 0x05C2 ||
               c == 0x05C4 || c == 0x05C5 || c == 0x05C7;
    });
}

std::string normalize_arabic(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    detail::for_each_code_point(s, [&](char32_t c, std::string_view bytes) {
        // Each replacement is two bytes, like the code point it replaces, so the output is never
        // longer than the input.
        if (c == 0x0622 || c == 0x0623 || c == 0x0625)
            out.append("\u0627");
        else if (c == 0x0629)
            out.append("\u0647");
        else
            out.append(bytes);
    });
    return out;
}

std::string strip_bidi_marks(std::string_view s) {
    return remove_if(s, [](char32_t c) {
        return c == 0x200E || c == 0x200F || c == 0x061C || (c >= 0x202A && c <= 0x202E) ||
               (c >= 0x2066 && c <= 0x2069);
    });
}

}  // namespace vorlith::preprocess
