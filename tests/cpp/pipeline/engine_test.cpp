/*
 * Tests the pipeline engine: the builder's checks and comparator ordering, the merging of
 * candidate pair lists from several blockers, classification, clustering, and the level-code and
 * level-slot outputs. Two test doubles, a blocker returning a fixed pair list and a comparator
 * returning a fixed score and cost, let a case control exactly which pairs arrive and how they
 * score. Most cases check a parallel, sliced or key-grouped engine path against a plain
 * single-pass reference, either merged_plainly or compare_pairs followed by keep_matches, and
 * compare the results element by element. Cases whose result must not depend on the worker count
 * first construct a parallel::ScopedTestPool with that count.
 */
#include "vorlith/pipeline/engine.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "vorlith/blocking/date.hpp"
#include "vorlith/blocking/exact.hpp"
#include "vorlith/blocking/phonetic_blocking.hpp"
#include "vorlith/blocking/sorted_neighborhood.hpp"
#include "vorlith/phonetic/algorithm.hpp"
#include "vorlith/classify/threshold.hpp"
#include "vorlith/compare/comparators.hpp"
#include "vorlith/compare/pairs.hpp"
#include "vorlith/error.hpp"
#include "vorlith/metrics/catalogue.hpp"
#include "vorlith/parallel/pool.hpp"
#include "vorlith/pipeline/stages.hpp"

namespace vorlith::pipeline {
namespace {

using record::FieldValue;
using record::Record;

// Blocker returning fixed lists.
class FixedBlocker final : public blocking::BlockingStrategy {
  public:
    // The list is moved in once, and both overrides ignore their batches, so a test decides
    // exactly which pairs reach comparison, including reversed or overlapping ones.
    explicit FixedBlocker(Pairs pairs) : pairs_(std::move(pairs)) {}
    Pairs block_dedup(const RecordBatch&) const override { return pairs_; }
    Pairs block_link(const RecordBatch&, const RecordBatch&) const override { return pairs_; }

  private:
    Pairs pairs_;
};

// Comparator counting nothing, returning a fixed score.
class FixedComparator final : public compare::FieldComparator {
  public:
    // Every instance reports field "f". The cost lets a test steer the builder's cost-based
    // ordering of comparators independently of the score.
    FixedComparator(double score, std::uint32_t cost) : FieldComparator("f"), score_(score), cost_(cost) {}
    double compare(const FieldValue&, const FieldValue&) const override { return score_; }
    std::uint32_t estimated_cost() const override { return cost_; }

