// From a stored configuration to a run: conversion of records into the typed records
// the components read, and resolution of every configured name into blockers,
// comparators, a classifier and a clustering choice.
//
// Conversion of one field value (all values arrive as Text):
//   - field in numeric_fields: Float when the text is a decimal number (42, -3.5, 1e3,
//     inf, nan; no surrounding spaces), else the Text unchanged;
//   - otherwise field in date_fields: Date with the text unchanged;
//   - otherwise the field's operations in order (on failure the value stays as it was),
//     then full Unicode lower-casing when the field is in preprocess_lowercase.
// A field in both sets is numeric.
//
// Resolution order: blockers in list order, comparators in list order, classifier,
// clustering (only when asked for); the first failure is returned as the host's text.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "vorlith/learn/em.hpp"
#include "vorlith/pipeline/config.hpp"
#include "vorlith/pipeline/engine.hpp"
#include "vorlith/preprocess/ops.hpp"
#include "vorlith/result.hpp"

namespace vorlith::pipeline {

// A failed run before any work: message is the host's text as it is.
struct RunError {
    std::string message;
};

// Host-registered blockers, comparators and classifiers, looked up by name.
class CustomComponents {
  public:
    virtual ~CustomComponents() = default;
    virtual Result<BlockerPtr> blocker(const std::string& name) const = 0;
    virtual Result<ComparatorPtr> comparator(const std::string& field,
                                             const std::string& name) const = 0;
    virtual Result<classify::ClassifierPtr> classifier(const std::string& name) const = 0;
};

// The components of the process-wide registries (CUSTOM_BLOCKERS, CUSTOM_COMPARATORS,
// CUSTOM_CLASSIFIERS), with their "unknown custom ..." errors.
const CustomComponents& registered_components();

// The parsed operation chains of preprocess_ops, by field.
using FieldChains = std::map<std::string, preprocess::PreprocessChain, std::less<>>;

// Every field's operation strings parsed, or the first unknown operation's message.
std::variant<FieldChains, RunError> parse_field_chains(const PipelineConfig& config);

// The batch of the records, converted as above (in parallel on the pool; the records
// are only read). field_names: the first record's field names, ascending. With only
// given, the other fields are left out of the converted records.
record::RecordBatch convert_records(std::span<const record::Record* const> records,
                                    const PipelineConfig& config, const FieldChains& chains,
                                    std::span<const std::string> only = {});

// The fields the built-in blockers of a configuration read (custom blockers read none
// that it names).
std::vector<std::string> blocker_fields(const PipelineConfig& config);

// The resolved components of a configuration.
struct Components {
    std::vector<BlockerPtr> blockers;
    std::vector<ComparatorPtr> comparators;  // in the order added
    classify::ClassifierPtr classifier;      // null when none or estimated
    std::optional<learn::EmConfig> estimate;  // set for Fellegi-Sunter with estimation
    ClusterChoice cluster;
};

// customs may be null: every custom name is then unknown.
std::variant<Components, RunError> resolve(const PipelineConfig& config, bool with_cluster,
                                           const CustomComponents* customs);

// The pipeline of resolved components (PipelineBuilder's checks).
std::variant<VorlithPipeline, RunError> build_pipeline(Components components);

}  // namespace vorlith::pipeline
