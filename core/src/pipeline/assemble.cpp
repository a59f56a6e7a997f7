/*
 * Turns a parsed PipelineConfig into runnable parts. It parses per-field preprocessing chains,
 * converts input records into a RecordBatch of typed and normalised values, and resolves each
 * blocker, comparator, classifier and cluster setting into concrete objects. resolve gathers these
 * into Components and stops at the first error; build_pipeline then hands them to PipelineBuilder.
 * Errors from lower layers are returned as RunError values carrying their text, so callers check a
 * variant at each step. Custom components are looked up by name through an optional
 * CustomComponents, and when none is passed any custom entry is an error.
 */
#include "vorlith/pipeline/assemble.hpp"

#include <algorithm>
#include <type_traits>

#include "vorlith/blocking/canopy.hpp"
#include "vorlith/blocking/date.hpp"
#include "vorlith/blocking/exact.hpp"
#include "vorlith/blocking/lsh.hpp"
#include "vorlith/blocking/numeric.hpp"
#include "vorlith/blocking/phonetic_blocking.hpp"
#include "vorlith/blocking/qgram.hpp"
#include "vorlith/blocking/sorted_neighborhood.hpp"
#include "vorlith/blocking/trie.hpp"
#include "vorlith/classify/fellegi_sunter.hpp"
#include "vorlith/classify/threshold.hpp"
#include "vorlith/classify/weighted.hpp"
#include "vorlith/compare/comparators.hpp"
#include "vorlith/error.hpp"
#include "vorlith/metrics/catalogue.hpp"
#include "vorlith/parallel/pool.hpp"
#include "vorlith/phonetic/algorithm.hpp"
#include "vorlith/preprocess/text.hpp"

