// The configuration of a pipeline as plain data, and its JSON document.
//
// The configuration keeps every name as given (metrics, phonetic algorithms, date
// resolutions, linkage, operation strings, custom component names); nothing is
// resolved or checked here (see resolve.hpp).
//
// Document: one object with the members "blockers", "comparators", "classifier",
// "cluster", "preprocess_lowercase", "preprocess_ops", "numeric_fields",
// "date_fields", written in this order. Blockers, comparators and classifiers are
// externally tagged: {"Variant": {fields in order}}. The cluster value is the string
// "None" or "ConnectedComponents", or {"Hierarchical": {"linkage", "threshold"}}.
// Writing: two-space indentation, one member or element per line, empty arrays and
// objects as [] and {}; integers in decimal; floats as the shortest text that reads
// back to the same value, in plain decimal form with at least one digit after the
// point (0.9, 10.0) or, when shorter, in exponent form with no '+' and no leading
// exponent zeros (1e-6, 1.5e20); non-finite floats as null (which does not read back).
// Reading: members in any order, unknown members ignored, a member given twice
// refused; every member required except "classifier" (absent or null: none); the
// top-level value may also be an array of the eight values in member order. Errors
// name the problem with its line and column.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vorlith::pipeline {

namespace blocker_config {
struct Exact { std::string field; };
struct Phonetic { std::string field; std::string algorithm; };
struct SortedNeighborhood { std::string field; std::uint64_t window = 3; };
struct Qgram { std::string field; std::uint64_t q = 3; std::uint64_t threshold = 1; };
struct Lsh { std::string field; std::uint64_t num_hashes = 100; std::uint64_t num_bands = 20; };
struct Canopy { std::string field; double t_tight = 0.9; double t_loose = 0.5; std::string metric; };
struct Numeric { std::string field; double bucket_size = 5.0; };
struct DateBlock { std::string field; std::string resolution; };
struct Trie { std::string field; std::uint64_t min_prefix_len = 2; std::uint64_t max_frequency = 100; };
struct Custom { std::string name; };
}  // namespace blocker_config

using PyBlockerConfig =
    std::variant<blocker_config::Exact, blocker_config::Phonetic,
                 blocker_config::SortedNeighborhood, blocker_config::Qgram, blocker_config::Lsh,
                 blocker_config::Canopy, blocker_config::Numeric, blocker_config::DateBlock,
                 blocker_config::Trie, blocker_config::Custom>;

namespace comparator_config {
struct String { std::string field; std::string metric; };
struct Exact { std::string field; };
struct Numeric { std::string field; double max_diff = 10.0; };
struct Date { std::string field; };
struct Phonetic { std::string field; std::string algorithm; };
struct Custom { std::string field; std::string name; };
}  // namespace comparator_config

using PyComparatorConfig =
    std::variant<comparator_config::String, comparator_config::Exact, comparator_config::Numeric,
                 comparator_config::Date, comparator_config::Phonetic, comparator_config::Custom>;

namespace classifier_config {
struct Threshold { double threshold = 0.0; };
struct Weighted { std::vector<double> weights; double threshold = 0.0; };
struct FellegiSunter {
    std::vector<double> m_probs;
    std::vector<double> u_probs;
    double upper = 0.0;
    double lower = 0.0;
};
struct FellegiSunterAuto {
    std::uint64_t max_iterations = 100;
    double convergence_threshold = 1e-6;
    double initial_p_match = 0.1;
};
struct ThresholdBands { double upper = 0.0; double lower = 0.0; };
struct WeightedBands { std::vector<double> weights; double upper = 0.0; double lower = 0.0; };
struct Custom { std::string name; };
}  // namespace classifier_config

using PyClassifierConfig =
    std::variant<classifier_config::Threshold, classifier_config::Weighted,
                 classifier_config::FellegiSunter, classifier_config::FellegiSunterAuto,
                 classifier_config::ThresholdBands, classifier_config::WeightedBands,
                 classifier_config::Custom>;

namespace cluster_config {
struct None {};
struct ConnectedComponents {};
struct Hierarchical { std::string linkage; double threshold = 0.5; };
}  // namespace cluster_config

using PyClusterConfig = std::variant<cluster_config::None, cluster_config::ConnectedComponents,
                                     cluster_config::Hierarchical>;

struct PipelineConfig {
    std::vector<PyBlockerConfig> blockers;
    std::vector<PyComparatorConfig> comparators;
    std::optional<PyClassifierConfig> classifier;
    PyClusterConfig cluster;
    std::vector<std::string> preprocess_lowercase;
    std::map<std::string, std::vector<std::string>> preprocess_ops;  // byte order
    std::set<std::string> numeric_fields;
    std::set<std::string> date_fields;
};

// A failure of writing or reading a document; message is the host's text as it is.
struct ConfigError {
    std::string message;
};

// The document, or a ConfigError for the first custom blocker, comparator or
// classifier met in document order ("the enum variant PyBlockerConfig::Custom cannot
// be serialized", and likewise for comparators and the classifier).
//
// With CustomEntries::ByName, custom entries are written instead as the variant
// "Custom" holding their registered names ({"Custom": {"name": ...}}, and for a
// comparator {"Custom": {"field": ..., "name": ...}}), and read back in that form. This
// is the state of a pickled pipeline, never a saved document: the names resolve only
// where the same components are registered, when the pipeline runs. In that state
// non-finite floats are written as the strings "NaN", "inf" and "-inf" and read back
// from them, so every configuration survives a pickle.
enum class CustomEntries { Refused, ByName };
std::variant<std::string, ConfigError> to_json(const PipelineConfig& config,
                                               CustomEntries custom = CustomEntries::Refused);

// The configuration a document describes, or a ConfigError naming the problem with its
// line and column.
std::variant<PipelineConfig, ConfigError> from_json(
    std::string_view text, CustomEntries custom = CustomEntries::Refused);

// A float as the document writes it (see above); "null" when not finite.
std::string json_float(double value);

}  // namespace vorlith::pipeline