  private:
    double score_;
    std::uint32_t cost_;
};

// Record i gets id "r<i>" and one text field "name" holding values[i], so pair positions in the
// tests index straight into the vector passed in.
RecordBatch names(const std::vector<std::string>& values) {
    std::vector<Record> records;
    for (std::size_t i = 0; i < values.size(); ++i) {
        Record r("r" + std::to_string(i));
        r.set("name", FieldValue::text(values[i]));
        records.push_back(std::move(r));
    }
    return RecordBatch::from_records(std::move(records));
}

// The builder is consumed because build is called on an rvalue. Success maps to an empty string,
// so a test can compare the error text directly.
std::string build_error(PipelineBuilder b) {
    auto r = std::move(b).build();
    return r.ok() ? "" : to_text(r.error());
}

// Each builder fixes one more problem than the one before, so each message shows which check comes
// next: blockers, then comparators, then hint length, then classifier.
TEST(PipelineBuilder, ChecksInOrderWithTheirMessages) {
    PipelineBuilder none;
    EXPECT_EQ(build_error(std::move(none)), "pipeline error: at least one blocking strategy is required");
    PipelineBuilder no_comparators;
    no_comparators.add_blocker(std::make_unique<FixedBlocker>(Pairs{}));
    EXPECT_EQ(build_error(std::move(no_comparators)),
              "pipeline error: at least one field comparator is required");
    PipelineBuilder hints;
    hints.add_blocker(std::make_unique<FixedBlocker>(Pairs{}));
    hints.add_comparator(std::make_unique<compare::ExactComparator>("a"));
    hints.add_comparator(std::make_unique<compare::ExactComparator>("b"));
    // One hint for two comparators fails before the missing classifier is reported, which puts the
    // hint-length check ahead of the classifier check.
    hints.set_selectivity_hints({1.0});
    EXPECT_EQ(build_error(std::move(hints)),
              "pipeline error: selectivity_hints length (1) must match comparators length (2)");
    PipelineBuilder no_classifier;
    no_classifier.add_blocker(std::make_unique<FixedBlocker>(Pairs{}));
    no_classifier.add_comparator(std::make_unique<compare::ExactComparator>("a"));
    EXPECT_EQ(build_error(std::move(no_classifier)), "pipeline error: a classifier is required");
}

// The trailing numbers are each comparator's ratio. The builder sorts them ascending, and equal
// ratios keep insertion order, so e stays ahead of e2 and the order becomes e, e2, d, s.
TEST(PipelineBuilder, OrdersComparatorsByCostOverSelectivityStably) {
    PipelineBuilder b;
    b.add_blocker(std::make_unique<FixedBlocker>(Pairs{}));
    b.add_comparator(std::make_unique<compare::StringComparator>(
        "s", metrics::metric_from_name("jaro_winkler").value()));  // 13.3
    b.add_comparator(std::make_unique<compare::DateComparator>("d"));   // 1.25
    b.add_comparator(std::make_unique<compare::ExactComparator>("e"));  // 0.2
    b.add_comparator(std::make_unique<compare::ExactComparator>("e2"));  // 0.2, after e
    b.set_classifier(std::make_unique<classify::ThresholdClassifier>(0.5));
    auto p = std::move(b).build();
    ASSERT_TRUE(p.ok());
    std::vector<std::string> order;
    for (const auto& c : p->comparators()) order.emplace_back(c->field_name());
    EXPECT_EQ(order, (std::vector<std::string>{"e", "e2", "d", "s"}));
}

// Under Dedup keying, {7,3} in the third list matches {3,7} seen earlier and is dropped. Under
// Link keying, orientation counts, so it survives. In both keyings, the second list's {3,7} is a
// plain repeat. Empty inputs give empty outputs for all three merge helpers.
TEST(DedupPairs, KeepsFirstOccurrenceByKeying) {
    const std::vector<Pairs> lists = {{{3, 7}, {1, 2}}, {{3, 7}}, {{7, 3}, {2, 9}}};
    EXPECT_EQ(dedup_pairs(lists, PairKeying::Dedup), (Pairs{{3, 7}, {1, 2}, {2, 9}}));
    EXPECT_EQ(dedup_pairs(lists, PairKeying::Link), (Pairs{{3, 7}, {1, 2}, {7, 3}, {2, 9}}));
    EXPECT_TRUE(dedup_pairs({}, PairKeying::Dedup).empty());
    EXPECT_TRUE(merge_grouped({}, PairKeying::Dedup).empty());
    EXPECT_TRUE(block_dedup_all({}, names({"a", "a"})).empty());
}

// The first occurrence of every key, walking all lists in order with one set of seen keys.
Pairs merged_plainly(const std::vector<Pairs>& lists, PairKeying keying) {
    // The set holds every key already emitted, so out keeps only the first occurrence in walk
    // order.
    std::set<std::pair<std::uint64_t, std::uint64_t>> seen;
    Pairs out;
    for (const Pairs& l : lists)
        for (const CandidatePair& p : l) {
            auto key = std::pair(p.left, p.right);
            // Normalising to (smaller, larger) makes both orientations one key; for example, {7,3}
            // becomes (3,7).
            if (keying == PairKeying::Dedup && key.second < key.first) std::swap(key.first, key.second);
            if (seen.insert(key).second) out.push_back(p);
        }
    return out;
}

// Random lists (each holding a pair once, as blockers do) of random sizes, the largest
// anywhere in the order: the merge keeps the same pairs in the same order as the plain one.
TEST(DedupPairs, SameAsThePlainMergeOnRandomLists) {
    // The fixed seed makes each of the 200 rounds reproducible, and SCOPED_TRACE names the failing
    // round.
    std::mt19937_64 rng(77);
    for (int round = 0; round < 200; ++round) {
        const PairKeying keying = round % 2 == 0 ? PairKeying::Dedup : PairKeying::Link;
        // n_lists may be 0, which covers empty input. A span of 2 to 13 keeps positions few, so
        // repeats across lists are common.
        const std::size_t n_lists = rng() % 5;
        const std::uint64_t span = 2 + rng() % 12;
        std::vector<Pairs> lists(n_lists);
        for (Pairs& l : lists) {
            // One round in seven builds lists of up to 119 pairs and the rest up to 14, so a large
            // list can land at any place in the order.
            const std::size_t size = rng() % (round % 7 == 0 ? 120 : 15);
            for (std::size_t i = 0; i < size; ++i) {
                const CandidatePair p{rng() % span, rng() % span};
                l.push_back(p);
                // If the new pair repeats a key under this keying, the reference merge comes back
                // shorter than the list, so the pair is popped. Each list therefore holds each key
                // once.
                if (merged_plainly({l}, keying).size() != l.size()) l.pop_back();
            }
        }
        SCOPED_TRACE(round);
        // dedup_pairs must match the reference in content and order, whatever internal route it
        // takes.
        EXPECT_EQ(dedup_pairs(lists, keying), merged_plainly(lists, keying));
    }
}

// Blockers that know their key groups (exact, phonetic, date) and blockers that do not,
// in random orders over random batches: the merge by groups keeps the pairs, in the
// order, of the plain merge of every blocker's list. One case spans several chunks.
TEST(DedupPairs, MergeByKeyGroupsIsThePlainMerge) {
    std::mt19937 rng(11);
    // Each field is left unset with probability one in six, so records lacking the blocked field
    // occur. "a" is one of the first `values` letters, and Smith and Smyth share a Soundex code.
    const auto batch_of = [&](std::size_t n, std::uint32_t values) {
        std::vector<Record> records;
        for (std::size_t i = 0; i < n; ++i) {
            Record r("r" + std::to_string(i));
            // The first two dates fall in one month, so DateBlocking at Month resolution groups
            // them. The others differ in month or year.
            const char* dates[] = {"2001-02-03", "2001-02-04", "2001-05-03", "1999-02-03"};
            if (rng() % 6 != 0) r.set("a", FieldValue::text(std::string(1, static_cast<char>('a' + rng() % values))));
            if (rng() % 6 != 0) r.set("b", FieldValue::text(rng() % 2 ? "Smith" : rng() % 2 ? "Smyth" : "Jones"));
            if (rng() % 6 != 0) r.set("d", FieldValue::date(dates[rng() % 4]));
            records.push_back(std::move(r));
        }
        return RecordBatch::from_records(std::move(records));
    };
    // Kinds 0 to 2 build group-keyed blockers. Any other kind builds a sorted-neighbourhood
    // blocker on "a" with window 3.
    const auto blocker = [&](std::uint32_t kind) -> BlockerPtr {
        switch (kind) {
            case 0: return std::make_unique<blocking::ExactBlocking>("a");
            case 1: return std::make_unique<blocking::PhoneticBlocking>(
                        "b", *phonetic::phonetic_algorithm_from_name("soundex"));
            case 2: return std::make_unique<blocking::DateBlocking>("d", blocking::DateResolution::Month);
            default: return std::make_unique<blocking::SortedNeighborhood>("a", 3);
        }
    };
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        // Round 0 uses 700 and 500 records with a single letter value, so every record holding "a"
        // shares one key and the groups span several chunks.
        const bool big = round == 0;
        const auto left = batch_of(big ? 700 : 5 + rng() % 40, big ? 1 : 2 + rng() % 4);
        const auto right = batch_of(big ? 500 : 5 + rng() % 40, big ? 1 : 2 + rng() % 4);
        std::vector<BlockerPtr> blockers;
        if (big) {  // the date groups' pairs, then many more of which some are new
            blockers.push_back(blocker(2));
            blockers.push_back(blocker(0));
        }
        // In the big round k starts at 0, so only the two blockers above are used. Otherwise one
        // to four random kinds are added, and repeats are allowed.
        for (std::size_t k = big ? 0 : 1 + rng() % 4; k > 0; --k) blockers.push_back(blocker(rng() % 4));
        std::vector<Pairs> dedup_lists, link_lists;
        for (const auto& b : blockers) {
            // The reference lists come from each blocker on its own, and the combined functions
            // must equal their plain merge.
            dedup_lists.push_back(b->block_dedup(left));
            link_lists.push_back(b->block_link(left, right));
        }
        // Three workers make the combined functions run with more than one worker, while the
        // reference stays serial.
        parallel::ScopedTestPool pool(3);
        EXPECT_EQ(block_dedup_all(blockers, left), merged_plainly(dedup_lists, PairKeying::Dedup));
        EXPECT_EQ(block_link_all(blockers, left, right), merged_plainly(link_lists, PairKeying::Link));
    }
}

// The 0.1 scorer has the lowest cost, so it is ordered first. The pair must not be kept against
// the 0.95 threshold, so dedup returns nothing.
TEST(VorlithPipeline, EarlyRejectionLeavesZerosAndDropsThePair) {
    PipelineBuilder b;
    b.add_blocker(std::make_unique<FixedBlocker>(Pairs{{0, 1}}));
    b.add_comparator(std::make_unique<FixedComparator>(0.1, 1));
    b.add_comparator(std::make_unique<FixedComparator>(1.0, 2));
    b.add_comparator(std::make_unique<FixedComparator>(1.0, 3));
    b.set_classifier(std::make_unique<classify::ThresholdClassifier>(0.95));
    auto p = std::move(b).build();
    ASSERT_TRUE(p.ok());
    EXPECT_TRUE(p->dedup(names({"a", "b"})).empty());

    PipelineBuilder keep;
    // The reversed pair keeps left = 1 as proposed. A score of 0.9 lies between the bands 0.5 and
    // 0.95, so it is kept as Possible instead of dropped.
    keep.add_blocker(std::make_unique<FixedBlocker>(Pairs{{1, 0}}));
    keep.add_comparator(std::make_unique<FixedComparator>(0.9, 1));
    keep.set_classifier(std::make_unique<classify::ThresholdBandsClassifier>(0.95, 0.5));
    auto q = std::move(keep).build();
    const auto kept = q->dedup(names({"a", "b"}));
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].left, 1u);
    EXPECT_EQ(kept[0].match_class, record::MatchClass::Possible);
}

