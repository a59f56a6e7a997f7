/*
 * Computes the silhouette score and the Davies-Bouldin index of a labelling from sparse
 * similarities, using distance 1 - similarity. prepare maps labels to dense cluster ids and
 * reduces the triples to one distance per unordered pair of clustered items. Member pairs that are
 * not listed count as distance 1.0 through mean_distance. Tally accumulates per-cluster counts and
 * sums for one item or cluster at a time, then resets only the entries it touched.
 */
#include "vorlith/cluster/quality.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace vorlith::cluster {
namespace {

constexpr std::uint32_t kNoise = std::numeric_limits<std::uint32_t>::max();

// A listed pair of two distinct clustered items, lo < hi.
struct Pair {
    std::uint32_t lo;
    std::uint32_t hi;
    double distance;
};

// The labels as dense cluster ids (ascending label order) and the listed pairs that
// can matter: both ends clustered, distinct, one entry per pair (the later wins).
struct Clustering {
    std::vector<std::uint32_t> id;      // per item, kNoise for noise
    std::vector<std::uint64_t> size;    // per cluster
    std::vector<Pair> pairs;

    std::size_t clusters() const { return size.size(); }
};

Clustering prepare(std::span<const SimilarityTriple> triples, std::span<const std::int32_t> labels) {
    Clustering c;
    std::vector<std::int32_t> distinct;
    for (std::int32_t l : labels) {
        if (l >= 0) distinct.push_back(l);
    }
    std::sort(distinct.begin(), distinct.end());
    // Ids follow the sorted distinct labels: labels 7, -1, 3, 7 become ids 1, noise, 0, 1, with
    // sizes 1 and 2.
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    c.size.assign(distinct.size(), 0);
    c.id.resize(labels.size());
    for (std::size_t x = 0; x < labels.size(); ++x) {
        if (labels[x] < 0) {
            c.id[x] = kNoise;
            continue;
        }
        const auto k = static_cast<std::uint32_t>(
            std::lower_bound(distinct.begin(), distinct.end(), labels[x]) - distinct.begin());
        c.id[x] = k;
        ++c.size[k];
    }
    struct Listed {
        Pair pair;
        std::size_t position;
    };
    std::vector<Listed> listed;
    const std::size_t n = labels.size();
    for (std::size_t p = 0; p < triples.size(); ++p) {
        const SimilarityTriple& t = triples[p];
        // Out-of-range pairs, self pairs and pairs touching noise are dropped.
        if (t.i >= n || t.j >= n || t.i == t.j) continue;
        if (c.id[t.i] == kNoise || c.id[t.j] == kNoise) continue;
        const auto lo = static_cast<std::uint32_t>(std::min(t.i, t.j));
        const auto hi = static_cast<std::uint32_t>(std::max(t.i, t.j));
        listed.push_back({{lo, hi, 1.0 - t.similarity}, p});
    }
    // Sorting by (lo, hi, input position) groups repeats of a pair together, with the latest one
    // last.
    std::sort(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) {
        if (a.pair.lo != b.pair.lo) return a.pair.lo < b.pair.lo;
        if (a.pair.hi != b.pair.hi) return a.pair.hi < b.pair.hi;
        return a.position < b.position;
    });
    for (std::size_t k = 0; k < listed.size(); ++k) {
        // Only the last entry of each run is kept, so a later triple overrides an earlier one
        // whichever end it lists first.
        const bool last = k + 1 == listed.size() || listed[k + 1].pair.lo != listed[k].pair.lo ||
                          listed[k + 1].pair.hi != listed[k].pair.hi;
        if (last) c.pairs.push_back(listed[k].pair);
    }
    return c;
}

// Count and distance sum of the listed pairs between an item (or cluster) and each
// cluster it touches; untouched entries are zero.
struct Tally {
    std::vector<std::uint64_t> count;
    std::vector<double> sum;
    std::vector<std::uint32_t> touched;

