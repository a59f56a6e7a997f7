/*
 * Tests the numeric blocker at three levels: how parse_number reads text into a double, how
 * numeric_bucket turns a value and a bucket size into an int64 bucket, and which record pairs
 * block_dedup and block_link return and in what order. The table tests fix exact pair lists,
 * including the ordering of pairs within a bucket and across neighbouring buckets. The random test
 * feeds mixed field kinds and degenerate sizes and compares the pair sets against reference bucket
 * computation, using reference::buckets_near to decide which buckets pair.
 */
#include "vorlith/blocking/numeric.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "blocking/batch_support.hpp"

namespace vorlith::blocking {
namespace {

using record::FieldValue;
using testing::as_list;
using List = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

// Infinities, NaN and the int64 extremes serve both as edge inputs and as the saturated bucket
// results expected below.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// Accepted forms include an optional sign, a leading or trailing decimal point, exponents and
// infinity words, while spaces, double signs, hex and a comma separator yield nullopt.
// Out-of-range magnitudes, including a long digit run, become ±infinity or 0 rather than failing.
TEST(NumericBlocking_Parse, Table) {
    struct Case {
        const char* text;
        std::optional<double> value;
    };
    const Case cases[] = {
        {"7", 7.0},      {"-2.5", -2.5},   {"+3", 3.0},       {"1e3", 1000.0}, {".5", 0.5},
        {"5.", 5.0},     {"inf", kInf},    {"-Infinity", -kInf}, {"1e999", kInf}, {"-1e999", -kInf},
        {"1e-999", 0.0}, {"", std::nullopt}, {" 7", std::nullopt}, {"7 ", std::nullopt}, {"+-1", std::nullopt},
        {"+", std::nullopt}, {"0x10", std::nullopt}, {"1,5", std::nullopt}, {"abc", std::nullopt},
        {"100000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "000000000000000000000000000000000000000000000000000000",
         kInf},
        {"0.0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "00000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "0000000000000000000000000000000000000000000000000000001e5",
         0.0},
    };
    // NaN never compares equal, so it cannot sit in the table and is checked with isnan
    // afterwards.
    for (const auto& c : cases) EXPECT_EQ(parse_number(c.text), c.value) << c.text;
    EXPECT_TRUE(std::isnan(*parse_number("nan")));
}

// Buckets are floors of value / size: -0.1 / 5 = -0.02 floors to -1. A quotient of ±inf saturates
// to kMax or kMin, e.g. 1 / 0 or 1e300 / 1e-300 overflowing. NaN quotients such as 0 / 0 and inf /
// inf give 0. 2^63 (9.2233720368547758e18) lies just past int64 and clamps to kMax, while -2^63 is
// exactly kMin.
TEST(NumericBlocking_Bucket, SaturatesWithoutUndefinedConversions) {
    struct Case {
        double value, size;
        std::int64_t bucket;
    };
    const Case cases[] = {
        {4.9, 5.0, 0},       {5.1, 5.0, 1},     {-0.1, 5.0, -1},     {10.0, 5.0, 2},
        {1.0, 0.0, kMax},    {-1.0, 0.0, kMin}, {0.0, 0.0, 0},       {kNan, 5.0, 0},
        {1.0, kInf, 0},      {-1.0, kInf, 0},  {kInf, kInf, 0},     {kInf, 5.0, kMax},
        {-kInf, 5.0, kMin},  {1e300, 1e-300, kMax}, {3.0, -1.0, -3}, {1.0, kNan, 0},
        {9.2233720368547758e18, 1.0, kMax}, {-9.2233720368547758e18, 1.0, kMin},
    };
    for (const auto& c : cases) EXPECT_EQ(numeric_bucket(c.value, c.size), c.bucket) << c.value << "/" << c.size;
}

TEST(NumericBlocking_Table, Pairs) {
    // Beyond the cases named below, the integer -1 gives -1 / 5 = -0.2, which floors to bucket -1.
    // Its only neighbour is bucket 0, hence the single pair (0, 7). The Date "7" is skipped even
    // though its text would parse.
    const NumericBlocking b(testing::kField, 5.0);
    // 4.9 (bucket 0) and 5.1 (1) pair; 10.0 (2) pairs with 5.1 only; the text "7" is read
    // as a number and pairs with 8.0; a Date and an unparsable text take no part.
    const auto batch = testing::batch_of_values({FieldValue::floating(4.9), FieldValue::floating(5.1),
                                                 FieldValue::floating(10.0), FieldValue::text("7"),
                                                 FieldValue::floating(8.0), FieldValue::date("7"),
                                                 FieldValue::text("seven"), FieldValue::integer(-1)});
    // Within buckets first (bucket 1: 1, 3, 4), then bucket b with b + 1, ascending.
    EXPECT_EQ(as_list(b.block_dedup(batch)),
              (List{{1, 3}, {1, 4}, {3, 4}, {0, 7}, {0, 1}, {0, 3}, {0, 4}, {1, 2}, {2, 3}, {2, 4}}));
    // 12.0 lands in bucket 2 and 0.0 in bucket 0. Left 1 (bucket 1) therefore meets 0.0 through b
    // - 1 before 12.0 through b + 1, giving (1, 1) then (1, 0). Left 7 (bucket -1) reaches only
    // 0.0.
    const auto right = testing::batch_of_values({FieldValue::floating(12.0), FieldValue::floating(0.0)});
    // For each left record: right members of b - 1, then b, then b + 1.
    EXPECT_EQ(as_list(b.block_link(batch, right)),
              (List{{0, 1}, {1, 1}, {1, 0}, {2, 0}, {3, 1}, {3, 0}, {4, 1}, {4, 0}, {7, 1}}));
}

TEST(NumericBlocking_Table, DegenerateSizesPairConsistently) {
    // A size of 0 sends positives to the top bucket and negatives to the bottom one;
    // 0/0 is NaN, bucket 0. The ends of the range have no neighbour beyond them.
    const auto batch = testing::batch_of_values({FieldValue::floating(1.0), FieldValue::floating(2.0),
                                                 FieldValue::floating(-1.0), FieldValue::floating(0.0),
                                                 FieldValue::floating(-3.0)});
    // Size 0 puts 1.0 and 2.0 in kMax and -1.0 and -3.0 in kMin. The kMin pair (2, 4) comes first
    // by ascending bucket. 0.0 is alone in bucket 0, with buckets -1 and 1 empty.
    EXPECT_EQ(as_list(NumericBlocking(testing::kField, 0.0).block_dedup(batch)), (List{{2, 4}, {0, 1}}));
    const auto right = testing::batch_of_values({FieldValue::floating(5.0), FieldValue::floating(-5.0)});
    // 5.0 and -5.0 land in kMax and kMin, so each left value meets only the right value at its own
    // end. The 0.0 record pairs with nothing.
    EXPECT_EQ(as_list(NumericBlocking(testing::kField, 0.0).block_link(batch, right)),
              (List{{0, 0}, {1, 0}, {2, 1}, {4, 1}}));
    // An infinite or NaN size puts every finite value in bucket 0 (-1 / inf is -0.0).
    EXPECT_EQ(NumericBlocking(testing::kField, kInf).block_dedup(batch).size(), 10u);
    EXPECT_EQ(NumericBlocking(testing::kField, kNan).block_dedup(batch).size(), 10u);
}

TEST(NumericBlocking_Random, MatchesReference) {
    const std::size_t checked_before = testing::pairs_checked();
    vorlith::testing::RandomText rt(51);
    // Rounds cycle through these sizes, so every degenerate size (0, negative, ±inf, NaN, tiny) is
    // tried many times.
    const double sizes[] = {5.0, 1.0, 0.5, 0.0, -2.0, kInf, -kInf, kNan, 1e-308};
    for (int round = 0; round < 150; ++round) {
        // Values mix the floating edge cases with numeric text, small integers and nulls. Some
        // records thus have no bucket, and reference::numeric_buckets leaves their entry empty.
        auto value = [&]() {
            const double choices[] = {0.0, -0.0, 1.0, 4.9, 5.0, 5.1, -5.1, 10.0, 12.5, -7.0, 1e308, -1e308,
                                      kInf, -kInf, kNan, 9.3e18, -9.3e18};
            const std::size_t k = rt.size(0, 20);
            if (k < 17) return FieldValue::floating(choices[k]);
            if (k == 17) return FieldValue::text(std::to_string(rt.size(0, 20)));
            if (k == 18) return FieldValue::integer(static_cast<std::int64_t>(rt.size(0, 20)) - 10);
            return FieldValue::null();
        };
        std::vector<FieldValue> va, vb;
        for (std::size_t i = rt.size(0, 20); i > 0; --i) va.push_back(value());
        for (std::size_t i = rt.size(0, 20); i > 0; --i) vb.push_back(value());
        const auto a = testing::batch_of_values(va);
        const auto b = testing::batch_of_values(vb);
        const double size = sizes[round % 9];
        const NumericBlocking blk(testing::kField, size);
        const auto ba = reference::numeric_buckets(a, testing::kField, size);
        const auto bb = reference::numeric_buckets(b, testing::kField, size);
        const auto got = blk.block_dedup(a);
        // Dedup pairs are oriented with left below right.
        for (const auto& p : got) EXPECT_LT(p.left, p.right);
        // The brute-force reference checks every index pair, admitting it when both records have
        // buckets and the buckets are near.
        EXPECT_EQ(testing::dedup_set(got), reference::all_pairs_dedup(ba.size(), [&](auto i, auto j) {
                      return ba[i] && ba[j] && reference::buckets_near(*ba[i], *ba[j]);
                  })) << size;
        EXPECT_EQ(testing::link_set(blk.block_link(a, b)), reference::all_pairs_link(ba.size(), bb.size(), [&](auto i, auto j) {
                      return ba[i] && bb[j] && reference::buckets_near(*ba[i], *bb[j]);
                  }));
    }
    // The running count of pairs checked by the helpers must grow by more than 100, so the random
    // rounds really compared pairs.
    EXPECT_GT(testing::pairs_checked() - checked_before, 100u);
}

}  // namespace
}  // namespace vorlith::blocking
