// The Beider-Morse rule engine and coder.
#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/bytestream.h>
#include <unicode/casemap.h>

#include "phonetic/beider_morse/detail.hpp"
#include "vorlith/phonetic/beider_morse.hpp"
#include "vorlith/text/utf8.hpp"

namespace vorlith::phonetic {

namespace {

// Bytes in the UTF-8 sequence that starts with lead, never past the end.
std::size_t sequence_length(unsigned char lead, std::size_t remaining) noexcept {
    const std::size_t len = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return len < remaining ? len : remaining;
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// The rules of a table grouped by the first byte of their pattern, each group in table
// order, so that the first fitting rule is found without walking the whole table.
struct RuleIndex {
    std::array<std::vector<const BmRule*>, 256> by_first;
    std::vector<const BmRule*> empty_pattern;  // would fit anywhere; never skipped

    explicit RuleIndex(std::span<const BmRule> rules) {
        for (const BmRule& rule : rules) {
            if (rule.pattern.empty()) {
                empty_pattern.push_back(&rule);
            } else {
                by_first[static_cast<unsigned char>(rule.pattern[0])].push_back(&rule);
            }
        }
    }
};

bool fits(const BmRule& rule, std::string_view s, std::size_t p) noexcept {
    if (s.compare(p, rule.pattern.size(), rule.pattern) != 0) return false;
    if (!rule.left.empty() &&
        (p < rule.left.size() ||
         !equals_ignoring_ascii_case(s.substr(p - rule.left.size(), rule.left.size()), rule.left)))
        return false;
    const std::size_t end = p + rule.pattern.size();
    if (!rule.right.empty() &&
        !equals_ignoring_ascii_case(s.substr(end, rule.right.size()), rule.right))
        return false;
    return true;
}

const BmRule* first_fitting(const RuleIndex& index, std::span<const BmRule> rules,
                            std::string_view s, std::size_t p) noexcept {
    if (!index.empty_pattern.empty()) {
        // A table with an empty pattern: keep plain table order.
        for (const BmRule& rule : rules) {
            if (fits(rule, s, p)) return &rule;
        }
        return nullptr;
    }
    for (const BmRule* rule : index.by_first[static_cast<unsigned char>(s[p])]) {
        if (fits(*rule, s, p)) return rule;
    }
    return nullptr;
}

// The alternatives under construction. Each is a chain of frozen pieces shared with its
// siblings plus a tail of its own. Splitting freezes the tail of the alternative being
// split and starts each child with an empty tail on top of it, so a split costs the
// length of the tails since the last split instead of copying whole alternatives; the
// work stays linear in the output even for very long texts.
class Alternatives {
  public:
    explicit Alternatives(std::size_t max) : max_(max) {
        if (max_ > 0) alts_.push_back(Alt{kNone, {}});
    }

    void append(std::string_view part) {
        for (Alt& a : alts_) a.tail.append(part);
    }

    // Each current alternative in order followed by each part in order, stopping once
    // max alternatives exist.
    void split(std::string_view replacement) {
        next_.clear();
        for (Alt& a : alts_) {
            if (next_.size() >= max_) break;
            const std::size_t base = freeze(a);
            std::size_t from = 0;
            while (next_.size() < max_) {
                const std::size_t bar = replacement.find('|', from);
                next_.push_back(Alt{base, std::string(replacement.substr(from, bar - from))});
                if (bar == std::string_view::npos) break;
                from = bar + 1;
            }
        }
        alts_.swap(next_);
    }

    std::vector<std::string> strings() const {
        std::vector<std::string> out;
        out.reserve(alts_.size());
        std::vector<std::size_t> chain;
        for (const Alt& a : alts_) {
            chain.clear();
            std::size_t total = a.tail.size();
            for (std::size_t p = a.frozen; p != kNone; p = pieces_[p].parent) {
                chain.push_back(p);
                total += pieces_[p].size;
            }
            std::string s;
            s.reserve(total);
            for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
                s.append(bytes_, pieces_[*it].begin, pieces_[*it].size);
            }
            s.append(a.tail);
            out.push_back(std::move(s));
        }
        return out;
    }

  private:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    struct Piece {
        std::size_t parent;
        std::size_t begin;
        std::size_t size;
    };
    struct Alt {
        std::size_t frozen;  // last piece of the shared prefix, or kNone
        std::string tail;
    };

    std::size_t freeze(Alt& a) {
        if (a.tail.empty()) return a.frozen;
        pieces_.push_back(Piece{a.frozen, bytes_.size(), a.tail.size()});
        bytes_.append(a.tail);
        a.tail.clear();
        a.frozen = pieces_.size() - 1;
        return a.frozen;
    }

    std::size_t max_;
    std::vector<Alt> alts_;
    std::vector<Alt> next_;
    std::vector<Piece> pieces_;
    std::string bytes_;
};

std::vector<std::string> apply_rules_lowered(std::string_view s, std::span<const BmRule> rules,
                                             std::size_t max_alternatives) {
    static const RuleIndex generic(GENERIC_RULES);
    static const RuleIndex ashkenazi(ASHKENAZI_RULES);
    const bool known = rules.data() == GENERIC_RULES.data() || rules.data() == ASHKENAZI_RULES.data();
    std::optional<RuleIndex> own;
    if (!known) own.emplace(rules);
    const RuleIndex& index = !known ? *own
                             : rules.data() == GENERIC_RULES.data() ? generic
                                                                    : ashkenazi;

    Alternatives alts(max_alternatives);
    std::size_t p = 0;
    while (p < s.size()) {
        const BmRule* rule = first_fitting(index, rules, s, p);
        if (rule == nullptr) {
            const std::size_t len =
                sequence_length(static_cast<unsigned char>(s[p]), s.size() - p);
            alts.append(s.substr(p, len));
            p += len;
            continue;
        }
        const std::string_view rep = rule->replacement;
        if (rep.find('|') == std::string_view::npos) {
            alts.append(rep);
        } else {
            alts.split(rep);
        }
        // An empty pattern consumes nothing; step over one character so the walk ends.
        p += rule->pattern.empty() ? sequence_length(static_cast<unsigned char>(s[p]), s.size() - p)
                                   : rule->pattern.size();
    }
    return alts.strings();
}

}  // namespace

std::string detail::to_lower_full(std::string_view text) {
    if (text::is_ascii(text)) {
        std::string out(text);
        for (char& c : out) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        return out;
    }
    const std::string valid = text::encode_utf8(text::decode_utf8(text));
    std::string out;
    icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(valid.size()));
    UErrorCode status = U_ZERO_ERROR;
    icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(valid.data(), static_cast<int32_t>(valid.size())),
                              sink, nullptr, status);
    if (U_FAILURE(status)) return valid;
    return out;
}

