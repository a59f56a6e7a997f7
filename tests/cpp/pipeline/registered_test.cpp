// Pipelines built from the registries of custom components, against the same
// pipelines written with built-in components.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <tuple>
#include <string>
#include <vector>

#include "vorlith/blocking/custom.hpp"
#include "vorlith/blocking/exact.hpp"
#include "vorlith/classify/custom.hpp"
#include "vorlith/classify/threshold.hpp"
#include "vorlith/compare/custom.hpp"
#include "vorlith/error.hpp"
#include "vorlith/metrics/jaro.hpp"
#include "vorlith/pipeline/assemble.hpp"
#include "vorlith/pipeline/engine.hpp"
#include "support/random_text.hpp"

namespace vorlith::pipeline {
namespace {

using record::FieldValue;
using record::Record;

// Exact-key blocking on "key", the obvious way.
class KeyBlocker final : public blocking::CustomBlockerFn {
  public:
    // Dedup starts j at i + 1, so a record is never paired with itself and each unordered pair is
    // proposed once. Link pairs every left record with every right one.
    Pairs dedup(const RecordBatch& b) const override { return link_within(b, b, true); }
    Pairs link(const RecordBatch& l, const RecordBatch& r) const override {
        return link_within(l, r, false);
    }

  private:
    // A quadratic scan that proposes {i, j} when both records have a text "key" and the values are
    // equal. A record without the key pairs with nothing.
    static Pairs link_within(const RecordBatch& l, const RecordBatch& r, bool dedup) {
        Pairs out;
        for (std::uint64_t i = 0; i < l.size(); ++i)
            for (std::uint64_t j = dedup ? i + 1 : 0; j < r.size(); ++j) {
                auto a = l[i].get_text("key");
                auto b = r[j].get_text("key");
                if (a && b && *a == *b) out.push_back({i, j});
            }
        // Extra proposals the blocker drops: repeats and positions past the end.
        if (!out.empty()) out.push_back(out.front());
        // Its left position equals the batch size, one past the last record.
        out.push_back({l.size(), 0});
        return out;
    }
};

// The test expects this to agree with the built-in "jaro_winkler" string comparator, so it passes
// 0.1 as the third argument of jaro_winkler_similarity.
class JaroWinkler final : public compare::CustomComparatorFn {
  public:
    double call(std::string_view a, std::string_view b) const noexcept override {
        return metrics::jaro_winkler_similarity(a, b, 0.1);
    }
};

class Mean final : public classify::CustomClassifierFn {
  public:
    // Delegating to ThresholdClassifier(0.8) gives the same decisions as the plain configuration's
    // Threshold{0.8}.
    classify::Decision call(std::span<const double> scores) const override {
        return classify::ThresholdClassifier(0.8).decide(scores);
    }
};

RecordBatch random_batch(vorlith::testing::RandomText& gen, std::size_t n) {
    std::vector<Record> records;
    for (std::size_t i = 0; i < n; ++i) {
        Record r("r" + std::to_string(i));
        // The keys are very short, so equal keys across records are frequent and the blockers
        // propose pairs.
        r.set("key", FieldValue::text(gen.make(1, 3, false)));
        r.set("name", FieldValue::text(gen.make(gen.size(0, 8), 4, false)));
        records.push_back(std::move(r));
    }
    return RecordBatch::from_records(std::move(records));
}

VorlithPipeline built(const PipelineConfig& config) {
    // A failed resolution or build records a failure, and the following std::get then throws,
    // which ends the test.
    auto resolved = resolve(config, false, &registered_components());
    EXPECT_TRUE(std::holds_alternative<Components>(resolved));
    auto p = build_pipeline(std::get<Components>(std::move(resolved)));
    EXPECT_TRUE(std::holds_alternative<VorlithPipeline>(p));
    return std::get<VorlithPipeline>(std::move(p));
}

// The same pairs with the same outcomes (blockers may propose them in another order).
void expect_same(std::vector<ClassifiedPair> a, std::vector<ClassifiedPair> b) {
    // Blockers may propose pairs in different orders, so both lists are sorted by (left, right)
    // before a one-to-one comparison. The copies are taken by value, so the callers' lists are
    // unchanged.
    const auto by_position = [](const ClassifiedPair& x, const ClassifiedPair& y) {
        return std::tie(x.left, x.right) < std::tie(y.left, y.right);
    };
    std::sort(a.begin(), a.end(), by_position);
    std::sort(b.begin(), b.end(), by_position);
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].left, b[i].left);
        EXPECT_EQ(a[i].right, b[i].right);
        // Scores are compared as exact doubles, so both pipelines must score each pair
        // identically.
        EXPECT_EQ(a[i].score, b[i].score);
        EXPECT_EQ(a[i].match_class, b[i].match_class);
        EXPECT_EQ(a[i].scores, b[i].scores);
    }
}

