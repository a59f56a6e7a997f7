/*
 * Checks how PipelineConfig is written to and read from JSON. It covers float formatting, the
 * exact written layout, byte-identical round trips, the CustomEntries::ByName mode that admits
 * custom entries and non-finite floats, error messages that give a position, and what reading
 * accepts. to_json and from_json each return a variant holding either the result or a ConfigError,
 * and written and read_error unwrap it. The last test pins siphash13 to fixed expected values.
 */
#include "vorlith/pipeline/config.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "vorlith/pipeline/match_hash.hpp"

namespace vorlith::pipeline {
namespace {

// std::get throws if to_json returned a ConfigError, so this is only used on configs that can be
// written.
std::string written(const PipelineConfig& c) { return std::get<std::string>(to_json(c)); }

// An empty result means the text was read without error.
std::string read_error(std::string_view text) {
    auto r = from_json(text);
    if (auto* e = std::get_if<ConfigError>(&r)) return e->message;
    return "";
}

TEST(JsonFloat, ShortestRoundTrip) {
    // Whole values keep a .0 and exponents have no plus sign or padding. Infinity becomes null.
    EXPECT_EQ(json_float(0.9), "0.9");
    EXPECT_EQ(json_float(10.0), "10.0");
    EXPECT_EQ(json_float(1e-6), "1e-6");
    EXPECT_EQ(json_float(-2.5e20), "-2.5e20");
    EXPECT_EQ(json_float(0.0), "0.0");
    EXPECT_EQ(json_float(1.0 / 0.0), "null");
}

TEST(Config, EmptyDocument) {
    // Fixes the member order, the two-space indent, null for an absent classifier, and the unit
    // cluster None written as a string.
    EXPECT_EQ(written(PipelineConfig{}),
              "{\n  \"blockers\": [],\n  \"comparators\": [],\n  \"classifier\": null,\n"
              "  \"cluster\": \"None\",\n  \"preprocess_lowercase\": [],\n"
              "  \"preprocess_ops\": {},\n  \"numeric_fields\": [],\n  \"date_fields\": []\n}");
}

TEST(Config, RoundTripIsIdentical) {
    PipelineConfig c;
    // The quote inside x"y must be escaped on writing and restored on reading. preprocess_ops
    // entries are inserted out of order, and one has an empty op list.
    c.blockers = {blocker_config::Qgram{"name", 3, 1}, blocker_config::Canopy{"x\"y", 0.9, 0.5, "jaro"}};
    c.comparators = {comparator_config::Numeric{"age", 1e-6}};
    c.classifier = classifier_config::WeightedBands{{0.5, 1.0}, 2.0, -1.0};
    c.cluster = cluster_config::Hierarchical{"average", 0.25};
    c.preprocess_ops["b"] = {"fold_case"};
    c.preprocess_ops["a"] = {};
    c.numeric_fields = {"age"};
    const std::string text = written(c);
    auto back = from_json(text);
    ASSERT_TRUE(std::holds_alternative<PipelineConfig>(back)) << std::get<ConfigError>(back).message;
    // Writing the config read back must reproduce the first text byte for byte.
    EXPECT_EQ(written(std::get<PipelineConfig>(back)), text);
    EXPECT_NE(text.find("\"max_diff\": 1e-6"), std::string::npos);
}

TEST(Config, CustomEntriesCannotBeWritten) {
    PipelineConfig c;
    c.comparators = {comparator_config::Custom{"f", "mine"}};
    c.classifier = classifier_config::Custom{"k"};
    // In the default mode, a custom entry makes writing fail with a message naming the enum
    // variant.
    EXPECT_EQ(std::get<ConfigError>(to_json(c)).message,
              "the enum variant PyComparatorConfig::Custom cannot be serialized");
}

TEST(Config, CustomEntriesByNameRoundTripOnlyInThatMode) {
    PipelineConfig c;
    c.blockers.push_back(blocker_config::Exact{"name"});
    c.blockers.push_back(blocker_config::Custom{"my_blocker"});
    c.comparators.push_back(comparator_config::Custom{"city", "my_cmp"});
    c.comparators.push_back(comparator_config::Exact{"zip"});
    c.classifier = classifier_config::Custom{"my_cls"};
    auto doc = to_json(c, CustomEntries::ByName);
    ASSERT_TRUE(std::holds_alternative<std::string>(doc));
    const std::string text = std::get<std::string>(doc);
    // In ByName mode, a custom comparator is written as an object holding its field and name.
    EXPECT_NE(text.find("\"Custom\": {\n        \"field\": \"city\",\n        \"name\": \"my_cmp\""),
              std::string::npos)
        << text;
    EXPECT_FALSE(std::holds_alternative<PipelineConfig>(from_json(text)));  // refused by default
    auto back = from_json(text, CustomEntries::ByName);
    ASSERT_TRUE(std::holds_alternative<PipelineConfig>(back));
    const auto& r = std::get<PipelineConfig>(back);
    ASSERT_EQ(r.blockers.size(), 2u);
    EXPECT_EQ(std::get<blocker_config::Custom>(r.blockers[1]).name, "my_blocker");
    EXPECT_EQ(std::get<comparator_config::Custom>(r.comparators[0]).field, "city");
    EXPECT_EQ(std::get<comparator_config::Custom>(r.comparators[0]).name, "my_cmp");
    EXPECT_EQ(std::get<classifier_config::Custom>(*r.classifier).name, "my_cls");
    EXPECT_EQ(std::get<std::string>(to_json(r, CustomEntries::ByName)), text);
    // to_json with no mode refuses custom entries again, so ByName applies only to the call that
    // passes it.
    EXPECT_TRUE(std::holds_alternative<ConfigError>(to_json(r)));  // the mode does not stick
}

TEST(Config, NonFiniteFloatsSurviveOnlyThePickleState) {
    const double inf = std::numeric_limits<double>::infinity();
    PipelineConfig c;
    c.blockers = {blocker_config::Canopy{"name", inf, -inf, "jaro"}};
    c.comparators = {comparator_config::Numeric{"age", inf}};
    c.classifier = classifier_config::Threshold{std::numeric_limits<double>::quiet_NaN()};
    // A saved document writes non-finite floats as null, which reading then refuses.
    EXPECT_NE(written(c).find("\"max_diff\": null"), std::string::npos);  // a saved document
    EXPECT_FALSE(std::holds_alternative<PipelineConfig>(from_json(written(c))));

    const std::string state = std::get<std::string>(to_json(c, CustomEntries::ByName));
    // ByName writes infinities and NaN as the strings inf, -inf and NaN, and reads them back to
    // the same values.
    EXPECT_NE(state.find("\"max_diff\": \"inf\""), std::string::npos) << state;
    EXPECT_NE(state.find("\"t_loose\": \"-inf\""), std::string::npos) << state;
    EXPECT_NE(state.find("\"threshold\": \"NaN\""), std::string::npos) << state;
    auto back = from_json(state, CustomEntries::ByName);
    ASSERT_TRUE(std::holds_alternative<PipelineConfig>(back)) << std::get<ConfigError>(back).message;
    const auto& r = std::get<PipelineConfig>(back);
    EXPECT_EQ(std::get<comparator_config::Numeric>(r.comparators[0]).max_diff, inf);
    EXPECT_EQ(std::get<blocker_config::Canopy>(r.blockers[0]).t_loose, -inf);
    EXPECT_TRUE(std::isnan(std::get<classifier_config::Threshold>(*r.classifier).threshold));
    EXPECT_EQ(std::get<std::string>(to_json(r, CustomEntries::ByName)), state);
    // Text where a number belongs is still refused in a saved document, and any other text
    // in the pickle state.
    std::string saved = state;
    EXPECT_NE(std::get<ConfigError>(from_json(state)).message.find("expected f64"), std::string::npos);
    // Replacing NaN with nan makes even ByName reading fail, so only those exact spellings are
    // accepted.
    saved.replace(saved.find("\"NaN\""), 5, "\"nan\"");
    EXPECT_TRUE(std::holds_alternative<ConfigError>(from_json(saved, CustomEntries::ByName)));
}

TEST(Config, ReadingErrorsNameTheProblemAndPosition) {
    const std::string base = written(PipelineConfig{});
    struct Case {
        std::string text;
        std::string fragment;
    };
    const Case cases[] = {
        {"{", "line 1"},
        {base + "x", "line 10"},
        {"{\"blockers\": []}", "missing field `comparators`"},
        {"{\"blockers\": [], \"blockers\": []}", "duplicate field `blockers`"},
        {"{\"blockers\": [{\"exact\": {\"field\": \"a\"}}]}", "unknown variant `exact`"},
        {"{\"blockers\": [{\"Qgram\": {\"field\": \"a\", \"q\": -1, \"threshold\": 1}}]}",
         "expected u64"},
        {"{\"blockers\": [{\"Exact\": {\"field\": 5}}]}", "expected a string"},
    };
    for (const Case& k : cases) {
        const std::string e = read_error(k.text);
        EXPECT_NE(e.find(k.fragment), std::string::npos) << k.text << " -> " << e;
        EXPECT_NE(e.find("line"), std::string::npos) << e;
        EXPECT_NE(e.find("column"), std::string::npos) << e;
    }
}

TEST(Config, ReadingRules) {
    // classifier may be absent; unknown members are ignored; cluster is required.
    std::string text = written(PipelineConfig{});
    const auto cut = text.find("  \"classifier\": null,\n");
    std::string no_classifier = text;
    no_classifier.erase(cut, std::string("  \"classifier\": null,\n").size());
    // An unknown member is inserted right after the opening brace, after the classifier line has
    // been removed; reading must still succeed.
    no_classifier.insert(1, "\n  \"extra\": [1, {}],");
    EXPECT_EQ(read_error(no_classifier), "");
    std::string no_cluster = text;
    no_cluster.erase(no_cluster.find("  \"cluster\""), std::string("  \"cluster\": \"None\",\n").size());
    EXPECT_NE(read_error(no_cluster).find("missing field `cluster`"), std::string::npos);
    // A config may also be an array of the eight members in written order, read without error.
    EXPECT_EQ(read_error("[[], [], null, \"ConnectedComponents\", [], {}, [\"b\", \"a\"], []]"), "");
    // A null threshold inside a Threshold classifier is refused, although a null classifier is
    // accepted.
    EXPECT_NE(read_error("{\"blockers\":[],\"comparators\":[],\"cluster\":\"None\",\"preprocess_lowercase\":[],"
                         "\"preprocess_ops\":{},\"numeric_fields\":[],\"date_fields\":[],"
                         "\"classifier\":{\"Threshold\":{\"threshold\":null}}}"),
              "");
}

TEST(MatchHash, SipHash13WithZeroKeys) {
    // The values of the interpreter's own SipHash-1-3 with a zero key (PYTHONHASHSEED=0).
    const std::string abc = "abc";
    const std::string twenty(20, 'a');
    // Views a string's characters as unsigned bytes without copying them.
    const auto bytes = [](const std::string& s) {
        return std::span<const unsigned char>(reinterpret_cast<const unsigned char*>(s.data()), s.size());
    };
    // The result is cast to signed so the expected value can be written as a negative number.
    EXPECT_EQ(static_cast<std::int64_t>(siphash13(bytes(abc))), -4594863902769663758LL);
    EXPECT_EQ(siphash13(bytes(twenty)), 3291541819775287794ULL);
}

}  // namespace
}  // namespace vorlith::pipeline
