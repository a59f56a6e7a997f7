// A dense table over one block of code points: each entry is the Latin string of the
// character, "" for a character that is removed, or null for one that is copied.
// Built at compile time from readable letter lists.
#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

#include "preprocess/detail/utf8_walk.hpp"

namespace vorlith::preprocess::detail {

struct Letter {
    char32_t cp;
    const char* latin;
};

struct Removed {
    char32_t first;
    char32_t last;
};

template <char32_t First, char32_t Last>
class ScriptTable {
  public:
    consteval ScriptTable(std::initializer_list<Letter> letters,
                          std::initializer_list<Removed> removed = {}) {
        for (const Removed& r : removed)
            for (char32_t c = r.first; c <= r.last; ++c) entries_.at(c - First) = "";
        for (const Letter& l : letters) entries_.at(l.cp - First) = l.latin;
    }

    // The replacement of c, or null when c is copied.
    constexpr const char* find(char32_t c) const noexcept {
        return c >= First && c <= Last ? entries_[c - First] : nullptr;
    }

    // s with every character of the table replaced.
    std::string apply(std::string_view s) const {
        if (text::is_ascii(s)) return std::string(s);
        std::string out;
        out.reserve(s.size());
        for_each_code_point(s, [&](char32_t c, std::string_view bytes) {
            const char* latin = find(c);
            out.append(latin != nullptr ? std::string_view(latin) : bytes);
        });
        return out;
    }

  private:
    std::array<const char*, Last - First + 1> entries_{};
};

}  // namespace vorlith::preprocess::detail
