// Batch scoring with lane-parallel kernels. The work is split into tiles: a block of
// queries against a chunk of candidates. A tile's chunk is decoded (or its code units
// widened), split by length class (8/16/32/64-bit lanes) and packed into mask tables,
// and each query of the block runs once over each pack, so a pack's table stays in
// cache while the queries pass over it. Queries are decoded once per call.
#include "metrics/detail/batch_engine.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "metrics/detail/jaro_value.hpp"
#include "metrics/detail/lane_kernels.hpp"
#include "metrics/detail/lane_table.hpp"
#include "metrics/detail/score_tables.hpp"
#include "metrics/detail/unit_buffer.hpp"
#include "vorlith/metrics/metric.hpp"
#include "vorlith/parallel/pool.hpp"
#include "vorlith/text/utf8.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VORLITH_X86 1
#endif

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
constexpr std::size_t kMaxLevenshteinQuery = ScoreTables::kLongest;
constexpr std::size_t kMaxJaroQuery = 64;
constexpr std::size_t kScalarClass = 4;

constexpr std::size_t kBoundTable = 256;
// How many candidates ahead a chunk's texts are fetched.
constexpr std::size_t kFetchAhead = 8;
// The fewest candidates for which one query's shared-units bound is prepared.
constexpr std::size_t kSharedBoundCandidates = 64;

// The units of a query that are all below 256.
struct QueryUnits {
    static constexpr std::size_t kVectorUnits = 16;  // distinct units the vector form takes
    std::array<std::uint32_t, 256> count_of{};       // by unit
    std::array<std::uint8_t, 256> unit{};            // the distinct units, in first-seen order
    std::array<std::uint32_t, 256> count{};          // how often each of them occurs
    std::size_t distinct = 0;
    std::size_t size = 0;
    alignas(32) std::array<std::uint8_t, 32> head{};  // the first (up to) 32 units
    // Per candidate length q < 256, what one shared unit adds to the bound: 1 / max(p, q)
    // for Levenshtein, (1/p + 1/q) / 3 for Jaro. The products differ from the formulas'
    // divisions by a few units in the last place, far below the bound's slack.
    std::array<double, 256> per_unit{};

    QueryUnits(std::u32string_view query, bool edit) : size(query.size()) {
        for (const char32_t c : query) {
            if (count_of[c]++ == 0) unit[distinct++] = static_cast<std::uint8_t>(c);
        }
        for (std::size_t k = 0; k < distinct; ++k) count[k] = count_of[unit[k]];
        for (std::size_t x = 0; x < std::min<std::size_t>(32, size); ++x)
            head[x] = static_cast<std::uint8_t>(query[x]);
        const double p = static_cast<double>(size);
        for (std::size_t q = 1; q < per_unit.size(); ++q) {
            const double qd = static_cast<double>(q);
            per_unit[q] = edit ? 1.0 / std::max(p, qd) : (1.0 / p + 1.0 / qd) / 3.0;
        }
    }
};

// What a candidate shares with the query: units (with multiplicity) and the leading
// units they have in common, at most four.
struct Shared {
    std::size_t units = 0;
    std::size_t prefix = 0;
};

struct Job {
    std::span<const std::string_view> a, b;
    std::span<const CodeUnits> b_units;  // empty, or the code points of every b[j]
    bool b_ascii;                        // every b[j] is known to be ASCII
    const Metric& metric;
    const UnitBuffer& queries;
    Plan plan;
    double* out;
    ScoreFloor* floor;  // single query only; null: score everything
    bool prune;         // whether the length bound below holds for the metric
    const double* bounds;  // length_bound(plan, p, q) for q < kBoundTable
    // Table rows of the units of every query below 256 (a unit's own value), at the
    // queries' offsets; narrow[i]: query i has no other unit, so these are its rows in
    // any pack's table.
    const std::uint32_t* narrow_rows;
    const unsigned char* narrow;
    // With a floor and a query whose units are all below 256 (null otherwise): the
    // query's distinct units and how often it holds each, for the shared-units bound.
    const QueryUnits* query_units;
};

// The rows [lo, hi) of the queries against the candidates [begin, end).
struct Tile {
    std::size_t lo, hi, begin, end;
};



