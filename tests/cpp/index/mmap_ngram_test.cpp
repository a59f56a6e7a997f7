/*
 * Checks the read-in-place n-gram index built from a byte image. Seed files must open, report the
 * same strings as an NgramIndex rebuilt from them, and answer every stored string with the same
 * matches. Every proper prefix of a seed file must be refused. A hand-built image pins down how a
 * repeated key is handled, how ties are ordered and how the memory estimate is summed.
 */
#include "vorlith/index/mmap_ngram.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "index/index_reference.hpp"

namespace vorlith::index {
namespace {

TEST(MmapNgramIndex_File, SeedCorpusOpensAndAgreesWithTheNgramIndex) {
    const auto files = testing::seed_corpus("mmap_ngram_open");
    EXPECT_GE(files.size(), 3u);
    for (const auto& b : files) {
        auto opened = MmapNgramIndex::from_image(b);
        ASSERT_TRUE(std::holds_alternative<MmapNgramIndex>(opened)) << std::get<IoError>(opened).message;
        const auto& m = std::get<MmapNgramIndex>(opened);
        std::vector<std::string> strings;
        for (std::uint64_t i = 0; i < m.size(); ++i) strings.emplace_back(*m.get_string(i));
        // One past the last string has no entry, so the lookup comes back empty.
        EXPECT_FALSE(m.get_string(m.size()));
        std::vector<std::string_view> views(strings.begin(), strings.end());
        // The comparison index is built from the strings read out of the image, using the image's
        // own n.
        const NgramIndex t = NgramIndex::build(views, m.n());
        for (const auto& s : strings) EXPECT_EQ(m.search(s, 1), t.search(s, 1));
    }
}

TEST(MmapNgramIndex_File, EveryTruncationFails) {
    const auto files = testing::seed_corpus("mmap_ngram_open");
    for (const auto& b : files) {
        for (std::size_t cut = 0; cut < b.size(); ++cut) {
            // Every cut from zero bytes up to one byte short of the whole file must give an
            // IoError.
            auto opened = MmapNgramIndex::from_image(std::vector<std::byte>(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(cut)));
            EXPECT_TRUE(std::holds_alternative<IoError>(opened)) << cut;
        }
    }
}

// A hand-made image: an n-gram listed twice keeps its later list (also in the memory
// estimate), and a query reads the lists in place.
TEST(MmapNgramIndex_File, AKeyListedTwiceKeepsItsLaterList) {
    std::vector<std::byte> b;
    b.reserve(256);
    auto put = [&](auto v) {
        const std::size_t at = b.size();
        b.resize(at + sizeof v);
        std::memcpy(b.data() + at, &v, sizeof v);
    };
    auto chars = [&](std::string_view s) {
        for (char c : s) b.push_back(static_cast<std::byte>(c));
    };
    chars("IGNV");
    put(std::uint32_t{1});
    put(std::uint32_t{2});  // n
    put(std::uint32_t{3});  // strings
    put(std::uint64_t{0});  // string-table offset, set below
    put(std::uint32_t{3});  // n-gram entries
    for (auto [key, list] : {std::pair<std::string_view, std::vector<std::uint32_t>>{"ab", {0, 1, 2}},
                             {"bc", {2}},
                             {"ab", {1, 2}}}) {
        put(static_cast<std::uint16_t>(key.size()));
        chars(key);
        put(static_cast<std::uint32_t>(list.size()));
        for (std::uint32_t i : list) put(i);
    }
    const std::uint64_t table = b.size();
    // Offset 16 is just past the four tag characters and three u32 fields, where the string-table
    // offset was first written as zero.
    std::memcpy(b.data() + 16, &table, 8);
    for (std::string_view s : {"xab", "ab", "abc"}) {
        put(static_cast<std::uint32_t>(s.size()));
        chars(s);
    }
    auto opened = MmapNgramIndex::from_image(b);
    ASSERT_TRUE(std::holds_alternative<MmapNgramIndex>(opened)) << std::get<IoError>(opened).message;
    const auto& m = std::get<MmapNgramIndex>(opened);
    // Query bigrams are "ab" and "bc". String 2 ("abc") is on both lists, so it shares 2. String 1
    // shares 1 through the later "ab" list. String 0 ("xab") is left out because it was only on
    // the earlier "ab" list.
    EXPECT_EQ(m.search("abc", 1), (std::vector<NgramMatch>{{"abc", 2, 2}, {"ab", 1, 1}}));
    // Strings 1 and 2 both share 1 with "ab", and the tie goes to the lower index.
    EXPECT_EQ(m.search_top_k("ab", 1), (std::vector<NgramMatch>{{"ab", 1, 1}}));
    const std::uint64_t key_bytes = std::string("ab").capacity();
    // Only two distinct keys are counted: "ab" with its later two-entry list and "bc" with one
    // entry, each at eight bytes per entry.
    EXPECT_EQ(m.memory_usage(), b.size() + 112 + (48 + key_bytes + 8 * 2) + (48 + key_bytes + 8 * 1));
}

}  // namespace
}  // namespace vorlith::index
