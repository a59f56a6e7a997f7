#include "vorlith/sketch/minhash.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "preprocess/detail/into.hpp"
#include "vorlith/text/utf8.hpp"

namespace vorlith::sketch {
namespace {

constexpr std::uint64_t kMul = 0x5851F42D4C957F2DULL;
constexpr std::uint64_t kP0 = 0x452821E638D01377ULL;
constexpr std::uint64_t kP1 = 0xBE5466CF34E90C6CULL;
constexpr std::uint64_t kP2 = 0xC0AC29B7C97C50DDULL;
constexpr std::uint64_t kP3 = 0x3F84D5B5B5470917ULL;

constexpr const char* kZeroWindow = "window size must be non-zero";

[[gnu::always_inline]] inline std::uint64_t fold(std::uint64_t a, std::uint64_t b) noexcept {
    const unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
    return static_cast<std::uint64_t>(p) ^ static_cast<std::uint64_t>(p >> 64);
}

template <class T>
inline std::uint64_t read_le(const char* p) noexcept {
    T v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::big) {
        T r = 0;
        for (std::size_t i = 0; i < sizeof v; ++i) r = static_cast<T>((r << 8) | ((v >> (8 * i)) & 0xFF));
        v = r;
    }
    return static_cast<std::uint64_t>(v);
}

// The per-key part of the hash state, fixed before any byte is read.
struct KeyState {
    std::uint64_t pad;
    std::uint64_t buf;
    std::uint64_t e0;
    std::uint64_t e1;
};

inline KeyState key_state(const HashKey& key) noexcept {
    return {key.k0 ^ kP0, key.k1 ^ kP1, key.k2 ^ kP2, key.k3 ^ kP3};
}

inline std::uint64_t hash_with(const KeyState& ks, std::string_view s) noexcept {
    const std::size_t len = s.size();
    const char* p = s.data();
    std::uint64_t buf = (ks.buf + static_cast<std::uint64_t>(len)) * kMul;
    auto mix = [&](std::uint64_t x, std::uint64_t y) {
        buf = std::rotl((buf + ks.pad) ^ fold(x ^ ks.e0, y ^ ks.e1), 23);
    };
    if (len <= 8) {
        if (len >= 4) {
            mix(read_le<std::uint32_t>(p), read_le<std::uint32_t>(p + len - 4));
        } else if (len >= 2) {
            mix(read_le<std::uint16_t>(p), static_cast<unsigned char>(p[len - 1]));
        } else if (len == 1) {
            const std::uint64_t b = static_cast<unsigned char>(p[0]);
            mix(b, b);
        } else {
            mix(0, 0);
        }
    } else if (len <= 16) {
        mix(read_le<std::uint64_t>(p), read_le<std::uint64_t>(p + len - 8));
    } else {
        mix(read_le<std::uint64_t>(p + len - 16), read_le<std::uint64_t>(p + len - 8));
        std::size_t remaining = len;
        while (remaining > 16) {
            mix(read_le<std::uint64_t>(p), read_le<std::uint64_t>(p + 8));
            p += 16;
            remaining -= 16;
        }
    }
    buf = fold(buf ^ 0xFF, kMul);
    return std::rotl(fold(buf, ks.pad), static_cast<int>(buf % 64));
}

// The lower-cased text as well-formed UTF-8 (invalid bytes become U+FFFD, so that
// shingles are whole characters), written over `lowered`.
void lower_text(std::string_view text, std::string& lowered) {
    lowered.clear();
    preprocess::detail::fold_case_into(text, lowered);
    if (!text::is_valid_utf8(lowered)) lowered = text::encode_utf8(text::decode_utf8(lowered));
}

// Calls visit(shingle) for every window of shingle_size code points of the lowered
// text, in order and with repeats, or once with the whole text when it is shorter.
template <class Visit>
void for_each_window(std::string_view all, std::size_t shingle_size, std::vector<std::size_t>& starts,
                     Visit&& visit) {
    if (text::is_ascii(all)) {
        if (all.size() < shingle_size) {
            visit(all);
        } else {
            for (std::size_t i = 0; i + shingle_size <= all.size(); ++i) visit(all.substr(i, shingle_size));
        }
        return;
    }
    // Byte offsets of the code points, plus the end.
    starts.clear();
    for (std::size_t i = 0; i < all.size(); ++i)
        if ((static_cast<unsigned char>(all[i]) & 0xC0) != 0x80) starts.push_back(i);
    const std::size_t n = starts.size();
    starts.push_back(all.size());
    if (n < shingle_size) {
        visit(all);
    } else {
        for (std::size_t i = 0; i + shingle_size <= n; ++i)
            visit(all.substr(starts[i], starts[i + shingle_size] - starts[i]));
    }
}

// The shingle set as sorted, distinct views into the lowered text.
void shingle_views(std::string_view text, std::size_t shingle_size, std::string& lowered,
                   std::vector<std::string_view>& out) {
    lower_text(text, lowered);
    out.clear();
    std::vector<std::size_t> starts;
    for_each_window(lowered, shingle_size, starts, [&](std::string_view s) { out.push_back(s); });
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
}

template <class Shingles>
void fill_signature(const Shingles& set, std::size_t num_hashes, std::vector<std::uint64_t>& out) {
    out.assign(num_hashes, std::numeric_limits<std::uint64_t>::max());
    for (std::size_t f = 0; f < num_hashes; ++f) {
        const KeyState ks = key_state(minhash_key(f));
        std::uint64_t best = std::numeric_limits<std::uint64_t>::max();
        for (const auto& s : set) best = std::min(best, hash_with(ks, s));
        out[f] = best;
    }
}

// The longest shingle whose hash reads its bytes in a single mixing step.
constexpr std::size_t kOneStepBytes = 16;

// The two words of the single mixing step of a shingle of at most 16 bytes, read as
// hash_with reads them.
inline void step_words(std::string_view s, std::uint64_t& x, std::uint64_t& y) noexcept {
    const std::size_t len = s.size();
    const char* p = s.data();
    if (len > 8) {
        x = read_le<std::uint64_t>(p);
        y = read_le<std::uint64_t>(p + len - 8);
    } else if (len >= 4) {
        x = read_le<std::uint32_t>(p);
        y = read_le<std::uint32_t>(p + len - 4);
    } else if (len >= 2) {
        x = read_le<std::uint16_t>(p);
        y = static_cast<unsigned char>(p[len - 1]);
    } else if (len == 1) {
        x = y = static_cast<unsigned char>(p[0]);
    } else {
        x = y = 0;
    }
}

// hash_with for a shingle of at most 16 bytes, from its words and its length term
// len x Mul: the key's part of the state before the mixing step, (k1' + len) x Mul +
// pad, is split into k1' x Mul + pad (per key) and len x Mul (per shingle), which is
// the same value modulo 2^64.
[[gnu::always_inline]] inline std::uint64_t one_step_hash(std::uint64_t head, std::uint64_t pad, std::uint64_t e0, std::uint64_t e1,
                                   std::uint64_t x, std::uint64_t y, std::uint64_t len_term) noexcept {
    std::uint64_t buf = std::rotl((head + len_term) ^ fold(x ^ e0, y ^ e1), 23);
    buf = fold(buf ^ 0xFF, kMul);
    return std::rotl(fold(buf, pad), static_cast<int>(buf % 64));
}

// The signature from the shingles' words: for each hash function the minimum of
// one_step_hash over the shingles, four functions at a time so that independent
// multiply chains keep the multiplier busy.
[[gnu::always_inline]] inline void one_step_signature_loop(const detail::MinHashKey* keys, std::size_t num_hashes,
                                                           const detail::ShingleWords* w, std::size_t count,
                                                           std::uint64_t* out) {
    constexpr std::uint64_t kTop = std::numeric_limits<std::uint64_t>::max();
    std::size_t f = 0;
    for (; f + 4 <= num_hashes; f += 4) {
        const detail::MinHashKey a = keys[f], b = keys[f + 1], c = keys[f + 2], d = keys[f + 3];
        std::uint64_t ba = kTop, bb = kTop, bc = kTop, bd = kTop;
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint64_t x = w[i].x, y = w[i].y, len_term = w[i].len_term;
            ba = std::min(ba, one_step_hash(a.head, a.pad, a.e0, a.e1, x, y, len_term));
            bb = std::min(bb, one_step_hash(b.head, b.pad, b.e0, b.e1, x, y, len_term));
            bc = std::min(bc, one_step_hash(c.head, c.pad, c.e0, c.e1, x, y, len_term));
            bd = std::min(bd, one_step_hash(d.head, d.pad, d.e0, d.e1, x, y, len_term));
        }
        out[f] = ba;
        out[f + 1] = bb;
        out[f + 2] = bc;
        out[f + 3] = bd;
    }
    for (; f < num_hashes; ++f) {
        const detail::MinHashKey a = keys[f];
        std::uint64_t best = kTop;
        for (std::size_t i = 0; i < count; ++i)
            best = std::min(best, one_step_hash(a.head, a.pad, a.e0, a.e1, w[i].x, w[i].y, w[i].len_term));
        out[f] = best;
    }
}

