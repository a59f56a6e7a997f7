/*
 * Checks the record model: how each field value kind prints and which typed accessors see it, that
 * records look up field names exactly, that the field map gives the same answers as a sorted
 * reference both before and after it widens, how a batch takes its field names, and how match
 * classes and candidate pairs are represented. Most tests are tables of cases or seeded random
 * runs, so a failure can be replayed.
 */
#include "vorlith/record/record.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "vorlith/record/pairs.hpp"

namespace vorlith::record {
namespace {

TEST(FieldValue, KindFollowsTagOrder) {
    // The kind numbers follow the order of the alternatives: text 0, integer 1, floating 2, date
    // 3. A default-constructed value has kind 4 and is null.
    EXPECT_EQ(static_cast<int>(FieldValue::text("a").kind()), 0);
    EXPECT_EQ(static_cast<int>(FieldValue::integer(1).kind()), 1);
    EXPECT_EQ(static_cast<int>(FieldValue::floating(1.0).kind()), 2);
    EXPECT_EQ(static_cast<int>(FieldValue::date("2020-01-01").kind()), 3);
    EXPECT_EQ(static_cast<int>(FieldValue().kind()), 4);
    EXPECT_TRUE(FieldValue::null().is_null());
}

// Floats print in plain decimal with no exponent and no trailing ".0". Infinities print as "inf"
// and "-inf", NaN prints as "NaN", and null prints as "NULL".
TEST(FieldValue, TextForms) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        FieldValue value;
        std::string text;
    } cases[] = {
        {FieldValue::text("Smith"), "Smith"},
        {FieldValue::text(""), ""},
        {FieldValue::integer(42), "42"},
        {FieldValue::integer(-7), "-7"},
        {FieldValue::integer(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
        {FieldValue::floating(2.0), "2"},
        {FieldValue::floating(2.5), "2.5"},
        {FieldValue::floating(0.25), "0.25"},
        {FieldValue::floating(0.1), "0.1"},
        {FieldValue::floating(-3.5), "-3.5"},
        {FieldValue::floating(1e20), "100000000000000000000"},
        {FieldValue::floating(1.5e-7), "0.00000015"},
        {FieldValue::floating(-0.0), "-0"},
        {FieldValue::floating(inf), "inf"},
        {FieldValue::floating(-inf), "-inf"},
        {FieldValue::floating(std::nan("")), "NaN"},
        {FieldValue::date("2020-01-05"), "2020-01-05"},
        {FieldValue::null(), "NULL"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.value.text_form(), c.text) << c.text;
}

TEST(FieldValue, FloatTextFormReadsBack) {
    // The extremes are the smallest subnormal, the largest finite double and 2^53+2, where
    // neighbouring doubles are 2 apart. Each must print without 'e' and still read back through
    // strtod to the exact same bits.
    for (double v : {0.1, 1.0 / 3.0, 123456.789, 5e-324, 1.7976931348623157e308, 0x1p53 + 2}) {
        const std::string s = float_text_form(v);
        EXPECT_EQ(s.find('e'), std::string::npos) << s;
        EXPECT_EQ(std::strtod(s.c_str(), nullptr), v) << s;
    }
}

TEST(FieldValue, AccessorsSeeOnlyTheirAlternative) {
    const FieldValue text = FieldValue::text("x");
    const FieldValue date = FieldValue::date("x");
    EXPECT_NE(text.text_if(), nullptr);
    EXPECT_EQ(date.text_if(), nullptr);
    // Date and text are separate alternatives that share a string payload: text_if rejects a date,
    // but text_or_date_if accepts both. Two values holding "x" therefore compare unequal.
    EXPECT_EQ(*date.text_or_date_if(), "x");
    EXPECT_EQ(*date.date_if(), "x");
    EXPECT_EQ(text.date_if(), nullptr);
    EXPECT_EQ(FieldValue::integer(3).float_if(), nullptr);
    EXPECT_EQ(*FieldValue::integer(3).integer_if(), 3);
    EXPECT_NE(text, date);
}

// set replaces a field of the same name instead of adding one. Lookup is exact and case-sensitive,
// and an empty name is an ordinary key, so the record ends with two fields.
TEST(Record, GetIsExactAndReplaces) {
    Record r("id-1");
    EXPECT_EQ(r.get("name"), nullptr);
    r.set("name", FieldValue::text("anna"));
    r.set("name", FieldValue::text("anne"));
    r.set("", FieldValue::text(""));
    ASSERT_NE(r.get("name"), nullptr);
    EXPECT_EQ(*r.get("name")->text_if(), "anne");
    EXPECT_EQ(r.get("Name"), nullptr);
    EXPECT_EQ(r.get("nam"), nullptr);
    EXPECT_EQ(r.get_text(""), std::optional<std::string_view>(""));
    EXPECT_EQ(r.fields.size(), 2u);
}

// get_text answers only for the text kind. A date, a float, a null or an absent name all give an
// empty optional.
TEST(Record, GetTextOnlyForText) {
    Record r("r");
    r.set("t", FieldValue::text("a"));
    r.set("d", FieldValue::date("2020-01-01"));
    r.set("f", FieldValue::floating(1.0));
    r.set("n", FieldValue::null());
    EXPECT_EQ(r.get_text("t"), std::optional<std::string_view>("a"));
    EXPECT_FALSE(r.get_text("d"));
    EXPECT_FALSE(r.get_text("f"));
    EXPECT_FALSE(r.get_text("n"));
    EXPECT_FALSE(r.get_text("absent"));
}

TEST(FieldMap, EraseKeepsTheOthers) {
    FieldMap m;
    for (const char* name : {"a", "b", "c", "d"}) m.insert_or_assign(name, FieldValue::text(name));
    // erase reports whether it removed something, so a second erase of "b" returns false.
    EXPECT_TRUE(m.erase("b"));
    EXPECT_FALSE(m.erase("b"));
    EXPECT_EQ(m.size(), 3u);
    for (const char* name : {"a", "c", "d"}) ASSERT_EQ(*m.find(name)->text_if(), name);
    EXPECT_EQ(m.find("b"), nullptr);
}

// Builds names "f0", "f1" and so on, so that keys stay distinct across the 40 slots used below.
std::string field_name(std::uint64_t k) {
    std::string name = "f";
    name += std::to_string(k);
    return name;
}

// Wide records switch to a hash index; every operation agrees with a plain reference
// on both sides of the switch, and copies carry their own index.
TEST(FieldMap, WideRecordsAgreeWithReference) {
    // A fixed seed makes every run draw the same 4000 operations.
    std::mt19937_64 rng(5);
    FieldMap m;
    std::map<std::string, std::string> ref;
    for (int step = 0; step < 4000; ++step) {
        const std::string name = field_name(rng() % 40);
        const std::string value = std::to_string(step);
        // About one step in four erases. This keeps the live width moving up and down across the
        // size at which the map changes its index.
        if (rng() % 4 == 0) {
            EXPECT_EQ(m.erase(name), ref.erase(name) == 1);
        } else {
            m.insert_or_assign(name, FieldValue::text(value));
            ref[name] = value;
        }
        ASSERT_EQ(m.size(), ref.size());
        // The copy is taken every 97 steps, starting at step 0. All 40 names are then probed
        // against the reference, including names that are absent.
        if (step % 97 == 0) m = FieldMap(m);  // a copy must answer the same
        for (int k = 0; k < 40; ++k) {
            const std::string probe = field_name(static_cast<std::uint64_t>(k));
            const FieldValue* v = m.find(probe);
            const auto it = ref.find(probe);
            ASSERT_EQ(v != nullptr, it != ref.end()) << probe << " at step " << step;
            if (v != nullptr) {
                ASSERT_EQ(*v->text_if(), it->second);
            }
        }
    }
}

// Only the first record supplies the names, so "other" from the second record is ignored. The
// names sort by bytes, which puts "City" before "city". An empty batch has no names.
TEST(RecordBatch, FieldNamesOfFirstRecordSorted) {
    std::vector<Record> records(2);
    records[0].set("surname", FieldValue::text("x"));
    records[0].set("City", FieldValue::text("y"));
    records[0].set("city", FieldValue::text("z"));
    records[1].set("other", FieldValue::text("w"));
    const RecordBatch batch = RecordBatch::from_records(std::move(records));
    EXPECT_EQ(batch.field_names, (std::vector<std::string>{"City", "city", "surname"}));
    EXPECT_EQ(batch.size(), 2u);
    EXPECT_TRUE(RecordBatch::from_records({}).field_names.empty());
}

TEST(MatchClass, HostStrings) {
    EXPECT_EQ(static_cast<int>(MatchClass::Match), 0);
    EXPECT_EQ(static_cast<int>(MatchClass::NonMatch), 1);
    EXPECT_EQ(static_cast<int>(MatchClass::Possible), 2);
    // The host spellings are lower-case with an underscore. The loop below checks that each
    // spelling parses back to its class.
    EXPECT_EQ(match_class_str(MatchClass::Match), "match");
    EXPECT_EQ(match_class_str(MatchClass::NonMatch), "non_match");
    EXPECT_EQ(match_class_str(MatchClass::Possible), "possible");
    for (MatchClass c : {MatchClass::Match, MatchClass::NonMatch, MatchClass::Possible}) {
        MatchClass back = MatchClass::Match;
        ASSERT_TRUE(match_class_from_str(match_class_str(c), back));
        EXPECT_EQ(back, c);
    }
    MatchClass out = MatchClass::Match;
    // Parsing is exact: a different case or a missing underscore is refused with false.
    EXPECT_FALSE(match_class_from_str("Match", out));
    EXPECT_FALSE(match_class_from_str("nonmatch", out));
}

TEST(CandidatePair, IsTwoPositions) {
    // A pair is just two 8-byte positions. Pairs order by the first position and then by the
    // second, so {0,5} sorts before {1,0}.
    static_assert(sizeof(CandidatePair) == 16);
    EXPECT_LT((CandidatePair{0, 5}), (CandidatePair{1, 0}));
    EXPECT_EQ((CandidatePair{2, 3}), (CandidatePair{2, 3}));
}

}  // namespace
}  // namespace vorlith::record
