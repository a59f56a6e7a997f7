// UTF-8 decoding and encoding. Every length, position and comparison of text in the
// core counts Unicode scalar values (code points); this is the one place where bytes
// become code points. Invalid input never fails: each maximal invalid subsequence
// decodes to U+FFFD. Thread-safe; O(bytes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vorlith/text/code_units.hpp"

namespace vorlith::text {

inline constexpr char32_t kReplacement = 0xFFFD;

// True when every byte is below 0x80 (then bytes and code points coincide).
bool is_ascii(std::string_view s) noexcept;

// True when s is well-formed UTF-8 (no surrogates, nothing past U+10FFFF).
bool is_valid_utf8(std::string_view s) noexcept;

// Number of code points that decode_utf8 would produce.
std::size_t count_code_points(std::string_view s) noexcept;

// Appends the code points of s to out.
void decode_utf8_append(std::string_view s, std::u32string& out);

// The code points of s.
std::u32string decode_utf8(std::string_view s);

// Writes the code points of s to out, which has room for s.size() values (a text never
// has more code points than bytes); returns how many it wrote.
std::size_t decode_utf8_to(std::string_view s, char32_t* out) noexcept;

// Appends the UTF-8 form of cp (surrogates and values past U+10FFFF become U+FFFD).
void append_utf8(std::string& out, char32_t cp);

std::string encode_utf8(std::u32string_view cps);

// A decoded text borrowed from a per-thread pool of buffers, so that repeated calls
// on one thread do not allocate. Leases nest safely (each takes its own buffer); a
// lease must be released on the thread that took it.
class CodePointLease {
  public:
    CodePointLease();
    explicit CodePointLease(std::string_view s) : CodePointLease() { assign(s); }
    ~CodePointLease();
    CodePointLease(const CodePointLease&) = delete;
    CodePointLease& operator=(const CodePointLease&) = delete;

    void assign(std::string_view s);
    std::u32string& buffer() noexcept { return *buf_; }
    std::u32string_view view() const noexcept { return *buf_; }
    std::size_t size() const noexcept { return buf_->size(); }

  private:
    std::u32string* buf_;
};

// Calls f(x, y) where x and y are std::basic_string_view of one common unit type:
// unsigned char when both texts are ASCII, char32_t code points otherwise.
template <class F>
decltype(auto) with_units(std::string_view a, std::string_view b, F&& f) {
    if (is_ascii(a) && is_ascii(b)) {
        using U = std::basic_string_view<unsigned char>;
        return f(U(reinterpret_cast<const unsigned char*>(a.data()), a.size()),
                 U(reinterpret_cast<const unsigned char*>(b.data()), b.size()));
    }
    // Short pairs, the common case of name matching, decode into the stack.
    constexpr std::size_t kStackBytes = 128;
    if (a.size() + b.size() <= kStackBytes) {
        char32_t buf[kStackBytes];
        const std::size_t na = decode_utf8_to(a, buf);
        const std::size_t nb = decode_utf8_to(b, buf + na);
        return f(std::u32string_view(buf, na), std::u32string_view(buf + na, nb));
    }
    CodePointLease da(a);
    CodePointLease db(b);
    return f(da.view(), db.view());
}

// Writes the code points of u to out, which has room for u.size values.
void widen_to(CodeUnits u, char32_t* out) noexcept;

// Same over texts held as fixed-width code points, with nothing to decode: two texts of
// one byte per code point are read as they are (as unsigned char), two of four bytes
// too (as char32_t); otherwise both are widened to char32_t code points.
template <class F>
decltype(auto) with_units(CodeUnits a, CodeUnits b, F&& f) {
    if (a.width == 1 && b.width == 1) {
        using U = std::basic_string_view<unsigned char>;
        return f(U(static_cast<const unsigned char*>(a.data), a.size),
                 U(static_cast<const unsigned char*>(b.data), b.size));
    }
    if (a.width == 4 && b.width == 4) {
        return f(std::u32string_view(static_cast<const char32_t*>(a.data), a.size),
                 std::u32string_view(static_cast<const char32_t*>(b.data), b.size));
    }
    constexpr std::size_t kStackUnits = 128;
    if (a.size + b.size <= kStackUnits) {
        char32_t buf[kStackUnits];
        widen_to(a, buf);
        widen_to(b, buf + a.size);
        return f(std::u32string_view(buf, a.size), std::u32string_view(buf + a.size, b.size));
    }
    CodePointLease da;
    CodePointLease db;
    da.buffer().resize(a.size);
    db.buffer().resize(b.size);
    widen_to(a, da.buffer().data());
    widen_to(b, db.buffer().data());
    return f(da.view(), db.view());
}

// Same for a single text.
template <class F>
decltype(auto) with_units(std::string_view a, F&& f) {
    if (is_ascii(a)) {
        using U = std::basic_string_view<unsigned char>;
        return f(U(reinterpret_cast<const unsigned char*>(a.data()), a.size()));
    }
    constexpr std::size_t kStackBytes = 128;
    if (a.size() <= kStackBytes) {
        char32_t buf[kStackBytes];
        return f(std::u32string_view(buf, decode_utf8_to(a, buf)));
    }
    CodePointLease da(a);
    return f(da.view());
}

}  // namespace vorlith::text
