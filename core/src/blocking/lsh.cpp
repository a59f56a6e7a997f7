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

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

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

// The buckets of one batch: for each band, a map from the band's fingerprint to the
// first of a chain of buckets (distinct band values with an equal fingerprint); each
// bucket lists its members in ascending position.
class BandIndex {
  public:
    BandIndex(const Signatures& sigs, const sketch::BandLayout& layout)
        : sigs_(sigs), layout_(layout), maps_(layout.count) {
        for (auto& m : maps_) m.reserve(sigs.present.size());
        for (std::size_t i = 0; i < sigs.present.size(); ++i) {
            if (!sigs.present[i]) continue;
            for (std::size_t p = 0; p < layout.count; ++p) add(p, i);
        }
    }

    // The members of the bucket of band p holding values equal to `band`, or empty.
    std::span<const std::uint64_t> members(std::size_t p, std::span<const std::uint64_t> band) const {
        const auto it = maps_[p].find(band_fingerprint(p, band));
        if (it == maps_[p].end()) return {};
        for (std::uint32_t b = it->second; b != kNone; b = buckets_[b].next) {
            if (same_band(layout_.band(sigs_.of(buckets_[b].members.front()), p), band))
                return buckets_[b].members;
        }
        return {};
    }

  private:
    struct Bucket {
        std::vector<std::uint64_t> members;
        std::uint32_t next;
    };

    void add(std::size_t p, std::size_t position) {
        const auto band = layout_.band(sigs_.of(position), p);
        auto [it, fresh] = maps_[p].try_emplace(band_fingerprint(p, band), kNone);
        for (std::uint32_t b = it->second; b != kNone; b = buckets_[b].next) {
            if (same_band(layout_.band(sigs_.of(buckets_[b].members.front()), p), band)) {
                buckets_[b].members.push_back(position);
                return;
            }
        }
        buckets_.push_back({{position}, it->second});
        it.value() = static_cast<std::uint32_t>(buckets_.size() - 1);
    }

    const Signatures& sigs_;
    sketch::BandLayout layout_;
    std::vector<detail::IntMap<std::uint32_t>> maps_;
    std::vector<Bucket> buckets_;
};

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
    const BandIndex index(sigs, layout);
    Pairs out;
    for (std::size_t a = 0; a < batch.size(); ++a) {
        if (!sigs.present[a]) continue;
        const auto sa = sigs.of(a);
        for (std::size_t p = 0; p < layout.count; ++p) {
            const auto m = index.members(p, layout.band(sa, p));
            for (auto it = std::upper_bound(m.begin(), m.end(), a); it != m.end(); ++it)
                if (!met_earlier(layout, sa, sigs.of(*it), p)) out.push_back({a, *it});
        }
    }
    return out;
}

Pairs LshBlocking::block_link(const RecordBatch& left, const RecordBatch& right) const {
    const auto layout = sketch::band_layout(num_hashes_, num_bands_).value();
    const Signatures ls = signatures_of(left, field_, num_hashes_);
    const Signatures rs = signatures_of(right, field_, num_hashes_);
    const BandIndex index(rs, layout);
    Pairs out;
    for (std::size_t a = 0; a < left.size(); ++a) {
        if (!ls.present[a]) continue;
        const auto sa = ls.of(a);
        for (std::size_t p = 0; p < layout.count; ++p)
            for (std::uint64_t b : index.members(p, layout.band(sa, p)))
                if (!met_earlier(layout, sa, rs.of(b), p)) out.push_back({a, b});
    }
    return out;
}

}  // namespace vorlith::blocking
