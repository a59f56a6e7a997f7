// Host functions that train the logistic-regression and decision-tree classifiers
// from labelled comparison vectors. They run with the interpreter lock held (the
// logistic pass also on the worker pool); Ctrl-C stops logistic training between
// iterations.
#include "kit/kit.hpp"
#include "learn_args.hpp"
#include "vorlith/classify/decision_tree.hpp"
#include "vorlith/classify/logistic_regression.hpp"

namespace vorlith::py {
namespace {

struct Training {
    classify::TrainingSet vectors;
    std::vector<std::uint8_t> labels;
};

// Reads "vectors" before "labels", so an error in vectors is the one reported and labels are then
// not read. Each converter leaves its exception set and returns an empty result, which becomes
// nullopt here.
std::optional<Training> training_data(Call& c) {
    auto vectors = training_vectors(c, "vectors");
    if (!vectors) return std::nullopt;
    auto labels = bool_list(c, "labels");
    if (!labels) return std::nullopt;
    return Training{std::move(*vectors), std::move(*labels)};
}

// The first line of the doc is the text signature, and its literal defaults (learning_rate=0.1,
// max_iterations=1000 and so on) are the values the c.f64 and c.u64 reads below get when the
// caller omits an argument.
constexpr char kTrainLogisticRegressionDoc[] =
    "train_logistic_regression(vectors, labels, learning_rate=0.1, max_iterations=1000, "
    "regularization=0.01, threshold=0.5)\n--\n\n"
    "Train a logistic regression classifier from labeled data.";
// Each argument is read in signature order, and each failed read returns nullptr with the
// exception already set. The core result r carries weights, bias and threshold, and a core error
// becomes a host exception through raise_error.
PyObject* train_logistic_regression(Call& c) {
    auto data = training_data(c);
    if (!data) return nullptr;
    auto learning_rate = c.f64("learning_rate");
    if (!learning_rate) return nullptr;
    auto max_iterations = c.u64("max_iterations");
    if (!max_iterations) return nullptr;
    auto regularization = c.f64("regularization");
    if (!regularization) return nullptr;
    auto threshold = c.f64("threshold");
    if (!threshold) return nullptr;
    const classify::LogisticConfig config{*learning_rate, *max_iterations, *regularization,
                                          *threshold};
    auto r = interruptible(
        [&] { return classify::train_logistic_regression(data->vectors, data->labels, config); });
    if (!r) return raise_error(r.error());
    // steal takes ownership of the new list, so it is released after Py_BuildValue, whose "O" adds
    // its own reference. A null list means py_list failed and set an exception.
    Ref weights = Ref::steal(py_list(r->weights, [](double w) { return py_float(w); }));
    if (!weights) return nullptr;
    // Weights [0.4, -1.2] with bias 0.05 and threshold 0.5 give ([0.4, -1.2], 0.05, 0.5).
    return Py_BuildValue("(Odd)", weights.get(), r->bias, r->threshold);
}

constexpr char kTrainDecisionTreeDoc[] =
    "train_decision_tree(vectors, labels, max_depth=5, min_samples_leaf=5, "
    "min_samples_split=10, match_threshold=0.5)\n--\n\n"
    "Train a decision tree classifier from labeled data.";
// Reads and checks arguments the same way as the logistic trainer, but returns the trained tree as
// the JSON text of to_json instead of a tuple.
PyObject* train_decision_tree(Call& c) {
    auto data = training_data(c);
    if (!data) return nullptr;
    auto max_depth = c.u64("max_depth");
    if (!max_depth) return nullptr;
    auto min_samples_leaf = c.u64("min_samples_leaf");
    if (!min_samples_leaf) return nullptr;
    auto min_samples_split = c.u64("min_samples_split");
    if (!min_samples_split) return nullptr;
    auto match_threshold = c.f64("match_threshold");
    if (!match_threshold) return nullptr;
    const classify::DecisionTreeConfig config{*max_depth, *min_samples_leaf, *min_samples_split,
                                              *match_threshold};
    auto r = interruptible([&] { return classify::train_decision_tree(data->vectors, data->labels, config); });
    if (!r) return raise_error(r.error());
    return py_str(r->to_json());
}

// Both trainers are registered under the table name "learn", each paired with the doc that holds
// its signature.
const Function kFunctions[] = {
    VORLITH_FUNCTION(train_logistic_regression, kTrainLogisticRegressionDoc),
    VORLITH_FUNCTION(train_decision_tree, kTrainDecisionTreeDoc),
};
const FunctionTable kTable("learn", kFunctions);

}  // namespace
}  // namespace vorlith::py
