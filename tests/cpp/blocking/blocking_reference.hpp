// Plain brute-force statements of the blocking rules, for differential tests: every
// pair of records is checked directly against the rule that admits it. Quadratic (or
// worse) by design; only for small batches. Results are sets, so that the tests can
// compare them with what a blocker emits and separately check that it emits each pair
// once.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "vorlith/blocking/date.hpp"
#include "vorlith/blocking/numeric.hpp"
#include "vorlith/metrics/catalogue.hpp"
#include "vorlith/phonetic/algorithm.hpp"
#include "vorlith/preprocess/text.hpp"
#include "vorlith/record/record.hpp"
#include "vorlith/sketch/minhash.hpp"
#include "vorlith/text/utf8.hpp"

namespace vorlith::blocking::reference {

using PairSet = std::set<std::pair<std::uint64_t, std::uint64_t>>;
using Key = std::optional<std::string>;
using Keys = std::vector<Key>;

inline Keys texts(const record::RecordBatch& b, const std::string& field, bool lower) {
    Keys out;
    for (const auto& r : b.records) {
        const auto t = r.get_text(field);
        if (!t) out.emplace_back();
        else out.emplace_back(lower ? preprocess::fold_case(*t) : std::string(*t));
    }
    return out;
}

// Dedup: unordered pairs (smaller, larger) i < j with admit(i, j); link: all (i, j).
template <class Admit>
PairSet all_pairs_dedup(std::size_t n, Admit&& admit) {
    PairSet s;
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = i + 1; j < n; ++j)
            if (admit(i, j)) s.emplace(i, j);
    return s;
}
template <class Admit>
PairSet all_pairs_link(std::size_t nl, std::size_t nr, Admit&& admit) {
    PairSet s;
    for (std::size_t i = 0; i < nl; ++i)
        for (std::size_t j = 0; j < nr; ++j)
            if (admit(i, j)) s.emplace(i, j);
    return s;
}

inline PairSet equal_keys_dedup(const Keys& k) {
    return all_pairs_dedup(k.size(), [&](auto i, auto j) { return k[i] && k[j] && *k[i] == *k[j]; });
}
inline PairSet equal_keys_link(const Keys& l, const Keys& r) {
    return all_pairs_link(l.size(), r.size(), [&](auto i, auto j) { return l[i] && r[j] && *l[i] == *r[j]; });
}

inline Keys phonetic_keys(const record::RecordBatch& b, const std::string& field,
                          const phonetic::PhoneticAlgorithm& alg) {
    Keys k = texts(b, field, false);
    for (auto& x : k)
        if (x) x = alg.encode(*x);
    return k;
}

inline Keys date_keys(const record::RecordBatch& b, const std::string& field, DateResolution res) {
    Keys out;
    for (const auto& r : b.records) {
        const record::FieldValue* v = r.get(field);
        const std::string* s = v ? v->text_or_date_if() : nullptr;
        if (!s) {
            out.emplace_back();
            continue;
        }
        // Split at every hyphen.
        std::vector<std::string> parts{""};
        for (char c : *s) {
            if (c == '-') parts.emplace_back();
            else parts.back() += c;
        }
        if (res == DateResolution::Year) out.emplace_back(parts[0]);
        else if (res == DateResolution::Month)
            out.emplace_back(parts.size() == 1 ? parts[0] : parts[0] + "-" + parts[1]);
        else out.emplace_back(*s);
    }
    return out;
}

// Sorted neighbourhood: the merged list sorted stably by text, then pairs of entries at
// most window - 1 apart.
struct SnEntry {
    std::string text;
    int side;  // 0 left, 1 right
    std::uint64_t position;
};
inline std::vector<std::pair<SnEntry, SnEntry>> sn_window_pairs(std::vector<SnEntry> entries,
                                                                std::uint64_t window) {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const SnEntry& a, const SnEntry& b) { return a.text < b.text; });
    std::vector<std::pair<SnEntry, SnEntry>> out;
    for (std::size_t j = 0; j < entries.size(); ++j)
        for (std::size_t k = j + 1; k < entries.size() && k - j < window; ++k) out.emplace_back(entries[j], entries[k]);
    return out;
}