TEST(RegisteredComponents, AgreeWithBuiltIns) {
    // The registries are process-wide, so the test registers under test-only names and removes
    // them at the end. Each remove must return true.
    ASSERT_TRUE(blocking::CUSTOM_BLOCKERS().insert("t_key", std::make_shared<KeyBlocker>()).ok());
    ASSERT_TRUE(compare::CUSTOM_COMPARATORS().insert("t_jw", std::make_shared<JaroWinkler>()).ok());
    ASSERT_TRUE(classify::CUSTOM_CLASSIFIERS().insert("t_mean", std::make_shared<Mean>()).ok());

    PipelineConfig custom;
    custom.blockers = {blocker_config::Custom{"t_key"}};
    custom.comparators = {comparator_config::Custom{"name", "t_jw"}};
    custom.classifier = classifier_config::Custom{"t_mean"};
    PipelineConfig plain;
    plain.blockers = {blocker_config::Exact{"key"}};
    plain.comparators = {comparator_config::String{"name", "jaro_winkler"}};
    plain.classifier = classifier_config::Threshold{0.8};

    // Twenty rounds of random 40- and 30-record batches compare dedup and link between the custom
    // and the built-in pipelines.
    const VorlithPipeline a = built(custom);
    const VorlithPipeline b = built(plain);
    vorlith::testing::RandomText gen(11);
    for (int round = 0; round < 20; ++round) {
        const RecordBatch left = random_batch(gen, 40);
        const RecordBatch right = random_batch(gen, 30);
        expect_same(a.dedup(left), b.dedup(left));
        expect_same(a.link(left, right), b.link(left, right));
    }
    EXPECT_TRUE(blocking::CUSTOM_BLOCKERS().remove("t_key"));
    EXPECT_TRUE(compare::CUSTOM_COMPARATORS().remove("t_jw"));
    EXPECT_TRUE(classify::CUSTOM_CLASSIFIERS().remove("t_mean"));
}

TEST(RegisteredComponents, UnknownNamesFailInResolutionOrder) {
    auto error_of = [](const PipelineConfig& c) {
        auto r = resolve(c, false, &registered_components());
        auto* e = std::get_if<RunError>(&r);
        return e ? e->message : "";
    };
    PipelineConfig c;
    // The built-in Exact blocker resolves before the unknown custom one. Each removal of the
    // failing entry exposes the next error, showing that blockers resolve before comparators and
    // comparators before the classifier.
    c.blockers = {blocker_config::Exact{"key"}, blocker_config::Custom{"nb"}};
    c.comparators = {comparator_config::Custom{"f", "nc"}};
    c.classifier = classifier_config::Custom{"nk"};
    EXPECT_EQ(error_of(c), "invalid configuration: unknown custom blocker: `nb`");
    c.blockers.pop_back();
    EXPECT_EQ(error_of(c), "invalid configuration: unknown custom comparator: `nc`");
    c.comparators.clear();
    EXPECT_EQ(error_of(c), "invalid configuration: unknown custom classifier: `nk`");
}

}  // namespace
}  // namespace vorlith::pipeline