TEST(VorlithPipeline, ClusterChoices) {
    const auto batch = names({"ann", "ann", "ann", "bob"});
    for (auto kind : {ClusterChoice::Kind::None, ClusterChoice::Kind::ConnectedComponents,
                      ClusterChoice::Kind::Hierarchical}) {
        PipelineBuilder b;
        b.add_blocker(std::make_unique<FixedBlocker>(Pairs{{0, 1}, {1, 2}}));
        b.add_comparator(std::make_unique<compare::ExactComparator>("name"));
        b.set_classifier(std::make_unique<classify::ThresholdClassifier>(0.5));
        b.set_cluster({kind, cluster::Linkage::Single, 0.5});
        auto p = std::move(b).build();
        const auto groups = p->dedup_cluster(batch);
        if (kind == ClusterChoice::Kind::None)
            EXPECT_EQ(groups, (cluster::Clusters{{0, 1}, {1, 2}}));
        else
            EXPECT_EQ(groups, (cluster::Clusters{{0, 1, 2}}));
    }
}

TEST(VorlithPipeline, SameResultForOneAndManyWorkers) {
    std::mt19937 rng(7);
    std::vector<std::string> values;
    // The names come from 3 × 4 = 12 two-letter values, so exact blocking on "name" forms large
    // groups.
    for (int i = 0; i < 400; ++i) values.push_back(std::string(1, static_cast<char>('a' + rng() % 3)) +
                                                  std::string(1, static_cast<char>('a' + rng() % 4)));
    const auto batch = names(values);
    const auto run = [&](std::size_t workers) {
        parallel::ScopedTestPool pool(workers);
        PipelineBuilder b;
        b.add_blocker(std::make_unique<blocking::ExactBlocking>("name"));
        Pairs all;
        // Every pair among the first 60 records is given with the larger position first. Many
        // repeat the exact blocker's pairs, so the cross-blocker merge is exercised under Dedup
        // keying.
        for (std::uint64_t i = 0; i < 60; ++i)
            for (std::uint64_t j = i + 1; j < 60; ++j) all.push_back({j, i});
        b.add_blocker(std::make_unique<FixedBlocker>(all));
        b.add_comparator(std::make_unique<compare::StringComparator>(
            "name", metrics::metric_from_name("levenshtein").value()));
        b.set_classifier(std::make_unique<classify::ThresholdBandsClassifier>(0.9, 0.4));
        auto p = std::move(b).build();
        return p->dedup(batch);
    };
    const auto one = run(1);
    const auto four = run(4);
    // The comparison runs index by index, so the run with four workers must keep the order as well
    // as the content.
    ASSERT_EQ(one.size(), four.size());
    ASSERT_FALSE(one.empty());
    for (std::size_t i = 0; i < one.size(); ++i) {
        EXPECT_EQ(one[i].left, four[i].left);
        EXPECT_EQ(one[i].right, four[i].right);
        EXPECT_EQ(one[i].scores, four[i].scores);
    }
}

