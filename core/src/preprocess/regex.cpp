#include "vorlith/preprocess/regex.hpp"

#include <re2/re2.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <set>
#include <variant>
#include <vector>

#include "preprocess/detail/perl_classes.hpp"
#include "preprocess/detail/utf8_walk.hpp"

namespace vorlith::preprocess {

namespace {

// One piece of a parsed replacement: literal text or the number of a capture group
// (a group that does not exist has been dropped when parsing).
using Piece = std::variant<std::string, int>;

// The size limits of the header, in the engine's instructions.
constexpr int kMaxProgramSize = 32768;
constexpr std::int64_t kMaxTrackedSize = std::int64_t{1} << 22;

bool is_name_char(char c) noexcept {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// The group a reference names: a number (optionally "+"-signed, no overflow) or a
// group name; -1 when there is no such group.
int resolve_group(std::string_view name, const RE2& re) {
    std::string_view digits = name;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    std::uint32_t number = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (!digits.empty() && ec == std::errc() && end == digits.data() + digits.size())
        return number <= static_cast<std::uint32_t>(re.NumberOfCapturingGroups())
                   ? static_cast<int>(number)
                   : -1;
    const auto& named = re.NamedCapturingGroups();
    const auto it = named.find(std::string(name));
    return it == named.end() ? -1 : it->second;
}

std::vector<Piece> parse_replacement(std::string_view r, const RE2& re) {
    std::vector<Piece> pieces;
    std::string literal;
    const auto flush = [&] {
        if (!literal.empty()) pieces.emplace_back(std::move(literal));
        literal.clear();
    };
    std::size_t i = 0;
    while (i < r.size()) {
        const std::size_t dollar = r.find('$', i);
        if (dollar == std::string_view::npos) break;
        literal.append(r.substr(i, dollar - i));
        i = dollar;
        if (i + 1 < r.size() && r[i + 1] == '$') {
            literal.push_back('$');
            i += 2;
            continue;
        }
        std::string_view name;
        std::size_t end = i + 1;
        if (end < r.size() && r[end] == '{') {
            const std::size_t close = r.find('}', end + 1);
            if (close != std::string_view::npos) {
                name = r.substr(end + 1, close - end - 1);
                end = close + 1;
            } else {
                end = i + 1;  // no closing brace: the dollar is literal
            }
        } else {
            while (end < r.size() && is_name_char(r[end])) ++end;
            name = r.substr(i + 1, end - i - 1);
        }
        if (end == i + 1) {  // no reference follows
            literal.push_back('$');
            ++i;
            continue;
        }
        flush();
        if (const int group = resolve_group(name, re); group >= 0) pieces.emplace_back(group);
        i = end;
    }
    literal.append(r.substr(i));
    flush();
    return pieces;
}

// Compiling a pattern with Unicode classes takes milliseconds, so the most recently
// compiled patterns are kept (compiled expressions are immutable and shared).
class PatternCache {
  public:
    std::shared_ptr<const RE2> find(std::string_view pattern) {
        std::lock_guard lock(mu_);
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (it->first == pattern) {
                entries_.splice(entries_.begin(), entries_, it);  // most recent first
                return it->second;
            }
        }
        return nullptr;
    }

    void insert(std::string_view pattern, std::shared_ptr<const RE2> re) {
        std::lock_guard lock(mu_);
        entries_.emplace_front(std::string(pattern), std::move(re));
        if (entries_.size() > kCapacity) entries_.pop_back();
    }

  private:
    static constexpr std::size_t kCapacity = 32;
    std::mutex mu_;
    std::list<std::pair<std::string, std::shared_ptr<const RE2>>> entries_;
};

PatternCache& pattern_cache() {
    static PatternCache kCache;
    return kCache;
}

// The name that two groups share, if any: the engine accepts such a pattern and keeps
// only one of the groups under the name.
std::optional<std::string> duplicate_group_name(const RE2& re) {
    std::set<std::string_view> seen;
    for (const auto& [index, name] : re.CapturingGroupNames())
        if (!seen.insert(name).second) return name;
    return std::nullopt;
}

Result<std::shared_ptr<const RE2>> compile_pattern(std::string_view pattern) {
    if (auto cached = pattern_cache().find(pattern)) return cached;
    RE2::Options options;
    options.set_log_errors(false);
    auto re = std::make_shared<const RE2>(detail::with_unicode_perl_classes(pattern), options);
    if (!re->ok()) {
        // Describe a syntax error in the caller's own spelling of the pattern.
        const RE2 original(re2::StringPiece(pattern.data(), pattern.size()), options);
        return invalid_config("invalid regex: " + (original.ok() ? re->error() : original.error()));
    }
    if (auto name = duplicate_group_name(*re))
        return invalid_config("invalid regex: duplicate capture group name: " + *name);
    if (re->ProgramSize() > kMaxProgramSize)
        return invalid_config("invalid regex: pattern too large: its program has " +
                              std::to_string(re->ProgramSize()) + " instructions, more than " +
                              std::to_string(kMaxProgramSize));
    pattern_cache().insert(pattern, re);
    return re;
}

}  // namespace

struct RegexReplacer::Impl {
    std::shared_ptr<const RE2> re;
    std::vector<Piece> replacement;
    int groups = 1;  // the groups asked of the engine: 0 up to the highest one referred to
};

Result<RegexReplacer> RegexReplacer::compile(std::string_view pattern, std::string replacement) {
    auto re = compile_pattern(pattern);
    if (!re) return std::move(re).error();
    auto impl = std::make_shared<Impl>();
    impl->replacement = parse_replacement(replacement, **re);
    for (const Piece& piece : impl->replacement)
        if (const int* group = std::get_if<int>(&piece))
            impl->groups = std::max(impl->groups, *group + 1);
    // Tracking a group costs the engine work and memory in proportion to the program
    // for each group up to it.
    const std::int64_t tracked = std::int64_t{(*re)->ProgramSize()} * impl->groups;
    if (tracked > kMaxTrackedSize)
        return invalid_config("invalid regex: pattern too large for the groups its replacement "
                              "uses: " + std::to_string((*re)->ProgramSize()) +
                              " instructions times " + std::to_string(impl->groups) +
                              " groups, more than " + std::to_string(kMaxTrackedSize));
    impl->re = std::move(re).value();
    return RegexReplacer(std::move(impl));
}

std::string RegexReplacer::replace_all(std::string_view s) const {
    const RE2& re = *impl_->re;
    const re2::StringPiece text(s.data(), s.size());
    // Only the groups the replacement refers to: each group tracked makes the engine's
    // work and memory grow with the program size.
    const int groups = impl_->groups;
    std::vector<re2::StringPiece> m(static_cast<std::size_t>(groups));
    std::string out;
    out.reserve(s.size());
    std::size_t p = 0;
    std::size_t last_end = std::string_view::npos;
    while (p <= s.size()) {
        if (!re.Match(text, p, s.size(), RE2::UNANCHORED, m.data(), groups)) break;
        const auto begin = static_cast<std::size_t>(m[0].data() - s.data());
        const std::size_t end = begin + m[0].size();
        if (begin == end && begin == last_end) {
            // An empty match touching the previous match is not a new match: step
            // over one character and search again.
            if (p >= s.size()) break;
            const std::size_t len = detail::decode_at(s, p).len_bytes;
            out.append(s.substr(p, len));
            p += len;
            continue;
        }
        out.append(s.substr(p, begin - p));
        for (const Piece& piece : impl_->replacement) {
            if (const auto* lit = std::get_if<std::string>(&piece)) {
                out.append(*lit);
            } else {
                const re2::StringPiece& g = m[static_cast<std::size_t>(std::get<int>(piece))];
                if (g.data() != nullptr) out.append(g.data(), g.size());
            }
        }
        p = end;
        last_end = end;
    }
    if (p < s.size()) out.append(s.substr(p));
    return out;
}

Result<std::string> regex_replace(std::string_view s, std::string_view pattern,
                                  std::string_view replacement) {
    auto replacer = RegexReplacer::compile(pattern, std::string(replacement));
    if (!replacer) return std::move(replacer).error();
    return replacer->replace_all(s);
}

}  // namespace vorlith::preprocess
