/*
 * Checks how the Bloom filter sizes itself from an expected item count and a target false-positive
 * rate, and which configurations it refuses. It also checks membership: there are no false
 * negatives, the measured false-positive rate stays near the target, and the count and rate
 * estimate follow every insert.
 */
#include "vorlith/index/bloom.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace vorlith::index {
namespace {

// With n = 1000 and p = 0.01, m = -n ln p / (ln 2)^2 ≈ 9585.1 rounds up to 9586 bits, which fill
// 150 words of 64, and k = m/n ln 2 ≈ 6.64 rounds up to 7; memory is eight bytes per word plus a
// fixed 48.
TEST(BloomFilter_Sizing, DefaultsAndTheSixtyFourBitFloor) {
    const BloomFilter d = BloomFilter::create(1000, 0.01).value();
    EXPECT_EQ(d.num_bits(), 9586u);
    EXPECT_EQ(d.word_count(), 150u);
    EXPECT_EQ(d.num_hashes(), 7u);
    EXPECT_EQ(d.memory_usage(), 8u * 150 + 48);
    // One item at p = 0.5 needs about 1.44 bits, so the 64-bit floor applies, and k = 64 ln 2 ≈
    // 44.4 rounds up to 45.
    const BloomFilter one = BloomFilter::create(1, 0.5).value();
    EXPECT_EQ(one.num_bits(), 64u);
    EXPECT_EQ(one.word_count(), 1u);
    EXPECT_EQ(one.num_hashes(), 45u);
    // Many items at a loose rate: m/n ln 2 rounds up to 1.
    const BloomFilter loose = BloomFilter::create(100000, 0.9).value();
    EXPECT_EQ(loose.num_hashes(), 1u);
}

TEST(BloomFilter_Sizing, RefusedConfigurations) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::tuple<std::uint64_t, double, const char*> cases[] = {
        {0, 0.01, "invalid configuration: expected_items must be > 0"},
        {10, 0.0, "invalid configuration: fp_rate must be in (0, 1)"},
        {10, 1.0, "invalid configuration: fp_rate must be in (0, 1)"},
        {10, -0.5, "invalid configuration: fp_rate must be in (0, 1)"},
        {10, 2.0, "invalid configuration: fp_rate must be in (0, 1)"},
        {10, nan, "invalid configuration: fp_rate must be in (0, 1)"},
        // Bit counts past 2^64 - 1, which once saturated and wrapped the words to 0.
        {std::numeric_limits<std::uint64_t>::max(), 0.01,
         "invalid configuration: the bit count for expected_items and fp_rate overflows 64 bits"},
        {std::uint64_t{1} << 62, 1e-300,
         "invalid configuration: the bit count for expected_items and fp_rate overflows 64 bits"},
    };
    // Each refused case must fail with exactly its message; NaN fails the range check too.
    for (const auto& [n, p, text] : cases) {
        auto f = BloomFilter::create(n, p);
        ASSERT_FALSE(f.ok()) << n << " " << p;
        EXPECT_EQ(to_text(f.error()), text);
    }
}

TEST(BloomFilter_Membership, EmptyFilterHoldsNothing) {
    const BloomFilter f = BloomFilter::create(1000, 0.01).value();
    for (int i = 0; i < 1000; ++i) EXPECT_FALSE(f.contains("item " + std::to_string(i)));
    EXPECT_FALSE(f.contains(""));
    // With nothing inserted the estimate (1 - e^0)^k is 0.
    EXPECT_EQ(f.estimated_fp_rate(), 0.0);
    EXPECT_EQ(f.count(), 0u);
}

TEST(BloomFilter_Membership, NoFalseNegativesAndTheConfiguredFalsePositiveRate) {
    for (const double rate : {0.01, 0.05}) {
        BloomFilter f = BloomFilter::create(20000, rate).value();
        for (int i = 0; i < 20000; ++i) f.insert("member-" + std::to_string(i));
        for (int i = 0; i < 20000; ++i) ASSERT_TRUE(f.contains("member-" + std::to_string(i))) << i;
        int positives = 0;
        constexpr int kTrials = 100000;
        // Strangers use another prefix, so every hit is a false positive; over 100000 trials the
        // measured rate must lie within 0.6 to 1.5 times the target, and at exactly the expected
        // item count the estimate must be within 10 percent of it.
        for (int i = 0; i < kTrials; ++i) positives += f.contains("stranger-" + std::to_string(i));
        const double measured = static_cast<double>(positives) / kTrials;
        EXPECT_GT(measured, rate * 0.6) << rate;
        EXPECT_LT(measured, rate * 1.5) << rate;
        EXPECT_NEAR(f.estimated_fp_rate(), rate, rate * 0.1);
    }
}

TEST(BloomFilter_Count, EveryInsertCountsAndTheRateFollows) {
    BloomFilter f = BloomFilter::create(100, 0.01).value();
    f.insert("same");
    f.insert("same");
    f.insert("");
    // Duplicates and the empty string each count, so the estimate uses n = 3 although only two
    // distinct items went in.
    EXPECT_EQ(f.count(), 3u);
    EXPECT_TRUE(f.contains("same"));
    EXPECT_TRUE(f.contains(""));
    const double k = static_cast<double>(f.num_hashes());
    EXPECT_DOUBLE_EQ(f.estimated_fp_rate(),
                     std::pow(1 - std::exp(-k * 3 / static_cast<double>(f.num_bits())), k));
}

}  // namespace
}  // namespace vorlith::index
