#include "vorlith/blocking/sorted_neighborhood.hpp"

#include <gtest/gtest.h>

#include "blocking/batch_support.hpp"

namespace vorlith::blocking {
namespace {

using testing::as_list;
using testing::batch_of;
using List = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

TEST(SortedNeighborhood_Table, Dedup) {
    struct Case {
        std::uint64_t window;
        std::vector<std::optional<std::string>> texts;
        List expected;
    };
    const Case cases[] = {
        // Five distinct keys, window 3: each with the next two in sorted order (4 + 3).
        {3, {"e", "c", "a", "d", "b"}, {{2, 4}, {2, 1}, {4, 1}, {4, 3}, {1, 3}, {1, 0}, {3, 0}}},
        // Lower-cased; equal texts keep position order; a proper prefix sorts first.
        {2, {"SMITH", "smith", "smit"}, {{2, 0}, {0, 1}}},
        // A window below 2 behaves as 2.
        {0, {"b", "a", "c"}, {{1, 0}, {0, 2}}},
        {1, {"b", "a", "c"}, {{1, 0}, {0, 2}}},
        // A window beyond the list pairs everything, without overflow.
        {~std::uint64_t{0}, {"b", std::nullopt, "a"}, {{2, 0}}},
        {3, {"a"}, {}},
        // Bytes compare unsigned: é (0xC3 0xA9) after z.
        {2, {"é", "z"}, {{1, 0}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(as_list(SortedNeighborhood(testing::kField, c.window).block_dedup(batch_of(c.texts))), c.expected)
            << c.window;
    EXPECT_EQ(SortedNeighborhood(testing::kField, 1).window(), 2u);
}

TEST(SortedNeighborhood_Table, Link) {
    // Merged order: a(L0) b(R0) c(L1) d(R1); window 2 pairs adjacent entries only.
    const auto left = batch_of({"a", "c"});
    const auto right = batch_of({"b", "d"});
    EXPECT_EQ(as_list(SortedNeighborhood(testing::kField, 2).block_link(left, right)),
              (List{{0, 0}, {1, 0}, {1, 1}}));
    // Same-side entries occupy the window: L0 L1 R0 with window 2 gives only (1, 0).
    EXPECT_EQ(as_list(SortedNeighborhood(testing::kField, 2).block_link(batch_of({"a", "b"}), batch_of({"c"}))),
              (List{{1, 0}}));
    // On equal texts left entries come first.
    EXPECT_EQ(as_list(SortedNeighborhood(testing::kField, 2).block_link(batch_of({"x", "x"}), batch_of({"X"}))),
              (List{{1, 0}}));
}

TEST(SortedNeighborhood_Random, MatchesReference) {
    const std::size_t checked_before = testing::pairs_checked();
    vorlith::testing::RandomText rt(5);
    for (int round = 0; round < 200; ++round) {
        const auto a = testing::random_batch(rt, rt.size(0, 20), 3, 4);
        const auto b = testing::random_batch(rt, rt.size(0, 20), 3, 4);
        const std::uint64_t window = rt.size(0, 6);
        const SortedNeighborhood blk(testing::kField, window);
        const auto ta = reference::texts(a, testing::kField, true);
        const auto tb = reference::texts(b, testing::kField, true);
        std::vector<reference::SnEntry> da, dl;
        for (std::size_t i = 0; i < ta.size(); ++i)
            if (ta[i]) da.push_back({*ta[i], 0, i});
        dl = da;
        for (std::size_t i = 0; i < tb.size(); ++i)
            if (tb[i]) dl.push_back({*tb[i], 1, i});
        List want_dedup, want_link;
        for (const auto& [x, y] : reference::sn_window_pairs(da, std::max<std::uint64_t>(window, 2)))
            want_dedup.emplace_back(x.position, y.position);
        for (const auto& [x, y] : reference::sn_window_pairs(dl, std::max<std::uint64_t>(window, 2)))
            if (x.side != y.side) want_link.emplace_back(x.side == 0 ? x.position : y.position,
                                                         x.side == 0 ? y.position : x.position);
        const auto got = blk.block_dedup(a);
        EXPECT_EQ(as_list(got), want_dedup);
        testing::dedup_set(got);
        const auto got_link = blk.block_link(a, b);
        EXPECT_EQ(as_list(got_link), want_link);
        testing::link_set(got_link);
    }
    EXPECT_GT(testing::pairs_checked() - checked_before, 100u);
}

}  // namespace
}  // namespace vorlith::blocking
