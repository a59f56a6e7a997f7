/*
 * Checks DateBlocking, which pairs records whose Date or text values have equal keys at the chosen
 * resolution; other kinds and absent fields take no part. The key is cut from the text at hyphens
 * alone, with no check that it is a real date. The random test compares dedup and link with the
 * brute-force date_keys reference.
 */
#include "vorlith/blocking/date.hpp"

#include <gtest/gtest.h>

#include "blocking/batch_support.hpp"

namespace vorlith::blocking {
namespace {

using testing::as_list;
using List = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

TEST(DateResolution_Names, ParserAndMessage) {
    EXPECT_EQ(date_resolution_from_name("year"), DateResolution::Year);
    EXPECT_EQ(date_resolution_from_name("month"), DateResolution::Month);
    EXPECT_EQ(date_resolution_from_name("day"), DateResolution::Day);
    // Names match exactly: there is no case folding or trimming, and the empty name is refused.
    for (const char* bad : {"Year", "YEAR", " year", "week", ""}) EXPECT_FALSE(date_resolution_from_name(bad)) << bad;
    EXPECT_EQ(unknown_date_resolution_message("week"), "unknown date resolution: week. Expected: year, month, day");
}

TEST(DateBlocking_Keys, Table) {
    struct Case {
        const char* text;
        const char* year;
        const char* month;
    };
    // Year is the text before the first hyphen, and month is the first two hyphen-separated parts
    // rejoined. "-" splits into two empty parts, giving "" and "-"; a text with no hyphen is its
    // own key at every resolution.
    const Case cases[] = {
        {"2020-01-05", "2020", "2020-01"}, {"2020-01", "2020", "2020-01"}, {"2020", "2020", "2020"},
        {"", "", ""},                      {"-", "", "-"},                 {"a-b-c-d", "a", "a-b"},
        {"20-01--", "20", "20-01"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(date_key(c.text, DateResolution::Year), c.year) << c.text;
        EXPECT_EQ(date_key(c.text, DateResolution::Month), c.month) << c.text;
        EXPECT_EQ(date_key(c.text, DateResolution::Day), c.text) << c.text;
    }
}

TEST(DateBlocking_Table, Resolutions) {
    const auto batch = testing::batch_of_values({record::FieldValue::date("2020-01-05"),
                                                 record::FieldValue::text("2020-12-31"),
                                                 record::FieldValue::date("2020-01-31"),
                                                 record::FieldValue::text("2020-01"),
                                                 record::FieldValue::floating(2020.0)});
    // All four Date or text values start with 2020, giving the six pairs among records 0 to 3; the
    // float in record 4 has no key.
    EXPECT_EQ(as_list(DateBlocking(testing::kField, DateResolution::Year).block_dedup(batch)),
              (List{{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}}));
    // Month keys are 2020-01 for records 0, 2 and 3, and 2020-12 for record 1.
    EXPECT_EQ(as_list(DateBlocking(testing::kField, DateResolution::Month).block_dedup(batch)),
              (List{{0, 2}, {0, 3}, {2, 3}}));
    EXPECT_TRUE(DateBlocking(testing::kField, DateResolution::Day).block_dedup(batch).empty());
    const auto right = testing::batch_of_values({record::FieldValue::text("2020-01-99"), record::FieldValue::null()});
    // 2020-01-99 still keys as 2020-01, so it meets records 0, 2 and 3; the null value on the
    // right pairs with nothing.
    EXPECT_EQ(as_list(DateBlocking(testing::kField, DateResolution::Month).block_link(batch, right)),
              (List{{0, 0}, {2, 0}, {3, 0}}));
}

TEST(DateBlocking_Random, MatchesReference) {
    const std::size_t checked_before = testing::pairs_checked();
    vorlith::testing::RandomText rt(99);
    for (int round = 0; round < 150; ++round) {
        // Alphabet of 3 letters; hyphens come from mixing in texts with dashes.
        std::vector<record::FieldValue> va, vb;
        auto value = [&]() {
            std::string s;
            const std::size_t parts = rt.size(0, 3);
            // Zero to three parts of zero to two letters are joined by hyphens, so empty parts
            // arise; with zero parts the text is empty, which is still a key.
            for (std::size_t p = 0; p < parts; ++p) s += (p ? "-" : "") + rt.make(rt.size(0, 2), 2, true);
            // One value in six is null, one is a Date, and the rest are text.
            const std::size_t kind = rt.size(0, 5);
            if (kind == 0) return record::FieldValue::null();
            if (kind == 1) return record::FieldValue::date(s);
            return record::FieldValue::text(s);
        };
        for (std::size_t i = rt.size(0, 20); i > 0; --i) va.push_back(value());
        for (std::size_t i = rt.size(0, 20); i > 0; --i) vb.push_back(value());
        const auto a = testing::batch_of_values(va);
        const auto b = testing::batch_of_values(vb);
        for (auto res : {DateResolution::Year, DateResolution::Month, DateResolution::Day}) {
            const DateBlocking blk(testing::kField, res);
            const auto ka = reference::date_keys(a, testing::kField, res);
            const auto kb = reference::date_keys(b, testing::kField, res);
            EXPECT_EQ(testing::dedup_set(blk.block_dedup(a)), reference::equal_keys_dedup(ka));
            EXPECT_EQ(testing::link_set(blk.block_link(a, b)), reference::equal_keys_link(ka, kb));
        }
    }
    EXPECT_GT(testing::pairs_checked() - checked_before, 100u);
}

}  // namespace
}  // namespace vorlith::blocking
