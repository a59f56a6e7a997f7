/*
 * Table tests for the domain cleaners of names, addresses, company names, email addresses and
 * URLs. Each case pairs an input with the exact expected output, and the input is streamed into a
 * failure so the message names the failing case.
 */
#include "vorlith/preprocess/domain.hpp"

#include <gtest/gtest.h>

namespace vorlith::preprocess {
namespace {

struct Case {
    const char* in;
    const char* out;
};

// Titles are dropped even in mid-name ("Anna Ms Lee"), a title alone yields an empty string, extra
// spaces collapse, and letters are lowercased, accented capitals included.
TEST(CleanName_Table, ReordersAndDropsTitlesAndSuffixes) {
    const Case cases[] = {
        {"Smith, John", "john smith"},
        {"Dr. Jane Doe-Roe PhD", "jane doe-roe"},
        {"John V Smith", "john smith"},
        {"", ""},
        {"  Smith ,  John  Jr. ", "john smith"},
        {"Doe, Jane, MD", "jane, doe"},  // only the first comma reorders
        {"Anna Ms Lee", "anna lee"},
        {"Ms.", ""},
        {"ÉMILE, ZOLA", "zola émile"},
    };
    for (const auto& c : cases) EXPECT_EQ(clean_name(c.in), c.out) << c.in;
}

// Street types, directionals and units are expanded and tabs become spaces. "St" followed by a
// comma stays abbreviated.
TEST(CleanAddress_Table, ExpandsStreetTypesDirectionalsAndUnits) {
    const Case cases[] = {
        {"123 Main St.", "123 main street"},
        {"5 NW 3rd Ave Ste 200", "5 northwest 3rd avenue suite 200"},
        {"1 Main St, Springfield", "1 main st, springfield"},
        {"  9 n. Elm\tBLVD  ", "9 north elm boulevard"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(clean_address(c.in), c.out) << c.in;
}

// "&" and "+" become "and" even inside a word ("atandt"). Legal suffixes are removed, "Limited"
// even at the start, and a comma before a removed suffix remains.
TEST(CleanCompany_Table, SymbolsAndLegalSuffixes) {
    const Case cases[] = {
        {"Johnson & Johnson Inc.", "johnson and johnson"},
        {"AT&T Corp", "atandt"},
        {"Acme, Inc.", "acme,"},
        {"A+B GmbH & Co. KG", "aandb and kg"},
        {"Limited Editions Ltd", "editions"},
    };
    for (const auto& c : cases) EXPECT_EQ(clean_company(c.in), c.out) << c.in;
}

// Dots and "+tag" are removed, and googlemail.com is rewritten, only for the provider's domains;
// other domains keep theirs. Strings with two "@", an empty local part or an empty domain come
// back unchanged.
TEST(NormalizeEmail_Table, ProviderRulesOnlyForTheProvider) {
    const Case cases[] = {
        {"Not An Address", "not an address"},
        {"John.Smith+news@Gmail.com", "johnsmith@gmail.com"},
        {"j.o.h.n+a+b@googlemail.com", "john@gmail.com"},
        {"john.smith+tag@example.com", "john.smith+tag@example.com"},
        {"a@b@gmail.com", "a@b@gmail.com"},
        {"@gmail.com", "@gmail.com"},
        {"x@", "x@"},
    };
    for (const auto& c : cases) EXPECT_EQ(normalize_email(c.in), c.out) << c.in;
}

TEST(NormalizeUrl_Table, SchemeHostPortPathQueryFragment) {
    const Case cases[] = {
        {"HTTP://WWW.Example.COM/Path/To/", "http://example.com/Path/To"},
        {"https://example.com:80/a", "https://example.com:80/a"},
        {"https://example.com:443/a", "https://example.com/a"},
        {"http://example.com:80", "http://example.com"},
        {"http://h.com/p?b=1&a=2", "http://h.com/p?a=2&b=1"},
        {"http://h.com/", "http://h.com"},
        {"http://h.com///", "http://h.com"},
        {"http://h.com/p#frag?x", "http://h.com/p"},
        {"http://h.com?z&&a", "http://h.com?&a&z"},
        {"http://h.com/p?", "http://h.com/p"},
        {"  Example.COM/Path  ", "example.com/path"},
        {"http://www.", "http://"},
        {"ftp://WWW.x.org:21/", "ftp://x.org:21"},
        {"   ", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(normalize_url(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace vorlith::preprocess