    explicit Tally(std::size_t clusters) : count(clusters, 0), sum(clusters, 0.0) {}
    void add(std::uint32_t k, std::uint64_t n, double s) {
        // A cluster enters touched on its first add; every call here adds a count of 1, so no
        // cluster is listed twice.
        if (count[k] == 0) touched.push_back(k);
        count[k] += n;
        sum[k] += s;
    }
    // Clearing only the touched entries keeps each reset proportional to the work since the last
    // one.
    void clear() {
        for (std::uint32_t k : touched) {
            count[k] = 0;
            sum[k] = 0.0;
        }
        touched.clear();
    }
};

// Mean distance over `pairs` member pairs of which `listed` are listed with distance
// sum `sum`; the others count 1.0 each.
double mean_distance(double pairs, std::uint64_t listed, double sum) {
    // With 4 member pairs, 1 of them listed at 0.2, the mean is ((4 - 1) + 0.2) / 4 = 0.8.
    return ((pairs - static_cast<double>(listed)) + sum) / pairs;
}

}  // namespace

double silhouette_score(std::uint64_t num_nodes, std::span<const SimilarityTriple> similarities,
                        std::span<const std::int32_t> labels) {
    // With under two nodes, or with fewer than two clusters below, the score is 0.
    if (labels.empty() || num_nodes < 2) return 0.0;
    const Clustering c = prepare(similarities, labels);
    if (c.clusters() < 2) return 0.0;
    const std::size_t n = labels.size();
    // Builds per-item neighbour lists from the unique pairs in two passes: count, then fill.
    std::vector<std::size_t> offsets(n + 1, 0);
    for (const Pair& p : c.pairs) {
        ++offsets[p.lo + 1];
        ++offsets[p.hi + 1];
    }
    for (std::size_t x = 0; x < n; ++x) offsets[x + 1] += offsets[x];
    struct Entry {
        std::uint32_t other;
        double distance;
    };
    std::vector<Entry> entries(offsets[n]);
    std::vector<std::size_t> next(offsets.begin(), offsets.end() - 1);
    for (const Pair& p : c.pairs) {
        entries[next[p.lo]++] = {p.hi, p.distance};
        entries[next[p.hi]++] = {p.lo, p.distance};
    }

    Tally tally(c.clusters());
    double total = 0.0;
    std::uint64_t counted = 0;
    for (std::size_t x = 0; x < n; ++x) {
        const std::uint32_t own = c.id[x];
        // Noise items and members of single-item clusters are left out of both the sum and the
        // count.
        if (own == kNoise || c.size[own] < 2) continue;
        for (std::size_t e = offsets[x]; e < offsets[x + 1]; ++e) {
            tally.add(c.id[entries[e].other], 1, entries[e].distance);
        }
        // a is the mean distance to the other size - 1 members of x's cluster, with unlisted
        // members at 1.0.
        const double a = mean_distance(static_cast<double>(c.size[own] - 1), tally.count[own],
                                       tally.sum[own]);
        double b = std::numeric_limits<double>::infinity();
        std::size_t others_touched = 0;
        for (std::uint32_t k : tally.touched) {
            if (k == own) continue;
            ++others_touched;
            b = std::fmin(b, mean_distance(static_cast<double>(c.size[k]), tally.count[k],
                                           tally.sum[k]));
        }
        // A cluster with no listed pair to x has a mean distance of exactly 1.0, so it enters only
        // when some other cluster went untouched.
        if (others_touched < c.clusters() - 1) b = std::fmin(b, 1.0);
        const double m = std::fmax(a, b);
        // A worked case: a = 0.2 and b = 0.8 give (0.8 - 0.2) / 0.8 = 0.75; if a and b are both 0,
        // the item adds 0.
        total += m > 0.0 ? (b - a) / m : 0.0;
        ++counted;
        tally.clear();
    }
    // If every cluster has a single item, nothing is counted and the score is 0.
    return counted == 0 ? 0.0 : total / static_cast<double>(counted);
}

