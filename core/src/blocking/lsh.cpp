#include "vorlith/blocking/lsh.hpp"

#include <algorithm>
#include <limits>
#include <new>
#include <span>
#include <vector>

#include "blocking/detail/hashing.hpp"
#include "vorlith/record/record.hpp"
#include "vorlith/sketch/minhash.hpp"
#include "vorlith/parallel/pool.hpp"
#include "vorlith/parallel/stop.hpp"

namespace vorlith::blocking {
namespace {

// Below this many records the worker pool costs more than it saves.
constexpr std::size_t kParallelMin = 64;

// The signatures of the records that have the field as Text, stored contiguously.
struct Signatures {
    std::size_t length = 0;
    std::vector<bool> present;
    std::vector<std::uint64_t> values;  // position-major, `length` values per position

    std::span<const std::uint64_t> of(std::size_t position) const noexcept {
        return {values.data() + position * length, length};
    }
};

Signatures signatures_of(const RecordBatch& batch, const std::string& field, std::uint64_t num_hashes) {
    Signatures s;
    s.length = num_hashes;
    s.present.assign(batch.size(), false);
    // A size that does not fit is memory that cannot be had, never a wrapped product.
    if (num_hashes != 0 && batch.size() > std::numeric_limits<std::size_t>::max() / num_hashes)
        throw std::bad_alloc();
    s.values.resize(batch.size() * num_hashes);
    // Each range has its own hasher; every position writes only its own slots.
    std::vector<unsigned char> present(batch.size(), 0);
    auto fill = [&](std::size_t b, std::size_t e) {
        auto hasher = sketch::MinHasher::create(num_hashes, LshBlocking::kShingleSize).value();
        std::vector<std::uint64_t> sig;
        const parallel::Checkpoint cp;
        for (std::size_t i = b; i < e; ++i) {
            cp.check();
            const auto t = batch[i].get_text(field);
            if (!t) continue;
            present[i] = 1;
            hasher.signature(*t, sig);
            std::copy(sig.begin(), sig.end(), s.values.begin() + static_cast<std::ptrdiff_t>(i * num_hashes));
        }
    };
    if (batch.size() < kParallelMin) {
        fill(0, batch.size());
    } else {
        parallel::run_ranges(batch.size(), fill);
    }
    for (std::size_t i = 0; i < batch.size(); ++i) s.present[i] = present[i] != 0;
    return s;
}

std::uint64_t band_fingerprint(std::size_t p, std::span<const std::uint64_t> band) noexcept {
    std::uint64_t h = detail::mix64(p + 0x9E3779B97F4A7C15ULL);
    for (std::uint64_t v : band) h = detail::mix64(h ^ v) + 0x9E3779B97F4A7C15ULL;
    return h;
}

bool same_band(std::span<const std::uint64_t> a, std::span<const std::uint64_t> b) noexcept {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

struct Slot {
    std::uint64_t fingerprint;
    std::uint64_t position;
};

// The buckets of one band: the records with a signature as (fingerprint of their band
// values, position), sorted by fingerprint, then band values, then position, so that a
// bucket is a run of equal band values in ascending position (the values decide; two
// values sharing a fingerprint stay apart).
std::vector<Slot> band_slots(const Signatures& sigs, const sketch::BandLayout& layout, std::size_t p) {
    std::vector<Slot> slots;
    for (std::size_t i = 0; i < sigs.present.size(); ++i)
        if (sigs.present[i]) slots.push_back({band_fingerprint(p, layout.band(sigs.of(i), p)), i});
    std::sort(slots.begin(), slots.end(), [&](const Slot& a, const Slot& b) {
        if (a.fingerprint != b.fingerprint) return a.fingerprint < b.fingerprint;
        const auto x = layout.band(sigs.of(a.position), p);
        const auto y = layout.band(sigs.of(b.position), p);
        if (!same_band(x, y)) return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end());
        return a.position < b.position;
    });
    return slots;
}

// Whether two signatures already agree on a band before p (the pair was emitted there).
bool met_earlier(const sketch::BandLayout& layout, std::span<const std::uint64_t> a,
                 std::span<const std::uint64_t> b, std::size_t p) noexcept {
    for (std::size_t q = 0; q < p; ++q)
        if (same_band(layout.band(a, q), layout.band(b, q))) return true;
    return false;
}

}  // namespace

Result<LshBlocking> LshBlocking::create(std::string field, std::uint64_t num_hashes,
                                        std::uint64_t num_bands) {
    if (auto layout = sketch::band_layout(num_hashes, num_bands); !layout.ok()) return layout.error();
    return LshBlocking(std::move(field), num_hashes, num_bands);
}

Pairs LshBlocking::block_dedup(const RecordBatch& batch) const {
    const auto layout = sketch::band_layout(num_hashes_, num_bands_).value();
    const Signatures sigs = signatures_of(batch, field_, num_hashes_);
    Pairs out;
    const parallel::Checkpoint stop;
    for (std::size_t p = 0; p < layout.count; ++p) {
        const std::vector<Slot> slots = band_slots(sigs, layout, p);
        for (std::size_t k = 0; k < slots.size();) {
            stop.check();
            const auto band = layout.band(sigs.of(slots[k].position), p);
            std::size_t e = k + 1;
            while (e < slots.size() && slots[e].fingerprint == slots[k].fingerprint &&
                   same_band(layout.band(sigs.of(slots[e].position), p), band))
                ++e;
            for (std::size_t a = k; a + 1 < e; ++a) {
                stop.check();
                const auto sa = sigs.of(slots[a].position);
                for (std::size_t b = a + 1; b < e; ++b)
                    if (!met_earlier(layout, sa, sigs.of(slots[b].position), p))
                        out.push_back({slots[a].position, slots[b].position});
            }
            k = e;
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

Pairs LshBlocking::block_link(const RecordBatch& left, const RecordBatch& right) const {
    const auto layout = sketch::band_layout(num_hashes_, num_bands_).value();
    const Signatures ls = signatures_of(left, field_, num_hashes_);
    const Signatures rs = signatures_of(right, field_, num_hashes_);
    Pairs out;
    const parallel::Checkpoint stop;
    for (std::size_t p = 0; p < layout.count; ++p) {
        const std::vector<Slot> slots = band_slots(rs, layout, p);
        for (std::size_t a = 0; a < left.size(); ++a) {
            if (!ls.present[a]) continue;
            stop.check();
            const auto sa = ls.of(a);
            const auto band = layout.band(sa, p);
            const std::uint64_t fp = band_fingerprint(p, band);
            auto it = std::lower_bound(slots.begin(), slots.end(), fp,
                                       [](const Slot& x, std::uint64_t v) { return x.fingerprint < v; });
            for (; it != slots.end() && it->fingerprint == fp; ++it) {
                const auto sb = rs.of(it->position);
                if (same_band(layout.band(sb, p), band) && !met_earlier(layout, sa, sb, p))
                    out.push_back({a, it->position});
            }
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace vorlith::blocking