namespace vorlith::pipeline {

namespace {

using record::FieldValue;
using record::Record;

// Unwraps a Result into the value-or-RunError variant used throughout this file, turning the error
// into its text with to_text. The value is moved out, so move-only results such as owning pointers
// pass through.
template <class T>
std::variant<T, RunError> from_result(Result<T> r) {
    if (!r.ok()) return RunError{to_text(r.error())};
    return std::move(r).value();
}

std::variant<metrics::Metric, RunError> metric_named(const std::string& name) {
    return from_result(metrics::metric_from_name(name));
}

std::variant<phonetic::PhoneticAlgorithm, RunError> algorithm_named(const std::string& name) {
    auto a = phonetic::phonetic_algorithm_from_name(name);
    // The lookup yields an empty optional for an unknown name, so the error text is taken from the
    // phonetic module, which keeps the message the same wherever an algorithm name is rejected.
    if (!a) return RunError{phonetic::unknown_phonetic_algorithm_message(name)};
    return *a;
}

// Used when a config names a custom component but no registry was supplied. The text goes through
// invalid_config and to_text so it reads like other config errors, e.g. "unknown custom blocker:
// `x`" for a custom blocker named x.
RunError unknown_custom(const char* what, const std::string& name) {
    return RunError{to_text(invalid_config(std::string("unknown custom ") + what + ": `" + name + "`"))};
}


// Each alternative of the blocker config maps to exactly one blocker type. The if constexpr chain
// is resolved at compile time, and the closing static_assert turns a new alternative without its
// own branch into a build error. Named sub-parts (phonetic algorithm, metric, date resolution) are
// looked up first, and their error is returned unchanged.
std::variant<BlockerPtr, RunError> resolve_blocker(const PyBlockerConfig& config,
                                                   const CustomComponents* customs) {
    namespace bc = blocker_config;
    using R = std::variant<BlockerPtr, RunError>;
    return std::visit(
        [&](const auto& b) -> R {
            using T = std::decay_t<decltype(b)>;
            if constexpr (std::is_same_v<T, bc::Exact>) {
                return std::make_unique<blocking::ExactBlocking>(b.field);
            } else if constexpr (std::is_same_v<T, bc::Phonetic>) {
                auto a = algorithm_named(b.algorithm);
                if (auto* e = std::get_if<RunError>(&a)) return std::move(*e);
                return std::make_unique<blocking::PhoneticBlocking>(b.field, std::get<0>(a));
            } else if constexpr (std::is_same_v<T, bc::SortedNeighborhood>) {
                return std::make_unique<blocking::SortedNeighborhood>(b.field, b.window);
            } else if constexpr (std::is_same_v<T, bc::Qgram>) {
                return std::make_unique<blocking::QgramBlocking>(b.field, b.q, b.threshold);
            } else if constexpr (std::is_same_v<T, bc::Lsh>) {
                // LshBlocking is built through create, which returns a Result, so a rejected
                // num_hashes and num_bands pair comes back as a RunError instead of a blocker.
                auto lsh = blocking::LshBlocking::create(b.field, b.num_hashes, b.num_bands);
                if (!lsh.ok()) return RunError{to_text(lsh.error())};
                return std::make_unique<blocking::LshBlocking>(std::move(lsh).value());
            } else if constexpr (std::is_same_v<T, bc::Canopy>) {
                auto m = metric_named(b.metric);
                if (auto* e = std::get_if<RunError>(&m)) return std::move(*e);
                return std::make_unique<blocking::CanopyClustering>(b.field, std::get<0>(std::move(m)),
                                                                    b.t_tight, b.t_loose);
            } else if constexpr (std::is_same_v<T, bc::Numeric>) {
                return std::make_unique<blocking::NumericBlocking>(b.field, b.bucket_size);
            } else if constexpr (std::is_same_v<T, bc::DateBlock>) {
                auto r = blocking::date_resolution_from_name(b.resolution);
                if (!r) return RunError{blocking::unknown_date_resolution_message(b.resolution)};
                return std::make_unique<blocking::DateBlocking>(b.field, *r);
            } else if constexpr (std::is_same_v<T, bc::Trie>) {
                return std::make_unique<blocking::TrieBlocking>(b.field, b.min_prefix_len,
                                                                b.max_frequency);
            } else {
                static_assert(std::is_same_v<T, bc::Custom>);
                // Without a registry every custom blocker name counts as unknown. With one, the
                // registry's own error is passed on.
                if (customs == nullptr) return unknown_custom("blocker", b.name);
                auto c = customs->blocker(b.name);
                if (!c.ok()) return RunError{to_text(c.error())};
                return std::move(c).value();
            }
        },
        config);
}

// Same scheme as resolve_blocker. Custom comparators are looked up with their field as well as
// their name, unlike custom blockers and classifiers, which take only a name.
std::variant<ComparatorPtr, RunError> resolve_comparator(const PyComparatorConfig& config,
                                                         const CustomComponents* customs) {
    namespace cc = comparator_config;
    using R = std::variant<ComparatorPtr, RunError>;
    return std::visit(
        [&](const auto& c) -> R {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, cc::String>) {
                auto m = metric_named(c.metric);
                if (auto* e = std::get_if<RunError>(&m)) return std::move(*e);
                return std::make_unique<compare::StringComparator>(c.field, std::get<0>(std::move(m)));
            } else if constexpr (std::is_same_v<T, cc::Exact>) {
                return std::make_unique<compare::ExactComparator>(c.field);
            } else if constexpr (std::is_same_v<T, cc::Numeric>) {
                return std::make_unique<compare::NumericComparator>(c.field, c.max_diff);
            } else if constexpr (std::is_same_v<T, cc::Date>) {
                return std::make_unique<compare::DateComparator>(c.field);
            } else if constexpr (std::is_same_v<T, cc::Phonetic>) {
                auto a = algorithm_named(c.algorithm);
                if (auto* e = std::get_if<RunError>(&a)) return std::move(*e);
                return std::make_unique<compare::PhoneticComparator>(c.field, std::get<0>(a));
            } else {
                static_assert(std::is_same_v<T, cc::Custom>);
                if (customs == nullptr) return unknown_custom("comparator", c.name);
                auto r = customs->comparator(c.field, c.name);
                if (!r.ok()) return RunError{to_text(r.error())};
                return std::move(r).value();
            }
        },
        config);
}

// Resolves the classifier into out (null and estimate set for estimation).
std::optional<RunError> resolve_classifier(const PyClassifierConfig& config,
                                           const CustomComponents* customs, Components& out) {
    namespace kc = classifier_config;
    // The visitor returns nullopt on success; only the custom lookup can fail. FellegiSunterAuto
    // sets no classifier, only out.estimate with the EM settings, so build_pipeline later sees a
    // null classifier and skips set_classifier.
    return std::visit(
        [&](const auto& c) -> std::optional<RunError> {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, kc::Threshold>) {
                out.classifier = std::make_unique<classify::ThresholdClassifier>(c.threshold);
            } else if constexpr (std::is_same_v<T, kc::Weighted>) {
                out.classifier = std::make_unique<classify::WeightedSumClassifier>(c.weights, c.threshold);
            } else if constexpr (std::is_same_v<T, kc::FellegiSunter>) {
                out.classifier = std::make_unique<classify::FellegiSunterClassifier>(
                    c.m_probs, c.u_probs, c.upper, c.lower);
            } else if constexpr (std::is_same_v<T, kc::FellegiSunterAuto>) {
                out.estimate = learn::EmConfig{c.max_iterations, c.convergence_threshold,
                                               c.initial_p_match};
            } else if constexpr (std::is_same_v<T, kc::ThresholdBands>) {
                out.classifier = std::make_unique<classify::ThresholdBandsClassifier>(c.upper, c.lower);
            } else if constexpr (std::is_same_v<T, kc::WeightedBands>) {
                out.classifier = std::make_unique<classify::WeightedSumBandsClassifier>(
                    c.weights, c.upper, c.lower);
            } else {
                static_assert(std::is_same_v<T, kc::Custom>);
                if (customs == nullptr) return unknown_custom("classifier", c.name);
                auto r = customs->classifier(c.name);
                if (!r.ok()) return RunError{to_text(r.error())};
                out.classifier = std::move(r).value();
            }
            return std::nullopt;
        },
        config);
}