constexpr double kNegInf = -std::numeric_limits<double>::infinity();
// Slack over the length bound, far above any rounding difference between the bound
// and the score it bounds.
constexpr double kBoundSlack = 1e-9;

// An upper bound of the score of a query of p and a candidate of q code points, from
// the lengths alone: at least |p - q| edits; at most min(p, q) Jaro matches, no
// transposition, the longest possible Winkler prefix.
double length_bound(const Plan& plan, std::size_t p, std::size_t q) noexcept {
    if (p == 0 || q == 0) return 1.0;
    const double lo = static_cast<double>(std::min(p, q));
    const double hi = static_cast<double>(std::max(p, q));
    if (plan.kind == Kind::Levenshtein) return 1.0 - (hi - lo) / hi + kBoundSlack;
    double j = (lo / static_cast<double>(p) + lo / static_cast<double>(q) + 1.0) / 3.0;
    if (plan.winkler) j += static_cast<double>(std::min<std::size_t>(4, std::min(p, q))) *
                           plan.prefix_weight * (1.0 - j);
    return j + kBoundSlack;
}

// What a candidate of q units below 256 shares with the query. The count of units
// (the sum over units of the smaller of the two counts) bounds what any alignment or
// Jaro matching pairs. used[] is all zero on entry and on return.
Shared shared_units(const std::uint8_t* t, std::size_t q, const QueryUnits& query,
                    std::uint32_t* used) noexcept {
    Shared out;
    for (std::size_t x = 0; x < q; ++x) {
        const std::uint8_t c = t[x];
        out.units += used[c] < query.count_of[c] ? 1 : 0;
        ++used[c];
    }
    for (std::size_t x = 0; x < q; ++x) used[t[x]] = 0;
    const std::size_t cap = std::min<std::size_t>({4, query.size, q});
    while (out.prefix < cap && query.head[out.prefix] == t[out.prefix]) ++out.prefix;
    return out;
}

#ifdef VORLITH_X86
// The 32 bytes at t, of which the first q (at most 32) are the text's: read in place
// when they lie within t's memory page, which is then mapped whatever follows the text
// (the bytes past q are never counted), else copied.
[[gnu::target("avx2"), gnu::no_sanitize("address", "thread")]] __m256i load_text32(
    const std::uint8_t* t, std::size_t q) noexcept {
    constexpr std::uintptr_t kPage = 4096;
    if ((reinterpret_cast<std::uintptr_t>(t) & (kPage - 1)) <= kPage - 32)
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t));
    alignas(32) std::uint8_t buf[32] = {};
    std::memcpy(buf, t, q);
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(buf));
}

// The same for a candidate of at most 32 units and a query of at most kVectorUnits
// distinct units: one compare of the whole candidate per distinct unit, and one with
// the query's head for the prefix.
[[gnu::target("avx2,popcnt"), gnu::no_sanitize("address", "thread")]] Shared
shared_units_avx2(const std::uint8_t* t, std::size_t q, const QueryUnits& query) noexcept {
    const __m256i v = load_text32(t, q);
    const std::uint32_t inside = q == 32 ? ~std::uint32_t{0} : (std::uint32_t{1} << q) - 1;
    Shared out;
    for (std::size_t k = 0; k < query.distinct; ++k) {
        const __m256i unit = _mm256_set1_epi8(static_cast<char>(query.unit[k]));
        const auto hits =
            static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, unit))) & inside;
        out.units += std::min<std::uint32_t>(static_cast<std::uint32_t>(_mm_popcnt_u32(hits)),
                                             query.count[k]);
    }
    const __m256i head = _mm256_load_si256(reinterpret_cast<const __m256i*>(query.head.data()));
    const auto same = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, head)));
    // The leading equal units, counted up to the fourth (bit 4 stops the count there).
    const std::size_t cap = std::min<std::size_t>({4, query.size, q});
    out.prefix = std::min<std::size_t>(cap, static_cast<std::size_t>(__builtin_ctz(~same | 0x10u)));
    return out;
}
#endif

