// Name resolution, the length guard and the similarity dispatch of the catalogue.
#include "vorlith/metrics/catalogue.hpp"

#include <array>
#include <type_traits>

#include "vorlith/metrics/alignment.hpp"
#include "vorlith/metrics/jaro.hpp"
#include "vorlith/metrics/token.hpp"
#include "vorlith/text/utf8.hpp"

namespace vorlith::metrics {

namespace {

// Positions here are the built-in indices. builtin_metric_index returns them and Metric::builtin
// builds the alternative at the same position. Metric::name reads this array by the variant's
// index, so the built-in alternatives of the variant must keep this exact order.
constexpr std::array<std::string_view, kBuiltinMetricCount> kNames = {
    "levenshtein",       "damerau_levenshtein", "hamming",
    "jaro",              "jaro_winkler",        "cosine",
    "jaccard",           "sorensen_dice",       "weighted_levenshtein",
    "token_sort",        "token_set",           "partial_ratio",
    "lcs",               "longest_common_substring", "ngram_similarity",
    "smith_waterman",    "phonetic_hybrid",     "ratcliff_obershelp",
    "needleman_wunsch",  "gotoh",               "monge_elkan",
};

// The guard limit in code points, shared by every thread. It starts at 10000, and 0 turns the
// guard off. Relaxed loads and stores make only the value itself atomic, so a call already running
// may still use the previous limit.
std::atomic<std::uint64_t> MAX_STRING_LENGTH{10000};

// Joins several lambdas into one callable with all their call operators, so that std::visit below
// picks the lambda whose parameter matches the held alternative.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
// Deduction guide that lets Overloaded{...} take its base types from the lambdas it is given.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// Whether s has more than limit code points, counting only when its byte length leaves
// room for doubt (s has at least a quarter as many code points as bytes, and at most as
// many), so that counting never goes past about 4 * limit bytes however long s is.
bool longer_than(std::string_view s, std::uint64_t limit) noexcept {
    // A code point takes at least one byte, so s has no more code points than bytes. With limit
    // 10, an 8-byte text returns false without decoding.
    if (s.size() <= limit) return false;
    if (surely_longer_than(s.size(), limit)) return true;
    return text::count_code_points(s) > limit;
}

}  // namespace

// Holds a Metric through a heap pointer, so that alternatives such as PhoneticHybrid and
// MongeElkan can carry a whole Metric inside the variant that Metric itself holds.
InnerMetric::InnerMetric(Metric m) : m_(std::make_unique<Metric>(std::move(m))) {}
// Copying makes a new heap Metric from the source's, so two copies never share their inner metric.
InnerMetric::InnerMetric(const InnerMetric& o) : m_(std::make_unique<Metric>(*o.m_)) {}
InnerMetric& InnerMetric::operator=(const InnerMetric& o) {
    // Self-assignment is skipped; otherwise a fresh copy replaces the old one, which the
    // unique_ptr then frees.
    if (this != &o) m_ = std::make_unique<Metric>(*o.m_);
    return *this;
}
InnerMetric::~InnerMetric() = default;

// An index past the built-ins gives an empty view instead of reading outside kNames.
std::string_view builtin_metric_name(std::uint32_t index) noexcept {
    return index < kBuiltinMetricCount ? kNames[index] : std::string_view();
}

std::optional<std::uint32_t> builtin_metric_index(std::string_view name) noexcept {
    // A switch on the length narrows to one or two candidates before any comparison.
    auto is = [&](std::uint32_t i) -> std::optional<std::uint32_t> {
        return name == kNames[i] ? std::optional<std::uint32_t>(i) : std::nullopt;
    };
    // Names that share a length are told apart by their first letter, and by the second letter at
    // length 16. The full comparison in is still decides: "jaccaro" has 7 letters and does not
    // start with h, so it reaches is(6) and returns nothing. A new built-in name needs its own
    // case here.
    switch (name.size()) {
        case 3: return is(12);                                        // lcs
        case 4: return is(3);                                         // jaro
        case 5: return is(19);                                        // gotoh
        case 6: return is(5);                                         // cosine
        case 7: return name[0] == 'h' ? is(2) : is(6);                // hamming, jaccard
        case 9: return is(10);                                        // token_set
        case 10: return is(9);                                        // token_sort
        case 11: return name[0] == 'l' ? is(0) : is(20);              // levenshtein, monge_elkan
        case 12: return is(4);                                        // jaro_winkler
        case 13: return name[0] == 's' ? is(7) : is(11);              // sorensen_dice, partial_ratio
        case 14: return is(15);                                       // smith_waterman
        case 15: return is(16);                                       // phonetic_hybrid
        // Length 16 holds ngram_similarity and needleman_wunsch. Any other first letter fails at
        // once, and name[1] is in range because the length is 16.
        case 16: return name[0] == 'n' ? (name[1] == 'g' ? is(14) : is(18)) : std::nullopt;
        case 18: return is(17);                                       // ratcliff_obershelp
        case 19: return is(1);                                        // damerau_levenshtein
        case 20: return is(8);                                        // weighted_levenshtein
        case 24: return is(13);                                       // longest_common_substring
        default: return std::nullopt;
    }
}

// Builds the alternative at position index of kNames with its default settings. Only
// phonetic_hybrid and monge_elkan are given arguments here.
Metric Metric::builtin(std::uint32_t index) {
    switch (index) {
        case 0: return variant::Levenshtein{};
        case 1: return variant::DamerauLevenshtein{};
        case 2: return variant::Hamming{};
        case 3: return variant::Jaro{};
        case 4: return variant::JaroWinkler{};
        case 5: return variant::Cosine{};
        case 6: return variant::Jaccard{};
        case 7: return variant::SorensenDice{};
        case 8: return variant::WeightedLevenshtein{};
        case 9: return variant::TokenSort{};
        case 10: return variant::TokenSet{};
        case 11: return variant::PartialRatio{};
        case 12: return variant::Lcs{};
        case 13: return variant::LongestCommonSubstring{};
        case 14: return variant::NgramSimilarity{};
        case 15: return variant::SmithWaterman{};
        case 16:
            // Soundex codes, a Jaro-Winkler inner metric and a phonetic weight of 0.3.
            // similarity_unguarded uses that weight as the share of the phonetic match in the
            // blended score.
            return variant::PhoneticHybrid{
                phonetic::PhoneticAlgorithm(phonetic::PhoneticKind::Soundex),
                InnerMetric(Metric(variant::JaroWinkler{})), 0.3};
        case 17: return variant::RatcliffObershelp{};
        case 18: return variant::NeedlemanWunsch{};
        case 19: return variant::Gotoh{};
        case 20: return variant::MongeElkan{InnerMetric(Metric(variant::JaroWinkler{}))};
        default: VORLITH_CHECK(false, "built-in metric index out of range");
    }
}

std::string_view Metric::name() const noexcept {
    // A custom metric carries its own registered name. Every other alternative takes its name from
    // kNames at the variant's index.
    if (const auto* c = std::get_if<variant::Custom>(&v_)) return c->name;
    return kNames[v_.index()];
}

double Metric::similarity(std::string_view a, std::string_view b) const {
    // Too-long input scores 0.0 before any metric runs, so every metric, custom ones included,
    // sees only texts within the limit.
    if (exceeds_max_string_length(a, b)) return 0.0;
    return similarity_unguarded(a, b);
}

// Only Jaro and Jaro-Winkler take the floor, which is passed to their _from kernels. Every other
// metric ignores it and returns its full score through similarity_unguarded.
double Metric::similarity_from(std::string_view a, std::string_view b, double floor) const {
    if (exceeds_max_string_length(a, b)) return 0.0;
    if (const auto* jw = std::get_if<variant::JaroWinkler>(&v_))
        return jaro_winkler_similarity_from(a, b, jw->prefix_weight, floor);
    if (std::holds_alternative<variant::Jaro>(v_)) return jaro_similarity_from(a, b, floor);
    return similarity_unguarded(a, b);
}

// Dispatches on the held alternative without the length guard, so callers must have checked it.
// Hamming, Cosine and n-gram results that are not ok become 0.0 instead of an error.
double Metric::similarity_unguarded(std::string_view a, std::string_view b) const {
    return std::visit(
        Overloaded{
            [&](const variant::Levenshtein&) { return levenshtein_similarity(a, b); },
            [&](const variant::DamerauLevenshtein&) {
                return damerau_levenshtein_similarity(a, b);
            },
            [&](const variant::Hamming&) {
                auto s = hamming_similarity(a, b);
                return s.ok() ? *s : 0.0;
            },
            [&](const variant::Jaro&) { return jaro_similarity(a, b); },
            [&](const variant::JaroWinkler& v) {
                return jaro_winkler_similarity(a, b, v.prefix_weight);
            },
            [&](const variant::Cosine& v) {
                auto s = cosine_similarity(a, b, v.n);
                return s.ok() ? *s : 0.0;
            },
            [&](const variant::Jaccard&) { return jaccard_similarity(a, b); },
            [&](const variant::SorensenDice&) { return sorensen_dice_similarity(a, b); },
            [&](const variant::WeightedLevenshtein& v) {
                // Builds the weighted edit scorer afresh on each call from the four costs stored
                // in the alternative.
                return WeightedLevenshtein(v.insert_cost, v.delete_cost, v.substitute_cost,
                                           v.transpose_cost)
                    .similarity(a, b);
            },
            [&](const variant::TokenSort&) { return token_sort_ratio(a, b); },
            [&](const variant::TokenSet&) { return token_set_ratio(a, b); },
            [&](const variant::PartialRatio&) { return partial_ratio(a, b); },
            [&](const variant::Lcs&) { return lcs_similarity(a, b); },
            [&](const variant::LongestCommonSubstring&) {
                return longest_common_substring_similarity(a, b);
            },
            [&](const variant::NgramSimilarity& v) {
                auto s = ngram_similarity(a, b, v.n);
                return s.ok() ? *s : 0.0;
            },
            [&](const variant::SmithWaterman& v) {
                return smith_waterman_similarity(a, b, v.match_score, v.mismatch_penalty,
                                                 v.gap_penalty);
            },
            [&](const variant::PhoneticHybrid& v) {
                // The inner call goes through the guarded similarity, so it checks the length
                // limit again.
                const double inner = v.inner.get().similarity(a, b);
                const double phonetic = v.algorithm.is_match(a, b) ? 1.0 : 0.0;
                // Linear blend: with weight 0.3 and inner score 0.8, a phonetic match gives 0.7 *
                // 0.8 + 0.3 = 0.86 and a mismatch gives 0.56.
                return (1.0 - v.phonetic_weight) * inner + v.phonetic_weight * phonetic;
            },
            [&](const variant::RatcliffObershelp&) { return ratcliff_obershelp_similarity(a, b); },
            [&](const variant::NeedlemanWunsch& v) {
                return needleman_wunsch_similarity(a, b, v.match_score, v.mismatch_penalty,
                                                   v.gap_penalty);
            },
            [&](const variant::Gotoh& v) {
                return gotoh_similarity(a, b, v.match_score, v.mismatch_penalty, v.gap_open,
                                        v.gap_extend);
            },
            [&](const variant::MongeElkan& v) {
                return monge_elkan_similarity(a, b, v.inner.get());
            },
            [&](const variant::Custom& v) { return v.fn->call(a, b); },
        },
        v_);
}

void set_max_string_length(std::uint64_t n) noexcept {
    MAX_STRING_LENGTH.store(n, std::memory_order_relaxed);
}

std::uint64_t get_max_string_length() noexcept {
    return MAX_STRING_LENGTH.load(std::memory_order_relaxed);
}

bool exceeds_max_string_length(std::string_view a, std::string_view b) noexcept {
    const std::uint64_t limit = MAX_STRING_LENGTH.load(std::memory_order_relaxed);
    // A limit of 0 disables the check. b is measured only when a is within the limit.
    return limit != 0 && (longer_than(a, limit) || longer_than(b, limit));
}

}  // namespace vorlith::metrics