// Only text values are changed; any other value is returned as is. The numeric set is checked
// first, so a field listed as both numeric and date is parsed as a number. Text that does not
// parse as a number stays text. Date fields become a date value with no preprocessing. Every other
// field runs its op chain and then, if listed, case folding.
FieldValue convert_value(const std::string& field, const FieldValue& value,
                         const PipelineConfig& config, const FieldChains& chains) {
    const std::string* text = value.text_if();
    if (text == nullptr) return value;
    if (config.numeric_fields.count(field) != 0) {
        if (auto n = blocking::parse_number(*text)) return FieldValue::floating(*n);
        return value;
    }
    if (config.date_fields.count(field) != 0) return FieldValue::date(*text);
    std::string out;
    const auto chain = chains.find(field);
    if (chain != chains.end() && !chain->second.empty()) {
        // If the chain fails on this value, the raw text is kept, so one bad value does not fail
        // the whole batch.
        auto applied = preprocess::apply_ops(*text, chain->second);
        out = applied.ok() ? std::move(applied).value() : *text;
    } else {
        out = *text;
    }
    // Case folding runs after the chain, so the ops see the original case.
    if (std::find(config.preprocess_lowercase.begin(), config.preprocess_lowercase.end(), field) !=
        config.preprocess_lowercase.end())
        out = preprocess::fold_case(out);
    return FieldValue::text(std::move(out));
}

}  // namespace

// Chains are parsed once per config so that convert_records can reuse them for every record. The
// first unparseable operation name aborts with its message. A field with an empty op list still
// gets an entry, and convert_value treats that the same as no chain.
std::variant<FieldChains, RunError> parse_field_chains(const PipelineConfig& config) {
    FieldChains chains;
    for (const auto& [field, ops] : config.preprocess_ops) {
        std::vector<std::string_view> views(ops.begin(), ops.end());
        auto parsed = preprocess::parse_operations(views);
        if (auto* e = std::get_if<preprocess::NameError>(&parsed)) return RunError{e->message};
        chains.emplace(field, std::get<preprocess::PreprocessChain>(std::move(parsed)));
    }
    return chains;
}

