/*
 * Puts numeric field values into fixed-width buckets and pairs records whose buckets are equal or
 * adjacent. A value is read as a float, an integer or a parsed text, floored by the bucket size
 * into a saturating 64-bit bucket, and group() sorts (bucket, position) pairs so buckets and their
 * members come out ascending. Dedup pairs within a bucket and with the next bucket up; link pairs
 * each left record with the right records of its bucket and both neighbours.
 */
#include "vorlith/blocking/numeric.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include "blocking/detail/hashing.hpp"
#include "vorlith/parallel/stop.hpp"

namespace vorlith::blocking {
namespace {

using Bucket = std::int64_t;
constexpr Bucket kMin = std::numeric_limits<Bucket>::min();
constexpr Bucket kMax = std::numeric_limits<Bucket>::max();

std::optional<double> value_of(const record::FieldValue* v) noexcept {
    if (v == nullptr) return std::nullopt;
    if (const double* f = v->float_if()) return *f;
    if (const std::int64_t* i = v->integer_if()) return static_cast<double>(*i);
    // Text that is not a well-formed number gives no value, so that record takes no part.
    if (const std::string* t = v->text_if()) return parse_number(*t);
    return std::nullopt;
}

std::vector<std::optional<Bucket>> buckets_of(const RecordBatch& batch, const std::string& field,
                                              double bucket_size) {
    std::vector<std::optional<Bucket>> out(batch.size());
    for (std::size_t i = 0; i < batch.size(); ++i)
        if (const auto v = value_of(batch[i].get(field))) out[i] = numeric_bucket(*v, bucket_size);
    return out;
}

// Distinct buckets ascending, each with its members ascending.
struct Grouped {
    std::vector<Bucket> bucket;
    std::vector<std::vector<std::uint64_t>> members;
    // The bucket's bits read as unsigned are the key; find(b) returns null when no record fell in
    // bucket b.
    detail::IntMap<std::uint32_t> index;  // bucket (as unsigned bits) -> slot

    const std::vector<std::uint64_t>* find(Bucket b) const {
        const auto it = index.find(static_cast<std::uint64_t>(b));
        return it == index.end() ? nullptr : &members[it->second];
    }
};

Grouped group(const std::vector<std::optional<Bucket>>& buckets) {
    std::vector<std::pair<Bucket, std::uint64_t>> entries;
    for (std::size_t i = 0; i < buckets.size(); ++i)
        if (buckets[i]) entries.emplace_back(*buckets[i], i);
    // Sorting (bucket, position) pairs orders buckets ascending and positions ascending within
    // each, so one pass can cut the runs.
    std::sort(entries.begin(), entries.end());
    Grouped g;
    for (const auto& [b, i] : entries) {
        if (g.bucket.empty() || g.bucket.back() != b) {
            g.index.emplace(static_cast<std::uint64_t>(b), static_cast<std::uint32_t>(g.bucket.size()));
            g.bucket.push_back(b);
            g.members.emplace_back();
        }
        g.members.back().push_back(i);
    }
    return g;
}

// The power of ten of the leading significant digit of a decimal number text
// ("123e4" gives 6, "0.01" gives -2); clamped far beyond the double range.
long long decimal_magnitude(std::string_view s) noexcept {
    constexpr long long kClamp = 1LL << 40;
    std::size_t i = (!s.empty() && (s[0] == '-' || s[0] == '+')) ? 1 : 0;
    long long lead = 0;
    bool seen_digit = false;
    bool after_point = false;
    long long zeros_after_point = 0;
    for (; i < s.size() && s[i] != 'e' && s[i] != 'E'; ++i) {
        if (s[i] == '.') {
            after_point = true;
        } else if (!seen_digit && s[i] == '0') {
            if (after_point) ++zeros_after_point;
        } else if (!seen_digit) {
            seen_digit = true;
            // Trace "0.01": the 0 before the point is skipped, the one after it is counted, and 1
            // sets lead to -(1 + 1) = -2; for "123" each later digit before the point adds one,
            // giving 2.
            lead = after_point ? -(zeros_after_point + 1) : 0;
        } else if (!after_point) {
            lead = std::min(lead + 1, kClamp);
        }
    }
    long long exponent = 0;
    if (i < s.size()) {
        std::string_view e = s.substr(i + 1);
        if (!e.empty() && e[0] == '+') e.remove_prefix(1);
        const auto r = std::from_chars(e.data(), e.data() + e.size(), exponent);
        // An exponent too long for long long saturates by its sign, and every exponent is clamped
        // so lead + exponent cannot overflow.
        if (r.ec == std::errc::result_out_of_range) exponent = (!e.empty() && e[0] == '-') ? -kClamp : kClamp;
        exponent = std::clamp(exponent, -kClamp, kClamp);
    }
    return lead + exponent;
}

}  // namespace

std::optional<double> parse_number(std::string_view text) noexcept {
    const char* p = text.data();
    const char* end = p + text.size();
    // from_chars takes no '+'; a sign after it would make "+-1" valid, so it is refused.
    if (p != end && *p == '+') {
        ++p;
        if (p != end && *p == '-') return std::nullopt;
    }
    if (p == end) return std::nullopt;
    double v = 0.0;
    const auto [ptr, ec] = std::from_chars(p, end, v);
    if (ptr != end) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        // A well-formed number beyond the range of doubles: an infinity when it is huge,
        // a zero when it is tiny, with its sign.
        const bool negative = *p == '-';
        const double inf = std::numeric_limits<double>::infinity();
        // Only the magnitude decides: "1e400" has magnitude 400 and becomes infinity, "1e-400" has
        // magnitude -400 and becomes zero.
        if (decimal_magnitude(std::string_view(p, static_cast<std::size_t>(end - p))) > 0)
            return negative ? -inf : inf;
        return negative ? -0.0 : 0.0;
    }
    if (ec != std::errc()) return std::nullopt;
    return v;
}

