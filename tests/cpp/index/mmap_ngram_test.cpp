#include "vorlith/index/mmap_ngram.hpp"

#include <gtest/gtest.h>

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
        EXPECT_FALSE(m.get_string(m.size()));
        std::vector<std::string_view> views(strings.begin(), strings.end());
        const NgramIndex t = NgramIndex::build(views, m.n());
        for (const auto& s : strings) EXPECT_EQ(m.search(s, 1), t.search(s, 1));
    }
}

TEST(MmapNgramIndex_File, EveryTruncationFails) {
    const auto files = testing::seed_corpus("mmap_ngram_open");
    for (const auto& b : files) {
        for (std::size_t cut = 0; cut < b.size(); ++cut) {
            auto opened = MmapNgramIndex::from_image(std::vector<std::byte>(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(cut)));
            EXPECT_TRUE(std::holds_alternative<IoError>(opened)) << cut;
        }
    }
}

}  // namespace
}  // namespace vorlith::index
