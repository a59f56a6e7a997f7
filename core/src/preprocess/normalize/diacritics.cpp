#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <array>
#include <cstdint>
#include <vector>

#include "preprocess/detail/into.hpp"
#include "preprocess/detail/utf8_walk.hpp"
#include "vorlith/error.hpp"
#include "vorlith/preprocess/text.hpp"

namespace vorlith::preprocess {

namespace {

bool is_mark(UChar32 c) noexcept { return (U_MASK(u_charType(c)) & U_GC_M_MASK) != 0; }

const icu::Normalizer2& nfd() {
    UErrorCode err = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFDInstance(err);
    VORLITH_CHECK(U_SUCCESS(err) && n != nullptr, "Unicode normalisation data unavailable");
    return *n;
}

// The decomposition of c without its marks, in UTF-8; kKeep when that is c itself.
// Decomposing character by character equals decomposing the whole text here:
// canonical reordering only moves characters of non-zero combining class, and every
// one of those is a mark, which is removed anyway.
constexpr std::uint32_t kKeep = UINT32_MAX;

void stripped(UChar32 c, const icu::Normalizer2& n, icu::UnicodeString& scratch, std::string& out,
              bool& keep) {
    keep = false;
    if (!n.getDecomposition(c, scratch)) {
        if (is_mark(c)) return;
        keep = true;
        return;
    }
    for (int32_t i = 0; i < scratch.length();) {
        const UChar32 d = scratch.char32At(i);
        i += U16_LENGTH(d);
        if (!is_mark(d)) text::append_utf8(out, static_cast<char32_t>(d));
    }
}

// The scripts most names are written in (Latin, Greek, Cyrillic, Armenian, Hebrew,
// Arabic, the combining marks, ...) are answered from a table built once.
constexpr char32_t kTableEnd = 0x2000;

class StrippedTable {
  public:
    StrippedTable() {
        const icu::Normalizer2& n = nfd();
        icu::UnicodeString scratch;
        std::string piece;
        for (char32_t c = 0; c < kTableEnd; ++c) {
            piece.clear();
            bool keep = false;
            stripped(static_cast<UChar32>(c), n, scratch, piece, keep);
            if (keep) {
                offset_[c] = kKeep;
                continue;
            }
            offset_[c] = static_cast<std::uint32_t>(bytes_.size());
            length_[c] = static_cast<std::uint8_t>(piece.size());
            bytes_.insert(bytes_.end(), piece.begin(), piece.end());
        }
    }

    bool covers(char32_t c) const noexcept { return c < kTableEnd; }
    bool keeps(char32_t c) const noexcept { return offset_[c] == kKeep; }
    std::string_view replacement(char32_t c) const noexcept {
        return std::string_view(bytes_.data() + offset_[c], length_[c]);
    }

  private:
    std::array<std::uint32_t, kTableEnd> offset_{};
    std::array<std::uint8_t, kTableEnd> length_{};
    std::vector<char> bytes_;
};

const StrippedTable& table() {
    static const StrippedTable kTable;
    return kTable;
}

}  // namespace

void detail::strip_diacritics_into(std::string_view s, std::string& out) {
    if (text::is_ascii(s)) {
        out.append(s);
        return;
    }
    const StrippedTable& t = table();
    const icu::Normalizer2& n = nfd();
    icu::UnicodeString scratch;
    detail::for_each_code_point(s, [&](char32_t c, std::string_view bytes) {
        if (t.covers(c)) {
            out.append(t.keeps(c) ? bytes : t.replacement(c));
            return;
        }
        bool keep = false;
        stripped(static_cast<UChar32>(c), n, scratch, out, keep);
        if (keep) out.append(bytes);
    });
}

std::string strip_diacritics(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    detail::strip_diacritics_into(s, out);
    return out;
}

}  // namespace vorlith::preprocess