Shared count_shared(const Job& job, const std::uint8_t* t, std::size_t q,
                    std::uint32_t* used) noexcept {
#ifdef VORLITH_X86
    if (job.plan.avx2 && q <= 32 && job.query_units->distinct <= QueryUnits::kVectorUnits)
        return shared_units_avx2(t, q, *job.query_units);
#endif
    return shared_units(t, q, *job.query_units, used);
}

// An upper bound of the score of the query and a candidate of q units (both non-empty)
// sharing what `shared` says: at most that many edits avoided, or Jaro matches, with no
// transposition, and the candidate's actual Winkler prefix.
double shared_bound(const Plan& plan, const QueryUnits& units, std::size_t q,
                    const Shared& shared) noexcept {
    const double m = static_cast<double>(shared.units);
    const double p = static_cast<double>(units.size), qd = static_cast<double>(q);
    const double per_unit = q < units.per_unit.size()       ? units.per_unit[q]
                            : plan.kind == Kind::Levenshtein ? 1.0 / std::max(p, qd)
                                                             : (1.0 / p + 1.0 / qd) / 3.0;
    if (plan.kind == Kind::Levenshtein) return m * per_unit + kBoundSlack;
    if (shared.units == 0) return kBoundSlack;  // no match, so neither a prefix
    double j = m * per_unit + 1.0 / 3.0;
    if (plan.winkler) j = winkler_boost(j, shared.prefix, plan.prefix_weight);
    return j + kBoundSlack;
}

void atomic_max(std::atomic<double>& x, double v) noexcept {
    double cur = x.load(std::memory_order_relaxed);
    while (v > cur && !x.compare_exchange_weak(cur, v, std::memory_order_relaxed)) {
    }
}

void atomic_min(std::atomic<std::size_t>& x, std::size_t v) noexcept {
    std::size_t cur = x.load(std::memory_order_relaxed);
    while (v < cur && !x.compare_exchange_weak(cur, v, std::memory_order_relaxed)) {
    }
}

struct Scratch {
    UnitBuffer cands;
    std::vector<std::uint32_t> origin;  // chunk position of each decoded candidate
    std::array<std::vector<std::uint32_t>, 5> classes;  // positions in the chunk
    std::vector<std::uint32_t> text_rows;
    LaneTable<std::uint8_t> t8;
    LaneTable<std::uint16_t> t16;
    LaneTable<std::uint32_t> t32;
    LaneTable<std::uint64_t> t64;
    std::array<std::uint32_t, 256> used{};  // for shared_units
};

std::size_t length_class(std::size_t q) noexcept {
    if (q == 0 || q > 64) return kScalarClass;
    if (q <= 8) return 0;
    if (q <= 16) return 1;
    return q <= 32 ? 2 : 3;
}

// Scores a pack of count candidates (chunk positions pos[0..count), global index
// base + pos) against every query.
bool lane_query(const Job& job, std::size_t i) noexcept {
    const std::size_t p = job.queries[i].size();
    return !job.queries.too_long[i] && p > 0 &&
           p <= (job.plan.kind == Kind::Levenshtein ? kMaxLevenshteinQuery : kMaxJaroQuery);
}

