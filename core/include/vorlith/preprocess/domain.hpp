// Cleaners for the kinds of values record linkage meets most: person names, street
// addresses, company names, e-mail addresses and URLs. Pure functions from UTF-8
// text to text that never fail; thread-safe; linear in the length of the text
// (normalize_url sorts its query pieces: O(q log q) in their number).
#pragma once

#include <string>
#include <string_view>

namespace vorlith::preprocess {

// The webmail provider whose addresses ignore dots and plus-tags in the local part,
// and the alias domain that is rewritten to it.
inline constexpr std::string_view kWebmailDomain = "gmail.com";
inline constexpr std::string_view kWebmailAliasDomain = "googlemail.com";

// Lowercases, turns "Last, First" into "first last" (at the first comma) and drops
// every title and suffix token (mr, dr., prof, jr, iii, phd, ...). Hyphens and other
// punctuation are kept.
std::string clean_name(std::string_view s);

// Lowercases and expands street types, directionals and unit types token by token.
std::string clean_address(std::string_view s);

// Lowercases, replaces '&' and '+' by "and" (no blanks added) and drops every legal
// suffix token (inc, corp, llc, gmbh, ...).
std::string clean_company(std::string_view s);

// Lowercases; for the webmail provider (after rewriting its alias domain) drops the
// plus-tag and the dots of the local part. A text without '@' is only lowercased.
std::string normalize_email(std::string_view s);

// Trims; lowercases scheme and host; drops the default port of http/https, a leading
// "www.", trailing slashes of the path and the fragment; sorts the query pieces. A
// text without "://" is only trimmed and lowercased.
std::string normalize_url(std::string_view s);

}  // namespace vorlith::preprocess
