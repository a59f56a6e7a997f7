/*
 * Decodes UTF-8 to code points and encodes code points back. Ill-formed input turns into U+FFFD
 * through decode_one, which every non-ASCII path shares. An ASCII test OR-ing the bytes a word at
 * a time lets the validity check and the code point count return early. Decode buffers are leased
 * from a per-thread free list: a lease takes one on construction and gives it back, cleared, when
 * destroyed. Code units of width 1, 2 or 4 can also be widened directly.
 */
#include "vorlith/text/utf8.hpp"

#include <cstring>
#include <memory>

namespace vorlith::text {

namespace {

inline unsigned char byte_at(std::string_view s, std::size_t i) noexcept {
    return static_cast<unsigned char>(s[i]);
}

inline bool is_cont(unsigned char c) noexcept { return (c & 0xC0) == 0x80; }

// Decodes one code point at s[i]; advances i past it. Follows the "maximal subpart"
// practice: an ill-formed sequence consumes its longest valid prefix and yields U+FFFD.
inline char32_t decode_one(std::string_view s, std::size_t& i) noexcept {
    const std::size_t n = s.size();
    const unsigned char c0 = byte_at(s, i);
    if (c0 < 0x80) {
        ++i;
        return c0;
    }
    std::size_t need;
    char32_t cp;
    // Example: after E0 a second byte below A0 would be an overlong form and is refused, and after
    // F4 one above 8F would pass U+10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    // C0 and C1 are left out because they could only start overlong two-byte forms.
    if (c0 >= 0xC2 && c0 <= 0xDF) {
        need = 1;
        cp = c0 & 0x1F;
    } else if (c0 >= 0xE0 && c0 <= 0xEF) {
        need = 2;
        cp = c0 & 0x0F;
        if (c0 == 0xE0) lo = 0xA0;
        if (c0 == 0xED) hi = 0x9F;  // no surrogates
    } else if (c0 >= 0xF0 && c0 <= 0xF4) {
        need = 3;
        cp = c0 & 0x07;
        if (c0 == 0xF0) lo = 0x90;
        if (c0 == 0xF4) hi = 0x8F;
    } else {
        // A lone continuation byte or F5 to FF consumes just itself.
        ++i;
        return kReplacement;
    }
    ++i;
    for (std::size_t k = 0; k < need; ++k) {
        // Bytes accepted so far stay consumed. Example: E2 82 41 yields U+FFFD after two bytes,
        // and the 41 decodes next as A.
        if (i >= n) return kReplacement;
        const unsigned char c = byte_at(s, i);
        // The failing byte is not consumed, so it starts the next decode.
        if (k == 0 ? (c < lo || c > hi) : !is_cont(c)) return kReplacement;
        cp = (cp << 6) | (c & 0x3F);
        ++i;
    }
    return cp;
}

}  // namespace

bool is_ascii(std::string_view s) noexcept {
    const char* p = s.data();
    const std::size_t n = s.size();
    constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
    if (n < 8) {
        // Two overlapping 4-byte loads (or bytes) cover short texts without a loop.
        if (n >= 4) {
            std::uint32_t x, y;
            std::memcpy(&x, p, 4);
            std::memcpy(&y, p + n - 4, 4);
            return ((x | y) & 0x80808080u) == 0;
        }
        // Below 4 bytes each byte is OR-ed in singly, and an empty text counts as ASCII.
        unsigned acc = 0;
        for (std::size_t i = 0; i < n; ++i) acc |= static_cast<unsigned char>(p[i]);
        return (acc & 0x80u) == 0;
    }
    std::uint64_t acc = 0;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, p + i, 8);
        acc |= w;
    }
    // Example: with n equal to 13 the loop covers bytes 0 to 7 and this load covers 5 to 12.
    std::uint64_t tail;  // the last 8 bytes, overlapping what the loop saw
    std::memcpy(&tail, p + n - 8, 8);
    return ((acc | tail) & kHigh) == 0;
}

bool is_valid_utf8(std::string_view s) noexcept {
    if (is_ascii(s)) return true;
    // decode_one yields kReplacement also for a well-formed encoding of U+FFFD, so the consumed
    // bytes tell the two cases apart.
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t start = i;
        if (decode_one(s, i) == kReplacement) {
            // A literal U+FFFD is three well-formed bytes; anything else is an error.
            if (i - start != 3 || s.compare(start, 3, "\xEF\xBF\xBD") != 0) return false;
        }
    }
    return true;
}

std::size_t count_code_points(std::string_view s) noexcept {
    if (is_ascii(s)) return s.size();
    std::size_t count = 0;
    for (std::size_t i = 0; i < s.size();) {
        decode_one(s, i);
        // Each ill-formed subpart counts as one code point.
        ++count;
    }
    return count;
}

void decode_utf8_append(std::string_view s, std::u32string& out) {
    // Each code point takes at least one byte, so s.size() bounds what this appends.
    out.reserve(out.size() + s.size());
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = byte_at(s, i);
        if (c < 0x80) {
            out.push_back(c);
            ++i;
        } else {
            out.push_back(decode_one(s, i));
        }
    }
}

// out must have room for s.size() code points. The return value is how many were written.
std::size_t decode_utf8_to(std::string_view s, char32_t* out) noexcept {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = byte_at(s, i);
        if (c < 0x80) {
            out[n++] = c;
            ++i;
        } else {
            out[n++] = decode_one(s, i);
        }
    }
    return n;
}

std::u32string decode_utf8(std::string_view s) {
    std::u32string out;
    decode_utf8_append(s, out);
    return out;
}

void append_utf8(std::string& out, char32_t cp) {
    // Surrogates and values past U+10FFFF are written as U+FFFD. Example: cp 0xE9 gives C3 A9.
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = kReplacement;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string encode_utf8(std::u32string_view cps) {
    std::string out;
    // One byte per code point is only a lower bound.
    out.reserve(cps.size());
    for (char32_t cp : cps) append_utf8(out, cp);
    return out;
}

namespace {

// Per-thread free list of decode buffers; buffers keep their capacity between uses.
struct LeasePool {
    std::vector<std::unique_ptr<std::u32string>> free;
};
thread_local LeasePool LEASE_POOL;

}  // namespace

// Reuses a buffer from this thread's free list, or allocates one when the list is empty.
CodePointLease::CodePointLease() {
    auto& pool = LEASE_POOL.free;
    if (pool.empty()) {
        buf_ = new std::u32string();
    } else {
        buf_ = pool.back().release();
        pool.pop_back();
    }
}

CodePointLease::~CodePointLease() {
    // The buffer goes back to the list of the thread running the destructor.
    buf_->clear();
    try {
        LEASE_POOL.free.emplace_back(buf_);
    } catch (...) {
        delete buf_;
    }
}

namespace {
template <class T>
void widen_units(const void* in, std::size_t n, char32_t* out) noexcept {
    const T* p = static_cast<const T*>(in);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char32_t>(p[i]);
}
}  // namespace

// Any width other than 1 or 2 is read as 32-bit units. out must hold u.size values.
void widen_to(CodeUnits u, char32_t* out) noexcept {
    if (u.width == 1) {
        widen_units<std::uint8_t>(u.data, u.size, out);
    } else if (u.width == 2) {
        widen_units<std::uint16_t>(u.data, u.size, out);
    } else {
        widen_units<std::uint32_t>(u.data, u.size, out);
    }
}

void CodePointLease::assign(std::string_view s) {
    // Clearing first keeps the capacity the buffer gained in earlier uses.
    buf_->clear();
    decode_utf8_append(s, *buf_);
}

}  // namespace vorlith::text