std::int64_t numeric_bucket(double value, double bucket_size) noexcept {
    // Example: value 7.5 with bucket size 2 gives floor(3.75) = 3; -0.5 gives -1, since floor
    // rounds down.
    const double q = std::floor(value / bucket_size);
    // A NaN quotient, such as one from a NaN value, lands in bucket 0.
    if (std::isnan(q)) return 0;
    // 2^63 is exact as a double; anything at or beyond it saturates.
    constexpr double kLimit = 9223372036854775808.0;
    if (q >= kLimit) return kMax;
    if (q < -kLimit) return kMin;
    return static_cast<std::int64_t>(q);
}

Pairs NumericBlocking::block_dedup(const RecordBatch& batch) const {
    const Grouped g = group(buckets_of(batch, field_, bucket_size_));
    Pairs out;
    const parallel::Checkpoint stop;
    for (const auto& m : g.members)
        for (std::size_t a = 0; a + 1 < m.size(); ++a) {
            stop.check();
            for (std::size_t b = a + 1; b < m.size(); ++b) out.push_back({m[a], m[b]});
        }
    for (std::size_t k = 0; k < g.bucket.size(); ++k) {
        // kMax has no upper neighbour, and skipping it keeps bucket + 1 from overflowing.
        if (g.bucket[k] == kMax) continue;
        const auto* next = g.find(g.bucket[k] + 1);
        if (next == nullptr) continue;
        for (std::uint64_t a : g.members[k]) {
            stop.check();
            // Only the bucket above is visited, so each cross-bucket pair is emitted once; with
            // bucket size 10, values 19 and 21 (buckets 1 and 2) pair, while 5 and 21 (buckets 0
            // and 2) do not.
            for (std::uint64_t b : *next) out.push_back({std::min(a, b), std::max(a, b)});
        }
    }
    return out;
}

Pairs NumericBlocking::block_link(const RecordBatch& left, const RecordBatch& right) const {
    const auto lb = buckets_of(left, field_, bucket_size_);
    const Grouped g = group(buckets_of(right, field_, bucket_size_));
    Pairs out;
    const parallel::Checkpoint stop;
    for (std::size_t a = 0; a < lb.size(); ++a) {
        if (!lb[a]) continue;
        stop.check();
        const Bucket b = *lb[a];
        // The neighbours of the extreme buckets are skipped rather than wrapped, so a left record
        // matches right buckets b - 1, b and b + 1 where they exist.
        const std::vector<std::uint64_t>* around[3] = {
            b == kMin ? nullptr : g.find(b - 1), g.find(b), b == kMax ? nullptr : g.find(b + 1)};
        for (const auto* m : around)
            if (m != nullptr)
                for (std::uint64_t r : *m) out.push_back({a, r});
    }
    return out;
}

}  // namespace vorlith::blocking