void one_step_signature(const detail::MinHashKey* keys, std::size_t num_hashes, const detail::ShingleWords* w,
                        std::size_t count, std::uint64_t* out) {
    one_step_signature_loop(keys, num_hashes, w, count, out);
}

#if defined(__x86_64__)
// With BMI2 the wide multiply (mulx) takes any registers and leaves the flags alone.
[[gnu::target("bmi2")]] void one_step_signature_bmi2(const detail::MinHashKey* keys, std::size_t num_hashes,
                                                     const detail::ShingleWords* w, std::size_t count,
                                                     std::uint64_t* out) {
    one_step_signature_loop(keys, num_hashes, w, count, out);
}
#endif

}  // namespace

std::uint64_t keyed_hash(const HashKey& key, std::string_view bytes) noexcept {
    return hash_with(key_state(key), bytes);
}

Result<std::vector<std::string>> shingles(std::string_view text, std::size_t shingle_size) {
    if (shingle_size == 0) return invalid_config(kZeroWindow);
    std::string lowered;
    std::vector<std::string_view> views;
    shingle_views(text, shingle_size, lowered, views);
    return std::vector<std::string>(views.begin(), views.end());
}

std::vector<std::uint64_t> signature_of_shingles(std::span<const std::string> shingle_set,
                                                 std::size_t num_hashes) {
    std::vector<std::uint64_t> out;
    fill_signature(shingle_set, num_hashes, out);
    return out;
}

