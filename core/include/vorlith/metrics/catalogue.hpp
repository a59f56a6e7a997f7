// The metric catalogue: the closed set of 21 built-in metrics plus host-registered
// custom metrics, resolved by name; the one scoring entry point Metric::similarity
// with the process-wide maximum-string-length guard; the registry of custom metrics;
// and the binary encoding of a Metric stored in index files.
//
// Units: code points. Thread-safety: a Metric is an immutable value, safe to share;
// the registry is reader-writer locked and never held while a metric runs; the length
// limit is one atomic word.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vorlith/metrics/edit.hpp"
#include "vorlith/phonetic/algorithm.hpp"
#include "vorlith/result.hpp"

namespace vorlith::metrics {

// A host-supplied similarity. call() never fails: a failing host call scores 0.0.
// Implementations must be callable from any thread.
class CustomMetricFn {
  public:
    virtual ~CustomMetricFn() = default;
    virtual double call(std::string_view a, std::string_view b) const noexcept = 0;
};

class Metric;

// An owned inner metric that copies deeply.
class InnerMetric {
  public:
    explicit InnerMetric(Metric m);
    InnerMetric(const InnerMetric& o);
    InnerMetric& operator=(const InnerMetric& o);
    InnerMetric(InnerMetric&&) noexcept = default;
    InnerMetric& operator=(InnerMetric&&) noexcept = default;
    ~InnerMetric();
    const Metric& get() const noexcept { return *m_; }

  private:
    std::unique_ptr<Metric> m_;
};

// The variants, in catalogue order (the position is the binary variant index).
namespace variant {
struct Levenshtein {};
struct DamerauLevenshtein {};
struct Hamming {};
struct Jaro {};
struct JaroWinkler { double prefix_weight = 0.1; };
struct Cosine { std::uint64_t n = 2; };
struct Jaccard {};
struct SorensenDice {};
struct WeightedLevenshtein {
    double insert_cost = 1.0, delete_cost = 1.0, substitute_cost = 1.0, transpose_cost = 1.0;
};
struct TokenSort {};
struct TokenSet {};
struct PartialRatio {};
struct Lcs {};
struct LongestCommonSubstring {};
struct NgramSimilarity { std::uint64_t n = 2; };
struct SmithWaterman { double match_score = 2.0, mismatch_penalty = -1.0, gap_penalty = -1.0; };
struct PhoneticHybrid {
    phonetic::PhoneticAlgorithm algorithm;
    InnerMetric inner;
    double phonetic_weight;
};
struct RatcliffObershelp {};
struct NeedlemanWunsch { double match_score = 2.0, mismatch_penalty = -1.0, gap_penalty = -1.0; };
struct Gotoh {
    double match_score = 1.0, mismatch_penalty = -1.0, gap_open = -1.0, gap_extend = -0.5;
};
struct MongeElkan { InnerMetric inner; };
struct Custom {
    std::string name;
    std::shared_ptr<const CustomMetricFn> fn;  // shared: kept alive by every copy
};
}  // namespace variant

inline constexpr std::uint32_t kBuiltinMetricCount = 21;

class Metric {
  public:
    using Variant = std::variant<
        variant::Levenshtein, variant::DamerauLevenshtein, variant::Hamming, variant::Jaro,
        variant::JaroWinkler, variant::Cosine, variant::Jaccard, variant::SorensenDice,
        variant::WeightedLevenshtein, variant::TokenSort, variant::TokenSet, variant::PartialRatio,
        variant::Lcs, variant::LongestCommonSubstring, variant::NgramSimilarity,
        variant::SmithWaterman, variant::PhoneticHybrid, variant::RatcliffObershelp,
        variant::NeedlemanWunsch, variant::Gotoh, variant::MongeElkan, variant::Custom>;

    template <class V>
    Metric(V v) : v_(std::move(v)) {}

    // The built-in metric of catalogue position index (< 21) with its default parameters.
    static Metric builtin(std::uint32_t index);

    const Variant& value() const noexcept { return v_; }
    std::uint32_t index() const noexcept { return static_cast<std::uint32_t>(v_.index()); }
    bool is_custom() const noexcept { return std::holds_alternative<variant::Custom>(v_); }
    // The catalogue name, or the registered name of a custom metric.
    std::string_view name() const noexcept;

    // The similarity of a and b (a first): 0.0 when the length limit is on and either
    // text has more code points than it; otherwise the variant's similarity.
    double similarity(std::string_view a, std::string_view b) const;
    // The same without the length guard.
    double similarity_unguarded(std::string_view a, std::string_view b) const;
    // similarity when it is at least floor; otherwise some value below floor. Jaro and
    // Jaro-Winkler may then stop early; every other metric gives its similarity.
    double similarity_from(std::string_view a, std::string_view b, double floor) const;

  private:
    Variant v_;
};

// The 21 built-in names in catalogue order.
std::string_view builtin_metric_name(std::uint32_t index) noexcept;
// The position of a built-in name, exact and case-sensitive.
std::optional<std::uint32_t> builtin_metric_index(std::string_view name) noexcept;

// A built-in name gives its metric with default parameters; a registered custom name
// gives that metric; anything else fails with InvalidConfig "unknown metric: ...".
Result<Metric> metric_from_name(std::string_view name);

// The process-wide length limit in code points (0: no limit); initially 10000.
void set_max_string_length(std::uint64_t n) noexcept;
std::uint64_t get_max_string_length() noexcept;

// True when a text of len_bytes bytes has more than limit code points whatever bytes it
// holds: a code point takes at most four bytes (an ill-formed sequence, decoded as one
// U+FFFD, at most three).
constexpr bool surely_longer_than(std::size_t len_bytes, std::uint64_t limit) noexcept {
    return len_bytes / 4 + (len_bytes % 4 != 0 ? 1 : 0) > limit;
}

// True when the limit is on and a or b has more code points than it. Counts at most
// about 4 * limit bytes of each, however long it is.
bool exceeds_max_string_length(std::string_view a, std::string_view b) noexcept;

// The registry of custom metrics.
Status register_custom_metric(std::string name, std::shared_ptr<const CustomMetricFn> fn);
bool unregister_custom_metric(std::string_view name);
std::vector<std::string> list_custom_metrics();

// Monge-Elkan: the mean over the white-space tokens of a of the best inner score
// against the tokens of b (from 0.0); 1.0 when both have no token, 0.0 when one has.
double monge_elkan_similarity(std::string_view a, std::string_view b, const Metric& inner);

// Binary form: the variant index (u32 LE) and the variant's parameters.
// Writing a custom metric fails with InvalidConfig "serialization failed: ...".
Status write_metric(const Metric& metric, std::vector<std::byte>& out);
// Reads one metric at p (not past limit), advancing p. Fails with InvalidConfig
// "deserialization failed: ..." on truncation or a variant index of 21 or more.
Result<Metric> read_metric(const std::byte*& p, const std::byte* limit);

// While one of these lives on a thread, write_metric writes a custom metric as the
// variant index 21 followed by its registered name, and read_metric reads that form
// back by resolving the name in the registry (an unregistered name fails with the
// unknown-metric error of metric_from_name). Files never use this form: it is the
// in-memory state of pickled objects, valid only where the same names are registered.
class CustomMetricsByName {
  public:
    CustomMetricsByName() noexcept;
    ~CustomMetricsByName();
    CustomMetricsByName(const CustomMetricsByName&) = delete;
    CustomMetricsByName& operator=(const CustomMetricsByName&) = delete;
    static bool active() noexcept;

  private:
    bool previous_;
};

}  // namespace vorlith::metrics