// Records are converted independently, keeping their order and ids. A non-empty only keeps just
// the fields it names; an empty one keeps all fields. field_names comes from the first record
// alone and is sorted, so a field present only in later records is converted but not listed.
record::RecordBatch convert_records(std::span<const Record* const> records,
                                    const PipelineConfig& config, const FieldChains& chains,
                                    std::span<const std::string> only) {
    const auto wanted = [&](const std::string& name) {
        return only.empty() || std::find(only.begin(), only.end(), name) != only.end();
    };
    record::RecordBatch batch;
    batch.records.resize(records.size());
    // The records vector is sized before the parallel loop, so each worker writes only its own
    // slot and nothing reallocates while workers run.
    parallel::for_each_index(records.size(), [&](std::size_t i) {
        const Record& from = *records[i];
        Record& to = batch.records[i];
        to.id = from.id;
        to.fields.reserve(from.fields.size());
        for (const auto& [name, value] : from.fields)
            if (wanted(name)) to.set(name, convert_value(name, value, config, chains));
    });
    if (!records.empty()) {
        for (const auto& entry : records[0]->fields)
            if (wanted(entry.first)) batch.field_names.push_back(entry.first);
        std::sort(batch.field_names.begin(), batch.field_names.end());
    }
    return batch;
}

// Collects the field of every blocker config that has a field member, in config order and with
// duplicates kept. The requires check skips alternatives without one, such as a custom blocker
// that carries only a name.
std::vector<std::string> blocker_fields(const PipelineConfig& config) {
    std::vector<std::string> out;
    for (const auto& b : config.blockers)
        std::visit(
            [&](const auto& body) {
                if constexpr (requires { body.field; }) out.push_back(body.field);
            },
            b);
    return out;
}

// Blockers and comparators are resolved in config order, and the first failure is returned.
// Cluster settings are read only when with_cluster is true; otherwise, or for a None cluster
// config, out.cluster keeps its default.
std::variant<Components, RunError> resolve(const PipelineConfig& config, bool with_cluster,
                                           const CustomComponents* customs) {
    Components out;
    for (const auto& b : config.blockers) {
        auto r = resolve_blocker(b, customs);
        if (auto* e = std::get_if<RunError>(&r)) return std::move(*e);
        out.blockers.push_back(std::get<BlockerPtr>(std::move(r)));
    }
    for (const auto& c : config.comparators) {
        auto r = resolve_comparator(c, customs);
        if (auto* e = std::get_if<RunError>(&r)) return std::move(*e);
        out.comparators.push_back(std::get<ComparatorPtr>(std::move(r)));
    }
    // A missing classifier leaves both out.classifier and out.estimate unset.
    if (config.classifier) {
        if (auto e = resolve_classifier(*config.classifier, customs, out)) return std::move(*e);
    }
    if (with_cluster) {
        if (const auto* h = std::get_if<cluster_config::Hierarchical>(&config.cluster)) {
            auto linkage = cluster::linkage_from_name(h->linkage);
            if (!linkage)
                return RunError{"unknown linkage: " + h->linkage +
                                ". Expected: single, complete, average"};
            // Hierarchical clustering carries its linkage and threshold; ConnectedComponents below
            // only needs the kind.
            out.cluster = {ClusterChoice::Kind::Hierarchical, *linkage, h->threshold};
        } else if (std::holds_alternative<cluster_config::ConnectedComponents>(config.cluster)) {
            out.cluster.kind = ClusterChoice::Kind::ConnectedComponents;
        }
    }
    return out;
}

// Consumes the components, moving each owned part into the builder in the order resolve produced
// them. Whether the combination is valid is left to build, whose error becomes a RunError.
std::variant<VorlithPipeline, RunError> build_pipeline(Components components) {
    PipelineBuilder builder;
    for (auto& b : components.blockers) builder.add_blocker(std::move(b));
    for (auto& c : components.comparators) builder.add_comparator(std::move(c));
    if (components.classifier) builder.set_classifier(std::move(components.classifier));
    builder.set_cluster(components.cluster);
    auto built = std::move(builder).build();
    if (!built.ok()) return RunError{to_text(built.error())};
    return std::move(built).value();
}

}  // namespace vorlith::pipeline