double davies_bouldin_index(std::uint64_t num_nodes,
                            std::span<const SimilarityTriple> similarities,
                            std::span<const std::int32_t> labels) {
    if (labels.empty() || num_nodes < 2) return 0.0;
    const Clustering c = prepare(similarities, labels);
    const std::size_t k_count = c.clusters();
    if (k_count < 2) return 0.0;

    // Within-cluster tallies, and the cross-cluster pairs keyed by their two clusters.
    Tally within(k_count);
    struct Cross {
        std::uint32_t a;
        std::uint32_t b;
        double distance;
    };
    std::vector<Cross> cross;
    // Pairs inside a cluster feed its scatter. Each cross pair is stored in both directions, so
    // after sorting each cluster's partners form one contiguous block.
    for (const Pair& p : c.pairs) {
        const std::uint32_t a = c.id[p.lo];
        const std::uint32_t b = c.id[p.hi];
        if (a == b) {
            within.add(a, 1, p.distance);
        } else {
            cross.push_back({a, b, p.distance});
            cross.push_back({b, a, p.distance});
        }
    }
    std::sort(cross.begin(), cross.end(), [](const Cross& x, const Cross& y) {
        return x.a != y.a ? x.a < y.a : x.b < y.b;
    });
    std::vector<double> scatter(k_count, 0.0);
    for (std::size_t k = 0; k < k_count; ++k) {
        if (c.size[k] < 2) continue;
        // Scatter is the mean over all size * (size - 1) / 2 member pairs, and single-item
        // clusters keep 0.
        const double pairs = static_cast<double>(c.size[k]) * static_cast<double>(c.size[k] - 1) / 2.0;
        scatter[k] = mean_distance(pairs, within.count[k], within.sum[k]);
    }
    // Clusters by scatter, largest first (NaN scatters never win a maximum): the best
    // partner among the untouched clusters, whose separation is 1.0, is the first one
    // in this order that is neither c nor touched by c.
    std::vector<std::uint32_t> by_scatter;
    for (std::uint32_t k = 0; k < k_count; ++k) {
        if (!std::isnan(scatter[k])) by_scatter.push_back(k);
    }
    std::stable_sort(by_scatter.begin(), by_scatter.end(),
                     [&](std::uint32_t x, std::uint32_t y) { return scatter[x] > scatter[y]; });

    Tally tally(k_count);
    std::vector<bool> touched(k_count, false);
    double total = 0.0;
    std::size_t e = 0;
    for (std::uint32_t k = 0; k < k_count; ++k) {
        // cross is sorted by a, so the cursor e walks each cluster's block once across the whole
        // loop.
        for (; e < cross.size() && cross[e].a == k; ++e) tally.add(cross[e].b, 1, cross[e].distance);
        double r = 0.0;
        for (std::uint32_t other : tally.touched) {
            touched[other] = true;
            // Separation is the mean over all size_k * size_other cross pairs, unlisted ones at
            // 1.0; a separation of 0 is skipped.
            const double pairs = static_cast<double>(c.size[k]) * static_cast<double>(c.size[other]);
            const double d = mean_distance(pairs, tally.count[other], tally.sum[other]);
            if (d > 0.0) r = std::fmax(r, (scatter[k] + scatter[other]) / d);
        }
        for (std::uint32_t other : by_scatter) {
            if (other == k || touched[other]) continue;
            // For an untouched partner the separation is 1.0, so the ratio is the plain sum, and
            // the first such partner in scatter order gives the largest.
            r = std::fmax(r, scatter[k] + scatter[other]);
            break;
        }
        for (std::uint32_t other : tally.touched) touched[other] = false;
        tally.clear();
        total += r;
    }
    // The index averages each cluster's worst ratio: two clusters with scatters 0.2 and 0.4 and
    // separation 0.5 both get 1.2, so the index is 1.2.
    return total / static_cast<double>(k_count);
}

}  // namespace vorlith::cluster