std::vector<std::string> apply_rules(std::string_view text, std::span<const BmRule> rules,
                                     std::size_t max_alternatives) {
    return apply_rules_lowered(detail::to_lower_full(text), rules, max_alternatives);
}

std::string cleanup(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::string_view last;
    std::size_t p = 0;
    while (p < text.size()) {
        const std::size_t len = sequence_length(static_cast<unsigned char>(text[p]), text.size() - p);
        const std::string_view ch = text.substr(p, len);
        if (ch != last) out.append(ch);
        last = ch;
        p += len;
    }
    return out;
}

std::vector<std::string> BeiderMorse::encode_all(std::string_view text) const {
    if (text.empty()) return {std::string()};
    const std::string lowered = detail::to_lower_full(text);
    const bool use_ashkenazi =
        ashkenazi_ || detail::detect_language_lowered(lowered) == Language::Ashkenazi;
    std::vector<std::string> alts = apply_rules_lowered(
        lowered, use_ashkenazi ? ASHKENAZI_RULES : GENERIC_RULES, kBeiderMorseMaxAlternatives);
    for (std::string& a : alts) a = cleanup(a);
    return alts;
}

std::string BeiderMorse::encode(std::string_view text) const {
    const std::vector<std::string> alts = encode_all(text);
    std::string out;
    for (std::size_t i = 0; i < alts.size(); ++i) {
        if (i > 0) out.push_back('|');
        out += alts[i];
    }
    return out;
}

std::string beider_morse(std::string_view text, bool ashkenazi) {
    return BeiderMorse(ashkenazi).encode(text);
}

}  // namespace vorlith::phonetic
