/*
 * Applies the same contract checks to one instance of each blocking strategy, all driven through
 * the BlockingStrategy interface: empty batches, records lacking the field, blocking on an absent
 * field, and cancellation. every_blocker builds a fresh set each time, with parameters chosen so
 * that two records holding "1111" pair under every strategy's rule.
 */
#include "vorlith/blocking/strategy.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "blocking/batch_support.hpp"
#include "vorlith/blocking/canopy.hpp"
#include "vorlith/blocking/date.hpp"
#include "vorlith/blocking/exact.hpp"
#include "vorlith/blocking/lsh.hpp"
#include "vorlith/blocking/numeric.hpp"
#include "vorlith/blocking/phonetic_blocking.hpp"
#include "vorlith/blocking/qgram.hpp"
#include "vorlith/blocking/sorted_neighborhood.hpp"
#include "vorlith/blocking/trie.hpp"
#include "vorlith/parallel/stop.hpp"

namespace vorlith::blocking {
namespace {

// Each strategy is built with fixed parameters, e.g. window 10, q 3 with threshold 1, bucket size
// 5 and year dates. Under each of them, equal texts "1111" fall together.
std::vector<std::unique_ptr<BlockingStrategy>> every_blocker(const std::string& field) {
    std::vector<std::unique_ptr<BlockingStrategy>> out;
    out.push_back(std::make_unique<ExactBlocking>(field));
    out.push_back(std::make_unique<PhoneticBlocking>(field, phonetic::PhoneticAlgorithm(phonetic::PhoneticKind::Soundex)));
    out.push_back(std::make_unique<SortedNeighborhood>(field, 10));
    out.push_back(std::make_unique<QgramBlocking>(field, 3, 1));
    out.push_back(std::make_unique<TrieBlocking>(field, 2, 100));
    out.push_back(std::make_unique<LshBlocking>(LshBlocking::create(field, 0, 20).value()));
    out.push_back(std::make_unique<CanopyClustering>(field, metrics::metric_from_name("levenshtein").value(), 2.0, 0.0));
    out.push_back(std::make_unique<NumericBlocking>(field, 5.0));
    out.push_back(std::make_unique<DateBlocking>(field, DateResolution::Year));
    return out;
}

// Every blocker: empty batches give nothing; records lacking the field take part in no
// pair, while the others still pair (the texts below pair under every blocker's rule).
TEST(BlockingStrategy_Every, EmptyBatchesAndMissingFields) {
    const auto empty = testing::batch_of({});
    // "1111" sits at indices 0 and 2, with the field missing at 1 and 3.
    const auto some = testing::batch_of({"1111", std::nullopt, "1111", std::nullopt});
    const auto none = testing::batch_of({std::nullopt, std::nullopt});
    for (const auto& b : every_blocker(testing::kField)) {
        EXPECT_TRUE(b->block_dedup(empty).empty());
        EXPECT_TRUE(b->block_link(empty, some).empty());
        EXPECT_TRUE(b->block_link(some, empty).empty());
        EXPECT_TRUE(b->block_dedup(none).empty());
        EXPECT_EQ(testing::as_list(b->block_dedup(some)), (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, 2}}));
        EXPECT_EQ(testing::as_list(b->block_link(some, none)).size(), 0u);
        // Linking a batch with itself pairs every present left record with every present right
        // one, including (0, 0) and (2, 2).
        EXPECT_EQ(testing::as_list(b->block_link(some, some)),
                  (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{0, 0}, {0, 2}, {2, 0}, {2, 2}}));
    }
    // A blocker on another field pairs nothing here.
    for (const auto& b : every_blocker("absent")) EXPECT_TRUE(b->block_dedup(some).empty());
}

// Every blocker checks the thread's stop token while it pairs: stopped, it gives up.
TEST(BlockingStrategy_Every, StopWhenTheTokenIsStopped) {
    const auto some = testing::batch_of({"1111", std::nullopt, "1111", std::nullopt});
    parallel::StopToken token;
    token.request_stop();
    // The token is stopped before the scope is opened, so each blocker meets a stopped token from
    // its first check.
    const parallel::StopScope scope(token);
    for (const auto& b : every_blocker(testing::kField)) {
        // Both entry points must throw Cancelled rather than return a partial list.
        EXPECT_THROW(b->block_dedup(some), parallel::Cancelled);
        EXPECT_THROW(b->block_link(some, some), parallel::Cancelled);
    }
}

}  // namespace
}  // namespace vorlith::blocking
