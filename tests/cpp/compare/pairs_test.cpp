/*
 * Checks compare_pairs, which fills a ComparisonMatrix with one row per candidate pair, in pair
 * order, and one column per comparator. It reads each comparator's field from the left and right
 * records and treats a missing field as null. An optional classifier lets a row stop early,
 * leaving zeros in the skipped columns. PairComparer holds the same setup for a whole run, so
 * slices of the pair list can be compared separately. Results are checked against a plain per-pair
 * reference under one- and three-worker pools.
 */
#include "vorlith/compare/pairs.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <algorithm>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "vorlith/classify/threshold.hpp"
#include "vorlith/compare/comparators.hpp"
#include "vorlith/parallel/pool.hpp"
#include "vorlith/phonetic/algorithm.hpp"

namespace vorlith::compare {
namespace {

using record::CandidatePair;
using record::FieldValue;
using record::Record;
using record::RecordBatch;

// An empty name leaves the field unset, so tests can produce missing fields; dob is always set as
// a Date.
Record person(std::string id, std::string name, std::string dob) {
    Record r(std::move(id));
    if (!name.empty()) r.set("name", FieldValue::text(std::move(name)));
    r.set("dob", FieldValue::date(std::move(dob)));
    return r;
}

// owned keeps the comparators alive while view holds the raw pointers compare_pairs takes. The
// pointer is taken before the move, and list order is column order.
struct Comparators {
    std::vector<ComparatorPtr> owned;
    std::vector<const FieldComparator*> view;
    void add(ComparatorPtr c) {
        view.push_back(c.get());
        owned.push_back(std::move(c));
    }
};

// Columns: exact on name, date on dob, jaro on name.
Comparators three_comparators() {
    Comparators s;
    s.add(std::make_unique<ExactComparator>("name"));
    s.add(std::make_unique<DateComparator>("dob"));
    s.add(std::make_unique<StringComparator>("name", metrics::metric_from_name("jaro").value()));
    return s;
}

// The plain reference: every comparator, one lookup per value, no early rejection.
std::vector<double> reference_row(const RecordBatch& l, const RecordBatch& r, CandidatePair p,
                                  const Comparators& s) {
    std::vector<double> row;
    for (const auto* c : s.view) {
        const FieldValue* a = l[p.left].get(c->field_name());
        const FieldValue* b = r[p.right].get(c->field_name());
        row.push_back(c->compare(a ? *a : FieldValue(), b ? *b : FieldValue()));
    }
    return row;
}

TEST(ComparePairs, MissingFieldsAreNullAndRowsKeepPairOrder) {
    const RecordBatch batch = RecordBatch::from_records(
        {person("a", "anna", "2020-01-05"), person("b", "anna", "2020-01-06"),
         person("c", "", "2020-01-05")});
    const Comparators s = three_comparators();
    const std::vector<CandidatePair> pairs = {{1, 0}, {0, 2}, {2, 2}};
    // Pair (1, 0) has equal names and dobs a day apart, giving {1, 0.7, 1}. Record c has no name,
    // so (0, 2) scores 0 on both name columns. So does (2, 2), because null does not match null;
    // only dob scores 1.
    const ComparisonMatrix m = compare_pairs(batch, batch, pairs, s.view, nullptr);
    ASSERT_EQ(m.rows(), 3u);
    ASSERT_EQ(m.width, 3u);
    EXPECT_EQ(std::vector<double>(m.row(0).begin(), m.row(0).end()),
              (std::vector<double>{1.0, 0.7, 1.0}));
    EXPECT_EQ(std::vector<double>(m.row(1).begin(), m.row(1).end()),
              (std::vector<double>{0.0, 1.0, 0.0}));
    EXPECT_EQ(std::vector<double>(m.row(2).begin(), m.row(2).end()),
              (std::vector<double>{0.0, 1.0, 0.0}));
    // comparison_vectors joins each row with the left and right positions of its own candidate
    // pair.
    const auto vectors = comparison_vectors(m, pairs);
    ASSERT_EQ(vectors.size(), 3u);
    EXPECT_EQ(vectors[1].left, 0u);
    EXPECT_EQ(vectors[1].right, 2u);
    EXPECT_EQ(vectors[1].scores, (std::vector<double>{0.0, 1.0, 0.0}));
}

TEST(ComparePairs, EarlyRejectionLeavesZerosInSkippedEntries) {
    const RecordBatch left = RecordBatch::from_records({person("a", "anna", "2020-01-05")});
    const RecordBatch right = RecordBatch::from_records(
        {person("x", "anne", "2020-01-05"), person("y", "anna", "2020-01-05")});
    const Comparators s = three_comparators();
    // After exact = 0: (0 + 3) / 3 = 1 (open); after date = 1.0: (1 + 2) / 3 = 1 (open);
    // with 0.95 the pair survives until the end. With threshold 0.99 and exact 0, date 1,
    // jaro(anna, anne) ~0.83: never rejected before the last score.
    const classify::ThresholdClassifier keep(0.95);
    const std::vector<CandidatePair> pairs = {{0, 0}, {0, 1}};
    const ComparisonMatrix m = compare_pairs(left, right, pairs, s.view, &keep);
    // Under the 0.95 classifier this pair keeps its date score and a computed jaro score above
    // 0.8.
    EXPECT_EQ(m.row(0)[1], 1.0);
    EXPECT_GT(m.row(0)[2], 0.8);

    // A date of 0.3 after an exact miss: (0.3 + 2) / 3 ~ 0.77 < 0.9, jaro skipped.
    const RecordBatch far = RecordBatch::from_records({person("z", "anne", "1999-02-05")});
    const classify::ThresholdClassifier strict(0.9);
    const std::vector<CandidatePair> one = {{0, 0}};
    const ComparisonMatrix r = compare_pairs(left, far, one, s.view, &strict);
    // The skipped jaro column reads 0.0, indistinguishable from a computed miss.
    EXPECT_EQ(std::vector<double>(r.row(0).begin(), r.row(0).end()),
              (std::vector<double>{0.0, 0.3, 0.0}));
}

TEST(ComparePairs, NoComparatorsGiveEmptyRows) {
    const RecordBatch batch =
        RecordBatch::from_records({person("a", "x", "y"), person("b", "x", "y")});
    const std::vector<CandidatePair> pairs = {{0, 1}};
    // With no comparators the width is 0, but each pair still gets a row and a vector naming its
    // positions.
    const ComparisonMatrix m = compare_pairs(batch, batch, pairs, {}, nullptr);
    EXPECT_EQ(m.rows(), 1u);
    const auto v = comparison_vectors(m, pairs);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_TRUE(v[0].scores.empty());
    EXPECT_EQ(v[0].right, 1u);
}

TEST(ComparePairs, PositionOutsideBatchIsAnInternalError) {
    const RecordBatch batch = RecordBatch::from_records({person("a", "x", "y")});
    const Comparators s = three_comparators();
    const std::vector<CandidatePair> pairs = {{0, 1}};
    // Position 1 is past the end of a one-record batch, and this throws instead of being read as a
    // missing record. The cast discards the result.
    EXPECT_THROW((void)compare_pairs(batch, batch, pairs, s.view, nullptr), InternalError);
}

// Both ways of reading fields (per record and per pair), for dedup and for linkage, on
// several pool sizes, agree with the plain reference.
TEST(ComparePairs, AgreesWithReferenceOnRandomBatches) {
    std::mt19937_64 rng(11);
    const char* names[] = {"anna", "anne", "ann", "bob", "robert", ""};
    const char* dates[] = {"2020-01-05", "2020-01-06", "2021-01-05", "2020/01/05"};
    // The names include the empty one, so some records lack a name field, and one date uses
    // slashes.
    auto make = [&](std::size_t n, char prefix) {
        std::vector<Record> rs;
        for (std::size_t i = 0; i < n; ++i)
            rs.push_back(person(prefix + std::to_string(i), names[rng() % 6], dates[rng() % 4]));
        return RecordBatch::from_records(std::move(rs));
    };
    const Comparators s = three_comparators();
    // Each pool size repeats the whole check, so results must not depend on how the work is split.
    for (std::size_t workers : {1u, 3u}) {
        parallel::ScopedTestPool pool(workers);
        for (std::size_t n_pairs : {3u, 500u}) {
            const RecordBatch l = make(40, 'l');
            const RecordBatch r = make(60, 'r');
            std::vector<CandidatePair> pairs;
            // Left positions stay below 40 and right positions below 60. The dedup run reuses the
            // same pairs against r alone, where both positions are in range.
            for (std::size_t i = 0; i < n_pairs; ++i) pairs.push_back({rng() % 40, rng() % 60});
            const ComparisonMatrix link = compare_pairs(l, r, pairs, s.view, nullptr);
            const ComparisonMatrix dedup = compare_pairs(r, r, pairs, s.view, nullptr);
            for (std::size_t i = 0; i < n_pairs; ++i) {
                const auto want = reference_row(l, r, pairs[i], s);
                ASSERT_EQ(std::vector<double>(link.row(i).begin(), link.row(i).end()), want);
                const CandidatePair p2{pairs[i].left, pairs[i].right};
                const auto want2 = reference_row(r, r, p2, s);
                ASSERT_EQ(std::vector<double>(dedup.row(i).begin(), dedup.row(i).end()), want2);
            }
        }
    }
}

// A comparer that projected for the whole run gives, slice by slice, the rows of one
// comparison of all pairs.
TEST(PairComparer, SlicesGiveTheRowsOfTheWholeRun) {
    std::mt19937_64 rng(5);
    const char* names[] = {"anna", "anne", "ann", "bob", ""};
    std::vector<Record> rs;
    for (std::size_t i = 0; i < 30; ++i)
        rs.push_back(person("p" + std::to_string(i), names[rng() % 5], "2020-01-05"));
    const RecordBatch batch = RecordBatch::from_records(std::move(rs));
    std::vector<CandidatePair> pairs;
    for (std::size_t i = 0; i < 200; ++i) pairs.push_back({rng() % 30, rng() % 30});
    const Comparators s = three_comparators();
    const ComparisonMatrix whole = compare_pairs(batch, batch, pairs, s.view, nullptr);
    // Set up once for all 200 pairs, then fed slices of 7. At begin 196 the last slice holds
    // min(7, 4) = 4 pairs.
    const PairComparer comparer(batch, batch, pairs.size(), s.view, nullptr);
    const std::span<const CandidatePair> all(pairs);
    for (std::size_t begin = 0; begin < pairs.size(); begin += 7) {
        const auto slice = all.subspan(begin, std::min<std::size_t>(7, pairs.size() - begin));
        const ComparisonMatrix part = comparer.compare(slice);
        ASSERT_EQ(part.rows(), slice.size());
        for (std::size_t i = 0; i < slice.size(); ++i) {
            const auto got = part.row(i);
            const auto want = whole.row(begin + i);
            ASSERT_EQ(std::vector<double>(got.begin(), got.end()),
                      std::vector<double>(want.begin(), want.end()));
        }
    }
}

// Runs large enough to score repeated values from the per-thread table, with every kind
// of comparator on fields holding Text, Date and numbers: every row is the plain
// comparison's, and a host-like comparator is still called once per pair.
TEST(PairComparer, RepeatedValuesScoreAsComputed) {
    // Counts each call with an atomic, since workers can call concurrently, and scores 1.0 for
    // equal values and 0.25 otherwise.
    struct Counting final : FieldComparator {
        explicit Counting(std::atomic<std::size_t>& calls) : FieldComparator("name"), calls_(calls) {}
        double compare(const FieldValue& a, const FieldValue& b) const override {
            calls_.fetch_add(1, std::memory_order_relaxed);
            return a == b ? 1.0 : 0.25;
        }
        std::atomic<std::size_t>& calls_;
    };
    std::atomic<std::size_t> calls{0};
    Comparators s = three_comparators();
    // The nine columns add levenshtein and soundex on name, exact on dob, numeric and exact on
    // age, and the counting comparator.
    s.add(std::make_unique<StringComparator>("name", metrics::metric_from_name("levenshtein").value()));
    s.add(std::make_unique<ExactComparator>("dob"));
    s.add(std::make_unique<NumericComparator>("age", 5.0));
    s.add(std::make_unique<ExactComparator>("age"));
    s.add(std::make_unique<PhoneticComparator>("name", *phonetic::phonetic_algorithm_from_name("soundex")));
    s.add(std::make_unique<Counting>(calls));
    std::mt19937_64 rng(23);
    const char* names[] = {"anna", "anne", "ann", "bob", "robert", "", "zoë"};
    const char* dates[] = {"2020-01-05", "2020-01-06", "2021-01-05", "2020/01/05"};
    auto make = [&](std::size_t n, char prefix) {
        std::vector<Record> rs;
        for (std::size_t i = 0; i < n; ++i) {
            Record r = person(prefix + std::to_string(i), names[rng() % 7], dates[rng() % 4]);
            // About a third of records turn dob into Text, so Date–Text pairs reach both the date
            // and the exact comparator.
            if (rng() % 3 == 0) r.set("dob", FieldValue::text(dates[rng() % 4]));  // Text, not Date
            // age is a float from 30 to 32, the same numbers as Text, NaN, or left unset when the
            // draw is 3.
            const std::uint64_t age = rng() % 4;
            if (age == 0) r.set("age", FieldValue::floating(30.0 + static_cast<double>(rng() % 3)));
            if (age == 1) r.set("age", FieldValue::text(std::to_string(30 + rng() % 3)));
            if (age == 2) r.set("age", FieldValue::floating(std::nan("")));
            rs.push_back(std::move(r));
        }
        return RecordBatch::from_records(std::move(rs));
    };
    const RecordBatch l = make(300, 'l');
    const RecordBatch r = make(200, 'r');
    std::vector<CandidatePair> pairs;
    // 90000 pairs over at most 7 names and 4 dates repeat values heavily, and positions below 200
    // fit both batches.
    for (std::size_t i = 0; i < 90'000; ++i) pairs.push_back({rng() % 200, rng() % 200});
    for (std::size_t workers : {1u, 3u}) {
        parallel::ScopedTestPool pool(workers);
        // Reset for each pool size so each pass counts only its own calls.
        calls = 0;
        const ComparisonMatrix link = compare_pairs(l, r, pairs, s.view, nullptr);
        const ComparisonMatrix dedup = compare_pairs(r, r, pairs, s.view, nullptr);
        // Each pass makes two runs, link and dedup, so 2 × 90000 calls.
        EXPECT_EQ(calls.load(), 2 * pairs.size());
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            ASSERT_EQ(std::vector<double>(link.row(i).begin(), link.row(i).end()),
                      reference_row(l, r, pairs[i], s)) << i;
            ASSERT_EQ(std::vector<double>(dedup.row(i).begin(), dedup.row(i).end()),
                      reference_row(r, r, pairs[i], s)) << i;
        }
    }
}

}  // namespace
}  // namespace vorlith::compare
