/*
 * Keeps strings with their MinHash signatures and finds similar ones by banded locality-sensitive
 * hashing. Strings live in one text arena located by spans_, and signatures sit back to back,
 * num_hashes_ values per entry. For each band, heads_ maps a fingerprint of the band's values to
 * the newest entry posted with it, and chain_ links each entry and band to the next older one,
 * ending at kNone. append signs new strings, possibly in parallel, posts their bands and only then
 * counts them in the ledger. query walks the chains for each of its bands, confirms exact band
 * equality and ranks by estimated similarity. decode rebuilds heads and chains by posting every
 * entry.
 */
#include "vorlith/index/minhash_index.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "vorlith/parallel/pool.hpp"

namespace vorlith::index {

namespace {

// Below this many new strings the worker pool costs more than it saves.
constexpr std::size_t kParallelMin = 64;

// A signature's count and values take at least its count's 8 bytes; a string at least
// its length's 8 bytes.
constexpr std::size_t kMinEntryBytes = 8;

// Multiplies into 128 bits and xors the halves, so the high half of the product is kept rather
// than discarded.
inline std::uint64_t fold(std::uint64_t a, std::uint64_t b) noexcept {
    const unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
    return static_cast<std::uint64_t>(p) ^ static_cast<std::uint64_t>(p >> 64);
}

// n signatures of width values each, as a count of values; a product past what a vector
// can hold is memory that cannot be had, never a wrapped size.
std::size_t signature_values(std::uint64_t n, std::uint64_t width) {
    constexpr std::uint64_t kMaxValues = std::numeric_limits<std::ptrdiff_t>::max() / sizeof(std::uint64_t);
    // With width 128, n may be at most kMaxValues / 128; past that, n * width would exceed what a
    // vector can hold.
    if (width != 0 && n > kMaxValues / width) throw std::bad_alloc();
    return static_cast<std::size_t>(n * width);
}

// A list's length prefix, when the bytes left can hold that many elements of at least
// element_bytes each; otherwise the data ends inside the list.
Result<std::uint64_t> read_length(io::ByteReader& r, std::size_t element_bytes) {
    auto n = r.u64();
    if (!n) return n;
    // Dividing the remaining bytes instead of multiplying the count cannot overflow: 100 bytes
    // left with 8-byte elements allow at most 12.
    if (*n > r.remaining() / element_bytes) return io::ByteReader::end_of_file();
    return n;
}

// Room for needed elements, growing geometrically so that one insertion after another
// costs amortized constant time (reserve alone would reallocate every time).
template <class Vector>
void make_room(Vector& v, std::size_t needed) {
    // Capacity 100 and needed 101 reserve 200, so the next 99 single insertions need no
    // reallocation.
    if (needed > v.capacity()) v.reserve(std::max(needed, 2 * v.capacity()));
}

const std::string& message_of(const VorlithError& e) { return std::get<InvalidConfig>(e.kind).message; }

}  // namespace

Result<MinHashIndex> MinHashIndex::build(std::span<const std::string_view> strings,
                                         std::uint64_t num_hashes, std::uint64_t num_bands,
                                         std::uint64_t shingle_size) {
    auto layout = sketch::band_layout(num_hashes, num_bands);
    if (!layout.ok()) return layout.error();
    MinHashIndex index(num_hashes, num_bands, shingle_size, layout.value());
    if (auto s = index.append(strings); !s) return std::move(s).error();
    return index;
}

Result<std::uint64_t> MinHashIndex::insert(std::string_view s) {
    const std::uint64_t at = stored();
    // The new entry's index is the stored count before appending.
    if (auto r = append(std::span<const std::string_view>(&s, 1)); !r) return std::move(r).error();
    return at;
}

Status MinHashIndex::append(std::span<const std::string_view> strings) {
    if (strings.empty()) return ok_status();
    // Rejects bad parameters before any work; the workers' .value() calls then get parameters
    // already accepted.
    auto probe = sketch::MinHasher::create(num_hashes_, shingle_size_);
    if (!probe.ok()) return probe.error();
    const std::uint64_t first = stored();
    const std::size_t k = strings.size();

    // Everything that can fail to allocate happens before the index changes.
    std::vector<std::uint64_t> fresh(signature_values(k, num_hashes_));
    // Each range builds its own hasher and buffer and writes only its own slots of fresh, entry i
    // starting at i * num_hashes_.
    auto fill = [&](std::size_t b, std::size_t e) {
        auto hasher = sketch::MinHasher::create(num_hashes_, shingle_size_).value();
        std::vector<std::uint64_t> sig;
        const parallel::Checkpoint checkpoint;
        for (std::size_t i = b; i < e; ++i) {
            // Lets a stop request end the work between strings.
            checkpoint.check();
            hasher.signature(strings[i], sig);
            std::copy(sig.begin(), sig.end(), fresh.begin() + static_cast<std::ptrdiff_t>(i * num_hashes_));
        }
    };
    if (k < kParallelMin) {
        fill(0, k);
    } else {
        parallel::run_ranges(k, fill);
    }
    // Each vector gets its final size up front, so the push_back, insert and resize calls below
    // fit in reserved capacity.
    std::size_t bytes = text_.all().size();
    for (std::string_view s : strings) bytes += s.size();
    text_.reserve(bytes);  // grows geometrically by itself
    make_room(spans_, first + k);
    make_room(signatures_, signature_values(first + k, num_hashes_));
    make_room(chain_, signature_values(first + k, layout_.count));

    for (std::string_view s : strings) spans_.push_back(text_.add(s));
    signatures_.insert(signatures_.end(), fresh.begin(), fresh.end());
    // New entries start with no older link in any band.
    chain_.resize(signature_values(first + k, layout_.count), kNone);
    try {
        post_bands(first);
    } catch (...) {
        spans_.resize(first);
        signatures_.resize(signature_values(first, num_hashes_));
        chain_.resize(signature_values(first, layout_.count));
        throw;
    }
    // Entries join the ledger only after every band is posted.
    for (std::size_t i = 0; i < k; ++i) ledger_.take_next();
    return ok_status();
}

std::uint64_t MinHashIndex::fingerprint(std::span<const std::uint64_t> sig, std::size_t p) const noexcept {
    constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ULL;
    // Seeding with the band position keeps identical values in different bands apart. Fingerprints
    // can still collide, which query resolves by comparing the band values themselves.
    std::uint64_t h = fold(p + 1, kMul);
    for (std::uint64_t v : layout_.band(sig, p)) h = fold(h ^ v, kMul);
    return h;
}

void MinHashIndex::post_bands(std::uint64_t first) {
    const std::size_t bands = layout_.count;
    // Posting a large build takes seconds, so it stops on request every few strings.
    constexpr std::uint64_t kStopStride = 64;
    const parallel::Checkpoint checkpoint;
    std::uint64_t i = first;
    std::size_t p = 0;  // bands of entry i posted so far
    try {
        for (; i < stored(); ++i) {
            p = 0;
            // Checks at entries first, first + 64, first + 128 and so on.
            if ((i - first) % kStopStride == 0) checkpoint.check();
            const auto sig = signature(i);
            for (; p < bands; ++p) {
                // The new entry becomes the head, and a displaced head is saved in its chain slot,
                // so chains run from newest to oldest.
                auto [it, fresh] = heads_.try_emplace(fingerprint(sig, p), i);
                if (!fresh) {
                    chain_[i * bands + p] = it->second;
                    it.value() = i;
                }
            }
        }
    } catch (...) {
        // On a stop or failure, the postings made by this call are undone. When first is 0 the
        // table held nothing beforehand, so clearing it is enough.
        if (first == 0) {
            heads_.clear();  // nothing was posted before: drop every head at once
        } else {
            // Entry i had p bands posted. Earlier entries are undone newest first, because each
            // must be the head of its fingerprints when it is unposted.
            unpost(i, p);
            for (std::uint64_t j = i; j-- > first;) unpost(j, bands);
        }
        throw;
    }
}

// Removes entry i's first `bands` postings, last band first. Entry i must be the head for each of
// them, which holds when entries are undone in reverse posting order.
void MinHashIndex::unpost(std::uint64_t i, std::size_t bands) {
    const auto sig = signature(i);
    for (std::size_t p = bands; p-- > 0;) {
        auto it = heads_.find(fingerprint(sig, p));
        std::uint64_t& older = chain_[i * layout_.count + p];
        // kNone means i created this head, so the fingerprint leaves the table; otherwise the
        // older entry becomes head again and the slot is reset.
        if (older == kNone) {
            heads_.erase(it);
        } else {
            it.value() = older;
            older = kNone;
        }
    }
}

double MinHashIndex::estimate(std::span<const std::uint64_t> a, std::span<const std::uint64_t> b) noexcept {
    // Fraction of equal positions: 96 matches out of 128 gives 0.75. Signatures of unequal length
    // or empty ones give 0.
    if (a.size() != b.size() || a.empty()) return 0.0;
    std::size_t same = 0;
    for (std::size_t i = 0; i < a.size(); ++i) same += a[i] == b[i];
    return static_cast<double>(same) / static_cast<double>(a.size());
}

Result<std::vector<MinHashMatch>> MinHashIndex::query(std::string_view q, double threshold) const {
    auto hasher = sketch::MinHasher::create(num_hashes_, shingle_size_);
    if (!hasher.ok()) return hasher.error();
    std::vector<std::uint64_t> sig;
    sig.reserve(signature_values(1, num_hashes_));
    hasher.value().signature(q, sig);

    const std::size_t bands = layout_.count;
    std::vector<std::uint64_t> candidates;
    for (std::size_t p = 0; p < bands; ++p) {
        const auto it = heads_.find(fingerprint(sig, p));
        if (it == heads_.end()) continue;
        const auto band = layout_.band(sig, p);
        for (std::uint64_t i = it->second; i != kNone; i = chain_[i * bands + p]) {
            const auto theirs = layout_.band(signature(i), p);
            // Fingerprint matches are confirmed on the band values, and deleted entries are
            // skipped. An entry sharing several bands is listed once per band until the dedup
            // below.
            if (std::equal(band.begin(), band.end(), theirs.begin(), theirs.end()) && !ledger_.is_deleted(i))
                candidates.push_back(i);
        }
    }
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());

