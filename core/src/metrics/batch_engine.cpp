// Batch scoring with lane-parallel kernels. Candidates are processed in chunks; a
// chunk is decoded once, split by length class (8/16/32/64-bit lanes), packed into
// mask tables, and every query runs once over each pack. Queries are decoded once per
// call. Work is split over chunks, so each pack's table stays in cache while all
// queries pass over it.
#include "metrics/detail/batch_engine.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "metrics/detail/jaro_value.hpp"
#include "metrics/detail/lane_kernels.hpp"
#include "metrics/detail/lane_table.hpp"
#include "vorlith/metrics/metric.hpp"
#include "vorlith/parallel/pool.hpp"
#include "vorlith/text/utf8.hpp"

namespace vorlith::metrics::detail {

namespace {

std::atomic<bool> AVX2_ALLOWED{true};

bool cpu_has_avx2() noexcept {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

template <class T>
void levenshtein_baseline(const T* rows, const std::uint32_t* tr, std::size_t n, const T* last,
                          T* score) {
    levenshtein_lanes<T>(rows, tr, n, last, score);
}
template <class T>
[[gnu::target("avx2")]] void levenshtein_avx2(const T* rows, const std::uint32_t* tr,
                                              std::size_t n, const T* last, T* score) {
    levenshtein_lanes<T>(rows, tr, n, last, score);
}
template <class T>
void jaro_baseline(const T* rows, const std::uint32_t* tr, std::size_t p, const T* lm,
                   const T* upto, const T* w, T* m, T* t) {
    jaro_lanes<T>(rows, tr, p, lm, upto, w, m, t);
}
template <class T>
[[gnu::target("avx2")]] void jaro_avx2(const T* rows, const std::uint32_t* tr, std::size_t p,
                                       const T* lm, const T* upto, const T* w, T* m, T* t) {
    jaro_lanes<T>(rows, tr, p, lm, upto, w, m, t);
}

enum class Kind { Levenshtein, Jaro };

struct Plan {
    Kind kind;
    bool winkler;
    double prefix_weight;
    bool avx2;
};

// Longest query the Levenshtein lanes take: the running score (at most m + n) must fit
// in 8 bits.
constexpr std::size_t kMaxLevenshteinQuery = 190;
constexpr std::size_t kMaxJaroQuery = 64;
constexpr std::size_t kScalarClass = 4;

// Code points of many texts in one buffer.
struct Decoded {
    std::u32string units;
    std::vector<std::size_t> start{0};
    std::vector<unsigned char> too_long;

    void add(std::string_view s) {
        too_long.push_back(exceeds_max_string_length(s, std::string_view()) ? 1 : 0);
        if (text::is_ascii(s)) {
            for (const char ch : s) units.push_back(static_cast<unsigned char>(ch));
        } else {
            text::decode_utf8_append(s, units);
        }
        start.push_back(units.size());
    }
    void clear() {
        units.clear();
        start.assign(1, 0);
        too_long.clear();
    }
    std::u32string_view operator[](std::size_t i) const {
        return std::u32string_view(units).substr(start[i], start[i + 1] - start[i]);
    }
};

struct Job {
    std::span<const std::string_view> a, b;
    const Metric& metric;
    const Decoded& queries;
    Plan plan;
    double* out;
};

struct Scratch {
    Decoded cands;
    std::array<std::vector<std::uint32_t>, 5> classes;  // positions in the chunk
    std::vector<std::uint32_t> text_rows;
    LaneTable<std::uint8_t> t8;
    LaneTable<std::uint16_t> t16;
    LaneTable<std::uint32_t> t32;
    LaneTable<std::uint64_t> t64;
};

std::size_t length_class(std::size_t q) noexcept {
    if (q == 0 || q > 64) return kScalarClass;
    if (q <= 8) return 0;
    if (q <= 16) return 1;
    return q <= 32 ? 2 : 3;
}

// Scores a pack of count candidates (chunk positions pos[0..count), global index
// base + pos) against every query.
template <class T>
void run_pack(const Job& job, Scratch& s, LaneTable<T>& table, const std::uint32_t* pos,
              std::size_t count, std::size_t base) {
    constexpr std::size_t L = kLanes<T>;
    constexpr std::size_t width = 8 * sizeof(T);
    std::array<std::u32string_view, L> texts{};
    for (std::size_t k = 0; k < count; ++k) texts[k] = s.cands[pos[k]];
    table.assign(texts.data(), count);
    alignas(32) std::array<T, L> a1{}, a2{}, a3{}, r1{}, r2{};
    const std::size_t nb = job.b.size();
    for (std::size_t i = 0; i < job.a.size(); ++i) {
        double* row = job.out + i * nb + base;
        const std::u32string_view query = job.queries[i];
        const std::size_t p = query.size();
        const bool lanes = !job.queries.too_long[i] && p > 0 &&
                           p <= (job.plan.kind == Kind::Levenshtein ? kMaxLevenshteinQuery
                                                                     : kMaxJaroQuery);
        if (!lanes) {
            for (std::size_t k = 0; k < count; ++k)
                row[pos[k]] = job.metric.similarity(job.a[i], job.b[base + pos[k]]);
            continue;
        }
        s.text_rows.resize(p);
        for (std::size_t x = 0; x < p; ++x) s.text_rows[x] = table.row_of(query[x]);
        if (job.plan.kind == Kind::Levenshtein) {
            for (std::size_t k = 0; k < L; ++k) {
                const std::size_t q = k < count ? texts[k].size() : 1;
                a1[k] = static_cast<T>(T{1} << (q - 1));
                r1[k] = static_cast<T>(q);
            }
            (job.plan.avx2 ? levenshtein_avx2<T> : levenshtein_baseline<T>)(
                table.rows(), s.text_rows.data(), p, a1.data(), r1.data());
            for (std::size_t k = 0; k < count; ++k)
                row[pos[k]] = normalized_similarity(r1[k], p, texts[k].size());
            continue;
        }
        for (std::size_t k = 0; k < L; ++k) {
            const std::size_t q = k < count ? texts[k].size() : 0;
            const std::size_t w = jaro_match_window(p, q);
            const T len_mask = q >= width ? static_cast<T>(~T{0})
                                          : static_cast<T>((T{1} << q) - 1);
            const T upto = w >= width - 1 ? static_cast<T>(~T{0})
                                          : static_cast<T>((T{1} << (w + 1)) - 1);
            a1[k] = len_mask;
            a2[k] = static_cast<T>(upto & len_mask);
            a3[k] = static_cast<T>(w);
        }
        (job.plan.avx2 ? jaro_avx2<T> : jaro_baseline<T>)(table.rows(), s.text_rows.data(), p,
                                                          a1.data(), a2.data(), a3.data(),
                                                          r1.data(), r2.data());
        for (std::size_t k = 0; k < count; ++k) {
            const std::u32string_view cand = texts[k];
            double score = jaro_value(p, cand.size(), r1[k], r2[k]);
            if (job.plan.winkler) {
                const std::size_t cap = std::min<std::size_t>({4, p, cand.size()});
                std::size_t prefix = 0;
                while (prefix < cap && query[prefix] == cand[prefix]) ++prefix;
                score = winkler_boost(score, prefix, job.plan.prefix_weight);
            }
            row[pos[k]] = score;
        }
    }
}

template <class T>
void run_class(const Job& job, Scratch& s, LaneTable<T>& table, std::size_t cls,
               std::size_t base) {
    const std::vector<std::uint32_t>& list = s.classes[cls];
    for (std::size_t k = 0; k < list.size(); k += kLanes<T>)
        run_pack(job, s, table, list.data() + k, std::min(kLanes<T>, list.size() - k), base);
}

void run_chunk(const Job& job, std::size_t begin, std::size_t end) {
    thread_local Scratch s;
    s.cands.clear();
    for (auto& c : s.classes) c.clear();
    for (std::size_t j = begin; j < end; ++j) {
        s.cands.add(job.b[j]);
        const std::size_t at = j - begin;
        const std::size_t cls =
            s.cands.too_long[at] ? kScalarClass : length_class(s.cands[at].size());
        s.classes[cls].push_back(static_cast<std::uint32_t>(at));
    }
    run_class(job, s, s.t8, 0, begin);
    run_class(job, s, s.t16, 1, begin);
    run_class(job, s, s.t32, 2, begin);
    run_class(job, s, s.t64, 3, begin);
    const std::size_t nb = job.b.size();
    for (const std::uint32_t at : s.classes[kScalarClass]) {
        for (std::size_t i = 0; i < job.a.size(); ++i)
            job.out[i * nb + begin + at] = job.metric.similarity(job.a[i], job.b[begin + at]);
    }
}

}  // namespace

bool has_batch_kernel(const Metric& metric) noexcept {
    const std::uint32_t v = metric.index();
    return v == 0 || v == 3 || v == 4;
}

void batch_scores(std::span<const std::string_view> a, std::span<const std::string_view> b,
                  const Metric& metric, double* out, bool parallel) {
    if (a.empty() || b.empty()) return;
    Plan plan{Kind::Levenshtein, false, 0.0, batch_avx2_active()};
    if (const auto* jw = std::get_if<variant::JaroWinkler>(&metric.value())) {
        plan = Plan{Kind::Jaro, true, jw->prefix_weight, plan.avx2};
    } else if (std::holds_alternative<variant::Jaro>(metric.value())) {
        plan.kind = Kind::Jaro;
    }
    Decoded queries;
    for (const std::string_view q : a) queries.add(q);
    const Job job{a, b, metric, queries, plan, out};
    // Chunks large enough to fill the lanes, small enough to share the work.
    const std::size_t chunk = std::clamp<std::size_t>(b.size() / 16, 64, 512);
    const std::size_t chunks = (b.size() + chunk - 1) / chunk;
    auto body = [&](std::size_t lo, std::size_t hi) {
        for (std::size_t c = lo; c < hi; ++c)
            run_chunk(job, c * chunk, std::min(b.size(), (c + 1) * chunk));
    };
    if (parallel) {
        parallel::run_ranges(chunks, body);
    } else {
        body(0, chunks);
    }
}

void set_batch_avx2_allowed(bool allowed) noexcept {
    AVX2_ALLOWED.store(allowed, std::memory_order_relaxed);
}

bool batch_avx2_active() noexcept {
    return AVX2_ALLOWED.load(std::memory_order_relaxed) && cpu_has_avx2();
}

}  // namespace vorlith::metrics::detail