template <class T, class Table>
void run_pack(const Job& job, Scratch& s, Table& table, const std::uint32_t* pos,
              std::size_t count, const Tile& tile) {
    const std::size_t base = tile.begin;
    constexpr std::size_t L = kLanes<T>;
    constexpr std::size_t width = 8 * sizeof(T);
    std::array<std::u32string_view, L> texts{};
    for (std::size_t k = 0; k < count; ++k) texts[k] = s.cands[pos[k]];
    table.assign(texts.data(), count);
    // What depends on the lanes alone is set once per pack; the window, once per query
    // length.
    alignas(64) std::array<T, L> a1{}, a2{}, a3{}, m0{}, r1{}, r2{};
    std::array<std::size_t, L> qs{}, at{};
    for (std::size_t k = 0; k < count; ++k) {
        qs[k] = texts[k].size();
        at[k] = s.origin[pos[k]];
    }
    for (std::size_t k = 0; k < L; ++k) {
        const std::size_t q = qs[k];
        if (job.plan.kind == Kind::Levenshtein) {
            a1[k] = static_cast<T>(T{1} << (q == 0 ? 0 : q - 1));  // idle lanes: a 1-unit pattern
            m0[k] = static_cast<T>(q == 0 ? 1 : q);
        } else {
            a1[k] = q >= width ? static_cast<T>(~T{0}) : static_cast<T>((T{1} << q) - 1);
        }
    }
    std::size_t window_p = 0;  // the query length a2, a3 were set for
    const std::size_t nb = job.b.size();
    const ScoreTables& tables = score_tables();
    for (std::size_t i = tile.lo; i < tile.hi; ++i) {
        double* row = job.out + i * nb + base;
        const std::u32string_view query = job.queries[i];
        const std::size_t p = query.size();
        if (!lane_query(job, i)) {
            // The pack holds no over-long candidate; the query was measured once per call.
            for (std::size_t k = 0; k < count; ++k)
                row[at[k]] = job.queries.too_long[i]
                                 ? 0.0
                                 : job.metric.similarity_unguarded(job.a[i], job.b[base + at[k]]);
            continue;
        }
        const std::uint32_t* text_rows;
        if constexpr (std::is_same_v<Table, LaneTable<T>>) {
            if (job.narrow[i]) {
                text_rows = job.narrow_rows + job.queries.start[i];
            } else {
                table.query_rows(query, s.text_rows);
                text_rows = s.text_rows.data();
            }
        } else {
            table.query_rows(query, s.text_rows);
            text_rows = s.text_rows.data();
        }
        if (job.plan.kind == Kind::Levenshtein) {
            r1 = m0;
            (job.plan.avx2 ? levenshtein_avx2<T> : levenshtein_baseline<T>)(
                table.rows(), text_rows, p, a1.data(), r1.data());
            for (std::size_t k = 0; k < count; ++k) row[at[k]] = tables.lev(r1[k], p, qs[k]);
            continue;
        }
        if (p != window_p) {
            window_p = p;
            for (std::size_t k = 0; k < L; ++k) {
                const std::size_t w = jaro_match_window(p, qs[k]);
                const T upto = w >= width - 1 ? static_cast<T>(~T{0})
                                              : static_cast<T>((T{1} << (w + 1)) - 1);
                a2[k] = static_cast<T>(upto & a1[k]);
                a3[k] = static_cast<T>(w);
            }
        }
        (job.plan.avx2 ? jaro_avx2<T> : jaro_baseline<T>)(table.rows(), text_rows, p,
                                                          a1.data(), a2.data(), a3.data(),
                                                          r1.data(), r2.data());
        for (std::size_t k = 0; k < count; ++k) {
            const std::u32string_view cand = texts[k];
            double score = tables.jaro(p, qs[k], r1[k], r2[k]);
            if (job.plan.winkler) {
                const std::size_t cap = std::min<std::size_t>({4, p, cand.size()});
                std::size_t prefix = 0;
                while (prefix < cap && query[prefix] == cand[prefix]) ++prefix;
                score = winkler_boost(score, prefix, job.plan.prefix_weight);
            }
            row[at[k]] = score;
        }
    }
    table.release(texts.data(), count);
}

// One query: tables of the query's own units are far cheaper to fill than full ones.
template <class T>
void run_class(const Job& job, Scratch& s, LaneTable<T>& table, std::size_t cls,
               const Tile& tile) {
    const std::vector<std::uint32_t>& list = s.classes[cls];
    if (list.empty()) return;
    auto run = [&](auto& t) {
        for (std::size_t k = 0; k < list.size(); k += kLanes<T>)
            run_pack<T>(job, s, t, list.data() + k, std::min(kLanes<T>, list.size() - k), tile);
    };
    if (job.a.size() == 1 && lane_query(job, 0)) {
        QueryLaneTable<T> single(job.queries[0]);
        run(single);
    } else {
        run(table);
    }
}

// Out of line: the address of a thread-local object in a shared library takes a call,
// which the compiler would otherwise repeat at every use after a call.
[[gnu::noinline]] Scratch& thread_scratch() {
    thread_local Scratch s;
    return s;
}

