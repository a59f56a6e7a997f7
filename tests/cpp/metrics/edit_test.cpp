#include "vorlith/metrics/edit.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "metrics/edit_reference.hpp"
#include "support/random_text.hpp"
#include "vorlith/text/utf8.hpp"

namespace vorlith::metrics {
namespace {

using testing::RandomText;

struct PairCase {
    const char* a;
    const char* b;
    std::uint64_t levenshtein;
    std::uint64_t osa;
};

TEST(EditDistance_Table, KnownPairs) {
    const PairCase cases[] = {
        {"kitten", "sitting", 3, 3}, {"", "abc", 3, 3},      {"", "", 0, 0},
        {"café", "cafe", 1, 1},      {"ab", "ba", 2, 1},     {"ca", "abc", 3, 3},
        {"abc", "abc", 0, 0},        {"a", "", 1, 1},        {"flaw", "lawn", 2, 2},
        {"中文字", "中字", 1, 1},    {"😀a", "a😀", 2, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(levenshtein_distance(c.a, c.b), c.levenshtein) << c.a << " / " << c.b;
        EXPECT_EQ(levenshtein_distance(c.b, c.a), c.levenshtein) << c.b << " / " << c.a;
        EXPECT_EQ(damerau_levenshtein_distance(c.a, c.b), c.osa) << c.a << " / " << c.b;
        EXPECT_EQ(damerau_levenshtein_distance(c.b, c.a), c.osa) << c.b << " / " << c.a;
    }
}

TEST(EditDistance_Similarity, NormalisedByLongerLength) {
    EXPECT_DOUBLE_EQ(levenshtein_similarity("", ""), 1.0);
    EXPECT_DOUBLE_EQ(levenshtein_similarity("kitten", "sitting"), 1.0 - 3.0 / 7.0);
    EXPECT_DOUBLE_EQ(damerau_levenshtein_similarity("ab", "ba"), 0.5);
    EXPECT_DOUBLE_EQ(hamming_similarity("abc", "abd").value(), 1.0 - 1.0 / 3.0);
    EXPECT_DOUBLE_EQ(hamming_similarity("", "").value(), 1.0);
}

TEST(EditDistance_Threshold, LengthDifferenceAndLimit) {
    EXPECT_FALSE(levenshtein_distance_threshold("abc", "abcdef", 2).within);
    auto r = levenshtein_distance_threshold("abc", "abd", 1);
    EXPECT_TRUE(r.within);
    EXPECT_EQ(r.distance, 1u);
    EXPECT_FALSE(levenshtein_distance_threshold("abc", "abd", 0).within);
    EXPECT_EQ(damerau_levenshtein_distance_threshold("ab", "ba", 1), std::optional<std::uint64_t>(1));
    EXPECT_EQ(damerau_levenshtein_distance_threshold("ab", "ba", 0), std::nullopt);
    EXPECT_EQ(damerau_levenshtein_distance_threshold("", "abc", 3), std::optional<std::uint64_t>(3));
    EXPECT_EQ(damerau_levenshtein_distance_threshold("abc", "abcdef", 2), std::nullopt);
}

TEST(Hamming_Errors, UnequalLengthCarriesCodePointCounts) {
    auto r = hamming_distance("é", "ab");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(to_text(r.error()), "strings must have equal length: got 1 and 2");
    EXPECT_EQ(hamming_distance("é", "e").value(), 1u);
}

TEST(WeightedLevenshtein_Table, CostsShapeTheDistance) {
    EXPECT_DOUBLE_EQ(weighted_levenshtein_distance("a", "b", 1, 1, 3, 1), 2.0);
    WeightedLevenshtein cheap_swap(1, 1, 1, 0.5);
    EXPECT_DOUBLE_EQ(cheap_swap.similarity("ab", "ba"), 0.75);
    WeightedLevenshtein free_edits(0, 0, 1, 1);
    EXPECT_DOUBLE_EQ(free_edits.similarity("a", "b"), 1.0);
    EXPECT_DOUBLE_EQ(weighted_levenshtein_distance("", "abc", 2, 1, 1, 1), 6.0);
    EXPECT_DOUBLE_EQ(weighted_levenshtein_distance("abc", "", 1, 0.5, 1, 1), 1.5);
    // A NaN cost loses every minimum it takes part in.
    EXPECT_DOUBLE_EQ(weighted_levenshtein_distance("ab", "ba", 1, 1, 1, std::nan("")), 2.0);
}

// Random texts around the one-word boundary and beyond, ASCII and not.
TEST(EditDistance_Random, MatchesDynamicProgramme) {
    RandomText gen(42);
    const std::size_t edge_lengths[] = {0, 1, 63, 64, 65, 127, 128, 129, 192, 193, 256, 257};
    for (int iter = 0; iter < 1500; ++iter) {
        const bool ascii = gen.coin();
        const std::size_t alphabet = gen.coin() ? 3 : 20;
        std::size_t la = gen.size(0, 200);
        std::size_t lb = gen.size(0, 200);
        if (iter % 5 == 0) la = edge_lengths[gen.size(0, std::size(edge_lengths) - 1)];
        if (iter % 7 == 0) lb = la + gen.size(0, 3);
        const std::string a = gen.make(la, alphabet, ascii);
        std::string b = gen.make(lb, alphabet, ascii);
        if (iter % 3 == 0) b = a.substr(0, a.size() / 2) + b + a.substr(a.size() / 2);
        const std::u32string ua = text::decode_utf8(a);
        const std::u32string ub = text::decode_utf8(b);
        ASSERT_EQ(levenshtein_distance(a, b), testing::reference_levenshtein(ua, ub))
            << a << " / " << b;
        ASSERT_EQ(damerau_levenshtein_distance(a, b), testing::reference_osa(ua, ub))
            << a << " / " << b;
        const std::uint64_t limit = gen.size(0, 80);
        const std::uint64_t osa = testing::reference_osa(ua, ub);
        const auto th = damerau_levenshtein_distance_threshold(a, b, limit);
        ASSERT_EQ(th, osa <= limit ? std::optional<std::uint64_t>(osa) : std::nullopt);
        const auto lt = levenshtein_distance_threshold(a, b, limit);
        const std::uint64_t lev = testing::reference_levenshtein(ua, ub);
        ASSERT_EQ(lt.within, lev <= limit);
        if (lt.within) {
            ASSERT_EQ(lt.distance, lev);
        }
        if (ua.size() == ub.size()) {
            std::uint64_t diff = 0;
            for (std::size_t i = 0; i < ua.size(); ++i) diff += ua[i] != ub[i];
            ASSERT_EQ(hamming_distance(a, b).value(), diff);
            ASSERT_EQ(detail::hamming_distance_scalar(ua, ub), diff);
        }
        const double ins = 0.5 + static_cast<double>(gen.size(0, 4));
        const double del = 0.5 + static_cast<double>(gen.size(0, 4));
        const double sub = 0.5 + static_cast<double>(gen.size(0, 4));
        const double tra = 0.5 + static_cast<double>(gen.size(0, 4));
        if (la <= 120 && lb <= 120) {
            ASSERT_DOUBLE_EQ(weighted_levenshtein_distance(a, b, ins, del, sub, tra),
                             testing::reference_weighted(ua, ub, ins, del, sub, tra));
        }
    }
}

std::string to_utf8(const std::u32string& units) {
    std::string out;
    for (const char32_t c : units) text::append_utf8(out, c);
    return out;
}

// The distances computed by the banded passes beyond one word, each with its oracle;
// the threshold forms as the distance when it is within the limit, else nothing.
struct BandedDistance {
    const char* name;
    std::uint64_t (*reference)(const std::u32string&, const std::u32string&);
    std::uint64_t (*distance)(std::string_view, std::string_view);
    std::optional<std::uint64_t> (*threshold)(std::string_view, std::string_view, std::uint64_t);
};

std::optional<std::uint64_t> levenshtein_within(std::string_view a, std::string_view b,
                                                std::uint64_t max) {
    const ThresholdResult r = levenshtein_distance_threshold(a, b, max);
    return r.within ? std::optional<std::uint64_t>(r.distance) : std::nullopt;
}

const BandedDistance kBandedDistances[] = {
    {"Levenshtein", testing::reference_levenshtein, levenshtein_distance, levenshtein_within},
    {"OSA", testing::reference_osa, damerau_levenshtein_distance,
     damerau_levenshtein_distance_threshold},
};

// The distance of a and b, both ways round, and the threshold form at each limit.
void expect_banded(const BandedDistance& metric, const std::u32string& a, const std::u32string& b,
                   std::uint64_t d, const std::vector<std::uint64_t>& limits) {
    const std::string sa = to_utf8(a);
    const std::string sb = to_utf8(b);
    ASSERT_EQ(metric.distance(sa, sb), d) << metric.name << ": " << sa << " / " << sb;
    ASSERT_EQ(metric.distance(sb, sa), d) << metric.name << ": " << sb << " / " << sa;
    for (const std::uint64_t limit : limits) {
        const auto expected = d <= limit ? std::optional<std::uint64_t>(d) : std::nullopt;
        ASSERT_EQ(metric.threshold(sa, sb, limit), expected)
            << metric.name << ": " << sa << " / " << sb << " limit " << limit;
        ASSERT_EQ(metric.threshold(sb, sa, limit), expected)
            << metric.name << ": " << sb << " / " << sa << " limit " << limit;
    }
}

// Texts longer than one word go through the banded passes: the one-word band, the
// block band with its growing bounds, and the pass over every word. Few edits and
// about one per unit, transpositions, length differences, texts beyond ASCII; the
// threshold form at limits around the distance, where the limit is the band's bound.
TEST(EditDistance_Band, LongTextsMatchDynamicProgramme) {
    for (const BandedDistance& metric : kBandedDistances) {
        RandomText gen(2024);
        for (int iter = 0; iter < 240; ++iter) {
            const bool ascii = iter % 2 == 0;
            const std::size_t alphabet = gen.coin() ? 4 : 12;
            const std::size_t len = gen.size(65, 600);
            const std::u32string a = text::decode_utf8(gen.make(len, alphabet, ascii));
            std::u32string b = a;
            const std::size_t edits = iter % 3 == 0   ? gen.size(1, 8)
                                      : iter % 3 == 1 ? gen.size(8, 90)
                                                      : gen.size(90, len);
            for (std::size_t e = 0; e < edits && b.size() > 2; ++e) {
                const std::size_t i = gen.size(0, b.size() - 2);
                // Two more symbols than the texts', so that some edits bring new units.
                const char32_t c = text::decode_utf8(gen.make(1, alphabet + 2, ascii))[0];
                switch (gen.size(0, 3)) {
                    case 0: b[i] = c; break;
                    case 1: b.erase(i, 1); break;
                    case 2: b.insert(b.begin() + static_cast<std::ptrdiff_t>(i), c); break;
                    default: std::swap(b[i], b[i + 1]);
                }
            }
            if (iter % 4 == 0) {
                const std::u32string extra =
                    text::decode_utf8(gen.make(gen.size(1, 70), alphabet, ascii));
                b.insert(gen.size(0, b.size()), extra);
            }
            const std::uint64_t d = metric.reference(a, b);
            std::vector<std::uint64_t> limits = {d, d + 1, 2 * d, 2 * d + 1, d / 2, 61, 62, 63, 64};
            if (d > 0) limits.push_back(d - 1);
            ASSERT_NO_FATAL_FAILURE(expect_banded(metric, a, b, d, limits));
        }
    }
}

// Distances known by construction at the edges of the passes' bounds: the one-word
// band holds 61 for OSA (63 for Levenshtein) with an even length difference and 62 (64)
// with an odd one; twice those, and one on either side of each. A unit of b that a
// lacks costs one edit whatever aligns it, so substituting such units for units of a
// and inserting more of them gives a distance of exactly their count. The
// substitutions fall anywhere in the text or all near its start, where the one-word
// pass's early rate misleads.
TEST(EditDistance_Band, DistancesAtTheBoundsEdges) {
    for (const BandedDistance& metric : kBandedDistances) {
        RandomText gen(77);
        for (const std::uint64_t target : {60, 61, 62, 63, 64, 65, 121, 122, 123, 124, 125, 126,
                                           127, 128, 129}) {
            for (const std::size_t inserted : {0, 1, 2, 7}) {
                for (const bool ascii : {true, false}) {
                    const char32_t foreign = ascii ? U'#' : U'\u1E9E';
                    const std::size_t len = gen.size(180, 420);
                    const std::u32string a = text::decode_utf8(gen.make(len, 12, ascii));
                    std::u32string b = a;
                    const std::size_t span = gen.coin() ? len : target + 20;
                    for (std::size_t placed = 0; placed < target - inserted;) {
                        const std::size_t i = gen.size(0, span - 1);
                        if (b[i] != foreign) {
                            b[i] = foreign;
                            ++placed;
                        }
                    }
                    for (std::size_t k = 0; k < inserted; ++k)
                        b.insert(b.begin() + static_cast<std::ptrdiff_t>(gen.size(0, b.size())),
                                 foreign);
                    ASSERT_EQ(metric.reference(a, b), target) << metric.name;
                    ASSERT_NO_FATAL_FAILURE(
                        expect_banded(metric, a, b, target, {target - 1, target, target + 1}));
                }
            }
        }
    }
}

// Alignments along the outermost diagonal a bound allows: b is a shifted by h units,
// added at one end and dropped at the other, with one transposition between, so the
// distance is about 2h + 1 (2h + 2 without transpositions) and the alignment runs at
// the band's top or bottom edge. The transposition falls on a word boundary (where the
// block band's first and last words change) or anywhere. Limits at the distance make
// it the block band's bound.
TEST(EditDistance_Band, AlignmentAlongTheBandsEdge) {
    for (const BandedDistance& metric : kBandedDistances) {
        RandomText gen(31);
        for (const std::size_t h : {29, 30, 31, 32, 40, 45, 62}) {
            for (const bool top : {true, false}) {
                for (const std::size_t at : {std::size_t{63}, std::size_t{127}, gen.size(0, 150)}) {
                    const bool ascii = gen.coin();
                    const std::size_t len = gen.size(200, 320);
                    std::u32string a;
                    do {
                        a = text::decode_utf8(gen.make(len, 20, ascii));
                    } while (a[at] == a[at + 1] || a[0] == a[h]);
                    const std::u32string shift = text::decode_utf8(gen.make(h, 20, ascii));
                    std::u32string b = top ? shift + a.substr(0, len - h) : a.substr(h) + shift;
                    if (top) b[0] = U'#';  // no common prefix to trim
                    std::swap(b[top ? at + h : at - std::min(at, h)],
                              b[top ? at + h + 1 : at - std::min(at, h) + 1]);
                    const std::uint64_t d = metric.reference(a, b);
                    ASSERT_NO_FATAL_FAILURE(expect_banded(metric, a, b, d, {d - 1, d, d + 1}));
                }
            }
        }
    }
}

TEST(Hamming_Random, VectorAndScalarAgree) {
    RandomText gen(7);
    for (int iter = 0; iter < 300; ++iter) {
        const std::size_t n = gen.size(0, 300);
        const bool ascii = gen.coin();
        const std::string a = gen.make(n, 4, ascii);
        const std::string b = gen.make(n, 4, ascii);
        ASSERT_EQ(hamming_distance(a, b).value(),
                  detail::hamming_distance_scalar(text::decode_utf8(a), text::decode_utf8(b)));
    }
}

// Texts held as fixed-width code points (one byte with code points up to 0xFF, two or
// four bytes, of mixed widths, at every length around the word and vector steps) give
// what their UTF-8 forms give.
TEST(EditDistance_Random, HeldCodePointsMatchUtf8) {
    RandomText gen(11);
    for (int iter = 0; iter < 1200; ++iter) {
        gen.latin1(iter % 2 == 0);
        const std::size_t la = gen.size(0, iter % 3 == 0 ? 140 : 40);
        const std::size_t lb = gen.coin() ? la : gen.size(0, 40);
        const std::string a = gen.make(la, gen.coin() ? 3 : 20, false);
        const std::string b = gen.make(lb, gen.coin() ? 3 : 20, false);
        const testing::HeldText held_a(a, gen.width());
        const testing::HeldText held_b(b, gen.width());
        const text::CodeUnits ua = held_a.units();
        const text::CodeUnits ub = held_b.units();
        ASSERT_EQ(levenshtein_distance(ua, ub), levenshtein_distance(a, b)) << a << " / " << b;
        ASSERT_EQ(levenshtein_similarity(ua, ub), levenshtein_similarity(a, b));
        ASSERT_EQ(damerau_levenshtein_distance(ua, ub), damerau_levenshtein_distance(a, b))
            << a << " / " << b;
        ASSERT_EQ(damerau_levenshtein_similarity(ua, ub), damerau_levenshtein_similarity(a, b));
        const auto h = hamming_distance(ua, ub);
        const auto h8 = hamming_distance(a, b);
        ASSERT_EQ(h.ok(), h8.ok());
        if (h.ok()) {
            ASSERT_EQ(h.value(), h8.value()) << a << " / " << b;
            ASSERT_EQ(hamming_similarity(ua, ub).value(), hamming_similarity(a, b).value());
        } else {
            ASSERT_EQ(to_text(h.error()), to_text(h8.error()));
        }
    }
}

}  // namespace
}  // namespace vorlith::metrics
