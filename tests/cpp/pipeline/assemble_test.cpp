/*
 * Checks that convert_records, given the field list from blocker_fields, keeps only those fields
 * and converts them exactly as a full conversion of the same batch does.
 */
#include "vorlith/pipeline/assemble.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorlith::pipeline {
namespace {

using record::FieldValue;
using record::Record;

// A batch converted for its blockers alone holds their fields, converted as in the whole
// batch, and nothing else.
TEST(ConvertRecords, OnlyTheFieldsAsked) {
    PipelineConfig config;
    // The Custom blocker names no field, so blocker_fields yields only city and name, here in the
    // blockers' order.
    config.blockers = {blocker_config::Exact{"city"}, blocker_config::Phonetic{"name", "soundex"},
                       blocker_config::Custom{"mine"}};
    // Lowercasing city shows that the preprocessing chain still applies when only some fields are
    // converted.
    config.preprocess_lowercase = {"city"};
    EXPECT_EQ(blocker_fields(config), (std::vector<std::string>{"city", "name"}));
    Record r("1");
    r.set("city", FieldValue::text("OSLO"));
    r.set("name", FieldValue::text("Ann"));
    r.set("age", FieldValue::text("40"));
    const Record* records[] = {&r};
    // std::get throws if parse_field_chains returned its error alternative.
    const auto chains = std::get<FieldChains>(parse_field_chains(config));
    const auto whole = convert_records(records, config, chains);
    const std::vector<std::string> fields = blocker_fields(config);
    const auto blocked = convert_records(records, config, chains, fields);
    EXPECT_EQ(blocked.field_names, (std::vector<std::string>{"city", "name"}));
    EXPECT_EQ(*blocked[0].get("city"), *whole[0].get("city"));
    EXPECT_EQ(*blocked[0].get("city"), FieldValue::text("oslo"));
    EXPECT_EQ(*blocked[0].get("name"), *whole[0].get("name"));
    // age feeds no blocker, so the partial conversion must lack it while the full one keeps it.
    EXPECT_EQ(blocked[0].get("age"), nullptr);
    EXPECT_NE(whole[0].get("age"), nullptr);
    EXPECT_EQ(blocked[0].id, "1");
}

}  // namespace
}  // namespace vorlith::pipeline
