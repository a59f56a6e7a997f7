/*
 * Rewrites a regex pattern so that \d, \s and \w and their negations match Unicode characters. The
 * three classes are built once from ICU property sets as explicit code-point ranges. One
 * left-to-right scan of the pattern swaps the escapes and tracks whether it is inside a bracketed
 * class. It copies \Q...\E, \p{...} and [:name:] pieces unchanged and respells "(?<name>" as
 * "(?P<name>".
 */
#include "preprocess/detail/perl_classes.hpp"

#include <unicode/uniset.h>
#include <unicode/unistr.h>

#include <cctype>
#include <cstdio>

#include "vorlith/error.hpp"

namespace vorlith::preprocess::detail {

namespace {

// Writes c in hex, as in \x{4E00}; 16 bytes hold the longest form, \x{10FFFF}, plus the
// terminator.
void append_code_point(std::string& out, UChar32 c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "\\x{%X}", static_cast<unsigned>(c));
    out.append(buf);
}

// The members of an ICU set pattern as the body of a bracketed class (no brackets).
std::string class_body(const char* icu_pattern) {
    UErrorCode err = U_ZERO_ERROR;
    const icu::UnicodeSet set(icu::UnicodeString(icu_pattern, -1, US_INV), err);
    // Failure here means ICU could not build the set from its property data.
    VORLITH_CHECK(U_SUCCESS(err), "Unicode property data unavailable");
    std::string body;
    for (int32_t i = 0; i < set.getRangeCount(); ++i) {
        const UChar32 lo = set.getRangeStart(i);
        const UChar32 hi = set.getRangeEnd(i);
        append_code_point(body, lo);
        if (hi != lo) {
            body.push_back('-');
            append_code_point(body, hi);
        }
    }
    return body;
}

// Built on the first call to classes(); C++ initializes a function-local static only once, even
// with concurrent callers.
struct PerlClasses {
    std::string digit = class_body("[:Nd:]");
    std::string space = class_body("[:White_Space:]");
    std::string word = class_body("[[:Alphabetic:][:M:][:Nd:][:Pc:][:Join_Control:]]");
    // \D is written as a property escape, which works inside and outside brackets, so it needs no
    // negated class body.
    std::string not_digit = "\\P{Nd}";
};

const PerlClasses& classes() {
    static const PerlClasses kClasses;
    return kClasses;
}

// The rewriting of the escape \c, or null when it is left as it is.
const std::string* rewrite(char c, bool in_class, std::string& scratch) {
    const PerlClasses& k = classes();
    switch (c) {
        case 'd': scratch = in_class ? k.digit : "[" + k.digit + "]"; return &scratch;
        case 's': scratch = in_class ? k.space : "[" + k.space + "]"; return &scratch;
        case 'w': scratch = in_class ? k.word : "[" + k.word + "]"; return &scratch;
        case 'D': return &k.not_digit;
        case 'S': scratch = "[^" + k.space + "]"; return in_class ? nullptr : &scratch;
        case 'W': scratch = "[^" + k.word + "]"; return in_class ? nullptr : &scratch;
        default: return nullptr;
    }
}

}  // namespace

std::string with_unicode_perl_classes(std::string_view p) {
    // With no backslash and no "(?<" there is nothing to rewrite, so the pattern is returned as a
    // copy.
    if (p.find('\\') == std::string_view::npos && p.find("(?<") == std::string_view::npos)
        return std::string(p);
    std::string out;
    out.reserve(p.size() + 64);
    std::string scratch;
    bool in_class = false;
    std::size_t class_start = 0;  // index just past the '[' (and '^') that opened the class
    std::size_t i = 0;
    while (i < p.size()) {
        const char c = p[i];
        // A trailing lone backslash falls through and is copied as an ordinary character.
        if (c == '\\' && i + 1 < p.size()) {
            const char e = p[i + 1];
            if (e == 'Q') {  // \Q...\E is literal text
                // An unterminated \Q copies the rest of the pattern unchanged.
                const std::size_t end = p.find("\\E", i + 2);
                const std::size_t stop = end == std::string_view::npos ? p.size() : end + 2;
                out.append(p.substr(i, stop - i));
                i = stop;
                continue;
            }
            if ((e == 'p' || e == 'P') && i + 2 < p.size() && p[i + 2] == '{') {
                // Copied up to the closing brace so its contents are not scanned as pattern text;
                // an unclosed brace copies the rest of the pattern.
                const std::size_t close = p.find('}', i + 3);
                const std::size_t stop = close == std::string_view::npos ? p.size() : close + 1;
                out.append(p.substr(i, stop - i));
                i = stop;
                continue;
            }
            if (const std::string* r = rewrite(e, in_class, scratch)) {
                out.append(*r);
                i += 2;
                // A '-' after a class escape is a literal, not the start of a range;
                // after the rewrite it would follow a plain code point, so escape it.
                if (in_class && i + 1 < p.size() && p[i] == '-' && p[i + 1] != ']') {
                    out.append("\\-");
                    ++i;
                }
                continue;
            }
            // Any other escape, including \[ and \], is copied as its two bytes, so an escaped
            // bracket never opens or closes a class.
            out.append(p.substr(i, 2));
            i += 2;
            continue;
        }
        if (!in_class && c == '[') {
            in_class = true;
            out.push_back(c);
            ++i;
            // The caret is copied with the opening bracket so that class_start points past it; in
            // "[^]a]" the first ']' is therefore literal.
            if (i < p.size() && p[i] == '^') out.push_back(p[i++]);
            class_start = i;
            continue;
        }
        // Applies only outside classes and only when a letter or underscore follows, so the
        // lookbehinds "(?<=" and "(?<!" are left alone.
        if (!in_class && p.substr(i, 3) == "(?<" && i + 3 < p.size() &&
            (std::isalpha(static_cast<unsigned char>(p[i + 3])) || p[i + 3] == '_')) {
            out.append("(?P<");  // the engine spells named groups only this way
            i += 3;
            continue;
        }
        // A POSIX class is copied whole so its ']' does not end the class; without ":]" only the
        // '[' is copied.
        if (in_class && c == '[' && i + 1 < p.size() && p[i + 1] == ':') {  // [:alpha:]
            const std::size_t close = p.find(":]", i + 2);
            const std::size_t stop = close == std::string_view::npos ? i + 1 : close + 2;
            out.append(p.substr(i, stop - i));
            i = stop;
            continue;
        }
        // in_class is a single flag, so any other '[' inside a class is copied as an ordinary
        // character.
        if (in_class && c == ']' && i != class_start) in_class = false;  // a leading ']' is literal
        out.push_back(c);
        ++i;
    }
    return out;
}

}  // namespace vorlith::preprocess::detail
