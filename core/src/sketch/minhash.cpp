#include "vorlith/sketch/minhash.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "vorlith/preprocess/text.hpp"
#include "vorlith/text/utf8.hpp"

namespace vorlith::sketch {
namespace {

constexpr std::uint64_t kMul = 0x5851F42D4C957F2DULL;
constexpr std::uint64_t kP0 = 0x452821E638D01377ULL;
constexpr std::uint64_t kP1 = 0xBE5466CF34E90C6CULL;
constexpr std::uint64_t kP2 = 0xC0AC29B7C97C50DDULL;
constexpr std::uint64_t kP3 = 0x3F84D5B5B5470917ULL;

constexpr const char* kZeroWindow = "window size must be non-zero";

inline std::uint64_t fold(std::uint64_t a, std::uint64_t b) noexcept {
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
// shingles are whole characters), and the shingles as views into it.
void shingle_views(std::string_view text, std::size_t shingle_size, std::string& lowered,
                   std::vector<std::string_view>& out) {
    lowered = preprocess::fold_case(text);
    if (!text::is_valid_utf8(lowered)) lowered = text::encode_utf8(text::decode_utf8(lowered));
    out.clear();
    const std::string_view all(lowered);
    if (text::is_ascii(all)) {
        if (all.size() < shingle_size) {
            out.push_back(all);
        } else {
            for (std::size_t i = 0; i + shingle_size <= all.size(); ++i)
                out.push_back(all.substr(i, shingle_size));
        }
    } else {
        // Byte offsets of the code points, plus the end.
        std::vector<std::size_t> starts;
        for (std::size_t i = 0; i < all.size(); ++i)
            if ((static_cast<unsigned char>(all[i]) & 0xC0) != 0x80) starts.push_back(i);
        const std::size_t n = starts.size();
        starts.push_back(all.size());
        if (n < shingle_size) {
            out.push_back(all);
        } else {
            for (std::size_t i = 0; i + shingle_size <= n; ++i)
                out.push_back(all.substr(starts[i], starts[i + shingle_size] - starts[i]));
        }
    }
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
    return MinHasher(num_hashes, shingle_size);
}

void MinHasher::signature(std::string_view text, std::vector<std::uint64_t>& out) {
    shingle_views(text, shingle_size_, lowered_, pieces_);
    fill_signature(pieces_, num_hashes_, out);
}

Result<BandLayout> band_layout(std::size_t length, std::size_t num_bands) {
    if (num_bands == 0) return invalid_config("num_bands must be at least 1");
    if (length < num_bands) return BandLayout{length, length, 1};
    const std::size_t width = length / num_bands;
    return BandLayout{length, width, (length + width - 1) / width};
}

}  // namespace vorlith::sketch
