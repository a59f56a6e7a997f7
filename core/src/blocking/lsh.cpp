#include "vorlith/blocking/lsh.hpp"

#include <algorithm>
#include <limits>
#include <span>
#include <vector>

#include "blocking/detail/hashing.hpp"
#include "vorlith/record/record.hpp"
#include "vorlith/sketch/minhash.hpp"

namespace vorlith::blocking {
namespace {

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
    s.values.resize(batch.size() * num_hashes);
    auto hasher = sketch::MinHasher::create(num_hashes, LshBlocking::kShingleSize).value();
    std::vector<std::uint64_t> sig;
    for (std::size_t i = 0; i < batch.size(); ++i) {
        const auto t = batch[i].get_text(field);
        if (!t) continue;
        s.present[i] = true;
        hasher.signature(*t, sig);
        std::copy(sig.begin(), sig.end(), s.values.begin() + static_cast<std::ptrdiff_t>(i * num_hashes));
    }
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
    friend bool operator<(const Slot& a, const Slot& b) noexcept {
        return a.fingerprint != b.fingerprint ? a.fingerprint < b.fingerprint : a.position < b.position;
    }
};

// The buckets of one band: the records with a signature as (fingerprint of their band
// values, position), sorted, so that a bucket is a run of equal fingerprints. Within a
// run, the records whose values equal the first record's come first (in position
// order), then those of the other values; a run of two distinct values needs a 64-bit
// fingerprint collision, so this split almost never moves anything.
std::vector<Slot> band_slots(const Signatures& sigs, const sketch::BandLayout& layout, std::size_t p) {
    std::vector<Slot> slots;
    for (std::size_t i = 0; i < sigs.present.size(); ++i)
        if (sigs.present[i]) slots.push_back({band_fingerprint(p, layout.band(sigs.of(i), p)), i});
    std::sort(slots.begin(), slots.end());
    auto band_of = [&](const Slot& s) { return layout.band(sigs.of(s.position), p); };
    for (std::size_t k = 0; k < slots.size();) {
        std::size_t e = k + 1;
        while (e < slots.size() && slots[e].fingerprint == slots[k].fingerprint) ++e;
        for (std::size_t head = k; head < e;) {
            // Members equal to slots[head] move forward, keeping order on both sides.
            const auto first = band_of(slots[head]);
            std::size_t same = head + 1;
            while (same < e && same_band(band_of(slots[same]), first)) ++same;
            if (same == e) break;  // the usual case: one value in the run
            const auto mid = std::stable_partition(slots.begin() + static_cast<std::ptrdiff_t>(head),
                                                   slots.begin() + static_cast<std::ptrdiff_t>(e),
                                                   [&](const Slot& s) { return same_band(band_of(s), first); });
            head = static_cast<std::size_t>(mid - slots.begin());
        }
        k = e;
    }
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
    for (std::size_t p = 0; p < layout.count; ++p) {
        const std::vector<Slot> slots = band_slots(sigs, layout, p);
        for (std::size_t k = 0; k < slots.size();) {
            const auto band = layout.band(sigs.of(slots[k].position), p);
            std::size_t e = k + 1;
            while (e < slots.size() && slots[e].fingerprint == slots[k].fingerprint &&
                   same_band(layout.band(sigs.of(slots[e].position), p), band))
                ++e;
            for (std::size_t a = k; a + 1 < e; ++a) {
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
    for (std::size_t p = 0; p < layout.count; ++p) {
        const std::vector<Slot> slots = band_slots(rs, layout, p);
        for (std::size_t a = 0; a < left.size(); ++a) {
            if (!ls.present[a]) continue;
            const auto sa = ls.of(a);
            const auto band = layout.band(sa, p);
            const std::uint64_t fp = band_fingerprint(p, band);
            auto it = std::lower_bound(slots.begin(), slots.end(), Slot{fp, 0});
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
