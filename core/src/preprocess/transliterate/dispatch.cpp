/*
 * Routes text to the transliterator for the chosen Script. A value that matches no case leaves the
 * switch, and the text is returned unchanged.
 */
#include "vorlith/preprocess/transliterate.hpp"

namespace vorlith::preprocess {

std::string transliterate(std::string_view s, Script script) {
    switch (script) {
        case Script::Cyrillic: return transliterate_cyrillic(s);
        case Script::Greek: return transliterate_greek(s);
        case Script::Arabic: return transliterate_arabic(s);
        case Script::Hebrew: return transliterate_hebrew(s);
        case Script::Devanagari: return transliterate_devanagari(s);
        case Script::Hangul: return transliterate_hangul(s);
    }
    return std::string(s);
}

}  // namespace vorlith::preprocess
