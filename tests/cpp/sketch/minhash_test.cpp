/*
 * Checks MinHash sketching. A keyed 64-bit hash is pinned to fixed values, and shingles are the
 * lower-cased, deduplicated code-point windows of a text. A signature must equal, for each hash
 * index, the minimum keyed hash over the shingle set. Band layouts must cut a signature into
 * consecutive slices. Random and hand-picked texts are checked against that definition across
 * shingle sizes and hash counts, and zero sizes or zero bands are refused.
 */
#include "vorlith/sketch/minhash.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "support/random_text.hpp"

namespace vorlith::sketch {
namespace {

struct HashCase {
    std::uint64_t f;
    const char* text;
    std::uint64_t expected;
};

// Values computed by an independent big-integer implementation of the hash; they pin
// every length class of the byte reading (0, 1, 2-3, 4-8, 9-16, over 16 bytes).
TEST(MinHash_KeyedHash, FixedValues) {
    // Keys 0, 1 and 7 are each paired with the same eleven texts. "中文字" is nine bytes of UTF-8, so
    // it falls in the 9-16 byte class.
    const HashCase cases[] = {
        {0, "", 0x18DFC837B373A2FCULL},
        {0, "a", 0xCF0DC6F31544360CULL},
        {0, "ab", 0xEC84D265044A6727ULL},
        {0, "abc", 0x30C2FCA2D110C36AULL},
        {0, "abcd", 0x182867705CE6CF46ULL},
        {0, "hello wo", 0xB150132D05BCF085ULL},
        {0, "hello wor", 0x4A8E8B0DDA52E310ULL},
        {0, "0123456789abcdef", 0xB8ECA916DE17EFA1ULL},
        {0, "0123456789abcdefg", 0x4F7D53556E72A6D6ULL},
        {0, "the quick brown fox jumps over", 0xDEEEE43B5A077414ULL},
        {0, "中文字", 0x7A71899F76C47281ULL},
        {1, "", 0x42B6E761C463291EULL},
        {1, "a", 0xC9594D49CBE786FAULL},
        {1, "ab", 0xF3FEBE9E2308506FULL},
        {1, "abc", 0x1F11078394F66C57ULL},
        {1, "abcd", 0x0797D8D9BB344F4FULL},
        {1, "hello wo", 0xE94DCBA6F3B7A885ULL},
        {1, "hello wor", 0xD01B33B01C924AC3ULL},
        {1, "0123456789abcdef", 0x1FE1975E20EFBE61ULL},
        {1, "0123456789abcdefg", 0xEBB365D7A323B95CULL},
        {1, "the quick brown fox jumps over", 0xDA8AEFDBD79F5AC2ULL},
        {1, "中文字", 0x7FEE2EFD4C8ACF92ULL},
        {7, "", 0x1C4BBF37C85B5B3FULL},
        {7, "a", 0xD3985DDFAB55F14DULL},
        {7, "ab", 0x25A35DE2E14FEDA6ULL},
        {7, "abc", 0xB0A50A044E12ADC1ULL},
        {7, "abcd", 0x0EB58F5826325D09ULL},
        {7, "hello wo", 0x5BA102462F4AF435ULL},
        {7, "hello wor", 0x896CDC3A04988CFDULL},
        {7, "0123456789abcdef", 0xC6EEF8C4EE97B842ULL},
        {7, "0123456789abcdefg", 0x32225D240A43CF76ULL},
        {7, "the quick brown fox jumps over", 0x1AFA49A4838193FBULL},
        {7, "中文字", 0xC526E6A97E53EC02ULL},
    };
    // Each hash index f picks its key through minhash_key(f). The text is hashed as raw bytes.
    for (const auto& c : cases)
        EXPECT_EQ(keyed_hash(minhash_key(c.f), c.text), c.expected) << c.f << " '" << c.text << "'";
}

TEST(MinHash_Shingles, Table) {
    struct Case {
        const char* text;
        std::size_t size;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"Anna", 3, {"ann", "nna"}},
        {"aaaa", 3, {"aaa"}},            // duplicates collapse
        {"ab", 3, {"ab"}},               // shorter than the size: the whole text
        {"", 3, {""}},                   // even when empty
        {"ABC", 3, {"abc"}},             // lower-cased
        {"ÄÖÜx", 3, {"äöü", "öüx"}},     // counted in code points
        {"abc", 1, {"a", "b", "c"}},
    };
    for (const auto& c : cases) {
        auto got = shingles(c.text, c.size);
        ASSERT_TRUE(got.ok());
        EXPECT_EQ(got.value(), c.expected) << c.text;
    }
    // A window size of zero is refused by shingles, by MinHasher::create and by minhash_signature
    // alike.
    auto zero = shingles("abc", 0);
    ASSERT_FALSE(zero.ok());
    EXPECT_EQ(to_text(zero.error()), "invalid configuration: window size must be non-zero");
    EXPECT_FALSE(MinHasher::create(10, 0).ok());
    EXPECT_FALSE(minhash_signature("abc", 10, 0).ok());
}

TEST(MinHash_Signature, FixedValuesAndCase) {
    const std::vector<std::uint64_t> expected = {0x2b7e7ac5929ceddcULL, 0x36674d62ff28ad1ULL,
                                                 0x3981d9ca2933d230ULL, 0x7f24be35680b2d4cULL};
    EXPECT_EQ(minhash_signature("Anna", 4, 3).value(), expected);
    // Shingles are lowered first, so the case of the input does not change the signature.
    EXPECT_EQ(minhash_signature("ANNA", 4, 3).value(), expected);
    // Zero hash functions give an empty signature, not an error.
    EXPECT_TRUE(minhash_signature("Anna", 0, 3).value().empty());
}

// The hasher with its scratch gives the plain definition: minimum over the shingle set.
TEST(MinHash_Signature, MatchesDefinitionOnRandomTexts) {
    testing::RandomText rt(1234);
    auto hasher = MinHasher::create(17, 3).value();
    std::vector<std::uint64_t> sig;
    for (int i = 0; i < 300; ++i) {
        // Each text is 0 to 30 code points long over a six-symbol alphabet, and a coin toss
        // decides whether it is ASCII only.
        const std::string s = rt.make(rt.size(0, 30), 6, rt.coin());
        // The same hasher and output vector are reused for every text, so no leftover state may
        // leak between calls.
        hasher.signature(s, sig);
        const auto set = shingles(s, 3).value();
        // Each slot starts at the largest 64-bit value. The set always has at least one shingle,
        // so every slot is overwritten by a real minimum.
        std::vector<std::uint64_t> expected(17, ~std::uint64_t{0});
        for (std::size_t f = 0; f < 17; ++f)
            for (const auto& sh : set) expected[f] = std::min(expected[f], keyed_hash(minhash_key(f), sh));
        EXPECT_EQ(sig, expected) << s;
        // Hashing a ready shingle set must give the same result as hashing the text.
        EXPECT_EQ(signature_of_shingles(set, 17), expected);
    }
}

// Every shingle size and byte length class (one mixing step up to 16 bytes, several
// beyond), upper-case input, invalid UTF-8, repeated shingles, an odd hash count.
TEST(MinHash_Signature, MatchesDefinitionForEveryShingleLength) {
    testing::RandomText rt(99);
    // The first seven texts are fixed cases: empty, one byte, upper case, a leading invalid byte
    // pair, accented and CJK text, and a run of one letter.
    const std::string extra[] = {"", "a", "AAAA", "\xff\xfe" "ab", "ÀÉÎõü", "日本語のテキスト", "aaaaaaaaaaaa"};
    for (std::size_t size : {1u, 2u, 3u, 5u, 6u, 9u}) {
        // 129 hash functions are used, which is an odd count.
        auto hasher = MinHasher::create(129, size).value();
        std::vector<std::uint64_t> sig;
        for (int i = 0; i < 120; ++i) {
            const std::string s = i < 7 ? extra[i] : rt.make(rt.size(0, 40), 5, rt.coin());
            hasher.signature(s, sig);
            const auto set = shingles(s, size).value();
            std::vector<std::uint64_t> expected(129, ~std::uint64_t{0});
            for (std::size_t f = 0; f < 129; ++f)
                for (const auto& sh : set) expected[f] = std::min(expected[f], keyed_hash(minhash_key(f), sh));
            ASSERT_EQ(sig, expected) << size << " '" << s << "'";
        }
    }
}

// The table shows that width is length divided by bands, or the whole length when that quotient is
// 0. Count is the number of width-sized slices needed, and never less than 1. For example, 9 over
// 4 gives width 2 and five bands.
TEST(MinHash_Bands, Layouts) {
    struct Case {
        std::size_t length, bands, width, count;
    };
    const Case cases[] = {
        {100, 20, 5, 20}, {100, 30, 3, 34}, {10, 20, 10, 1}, {0, 20, 0, 1},
        {7, 7, 1, 7},     {7, 1, 7, 1},     {9, 4, 2, 5},
    };
    for (const auto& c : cases) {
        const auto layout = band_layout(c.length, c.bands).value();
        EXPECT_EQ(layout.width, c.width) << c.length << "/" << c.bands;
        EXPECT_EQ(layout.count, c.count) << c.length << "/" << c.bands;
        // The bands tile the signature in order.
        std::vector<std::uint64_t> sig(c.length);
        // Each slot holds its own index, so concatenating the bands in order must rebuild the
        // vector exactly.
        for (std::size_t i = 0; i < c.length; ++i) sig[i] = i;
        std::vector<std::uint64_t> joined;
        for (std::size_t p = 0; p < layout.count; ++p) {
            const auto band = layout.band(sig, p);
            joined.insert(joined.end(), band.begin(), band.end());
        }
        EXPECT_EQ(joined, sig);
    }
    const auto last = band_layout(100, 30).value();
    std::vector<std::uint64_t> sig(100);
    // With 100 values over 30 bands, the width is 3. Thirty-three bands cover 99 values, and band
    // 33 holds the one value left over.
    EXPECT_EQ(last.band(sig, 33).size(), 1u);
    const auto zero = band_layout(100, 0);
    ASSERT_FALSE(zero.ok());
    EXPECT_EQ(to_text(zero.error()), "invalid configuration: num_bands must be at least 1");
}

}  // namespace
}  // namespace vorlith::sketch
