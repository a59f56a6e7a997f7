/*
 * Pins the scores, costs and selectivity hints of the built-in field comparators and of the custom
 * comparator, which forwards text forms to a user function. In these tables a null on either side,
 * or a value kind a comparator does not take, scores 0.
 */
#include "vorlith/compare/comparators.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "vorlith/compare/custom.hpp"

namespace vorlith::compare {
namespace {

using record::FieldValue;

FieldValue T(std::string s) { return FieldValue::text(std::move(s)); }
FieldValue D(std::string s) { return FieldValue::date(std::move(s)); }
FieldValue F(double v) { return FieldValue::floating(v); }
FieldValue I(std::int64_t v) { return FieldValue::integer(v); }
const FieldValue N = FieldValue::null();

metrics::Metric metric(std::string_view name) { return metrics::metric_from_name(name).value(); }

struct Case {
    FieldValue left, right;
    double score;
};

// EXPECT_DOUBLE_EQ allows a few units in the last place, so computed fractions such as 0.7 match.
// A failure names the case index and both text forms.
void expect_cases(const FieldComparator& c, const std::vector<Case>& cases) {
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_DOUBLE_EQ(c.compare(cases[i].left, cases[i].right), cases[i].score)
            << "case " << i << ": " << cases[i].left.text_form() << " / "
            << cases[i].right.text_form();
    }
}

// A match needs the same kind and the same value. A Date and a Text with equal strings differ, 3
// differs from 3.0, case counts, null does not match null, 0.0 matches -0.0, and NaN does not
// match itself.
TEST(ExactComparator, Table) {
    const double nan = std::nan("");
    expect_cases(ExactComparator("f"), {
        {T("smith"), T("smith"), 1.0},
        {T("smith"), T("Smith"), 0.0},
        {T(""), T(""), 1.0},
        {N, N, 0.0},
        {T("x"), N, 0.0},
        {D("2020-01-05"), D("2020-01-05"), 1.0},
        {D("2020-01-05"), T("2020-01-05"), 0.0},
        {I(3), I(3), 1.0},
        {I(3), F(3.0), 0.0},
        {F(0.5), F(0.5), 1.0},
        {F(0.0), F(-0.0), 1.0},
        {F(nan), F(nan), 0.0},
    });
}

TEST(NumericComparator, Table) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::nan("");
    // With max_diff 10 the scores fit 1 − |a − b| / 10: 3 and 0 give 0.7, -2 and 2 give 0.6, and a
    // gap of 10 or more gives 0. Integers and floats mix, while Text, Date, null, NaN and
    // infinities score 0.
    NumericComparator def("f", 10.0);
    expect_cases(def, {
        {F(3.0), F(0.0), 0.7},
        {F(0.0), F(10.0), 0.0},
        {F(0.0), F(25.0), 0.0},
        {I(5), F(5.0), 1.0},
        {I(-2), I(2), 0.6},
        {T("5"), F(5.0), 0.0},
        {N, F(5.0), 0.0},
        {D("5"), F(5.0), 0.0},
        {F(nan), F(1.0), 0.0},
        {F(inf), F(inf), 0.0},
        {F(-inf), F(-inf), 0.0},
        {F(inf), F(1.0), 0.0},
    });
    for (double max_diff : {0.0, -1.0}) {
        // A zero or negative max_diff leaves only exact equality, so a gap of 0.000001 already
        // scores 0.
        expect_cases(NumericComparator("f", max_diff), {
            {F(2.0), F(2.0), 1.0},
            {F(2.0), F(2.000001), 0.0},
            {F(nan), F(nan), 0.0},
            {F(inf), F(inf), 0.0},
        });
    }
    expect_cases(NumericComparator("f", nan), {{F(1.0), F(1.0), 0.0}, {F(1.0), F(2.0), 0.0}});
    // An infinite max_diff scores a finite pair 1 even when the values are 1e300 apart, while a
    // NaN max_diff scores 0 even for equal values.
    expect_cases(NumericComparator("f", inf), {{F(1.0), F(1e300), 1.0}, {F(inf), F(0.0), 0.0}});
}

TEST(DateComparator, Table) {
    // Dates split on '-' into three parts compared as text. One differing day or month gives 0.7,
    // and "1" and "01" count as different. A differing year alone gives 0.6, year and month 0.3,
    // all three 0. Text is read like a Date, and strings without exactly three parts score only
    // when identical.
    expect_cases(DateComparator("f"), {
        {D("2020-01-05"), D("2020-01-05"), 1.0},
        {D("2020-01-05"), D("2020-01-06"), 0.7},
        {D("2020-01-05"), D("2021-01-05"), 0.6},
        {D("2020-01-05"), D("2021-02-05"), 0.3},
        {D("2020-01-05"), D("2021-02-06"), 0.0},
        {D("2020-1-05"), D("2020-01-05"), 0.7},
        {D("2020/01/05"), D("2020/01/06"), 0.0},
        {D("2020/01/05"), D("2020/01/05"), 1.0},
        {D("2020-01-05"), T("2020-01-05"), 1.0},
        {T("2020-01-05"), T("2020-01-06"), 0.7},
        {D("--"), D("--x"), 0.7},
        {D("2020-01-05-1"), D("2020-01-05-2"), 0.0},
        {D("2020-01"), D("2020-02"), 0.0},
        {D("2020-01-05"), N, 0.0},
        {F(2020.0), D("2020"), 0.0},
        {N, N, 0.0},
    });
}

