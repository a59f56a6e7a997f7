/*
 * Canonical forms of names, addresses, company names, emails and URLs for matching. Each one
 * lowercases with fold_case first. URLs lowercase only their scheme and host, or all of a text
 * with no scheme. Names and companies then lose the tokens found in the shared word sets through
 * drop_tokens. Addresses go through expand_abbreviations with the address table. Emails and URLs
 * are rebuilt piece by piece.
 */
#include "vorlith/preprocess/domain.hpp"

#include <algorithm>
#include <vector>

#include "preprocess/detail/tokens.hpp"
#include "vorlith/preprocess/stop_words.hpp"
#include "vorlith/preprocess/text.hpp"
#include "vorlith/preprocess/words.hpp"

namespace vorlith::preprocess {

namespace {

// The tokens of an already lowercased text that are in none of the given sets.
template <class... Sets>
std::string drop_tokens(std::string_view lowered, const Sets&... sets) {
    detail::Joiner out(lowered.size());
    detail::for_each_token(lowered, [&](std::string_view token) {
        // Tokens are matched exactly as they stand, punctuation included. The survivors are joined
        // by single blanks, so white-space runs collapse and leading or trailing white space
        // vanishes.
        if (!(sets.contains(token) || ...)) out.add(token);
    });
    return std::move(out).take();
}

bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

std::string clean_name(std::string_view s) {
    std::string lowered = fold_case(s);
    // Only the first comma counts, and the text after it moves in front: "smith, john" becomes
    // "john smith", while in "a, b, c" the later comma stays in the moved part.
    if (const std::size_t comma = lowered.find(','); comma != std::string::npos) {
        const std::string_view text(lowered);
        std::string reordered(detail::trim_white_space(text.substr(comma + 1)));
        reordered.push_back(' ');
        reordered.append(detail::trim_white_space(text.substr(0, comma)));
        lowered = std::move(reordered);
    }
    return drop_tokens(lowered, name_titles(), name_suffixes());
}

std::string clean_address(std::string_view s) {
    return expand_abbreviations(fold_case(s), address_normalization_table());
}

std::string clean_company(std::string_view s) {
    const std::string lowered = fold_case(s);
    std::string replaced;
    replaced.reserve(lowered.size() + 8);
    // No blanks are added, so "a&b" gives "aandb". Neither byte occurs inside a multibyte UTF-8
    // sequence, so a bytewise loop cannot split a character.
    for (const char c : lowered) {
        if (c == '&' || c == '+')
            replaced.append("and");
        else
            replaced.push_back(c);
    }
    return drop_tokens(replaced, company_legal_suffixes());
}

std::string normalize_email(std::string_view s) {
    const std::string lowered = fold_case(s);
    const std::size_t at = lowered.find('@');
    // With no @ the lowercased text is returned whole; otherwise the split is at the first @.
    if (at == std::string::npos) return lowered;
    std::string_view local = std::string_view(lowered).substr(0, at);
    std::string_view domain = std::string_view(lowered).substr(at + 1);
    if (domain == kWebmailAliasDomain) domain = kWebmailDomain;
    std::string out;
    out.reserve(lowered.size());
    // Only this domain, with the alias already mapped onto it, loses the local part's +tag and
    // every dot: "j.doe+news" becomes "jdoe".
    if (domain == kWebmailDomain) {
        local = local.substr(0, local.find('+'));
        for (const char c : local)
            if (c != '.') out.push_back(c);
    } else {
        out.append(local);
    }
    out.push_back('@');
    out.append(domain);
    return out;
}

std::string normalize_url(std::string_view s) {
    const std::string_view trimmed = detail::trim_white_space(s);
    if (trimmed.empty()) return {};
    const std::size_t sep = trimmed.find("://");
    if (sep == std::string_view::npos) return fold_case(trimmed);

    const std::string scheme = fold_case(trimmed.substr(0, sep));
    std::string_view rest = trimmed.substr(sep + 3);
    rest = rest.substr(0, rest.find('#'));

    std::size_t host_end = rest.find('/');
    if (host_end == std::string_view::npos) host_end = rest.find('?');
    if (host_end == std::string_view::npos) host_end = rest.size();
    std::string host = fold_case(rest.substr(0, host_end));
    const std::string_view remainder = rest.substr(host_end);

    if (scheme == "http" && ends_with(host, ":80"))
        host.resize(host.size() - 3);
    else if (scheme == "https" && ends_with(host, ":443"))
        host.resize(host.size() - 4);
    if (host.starts_with("www.")) host.erase(0, 4);

    const std::size_t question = remainder.find('?');
    std::string_view path = remainder.substr(0, question);
    const std::string_view query =
        question == std::string_view::npos ? std::string_view() : remainder.substr(question + 1);
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);

    std::string out;
    out.reserve(trimmed.size());
    out.append(scheme).append("://").append(host).append(path);
    if (!query.empty()) {
        std::vector<std::string_view> pieces;
        for (std::size_t start = 0;;) {
            const std::size_t amp = query.find('&', start);
            pieces.push_back(query.substr(start, amp - start));
            if (amp == std::string_view::npos) break;
            start = amp + 1;
        }
        // Whole key=value pieces are sorted bytewise, and duplicates and the empty pieces from
        // "&&" are kept. An empty query leaves no "?".
        std::stable_sort(pieces.begin(), pieces.end());
        out.push_back('?');
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            if (i > 0) out.push_back('&');
            out.append(pieces[i]);
        }
    }
    return out;
}

}  // namespace vorlith::preprocess
