// The fixed English word tables of the domain cleaners: name titles and suffixes,
// company legal suffixes, abbreviation tables and the default stop words. Each table
// is built once, on first use, and then shared read-only by every thread. Entries
// are lowercase ASCII; look-ups are exact byte comparisons (O(token) expected).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace vorlith::preprocess {

struct WordHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept {
        return std::hash<std::string_view>{}(s);
    }
};

using WordSet = std::unordered_set<std::string, WordHash, std::equal_to<>>;
using WordMap = std::unordered_map<std::string, std::string, WordHash, std::equal_to<>>;

const WordSet& name_titles();                   // 16 entries
const WordSet& name_suffixes();                 // 17 entries
const WordSet& company_legal_suffixes();        // 18 entries
const WordMap& default_abbreviations();         // 20 entries
const WordMap& address_normalization_table();   // 44 entries
const WordSet& default_english_stop_words();    // 145 entries

}  // namespace vorlith::preprocess
