// CustomClassifier: the score and class of a comparison come from a caller-supplied
// function of the scores (in the host module, a registered host callable, found by
// name in CUSTOM_CLASSIFIERS), taken as they are. Never rejects early.
//
// Thread-safety: the function is called from worker threads and must be safe to call
// concurrently (a host callable serialises itself on the interpreter lock). It never
// fails: an implementation maps its own failures to a fixed decision.
#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "vorlith/classify/classifier.hpp"
#include "vorlith/registry/registry.hpp"
#include "vorlith/result.hpp"

namespace vorlith::classify {

class CustomClassifierFn {
  public:
    virtual ~CustomClassifierFn() = default;
    virtual Decision call(std::span<const double> scores) const = 0;
};

class CustomClassifier final : public Classifier {
  public:
    explicit CustomClassifier(std::shared_ptr<const CustomClassifierFn> fn) : fn_(std::move(fn)) {}
    Decision decide(std::span<const double> scores) const override { return fn_->call(scores); }

  private:
    std::shared_ptr<const CustomClassifierFn> fn_;
};

// The process-wide registry of custom classifiers (kind "classifier").
registry::NamedRegistry<CustomClassifierFn>& CUSTOM_CLASSIFIERS();

// The classifier registered under name, or InvalidConfig
// "unknown custom classifier: `{name}`".
Result<std::unique_ptr<CustomClassifier>> custom_classifier_from_name(std::string_view name);

}  // namespace vorlith::classify