TEST(StringComparator, OnlyTextIsScored) {
    StringComparator jw("name", metric("jaro_winkler"));
    // 0.9611… is the usual Jaro–Winkler value for martha and marhta. The loop shows that every
    // metric scores 0 for anything but two Text values, even for a Date with identical text.
    EXPECT_DOUBLE_EQ(jw.compare(T("martha"), T("marhta")), 0.9611111111111111);
    EXPECT_DOUBLE_EQ(jw.compare(T(""), T("")), 1.0);
    for (const auto& m : {"levenshtein", "jaro_winkler", "token_set", "gotoh"}) {
        StringComparator c("name", metric(m));
        EXPECT_EQ(c.compare(T("anna"), N), 0.0) << m;
        EXPECT_EQ(c.compare(N, N), 0.0) << m;
        EXPECT_EQ(c.compare(D("anna"), D("anna")), 0.0) << m;
        EXPECT_EQ(c.compare(F(1.0), F(1.0)), 0.0) << m;
    }
}

TEST(PhoneticComparator, Codes) {
    PhoneticComparator soundex("f", phonetic::PhoneticAlgorithm(phonetic::PhoneticKind::Soundex));
    // Soundex scores 1 on equal codes and 0 otherwise; strings with no letters both give empty
    // codes, which count as equal.
    expect_cases(soundex, {
        {T("Robert"), T("Rupert"), 1.0},
        {T("Robert"), T("Rubin"), 0.0},
        {T("123"), T("!!"), 1.0},  // both codes empty
        {T("Robert"), N, 0.0},
        {D("Robert"), D("Robert"), 0.0},
    });
}

TEST(Comparators, CostsAndSelectivity) {
    EXPECT_EQ(ExactComparator("f").estimated_cost(), 1u);
    EXPECT_EQ(ExactComparator("f").selectivity_hint(), 5.0);
    EXPECT_EQ(NumericComparator("f", 1).estimated_cost(), 2u);
    EXPECT_EQ(NumericComparator("f", 1).selectivity_hint(), 3.0);
    EXPECT_EQ(DateComparator("f").estimated_cost(), 5u);
    EXPECT_EQ(DateComparator("f").selectivity_hint(), 4.0);
    const phonetic::PhoneticAlgorithm soundex(phonetic::PhoneticKind::Soundex);
    EXPECT_EQ(PhoneticComparator("f", soundex).estimated_cost(), 20u);
    EXPECT_EQ(PhoneticComparator("f", soundex).selectivity_hint(), 2.0);
    const struct {
        const char* metric;
        std::uint32_t cost;
    } costs[] = {
        {"levenshtein", 50}, {"damerau_levenshtein", 50}, {"hamming", 10}, {"jaro", 20},
        {"jaro_winkler", 20}, {"cosine", 30}, {"jaccard", 30}, {"sorensen_dice", 30},
        {"weighted_levenshtein", 60}, {"token_sort", 70}, {"token_set", 80},
        {"partial_ratio", 80}, {"lcs", 50}, {"longest_common_substring", 50},
        {"ngram_similarity", 40}, {"smith_waterman", 150}, {"phonetic_hybrid", 100},
        {"ratcliff_obershelp", 60}, {"needleman_wunsch", 150}, {"gotoh", 160},
        {"monge_elkan", 120},
    };
    // Ties the table to the number of built-in metrics, so adding a metric stops compilation until
    // its cost is listed.
    static_assert(std::size(costs) == metrics::kBuiltinMetricCount);
    for (const auto& c : costs) {
        StringComparator s("f", metric(c.metric));
        EXPECT_EQ(s.estimated_cost(), c.cost) << c.metric;
        EXPECT_EQ(s.selectivity_hint(), 1.5);
    }
}

TEST(FieldComparator, FieldNameIsAViewOfItsOwnCopy) {
    std::string name = "surname";
    ExactComparator c(name);
    // Changing the caller's string after construction must not show through field_name.
    name[0] = 'X';
    EXPECT_EQ(c.field_name(), "surname");
}

// A function that records what it was given.
class Recorder final : public CustomComparatorFn {
  public:
    // Returns 7.5, outside 0 to 1, so the test can see the result passed through unchanged. The
    // fields are mutable because call is const.
    double call(std::string_view left, std::string_view right) const noexcept override {
        last = std::string(left) + "|" + std::string(right);
        ++calls;
        return 7.5;
    }
    mutable std::string last;
    mutable std::atomic<int> calls{0};
};

TEST(CustomComparator, TextFormsAndNull) {
    auto fn = std::make_shared<Recorder>();
    CustomComparator c("f", "mine", fn);
    EXPECT_EQ(c.estimated_cost(), 100u);
    EXPECT_EQ(c.selectivity_hint(), 1.0);
    // A null on either side scores 0 without reaching the function, as the call count of 0
    // confirms.
    EXPECT_EQ(c.compare(N, T("a")), 0.0);
    EXPECT_EQ(c.compare(T("a"), N), 0.0);
    EXPECT_EQ(fn->calls, 0);
    EXPECT_EQ(c.compare(F(2.0), D("2020-01-01")), 7.5);  // unclamped
    // Non-text values reach the function as text forms: the float 2.0 as "2" and the integer -3 as
    // "-3".
    EXPECT_EQ(fn->last, "2|2020-01-01");
    EXPECT_EQ(c.compare(I(-3), T("x")), 7.5);
    EXPECT_EQ(fn->last, "-3|x");
    EXPECT_EQ(c.name(), "mine");
}

}  // namespace
}  // namespace vorlith::compare