// A run with more candidates than one comparison slice keeps, in pair order, exactly
// the pairs that scoring all candidates at once and classifying them keeps.
TEST(VorlithPipeline, RunsOverManySlicesKeepThePairsOfOneComparison) {
    std::mt19937 rng(3);
    std::vector<std::string> values;
    for (int i = 0; i < 900; ++i) values.push_back(std::string(1, static_cast<char>('a' + rng() % 3)) +
                                                  std::string(1, static_cast<char>('a' + rng() % 3)));
    const auto batch = names(values);
    // Pairs are given with the smaller position first, in row order.
    Pairs all;  // 404,550 pairs: two slices and part of a third
    for (std::uint64_t i = 0; i < 900; ++i)
        for (std::uint64_t j = i + 1; j < 900; ++j) all.push_back({i, j});
    const auto metric = metrics::metric_from_name("levenshtein").value();
    PipelineBuilder b;
    b.add_blocker(std::make_unique<FixedBlocker>(all));
    b.add_comparator(std::make_unique<compare::StringComparator>("name", metric));
    b.set_classifier(std::make_unique<classify::ThresholdBandsClassifier>(0.9, 0.4));
    auto p = std::move(b).build();
    const auto got = p->dedup(batch);

    // The reference uses a separate comparator and classifier with the same settings. It scores
    // every pair in one compare_pairs call and filters with keep_matches.
    const compare::StringComparator comparator("name", metric);
    const compare::FieldComparator* view[] = {&comparator};
    const classify::ThresholdBandsClassifier classifier(0.9, 0.4);
    const auto want = keep_matches(compare::compare_pairs(batch, batch, all, view, nullptr), all,
                                   classifier);
    // ASSERT stops at the first mismatch instead of reporting up to hundreds of thousands of
    // failures.
    ASSERT_EQ(got.size(), want.size());
    ASSERT_FALSE(got.empty());
    for (std::size_t i = 0; i < got.size(); ++i) {
        ASSERT_EQ(got[i].left, want[i].left);
        ASSERT_EQ(got[i].right, want[i].right);
        ASSERT_EQ(got[i].scores, want[i].scores);
        ASSERT_EQ(got[i].match_class, want[i].match_class);
    }
}