// Q-grams with repeats: lists of code-point strings.
inline std::vector<std::u32string> qgrams(const std::string& lowered, std::uint64_t q) {
    const std::u32string cps = text::decode_utf8(lowered);
    if (cps.size() < q) return {cps};
    std::vector<std::u32string> out;
    for (std::size_t i = 0; i + q <= cps.size(); ++i) out.push_back(cps.substr(i, q));
    return out;
}
// Shared occurrences: the number of pairs of equal q-grams, one from each text.
inline std::uint64_t shared_qgrams(const std::string& a, const std::string& b, std::uint64_t q) {
    std::uint64_t n = 0;
    for (const auto& x : qgrams(a, q))
        for (const auto& y : qgrams(b, q)) n += x == y;
    return n;
}

// Trie: the pass count of a prefix is the number of keys (of at least min_len code
// points) that start with it; a pair is admitted when some common prefix of length at
// least min_len has a pass count of at most max_frequency.
inline bool trie_admits(const std::vector<std::u32string>& keys, std::size_t i, std::size_t j,
                        std::uint64_t min_len, std::uint64_t max_frequency) {
    const auto& a = keys[i];
    const auto& b = keys[j];
    if (a.size() < min_len || b.size() < min_len) return false;
    for (std::size_t d = min_len; d <= std::min(a.size(), b.size()); ++d) {
        if (a.compare(0, d, b, 0, d) != 0) return false;
        std::uint64_t pass = 0;
        for (const auto& k : keys) pass += k.size() >= min_len && k.size() >= d && k.compare(0, d, a, 0, d) == 0;
        if (pass <= max_frequency) return true;
    }
    return false;
}

// LSH: some band of the two signatures is equal.
inline bool lsh_admits(const std::vector<std::uint64_t>& a, const std::vector<std::uint64_t>& b,
                       std::size_t num_bands) {
    const auto layout = sketch::band_layout(a.size(), num_bands).value();
    for (std::size_t p = 0; p < layout.count; ++p) {
        const auto x = layout.band(a, p);
        const auto y = layout.band(b, p);
        if (std::equal(x.begin(), x.end(), y.begin(), y.end())) return true;
    }
    return false;
}

// Canopy dedup as a literal run of the canopy loop; pairs as a set.
inline PairSet canopy_dedup(const Keys& t, const metrics::Metric& metric, double tight, double loose) {
    std::vector<bool> removed(t.size(), false);
    PairSet s;
    for (std::size_t c = 0; c < t.size(); ++c) {
        if (removed[c] || !t[c]) continue;
        std::vector<std::size_t> canopy{c};
        for (std::size_t j = c + 1; j < t.size(); ++j) {
            if (removed[j] || !t[j]) continue;
            const double sim = metric.similarity(*t[c], *t[j]);
            if (sim >= loose) canopy.push_back(j);
            if (sim >= tight) removed[j] = true;
        }
        for (std::size_t a = 0; a < canopy.size(); ++a)
            for (std::size_t b = a + 1; b < canopy.size(); ++b)
                s.emplace(std::min(canopy[a], canopy[b]), std::max(canopy[a], canopy[b]));
    }
    return s;
}

// Numeric: buckets as long double arithmetic on the bucket numbers, so that the
// neighbour test has no overflow at the ends of the range.
inline std::vector<std::optional<std::int64_t>> numeric_buckets(const record::RecordBatch& b,
                                                                const std::string& field, double size) {
    std::vector<std::optional<std::int64_t>> out;
    for (const auto& r : b.records) {
        const record::FieldValue* v = r.get(field);
        std::optional<double> x;
        if (v && v->float_if()) x = *v->float_if();
        else if (v && v->integer_if()) x = static_cast<double>(*v->integer_if());
        else if (v && v->text_if()) x = parse_number(*v->text_if());
        if (!x) out.emplace_back();
        else out.emplace_back(numeric_bucket(*x, size));
    }
    return out;
}
inline bool buckets_near(std::int64_t a, std::int64_t b) {
    const long double d = static_cast<long double>(a) - static_cast<long double>(b);
    return d >= -1 && d <= 1;
}

}  // namespace vorlith::blocking::reference