Result<std::vector<std::uint64_t>> minhash_signature(std::string_view text, std::size_t num_hashes,
                                                     std::size_t shingle_size) {
    auto hasher = MinHasher::create(num_hashes, shingle_size);
    if (!hasher.ok()) return hasher.error();
    std::vector<std::uint64_t> out;
    hasher.value().signature(text, out);
    return out;
}

Result<MinHasher> MinHasher::create(std::size_t num_hashes, std::size_t shingle_size) {
    if (shingle_size == 0) return invalid_config(kZeroWindow);
    MinHasher h(num_hashes, shingle_size);
    h.keys_.resize(num_hashes);
    for (std::size_t f = 0; f < num_hashes; ++f) {
        const KeyState ks = key_state(minhash_key(f));
        h.keys_[f] = {ks.buf * kMul + ks.pad, ks.pad, ks.e0, ks.e1};
    }
    return h;
}

void MinHasher::signature(std::string_view text, std::vector<std::uint64_t>& out) {
    lower_text(text, lowered_);
    // Each shingle's bytes are read once; repeated shingles stay (the minimum over a
    // repeated value is the same), which is cheaper than sorting them away.
    words_.clear();
    bool one_step = true;
    for_each_window(lowered_, shingle_size_, starts_, [&](std::string_view s) {
        if (s.size() > kOneStepBytes) one_step = false;
        if (!one_step) return;
        detail::ShingleWords w;
        step_words(s, w.x, w.y);
        w.len_term = static_cast<std::uint64_t>(s.size()) * kMul;
        words_.push_back(w);
    });
    if (!one_step) {
        // Shingles long enough to need several mixing steps: the plain hash.
        pieces_.clear();
        for_each_window(lowered_, shingle_size_, starts_, [&](std::string_view s) { pieces_.push_back(s); });
        fill_signature(pieces_, num_hashes_, out);
        return;
    }
    out.resize(num_hashes_);
#if defined(__x86_64__)
    static const bool has_bmi2 = __builtin_cpu_supports("bmi2");
    if (has_bmi2) return one_step_signature_bmi2(keys_.data(), num_hashes_, words_.data(), words_.size(), out.data());
#endif
    one_step_signature(keys_.data(), num_hashes_, words_.data(), words_.size(), out.data());
}

Result<BandLayout> band_layout(std::size_t length, std::size_t num_bands) {
    if (num_bands == 0) return invalid_config("num_bands must be at least 1");
    if (length < num_bands) return BandLayout{length, length, 1};
    const std::size_t width = length / num_bands;
    return BandLayout{length, width, (length + width - 1) / width};
}

}  // namespace vorlith::sketch