// The level code of every candidate, over more candidates than one slice, for both
// kinds of run: each code's digits are the levels of the plain comparison of its pair,
// and "missing" where either record lacks the field.
TEST(VorlithPipeline, LevelCodesAreTheLevelsOfThePlainComparison) {
    std::mt19937 rng(5);
    std::vector<Record> records;
    for (int i = 0; i < 800; ++i) {
        Record r("r" + std::to_string(i));
        std::string name = "johnson";  // up to two letters changed: every level occurs
        for (int k = rng() % 3; k > 0; --k) name[rng() % name.size()] = static_cast<char>('a' + rng() % 3);
        r.set("name", FieldValue::text(name));
        // About one record in five lacks "city", so the missing digit 4 appears in the codes.
        if (rng() % 5 != 0) r.set("city", FieldValue::text(rng() % 2 ? "x" : "y"));
        records.push_back(std::move(r));
    }
    const auto batch = RecordBatch::from_records(std::move(records));
    Pairs all;  // 319,600 pairs: more than one slice
    for (std::uint64_t i = 0; i < 800; ++i)
        for (std::uint64_t j = i + 1; j < 800; ++j) all.push_back({j, i});
    const auto metric = metrics::metric_from_name("jaro_winkler").value();
    const auto build = [&] {
        PipelineBuilder b;
        b.add_blocker(std::make_unique<FixedBlocker>(all));
        b.add_comparator(std::make_unique<compare::StringComparator>("name", metric));
        b.add_comparator(std::make_unique<compare::ExactComparator>("city"));
        b.set_classifier(std::make_unique<classify::ThresholdBandsClassifier>(0.9, 0.4));
        return std::move(b).build();
    };
    const auto p = build();
    // Three bounds give each comparator a level from 0 to 3, the number of bounds the score
    // reaches. For example, 0.95 reaches 0.92 and 0.8 but not 0.999, giving level 2.
    const std::vector<double> bounds = {0.999, 0.92, 0.8};
    const auto check = [&](const LevelCodes& got) {
        // The digit positions follow the pipeline's own comparator order, so the reference scores
        // in that order.
        const auto& order = p->comparators();
        std::vector<const compare::FieldComparator*> view;
        for (const auto& c : order) view.push_back(c.get());
        const auto matrix = compare::compare_pairs(batch, batch, all, view, nullptr);
        ASSERT_EQ(got.pairs, all);
        ASSERT_EQ(got.codes.size(), all.size());
        std::set<std::uint64_t> seen;
        for (std::size_t i = 0; i < all.size(); ++i) {
            // The code is base 5 with the first comparator as the lowest digit, and 4 means a
            // field is missing. For example, levels 3 then missing give 3 + 4·5 = 23.
            std::uint64_t want = 0;
            std::uint64_t weight = 1;
            for (std::size_t k = 0; k < view.size(); ++k) {
                const auto* a = batch[all[i].left].get(view[k]->field_name());
                const auto* b = batch[all[i].right].get(view[k]->field_name());
                std::uint64_t digit = 4;
                if (a != nullptr && b != nullptr) {
                    const double s = matrix.row(i)[k];
                    digit = (s >= 0.999) + (s >= 0.92) + (s >= 0.8);
                }
                want += digit * weight;
                weight *= 5;
            }
            ASSERT_EQ(got.codes[i], want) << i;
            seen.insert(want);
        }
        // More than 8 distinct codes show that the data reaches many level combinations, not just
        // a few.
        EXPECT_GT(seen.size(), 8U);
    };
    // The fixed blocker ignores the batches, so dedup_levels and link_levels must both give the
    // same pairs and codes.
    auto dedup = p->dedup_levels(batch, bounds);
    ASSERT_TRUE(dedup.ok());
    check(*dedup);
    auto link = p->link_levels(batch, batch, bounds);
    ASSERT_TRUE(link.ok());
    check(*link);
}