void run_chunk(const Job& job, const Tile& tile) {
    const std::size_t begin = tile.begin, end = tile.end;
    Scratch& s = thread_scratch();
    s.cands.clear();
    s.origin.clear();
    for (auto& c : s.classes) c.clear();
    ScoreFloor* floor = job.prune ? job.floor : nullptr;
    if (floor && floor->track_best &&
        begin > floor->first_perfect.load(std::memory_order_relaxed)) {
        // An earlier candidate already has the highest possible score.
        std::fill(job.out + begin, job.out + end, kNegInf);
        return;
    }
    const double cut = floor ? std::max(floor->fixed, floor->best.load(std::memory_order_relaxed))
                             : kNegInf;
    const std::size_t p = job.queries[0].size();
    const bool units = !job.b_units.empty();
    for (std::size_t j = begin; j < end; ++j) {
        // Each text is read here first, and texts lie wherever their owner put them:
        // the one a few places ahead is fetched meanwhile.
        if (j + kFetchAhead < end)
            __builtin_prefetch(units ? job.b_units[j + kFetchAhead].data
                                     : job.b[j + kFetchAhead].data());
        if (floor) {
            const std::string_view t = job.b[j];
            const std::size_t q = units                             ? job.b_units[j].size
                                  : job.b_ascii || text::is_ascii(t) ? t.size()
                                                                     : text::count_code_points(t);
            const bool too_long = s.cands.limit != 0 && q > s.cands.limit;
            const double bound = q < kBoundTable ? job.bounds[q] : length_bound(job.plan, p, q);
            if ((too_long ? 0.0 : bound) < cut) {
                job.out[j] = kNegInf;
                continue;
            }
            // Then the units it shares with the query, when both are single bytes.
            const std::uint8_t* bytes = nullptr;
            if (job.query_units != nullptr && q > 0 && !too_long) {
                if (units) {
                    if (job.b_units[j].width == 1)
                        bytes = static_cast<const std::uint8_t*>(job.b_units[j].data);
                } else if (q == t.size()) {
                    bytes = reinterpret_cast<const std::uint8_t*>(t.data());  // ASCII
                }
            }
            if (bytes != nullptr &&
                shared_bound(job.plan, *job.query_units, q,
                             count_shared(job, bytes, q, s.used.data())) < cut) {
                job.out[j] = kNegInf;
                continue;
            }
        }
        const std::size_t d = s.origin.size();
        if (units) {
            s.cands.add(job.b_units[j]);
        } else {
            s.cands.add(job.b[j]);
        }
        s.origin.push_back(static_cast<std::uint32_t>(j - begin));
        const std::size_t cls =
            s.cands.too_long[d] ? kScalarClass : length_class(s.cands[d].size());
        s.classes[cls].push_back(static_cast<std::uint32_t>(d));
    }
    run_class(job, s, s.t8, 0, tile);
    run_class(job, s, s.t16, 1, tile);
    run_class(job, s, s.t32, 2, tile);
    run_class(job, s, s.t64, 3, tile);
    const std::size_t nb = job.b.size();
    for (const std::uint32_t d : s.classes[kScalarClass]) {
        const std::size_t at = s.origin[d];
        for (std::size_t i = tile.lo; i < tile.hi; ++i)
            job.out[i * nb + begin + at] =
                s.cands.too_long[d] || job.queries.too_long[i]
                    ? 0.0
                    : job.metric.similarity_unguarded(job.a[i], job.b[begin + at]);
    }
    if (floor && floor->track_best) {
        double best = kNegInf;
        for (std::size_t j = begin; j < end; ++j) {
            best = std::max(best, job.out[j]);
            if (job.out[j] >= 1.0) {
                atomic_min(floor->first_perfect, j);
                break;
            }
        }
        atomic_max(floor->best, best);
    }
}

}  // namespace

bool has_batch_kernel(const Metric& metric) noexcept {
    const std::uint32_t v = metric.index();
    return v == 0 || v == 3 || v == 4;
}

void batch_scores(std::span<const std::string_view> a, std::span<const std::string_view> b,
                  const Metric& metric, double* out, bool parallel, ScoreFloor* floor) {
    batch_scores(TextList{a}, TextList{b}, metric, out, parallel, floor);
}

