/*
 * Checks CustomBlocker, which hands the batches to a user CustomBlockerFn and passes its pairs on
 * in proposed order, dropping those with an index outside the batches and those already seen.
 * Functions can also be registered by name in CUSTOM_BLOCKERS and looked up to build a blocker.
 */
#include "vorlith/blocking/custom.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "blocking/batch_support.hpp"
#include "vorlith/error.hpp"

namespace vorlith::blocking {
namespace {

using testing::batch_of;

// A function that proposes fixed pairs and records the batch sizes it saw.
class Proposer final : public CustomBlockerFn {
  public:
    explicit Proposer(Pairs pairs) : pairs_(std::move(pairs)) {}
    Pairs dedup(const RecordBatch& batch) const override {
        seen = {batch.size()};
        return pairs_;
    }
    Pairs link(const RecordBatch& left, const RecordBatch& right) const override {
        seen = {left.size(), right.size()};
        return pairs_;
    }
    // Mutable because dedup and link are const; each call replaces it with the batch sizes of that
    // call.
    mutable std::vector<std::size_t> seen;

  private:
    Pairs pairs_;
};

TEST(CustomBlocker, KeepsProposedPairsInOrder) {
    const auto batch = batch_of({"a", "b", "c", "d"});
    // (1, 0) is not reoriented and the list is not sorted: order and orientation stay as proposed.
    auto fn = std::make_shared<Proposer>(Pairs{{2, 3}, {1, 0}, {0, 2}});
    const CustomBlocker b(fn);
    EXPECT_EQ(b.block_dedup(batch), (Pairs{{2, 3}, {1, 0}, {0, 2}}));
    EXPECT_EQ(fn->seen, (std::vector<std::size_t>{4}));
}

struct FilterCase {
    const char* what;
    Pairs proposed;
    Pairs dedup;  // batch of 3
    Pairs link;   // left batch of 3, right batch of 2
};

TEST(CustomBlocker, DropsPairsOutsideTheBatchesAndRepeats) {
    // The largest uint64 index must be dropped, not wrapped into range.
    const std::uint64_t huge = ~std::uint64_t{0};
    // Dedup bounds both indices by 3; link bounds left by 3 and right by 2. Dedup treats (1, 0) as
    // a repeat of (0, 1) while link does not, and the self-pair (1, 1) is kept by both.
    const FilterCase cases[] = {
        {"nothing", {}, {}, {}},
        {"right outside", {{0, 1}, {0, 3}, {1, 2}}, {{0, 1}, {1, 2}}, {{0, 1}}},
        {"left outside", {{3, 0}, {2, 1}}, {{2, 1}}, {{2, 1}}},
        {"far outside", {{huge, 0}, {0, huge}, {1, 1}}, {{1, 1}}, {{1, 1}}},
        {"repeats", {{0, 1}, {0, 1}, {1, 0}, {1, 0}}, {{0, 1}}, {{0, 1}, {1, 0}}},
        {"all outside", {{5, 6}, {3, 3}}, {}, {}},
    };
    const auto three = batch_of({"a", "b", "c"});
    const auto two = batch_of({"x", "y"});
    for (const auto& c : cases) {
        const CustomBlocker b(std::make_shared<Proposer>(c.proposed));
        EXPECT_EQ(b.block_dedup(three), c.dedup) << c.what;
        EXPECT_EQ(b.block_link(three, two), c.link) << c.what;
    }
}

TEST(CustomBlocker, FromRegistryByName) {
    auto fn = std::make_shared<Proposer>(Pairs{{0, 1}});
    ASSERT_TRUE(CUSTOM_BLOCKERS().insert("test_pairs", fn).ok());
    auto b = custom_blocker_from_name("test_pairs");
    ASSERT_TRUE(b.ok());
    EXPECT_TRUE(CUSTOM_BLOCKERS().remove("test_pairs"));
    // The built blocker keeps its function after the entry has gone.
    EXPECT_EQ(b.value()->block_link(batch_of({"a"}), batch_of({"b", "c"})), (Pairs{{0, 1}}));
    EXPECT_EQ(fn->seen, (std::vector<std::size_t>{1, 2}));
    // After removal the name is unknown again, and the lookup fails with an invalid configuration
    // message.
    auto missing = custom_blocker_from_name("test_pairs");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(to_text(missing.error()),
              "invalid configuration: unknown custom blocker: `test_pairs`");
}

}  // namespace
}  // namespace vorlith::blocking