// The walk of key groups gives, in its slots that are not skipped, the codes of the
// candidates of the run that holds them, in their order, and the second walk the pairs
// of the codes kept; on one worker and several, with a group larger than a chunk.
TEST(VorlithPipeline, LevelSlotsWalkTheCandidatesInOrder) {
    std::mt19937 rng(9);
    std::vector<Record> records;
    for (int i = 0; i < 3000; ++i) {
        Record r("r" + std::to_string(i));
        std::string name = "johnson";
        for (int k = rng() % 3; k > 0; --k) name[rng() % name.size()] = static_cast<char>('a' + rng() % 3);
        if (rng() % 7 != 0) r.set("name", FieldValue::text(name));
        // About 200 of the first records share city "big", forming a group larger than a chunk.
        // The rest spread over 40 values.
        if (rng() % 5 != 0) r.set("city", FieldValue::text(i < 200 ? "big" : std::to_string(rng() % 40)));
        if (rng() % 4 != 0) r.set("dob", FieldValue::date("2001-0" + std::to_string(1 + rng() % 3) + "-0" + std::to_string(1 + rng() % 2)));
        records.push_back(std::move(r));
    }
    const auto batch = RecordBatch::from_records(std::move(records));
    // With grouped set to false, a sorted-neighbourhood blocker is added, and dedup_level_slots
    // must reject that pipeline, as the final checks show.
    const auto build = [&](bool grouped) {
        PipelineBuilder b;
        b.add_blocker(std::make_unique<blocking::ExactBlocking>("city"));
        b.add_blocker(std::make_unique<blocking::DateBlocking>("dob", blocking::DateResolution::Day));
        b.add_blocker(std::make_unique<blocking::PhoneticBlocking>(
            "name", *phonetic::phonetic_algorithm_from_name("soundex")));
        if (!grouped) b.add_blocker(std::make_unique<blocking::SortedNeighborhood>("name", 3));
        b.add_comparator(std::make_unique<compare::StringComparator>(
            "name", metrics::metric_from_name("jaro_winkler").value()));
        b.add_comparator(std::make_unique<compare::ExactComparator>("city"));
        b.add_comparator(std::make_unique<compare::DateComparator>("dob"));
        b.set_classifier(std::make_unique<classify::ThresholdBandsClassifier>(0.9, 0.4));
        return std::move(b).build();
    };
    const auto p = build(true);
    const std::vector<double> bounds = {0.999, 0.92, 0.8};
    // dedup_levels supplies the reference codes and pairs for the slot walk.
    const auto want = p->dedup_levels(batch, bounds);
    ASSERT_TRUE(want.ok());
    ASSERT_GT(want->pairs.size(), 100'000U);
    for (std::size_t workers : {1U, 3U}) {
        parallel::ScopedTestPool pool(workers);
        const auto slots = p->dedup_level_slots(batch, bounds);
        ASSERT_TRUE(slots.ok());
        std::vector<std::uint64_t> codes;
        // Slots hold 16-bit codes. Dropping the kSkippedSlot entries must leave exactly the
        // reference codes in candidate order.
        for (const std::uint16_t s : *slots)
            if (s != kSkippedSlot) codes.push_back(s);
        ASSERT_EQ(codes, want->codes);
        // The keep table is indexed by code, with 5³ = 125 codes for three comparators, and marks
        // every third code as kept.
        std::vector<std::uint8_t> keep(125, 0);
        for (std::size_t c = 0; c < keep.size(); c += 3) keep[c] = 1;
        Pairs kept;
        for (std::size_t i = 0; i < codes.size(); ++i)
            if (keep[codes[i]] != 0) kept.push_back(want->pairs[i]);
        // The second walk pairs the slots with the keep table and must return the kept pairs in
        // candidate order, for each worker count.
        const auto got = p->dedup_kept_pairs(batch, *slots, keep);
        ASSERT_TRUE(got.ok());
        EXPECT_EQ(*got, kept);
        EXPECT_FALSE(kept.empty());
        // A slot vector one entry short must be rejected.
        const std::vector<std::uint16_t> short_slots(slots->begin(), slots->end() - 1);
        EXPECT_FALSE(p->dedup_kept_pairs(batch, short_slots, keep).ok());
    }
    EXPECT_FALSE(build(false)->dedup_level_slots(batch, bounds).ok());
    // Each digit takes bounds + 2 values, the levels 0 to bounds plus missing: 5 values for 3
    // bounds and 2 for none. 2^15 = 32,768 codes fit.
    EXPECT_TRUE(level_slots_fit(6, 3));    // 5^6 = 15,625 codes
    EXPECT_FALSE(level_slots_fit(7, 3));   // 78,125
    EXPECT_FALSE(level_slots_fit(16, 0));  // 65,536: one more than the slots hold
    EXPECT_TRUE(level_slots_fit(15, 0));
}

// level_codes_fit takes the width and the bound count. 5^27 is about 7.5·10^18, under 2^63, while
// 5^28 is above it. With no bounds, 2^63 codes fit in 63 bits and 2^64 do not. Width 0 always
// gives a single code.
TEST(LevelCodes, FitInSixtyThreeBits) {
    struct Case {
        std::size_t width, bounds;
        bool fits;
    };
    for (const Case c : {Case{27, 3, true}, Case{28, 3, false}, Case{62, 0, true},
                         Case{63, 0, true}, Case{64, 0, false}, Case{0, 100, true}})
        EXPECT_EQ(level_codes_fit(c.width, c.bounds), c.fits) << c.width << " " << c.bounds;
}

}  // namespace
}  // namespace vorlith::pipeline