    std::vector<std::pair<double, std::uint64_t>> kept;
    for (std::uint64_t i : candidates) {
        const double e = estimate(sig, signature(i));
        if (e >= threshold) kept.emplace_back(e, i);
    }
    // Highest estimate first; stable, so equal estimates keep the ascending index order of the
    // sorted candidates.
    std::stable_sort(kept.begin(), kept.end(), [](const auto& x, const auto& y) { return x.first > y.first; });
    std::vector<MinHashMatch> out;
    out.reserve(kept.size());
    for (const auto& [e, i] : kept) out.push_back(MinHashMatch{i, std::string(value(i)), e});
    return out;
}

std::uint64_t MinHashIndex::memory_usage() const {
    // A table slot holds the key, the value and the probe distance, padded to 24 bytes.
    return 200 + text_.capacity() + sizeof(TextSpan) * spans_.capacity() + 8 * signatures_.capacity() +
           24 * heads_.bucket_count() + 8 * chain_.capacity() + ledger_.deleted_memory();
}

Status MinHashIndex::encode(Encoder& e) const {
    // Layout: string count and strings, signature count and each signature with its length prefix,
    // then num_hashes, num_bands, shingle_size and the deleted indices. Heads and chains are not
    // written.
    e.u64(stored());
    for (std::uint64_t i = 0; i < stored(); ++i) e.str(value(i));
    e.u64(stored());
    for (std::uint64_t i = 0; i < stored(); ++i) {
        e.u64(num_hashes_);
        for (std::uint64_t v : signature(i)) e.u64(v);
    }
    e.u64(num_hashes_);
    e.u64(num_bands_);
    e.u64(shingle_size_);
    ledger_.encode_deleted(e);
    return ok_status();
}

