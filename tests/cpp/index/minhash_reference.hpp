// The slow, obvious MinHash index for differential tests: every stored string's
// signature recomputed from the definition, every string compared band by band.
#pragma once

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "vorlith/index/minhash_index.hpp"
#include "vorlith/sketch/minhash.hpp"

namespace vorlith::testing {

// The exact Jaccard similarity of the shingle sets of a and b.
inline double exact_jaccard(std::string_view a, std::string_view b, std::size_t shingle_size) {
    const auto sa = sketch::shingles(a, shingle_size).value();
    const auto sb = sketch::shingles(b, shingle_size).value();
    const std::set<std::string> x(sa.begin(), sa.end()), y(sb.begin(), sb.end());
    std::size_t both = 0;
    for (const auto& s : x) both += y.count(s);
    const std::size_t either = x.size() + y.size() - both;
    return either == 0 ? 1.0 : static_cast<double>(both) / static_cast<double>(either);
}

// The live strings sharing at least one band with q, each with its estimate, by
// estimate descending then index ascending, cut at threshold.
inline std::vector<index::MinHashMatch> brute_force_query(const std::vector<std::string>& strings,
                                                          const std::vector<bool>& removed,
                                                          std::string_view q, double threshold,
                                                          std::size_t num_hashes, std::size_t num_bands,
                                                          std::size_t shingle_size) {
    const auto layout = sketch::band_layout(num_hashes, num_bands).value();
    const auto qs = sketch::minhash_signature(q, num_hashes, shingle_size).value();
    std::vector<index::MinHashMatch> out;
    for (std::size_t i = 0; i < strings.size(); ++i) {
        if (removed[i]) continue;
        const auto s = sketch::minhash_signature(strings[i], num_hashes, shingle_size).value();
        bool shares = false;
        for (std::size_t p = 0; p < layout.count; ++p) {
            const auto a = layout.band(qs, p), b = layout.band(s, p);
            shares = shares || std::equal(a.begin(), a.end(), b.begin(), b.end());
        }
        if (!shares) continue;
        std::size_t same = 0;
        for (std::size_t f = 0; f < num_hashes; ++f) same += qs[f] == s[f];
        const double e = num_hashes == 0 ? 0.0 : static_cast<double>(same) / static_cast<double>(num_hashes);
        if (e >= threshold) out.push_back({i, strings[i], e});
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const auto& x, const auto& y) { return x.similarity > y.similarity; });
    return out;
}

}  // namespace vorlith::testing
