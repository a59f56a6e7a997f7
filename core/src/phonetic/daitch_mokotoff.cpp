// Daitch-Mokotoff Soundex. Letter groups are matched longest first; alternatives split
// every code sequence ("branch") in two until 64 branches exist, after which only the
// first alternative is followed.
#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "phonetic/detail/letters.hpp"
#include "vorlith/phonetic/daitch_mokotoff.hpp"

namespace vorlith::phonetic {

namespace {

constexpr std::size_t kCodeLength = 6;
constexpr std::size_t kMaxBranches = 64;

// The rules of each initial letter, longest pattern first, built once.
struct RuleIndex {
    std::array<std::vector<const dm::Rule*>, 26> by_letter;

    RuleIndex() {
        for (const dm::Rule& rule : dm::rules()) by_letter[rule.pattern[0] - 'A'].push_back(&rule);
        for (auto& list : by_letter) {
            std::stable_sort(list.begin(), list.end(), [](const dm::Rule* a, const dm::Rule* b) {
                return a->pattern.size() > b->pattern.size();
            });
        }
    }

    const dm::Rule* longest_at(std::string_view letters) const {
        for (const dm::Rule* rule : by_letter[letters[0] - 'A']) {
            if (letters.starts_with(rule->pattern)) return rule;
        }
        return nullptr;
    }
};

const RuleIndex& rule_index() {
    static const RuleIndex index;
    return index;
}

// One code sequence under construction. Only its first six digits are kept, but the
// last appended code is remembered in full, since it decides what is written next.
struct Branch {
    char digits[kCodeLength];
    std::size_t size = 0;
    std::string_view last;

    void append(std::string_view code) noexcept {
        if (code.empty() || code == last) return;
        last = code;
        for (const char d : code) {
            if (size < kCodeLength) digits[size++] = d;
        }
    }
    std::string padded() const {
        std::string out(digits, size);
        out.resize(kCodeLength, '0');
        return out;
    }
};

}  // namespace

std::vector<std::string> dm_soundex(std::string_view text) {
    const detail::Letters letters(text);
    if (letters.empty()) return {std::string(kCodeLength, '0')};
    const RuleIndex& index = rule_index();
    const std::string_view s = letters.view();

    std::array<Branch, kMaxBranches> branches;
    std::array<Branch, kMaxBranches> split;
    std::size_t count = 1;
    branches[0] = Branch{};
    bool at_start = true;

    std::size_t p = 0;
    while (p < s.size()) {
        const dm::Rule* rule = index.longest_at(s.substr(p));
        if (rule == nullptr) {  // a single vowel: codes nothing
            ++p;
            at_start = false;
            continue;
        }
        p += rule->pattern.size();
        const dm::CodeGroup& group = at_start                                ? rule->at_start
                                     : p < s.size() && detail::is_vowel(s[p]) ? rule->before_vowel
                                                                             : rule->other;
        at_start = false;
        if (!group.is_pair || count >= kMaxBranches) {
            for (std::size_t b = 0; b < count; ++b) branches[b].append(group.first);
            continue;
        }
        for (std::size_t b = 0; b < count; ++b) {
            split[2 * b] = branches[b];
            split[2 * b].append(group.first);
            split[2 * b + 1] = branches[b];
            split[2 * b + 1].append(group.second);
        }
        count *= 2;
        std::copy_n(split.begin(), count, branches.begin());
    }

    std::vector<std::string> codes;
    codes.reserve(count);
    for (std::size_t b = 0; b < count; ++b) codes.push_back(branches[b].padded());
    std::sort(codes.begin(), codes.end());
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
    return codes;
}

std::string daitch_mokotoff(std::string_view text) {
    const std::vector<std::string> codes = dm_soundex(text);
    std::string out;
    out.reserve(codes.size() * (kCodeLength + 1));
    for (const std::string& code : codes) {
        if (!out.empty()) out.push_back(',');
        out += code;
    }
    return out;
}

}  // namespace vorlith::phonetic