void batch_scores(TextList a_texts, TextList b_texts, const Metric& metric, double* out,
                  bool parallel, ScoreFloor* floor) {
    const std::span<const std::string_view> a = a_texts.utf8, b = b_texts.utf8;
    if (a.empty() || b.empty()) return;
    Plan plan{Kind::Levenshtein, false, 0.0, batch_avx2_active()};
    if (const auto* jw = std::get_if<variant::JaroWinkler>(&metric.value())) {
        plan = Plan{Kind::Jaro, true, jw->prefix_weight, plan.avx2};
    } else if (std::holds_alternative<variant::Jaro>(metric.value())) {
        plan.kind = Kind::Jaro;
    }
    UnitBuffer queries;
    queries.clear();
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a_texts.units.empty()) {
            queries.add(a[i]);
        } else {
            queries.add(a_texts.units[i]);
        }
    }
    // Every score is at most 1 (Winkler's boost included while 4 * weight <= 1), which
    // is what makes a score of 1 final and the length bound valid.
    const bool prune = floor != nullptr && a.size() == 1 && !queries.too_long[0] &&
                       (!plan.winkler || (plan.prefix_weight >= 0.0 && plan.prefix_weight <= 0.25));
    std::array<double, kBoundTable> bounds{};
    if (prune)
        for (std::size_t q = 0; q < kBoundTable; ++q)
            bounds[q] = length_bound(plan, queries[0].size(), q);
    std::vector<std::uint32_t> narrow_rows(queries.start.back());
    std::vector<unsigned char> narrow(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        const std::u32string_view q = queries[i];
        bool all = true;
        for (std::size_t x = 0; x < q.size(); ++x) {
            all = all && q[x] < 256;
            narrow_rows[queries.start[i] + x] = static_cast<std::uint32_t>(q[x] < 256 ? q[x] : 0);
        }
        narrow[i] = all ? 1 : 0;
    }
    // The shared-units bound pays for its tables over a list of some length.
    std::optional<QueryUnits> query_units;
    if (prune && narrow[0] != 0 && !queries[0].empty() && b.size() >= kSharedBoundCandidates)
        query_units.emplace(queries[0], plan.kind == Kind::Levenshtein);
    const Job job{a,     b,     b_texts.units, b_texts.ascii, metric, queries, plan, out, floor, prune,
                  bounds.data(), narrow_rows.data(), narrow.data(),
                  query_units ? &*query_units : nullptr};
    // Tiles of query rows by candidate chunks. A chunk is decoded and packed once per
    // tile, so chunks are large enough to fill the lanes and row blocks tall enough to
    // repay the packing; together they give the pool about 16 tiles to share. A tile's
    // cells stay within a few pages of the matrix.
    const std::size_t rows =
        a.size() <= 32 ? a.size() : std::clamp<std::size_t>(a.size() / 8, 32, 256);
    const std::size_t row_blocks = (a.size() + rows - 1) / rows;
    const std::size_t chunk = std::clamp<std::size_t>(b.size() * row_blocks / 16, 64,
                                                      a.size() == 1 ? 512 : 1024);
    const std::size_t chunks = (b.size() + chunk - 1) / chunk;
    auto body = [&](std::size_t lo, std::size_t hi) {
        const parallel::Checkpoint cp;
        for (std::size_t t = lo; t < hi; ++t) {
            cp.check();
            const std::size_t c = t / row_blocks, r = t % row_blocks;
            run_chunk(job, Tile{r * rows, std::min(a.size(), (r + 1) * rows), c * chunk,
                                std::min(b.size(), (c + 1) * chunk)});
        }
    };
    if (parallel) {
        parallel::run_ranges(chunks * row_blocks, body);
    } else {
        body(0, chunks * row_blocks);
    }
}

void set_batch_avx2_allowed(bool allowed) noexcept {
    AVX2_ALLOWED.store(allowed, std::memory_order_relaxed);
}

bool batch_avx2_active() noexcept {
    return AVX2_ALLOWED.load(std::memory_order_relaxed) && cpu_has_avx2();
}

}  // namespace vorlith::metrics::detail