Result<MinHashIndex> MinHashIndex::decode(io::ByteReader& r) {
    auto n = read_length(r, kMinEntryBytes);
    if (!n) return std::move(n).error();
    TextArena text;
    std::vector<TextSpan> spans;
    spans.reserve(static_cast<std::size_t>(*n));
    for (std::uint64_t i = 0; i < *n; ++i) {
        // UTF-8 is checked later, in one pass over the whole arena.
        auto s = read_str_view(r, Utf8::Later);
        if (!s) return std::move(s).error();
        spans.push_back(text.add(*s));
    }

    // The signatures are checked against num_hashes, which follows them, before any is
    // copied: a first pass only walks their counts.
    auto m = read_length(r, kMinEntryBytes);
    if (!m) return std::move(m).error();
    if (*m != *n) {
        return io::ByteReader::failure(std::to_string(*m) + " signatures for " + std::to_string(*n) +
                                       " strings");
    }
    const io::ByteReader signatures_at = r;
    std::vector<std::uint64_t> lengths;
    lengths.reserve(static_cast<std::size_t>(*m));
    for (std::uint64_t i = 0; i < *m; ++i) {
        auto len = read_length(r, sizeof(std::uint64_t));
        if (!len) return std::move(len).error();
        lengths.push_back(*len);
        // Skips the values; read_length has ensured they lie within the remaining bytes.
        r = io::ByteReader(r.position() + *len * sizeof(std::uint64_t), r.position() + r.remaining());
    }
    std::uint64_t params[3];  // num_hashes, num_bands, shingle_size
    for (std::uint64_t& v : params) {
        auto got = r.u64();
        if (!got) return std::move(got).error();
        v = *got;
    }
    const auto [num_hashes, num_bands, shingle_size] = params;
    // Every signature must have exactly num_hashes values, so the copy below can use a fixed
    // stride.
    for (std::uint64_t i = 0; i < *m; ++i) {
        if (lengths[i] != num_hashes) {
            return io::ByteReader::failure("signature " + std::to_string(i) + " has " + std::to_string(lengths[i]) +
                                           " values, not num_hashes = " + std::to_string(num_hashes));
        }
    }
    auto layout = sketch::band_layout(num_hashes, num_bands);
    // A layout error becomes a decode failure with the same message.
    if (!layout.ok()) return io::ByteReader::failure(message_of(layout.error()));

    MinHashIndex index(num_hashes, num_bands, shingle_size, layout.value());
    index.text_ = std::move(text);
    index.spans_ = std::move(spans);
    index.signatures_.resize(signature_values(*n, num_hashes));
    index.chain_.assign(signature_values(*n, index.layout_.count), kNone);
    const std::byte* p = signatures_at.position();
    for (std::uint64_t i = 0; i < *n; ++i) {
        // Steps over the 8-byte length prefix, already checked in the first pass.
        p += sizeof(std::uint64_t);
        const std::size_t bytes = static_cast<std::size_t>(num_hashes) * sizeof(std::uint64_t);
        // With zero hashes the vector is empty and its data() may be null, which memcpy must not
        // receive even for zero bytes.
        if (bytes != 0) std::memcpy(index.signatures_.data() + i * num_hashes, p, bytes);
        p += bytes;
    }

    // All n indices start assigned and live, then each listed one is deleted; remove ignores a
    // repeat.
    index.ledger_ = Ledger::of_count(*n);
    auto removed = read_length(r, sizeof(std::uint64_t));
    if (!removed) return std::move(removed).error();
    for (std::uint64_t k = 0; k < *removed; ++k) {
        auto i = r.u64();
        if (!i) return std::move(i).error();
        if (*i >= *n) {
            return io::ByteReader::failure("removed index " + std::to_string(*i) + " is not below the " +
                                           std::to_string(*n) + " strings");
        }
        index.ledger_.remove(*i);
    }
    if (auto s = check_utf8(index.text_.all(), [&](auto&& each) {
            for (const TextSpan& span : index.spans_) each(index.text_.view(span));
        });
        !s) {
        return std::move(s).error();
    }
    // Heads and chains are not serialized, so every entry is posted again. Deleted entries are
    // posted too and are filtered out at query time.
    index.post_bands(0);
    return index;
}

}  // namespace vorlith::index
