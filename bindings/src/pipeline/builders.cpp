// The host class PyPipeline: its builder methods, which record configuration only (names
// are resolved when a run starts), and its method table.
#include <string>
#include <utility>
#include <vector>

#include "kit/kit.hpp"
#include "pipeline/em_args.hpp"
#include "pipeline/floats.hpp"
#include "kit/pickle.hpp"
#include "pipeline/pipeline.hpp"

namespace vorlith::py {
namespace {

using pipeline::PipelineConfig;
namespace bc = pipeline::blocker_config;
namespace cc = pipeline::comparator_config;
namespace kc = pipeline::classifier_config;

// The signature line takes no arguments, matching pipeline_new, which ignores the Call.
constexpr char kPipelineDoc[] = "PyPipeline()\n--\n\nThe main pipeline class exposed to Python.";

// Every new object starts from a default-constructed PipelineState: no blockers, no comparators,
// and the default classifier and cluster settings of that state.
PyObject* pipeline_new(Call&) { return PipelineObject::wrap(PipelineState{}); }

// Runs change(config) under exclusive access; returns None.
template <class F>
PyObject* configure(Call& c, F&& change) {
    // Callers convert every argument before calling configure. A conversion error therefore
    // returns before access is requested, and the config is never partly changed. If
    // ExclusiveAccess fails, its error propagates and change does not run.
    ExclusiveAccess access(PipelineObject::of(c.self())->gate, c.self());
    if (!access) return nullptr;
    // The change edits the stored config in place while the access is held. The object is looked
    // up again from self rather than cached across the access check.
    change(PipelineObject::of(c.self())->get().config);
    return py_none();
}

// On failure, the pending error is prefixed with the argument name, so a bad weights list reads
// "argument 'weights': ..." instead of a bare conversion message.
std::optional<std::vector<double>> floats_arg(Call& c, const char* name) {
    auto v = float_list_of(c.object(name));
    if (!v) {
        const std::string prefix = std::string("argument '") + name + "': ";
        prefix_pending_error(prefix.c_str());
    }
    return v;
}

// The config stores owned std::string values, so each view from the list is copied here.
std::vector<std::string> owned(const StrList& list) {
    return {list.views().begin(), list.views().end()};
}

// ---- builder methods ----

constexpr char kPreprocessLowercaseDoc[] = "preprocess_lowercase($self, fields)\n--\n\n";
// Assignment replaces any earlier list. After two calls, only the fields from the second call are
// lowercased.
PyObject* preprocess_lowercase(Call& c) {
    auto fields = c.str_list("fields");
    if (!fields) return nullptr;
    return configure(c, [&](PipelineConfig& p) { p.preprocess_lowercase = owned(*fields); });
}

constexpr char kPreprocessDoc[] = "preprocess($self, field, operations)\n--\n\n";
// The operations are keyed by field name. A second call for the same field replaces that field's
// operations and leaves other fields untouched.
PyObject* preprocess(Call& c) {
    auto field = c.utf8("field");
    if (!field) return nullptr;
    auto ops = c.str_list("operations");
    if (!ops) return nullptr;
    return configure(c, [&](PipelineConfig& p) { p.preprocess_ops[std::string(*field)] = owned(*ops); });
}

constexpr char kBlockExactDoc[] = "block_exact($self, field)\n--\n\n";
// Blockers are appended, so repeated block_* calls accumulate in call order, and the same field
// can be blocked more than once.
PyObject* block_exact(Call& c) {
    auto field = c.utf8("field");
    if (!field) return nullptr;
    return configure(c, [&](PipelineConfig& p) { p.blockers.push_back(bc::Exact{std::string(*field)}); });
}

constexpr char kBlockPhoneticDoc[] = "block_phonetic($self, field, algorithm=\"soundex\")\n--\n\n";
// The algorithm name is stored as text, not checked. For example, block_phonetic("name", "bogus")
// succeeds, and the unknown name only fails once a run resolves it.
PyObject* block_phonetic(Call& c) {
    auto field = c.utf8("field");
    if (!field) return nullptr;
    auto algorithm = c.utf8("algorithm");
    if (!algorithm) return nullptr;
    return configure(c, [&](PipelineConfig& p) {
        p.blockers.push_back(bc::Phonetic{std::string(*field), std::string(*algorithm)});
    });
}

constexpr char kBlockSortedNeighborhoodDoc[] =
    "block_sorted_neighborhood($self, field, window=3)\n--\n\n";
// The window is stored as given, with no lower bound applied at this point.
PyObject* block_sorted_neighborhood(Call& c) {
    auto field = c.utf8("field");
    if (!field) return nullptr;
    auto window = c.u64("window");
    if (!window) return nullptr;
    return configure(c, [&](PipelineConfig& p) {
        p.blockers.push_back(bc::SortedNeighborhood{std::string(*field), *window});
    });
}

constexpr char kBlockQgramDoc[] = "block_qgram($self, field, q=3, threshold=1)\n--\n\n";
// q and threshold are both unsigned and are stored together in one Qgram entry.
PyObject* block_qgram(Call& c) {
    auto field = c.utf8("field");
    if (!field) return nullptr;
    auto q = c.u64("q");
    if (!q) return nullptr;
    auto threshold = c.u64("threshold");
    if (!threshold) return nullptr;
    return configure(c, [&](PipelineConfig& p) {
        p.blockers.push_back(bc::Qgram{std::string(*field), *q, *threshold});
    });
}

constexpr char kBlockLshDoc[] = "block_lsh($self, field, num_hashes=100, num_bands=20)\n--\n\n";
// num_hashes and num_bands are recorded without checking how they relate to each other.
PyObject* block_lsh(Call& c) {
    auto field = c.utf8("field");
    if (!field) return nullptr;
    auto num_hashes = c.u64("num_hashes");
    if (!num_hashes) return nullptr;
    auto num_bands = c.u64("num_bands");
    if (!num_bands) return nullptr;
    return configure(c, [&](PipelineConfig& p) {
        p.blockers.push_back(bc::Lsh{std::string(*field), *num_hashes, *num_bands});
    });
}

constexpr char kBlockCanopyDoc[] =
    "block_canopy($self, field, t_tight=0.9, t_loose=0.5, metric=\"jaro_winkler\")\n--\n\n";
// The two thresholds and the metric name are stored as given. Nothing here requires t_tight to be
// at least t_loose.
PyObject* block_canopy(Call& c) {
    auto field = c.utf8("field");
    if (!field) return nullptr;
    auto t_tight = c.f64("t_tight");
    if (!t_tight) return nullptr;
    auto t_loose = c.f64("t_loose");
    if (!t_loose) return nullptr;
    auto metric = c.utf8("metric");
    if (!metric) return nullptr;
    return configure(c, [&](PipelineConfig& p) {
        p.blockers.push_back(bc::Canopy{std::string(*field), *t_tight, *t_loose, std::string(*metric)});
    });
}

constexpr char kBlockNumericDoc[] = "block_numeric($self, field, bucket_size=5.0)\n--\n\n";
// Besides appending the blocker, this marks the field as numeric. numeric_fields is a set, so
// blocking the same field twice adds two blockers but only one set entry.
PyObject* block_numeric(Call& c) {
    auto field = c.utf8("field");
    if (!field) return nullptr;
    auto bucket_size = c.f64("bucket_size");
    if (!bucket_size) return nullptr;
    return configure(c, [&](PipelineConfig& p) {
        p.blockers.push_back(bc::Numeric{std::string(*field), *bucket_size});
        p.numeric_fields.insert(std::string(*field));
    });
}

constexpr char kBlockTrieDoc[] =
    "block_trie($self, field, min_prefix_len=2, max_frequency=100)\n--\n\n";
// The prefix length and frequency cap are recorded as unsigned values with no range check.
PyObject* block_trie(Call& c) {
    auto field = c.utf8("field");
    if (!field) return nullptr;
    auto min_prefix_len = c.u64("min_prefix_len");
    if (!min_prefix_len) return nullptr;
    auto max_frequency = c.u64("max_frequency");
    if (!max_frequency) return nullptr;
    return configure(c, [&](PipelineConfig& p) {
        p.blockers.push_back(bc::Trie{std::string(*field), *min_prefix_len, *max_frequency});
    });
}

constexpr char kBlockDateDoc[] = "block_date($self, field, resolution=\"year\")\n--\n\n";
// The resolution is stored as text, and the field is added to date_fields, the same set
// compare_date fills.
PyObject* block_date(Call& c) {
    auto field = c.utf8("field");
    if (!field) return nullptr;
    auto resolution = c.utf8("resolution");
    if (!resolution) return nullptr;
    return configure(c, [&](PipelineConfig& p) {
        p.blockers.push_back(bc::DateBlock{std::string(*field), std::string(*resolution)});
        p.date_fields.insert(std::string(*field));
    });
}

constexpr char kBlockCustomDoc[] = "block_custom($self, name)\n--\n\n";
// Only the name is recorded, and it is resolved against registered blockers when a run starts.
PyObject* block_custom(Call& c) {
    auto name = c.utf8("name");
    if (!name) return nullptr;
    return configure(c, [&](PipelineConfig& p) { p.blockers.push_back(bc::Custom{std::string(*name)}); });
}

constexpr char kCompareStringDoc[] = "compare_string($self, field, metric=\"jaro_winkler\")\n--\n\n";
// The metric defaults to "jaro_winkler" in the signature. Like every name here, it is kept as text
// until a run.
PyObject* compare_string(Call& c) {
    auto field = c.utf8("field");
    if (!field) return nullptr;
    auto metric = c.utf8("metric");
    if (!metric) return nullptr;
    return configure(c, [&](PipelineConfig& p) {
        p.comparators.push_back(cc::String{std::string(*field), std::string(*metric)});
    });
}

constexpr char kCompareExactDoc[] = "compare_exact($self, field)\n--\n\n";
// Comparators append in call order, so their positions match the order of any weight lists given
// to the classifiers.
PyObject* compare_exact(Call& c) {
    auto field = c.utf8("field");
    if (!field) return nullptr;
    return configure(c, [&](PipelineConfig& p) { p.comparators.push_back(cc::Exact{std::string(*field)}); });
}

constexpr char kCompareNumericDoc[] = "compare_numeric($self, field, max_diff=10.0)\n--\n\n";
// This shares numeric_fields with block_numeric, so a field that is both blocked and compared
// numerically appears there once.
PyObject* compare_numeric(Call& c) {
    auto field = c.utf8("field");
    if (!field) return nullptr;
    auto max_diff = c.f64("max_diff");
    if (!max_diff) return nullptr;
    return configure(c, [&](PipelineConfig& p) {
        p.comparators.push_back(cc::Numeric{std::string(*field), *max_diff});
        p.numeric_fields.insert(std::string(*field));
    });
}

constexpr char kCompareDateDoc[] = "compare_date($self, field)\n--\n\n";
// The field is registered in date_fields alongside the comparator.
PyObject* compare_date(Call& c) {
    auto field = c.utf8("field");
    if (!field) return nullptr;
    return configure(c, [&](PipelineConfig& p) {
        p.comparators.push_back(cc::Date{std::string(*field)});
        p.date_fields.insert(std::string(*field));
    });
}

constexpr char kComparePhoneticDoc[] = "compare_phonetic($self, field, algorithm=\"soundex\")\n--\n\n";
// The phonetic algorithm name stays as text, like in block_phonetic.
PyObject* compare_phonetic(Call& c) {
    auto field = c.utf8("field");
    if (!field) return nullptr;
    auto algorithm = c.utf8("algorithm");
    if (!algorithm) return nullptr;
    return configure(c, [&](PipelineConfig& p) {
        p.comparators.push_back(cc::Phonetic{std::string(*field), std::string(*algorithm)});
    });
}

constexpr char kCompareCustomDoc[] = "compare_custom($self, field, name)\n--\n\n";
// Both the field and the registered comparator name are stored as text.
PyObject* compare_custom(Call& c) {
    auto field = c.utf8("field");
    if (!field) return nullptr;
    auto name = c.utf8("name");
    if (!name) return nullptr;
    return configure(c, [&](PipelineConfig& p) {
        p.comparators.push_back(cc::Custom{std::string(*field), std::string(*name)});
    });
}

constexpr char kClassifyThresholdDoc[] = "classify_threshold($self, threshold)\n--\n\n";
// The classifier is a single slot that is assigned, not appended. Whichever classify_* method runs
// last decides the classifier.
PyObject* classify_threshold(Call& c) {
    auto threshold = c.f64("threshold");
    if (!threshold) return nullptr;
    return configure(c, [&](PipelineConfig& p) { p.classifier = kc::Threshold{*threshold}; });
}

constexpr char kClassifyWeightedDoc[] = "classify_weighted($self, weights, threshold)\n--\n\n";
// weights is read before threshold, so a bad list is reported first. Its length is not compared
// with the number of comparators here.
PyObject* classify_weighted(Call& c) {
    auto weights = floats_arg(c, "weights");
    if (!weights) return nullptr;
    auto threshold = c.f64("threshold");
    if (!threshold) return nullptr;
    return configure(c, [&](PipelineConfig& p) { p.classifier = kc::Weighted{*weights, *threshold}; });
}

constexpr char kClassifyThresholdBandsDoc[] = "classify_threshold_bands($self, upper, lower)\n--\n\n";
// upper and lower are stored unchecked, including their relative order.
PyObject* classify_threshold_bands(Call& c) {
    auto upper = c.f64("upper");
    if (!upper) return nullptr;
    auto lower = c.f64("lower");
    if (!lower) return nullptr;
    return configure(c, [&](PipelineConfig& p) { p.classifier = kc::ThresholdBands{*upper, *lower}; });
}

constexpr char kClassifyWeightedBandsDoc[] =
    "classify_weighted_bands($self, weights, upper, lower)\n--\n\n";
// The weighted bands classifier combines a weights list with two bounds, all three replacing any
// earlier classifier.
PyObject* classify_weighted_bands(Call& c) {
    auto weights = floats_arg(c, "weights");
    if (!weights) return nullptr;
    auto upper = c.f64("upper");
    if (!upper) return nullptr;
    auto lower = c.f64("lower");
    if (!lower) return nullptr;
    return configure(c, [&](PipelineConfig& p) {
        p.classifier = kc::WeightedBands{*weights, *upper, *lower};
    });
}

constexpr char kClassifyFellegiSunterDoc[] =
    "classify_fellegi_sunter($self, m_probs, u_probs, upper, lower)\n--\n\n";
// The two probability lists are converted independently. Their lengths are not checked against
// each other or against the comparators.
PyObject* classify_fellegi_sunter(Call& c) {
    auto m_probs = floats_arg(c, "m_probs");
    if (!m_probs) return nullptr;
    auto u_probs = floats_arg(c, "u_probs");
    if (!u_probs) return nullptr;
    auto upper = c.f64("upper");
    if (!upper) return nullptr;
    auto lower = c.f64("lower");
    if (!lower) return nullptr;
    return configure(c, [&](PipelineConfig& p) {
        p.classifier = kc::FellegiSunter{*m_probs, *u_probs, *upper, *lower};
    });
}

constexpr char kClassifyFellegiSunterAutoDoc[] =
    "classify_fellegi_sunter_auto($self, max_iterations=100, convergence_threshold=1e-6, "
    "initial_p_match=0.1)\n--\n\n";
// em_config_of binds max_iterations, convergence_threshold and initial_p_match together, and the
// three values are copied into the classifier.
PyObject* classify_fellegi_sunter_auto(Call& c) {
    const auto em = em_config_of(c);
    if (!em) return nullptr;
    return configure(c, [&](PipelineConfig& p) {
        p.classifier =
            kc::FellegiSunterAuto{em->max_iterations, em->convergence_threshold, em->initial_p_match};
    });
}

constexpr char kClassifyCustomDoc[] = "classify_custom($self, name)\n--\n\n";
// The custom classifier name is resolved only when a run starts.
PyObject* classify_custom(Call& c) {
    auto name = c.utf8("name");
    if (!name) return nullptr;
    return configure(c, [&](PipelineConfig& p) { p.classifier = kc::Custom{std::string(*name)}; });
}

constexpr char kClusterConnectedComponentsDoc[] = "cluster_connected_components($self)\n--\n\n";
// This takes no arguments and replaces any earlier cluster choice.
PyObject* cluster_connected_components(Call& c) {
    return configure(c, [&](PipelineConfig& p) {
        p.cluster = pipeline::cluster_config::ConnectedComponents{};
    });
}

constexpr char kClusterHierarchicalDoc[] =
    "cluster_hierarchical($self, linkage=\"single\", threshold=0.5)\n--\n\n";
// The linkage name and threshold are recorded without checking the linkage name.
PyObject* cluster_hierarchical(Call& c) {
    auto linkage = c.utf8("linkage");
    if (!linkage) return nullptr;
    auto threshold = c.f64("threshold");
    if (!threshold) return nullptr;
    return configure(c, [&](PipelineConfig& p) {
        p.cluster = pipeline::cluster_config::Hierarchical{std::string(*linkage), *threshold};
    });
}

constexpr char kWithProfilingDoc[] = "with_profiling($self, enabled)\n--\n\n";
// The flag is converted before access is taken. It is set on the state itself rather than in the
// config.
PyObject* with_profiling(Call& c) {
    auto enabled = c.boolean("enabled");
    if (!enabled) return nullptr;
    ExclusiveAccess access(PipelineObject::of(c.self())->gate, c.self());
    if (!access) return nullptr;
    PipelineObject::of(c.self())->get().profiling = *enabled;
    return py_none();
}

constexpr char kGetProfilingStatsDoc[] =
    "get_profiling_stats($self)\n--\n\n"
    "Get the profiling stats from the last run.\n\n"
    "Returns a dict mapping stage names to elapsed nanoseconds.";
// Access is held while the profile is read. Each call builds a new dict, which is empty when no
// stages were recorded.
PyObject* get_profiling_stats(Call& c) {
    ExclusiveAccess access(PipelineObject::of(c.self())->gate, c.self());
    if (!access) return nullptr;
    Ref dict = Ref::steal(PyDict_New());
    if (!dict) return nullptr;
    for (const auto& [stage, ns] : PipelineObject::of(c.self())->get().profile) {
        Ref v = Ref::steal(py_int(ns));
        // On any failure, the dict Ref releases the partly filled dict, and the error is returned.
        if (!v || PyDict_SetItemString(dict.get(), stage.c_str(), v.get()) < 0) return nullptr;
    }
    return dict.release();
}

// This one table holds the builder methods, the run and JSON methods, and the pickle hooks.
// from_json is registered as a static method, so it is called on the class.
const Function kPipelineMethods[] = {
    VORLITH_METHOD(preprocess_lowercase, kPreprocessLowercaseDoc),
    VORLITH_METHOD(preprocess, kPreprocessDoc),
    VORLITH_METHOD(block_exact, kBlockExactDoc),
    VORLITH_METHOD(block_phonetic, kBlockPhoneticDoc),
    VORLITH_METHOD(block_sorted_neighborhood, kBlockSortedNeighborhoodDoc),
    VORLITH_METHOD(block_qgram, kBlockQgramDoc),
    VORLITH_METHOD(block_lsh, kBlockLshDoc),
    VORLITH_METHOD(block_canopy, kBlockCanopyDoc),
    VORLITH_METHOD(block_numeric, kBlockNumericDoc),
    VORLITH_METHOD(block_trie, kBlockTrieDoc),
    VORLITH_METHOD(block_date, kBlockDateDoc),
    VORLITH_METHOD(block_custom, kBlockCustomDoc),
    VORLITH_METHOD(compare_string, kCompareStringDoc),
    VORLITH_METHOD(compare_exact, kCompareExactDoc),
    VORLITH_METHOD(compare_numeric, kCompareNumericDoc),
    VORLITH_METHOD(compare_date, kCompareDateDoc),
    VORLITH_METHOD(compare_phonetic, kComparePhoneticDoc),
    VORLITH_METHOD(compare_custom, kCompareCustomDoc),
    VORLITH_METHOD(classify_threshold, kClassifyThresholdDoc),
    VORLITH_METHOD(classify_weighted, kClassifyWeightedDoc),
    VORLITH_METHOD(classify_threshold_bands, kClassifyThresholdBandsDoc),
    VORLITH_METHOD(classify_weighted_bands, kClassifyWeightedBandsDoc),
    VORLITH_METHOD(classify_fellegi_sunter, kClassifyFellegiSunterDoc),
    VORLITH_METHOD(classify_fellegi_sunter_auto, kClassifyFellegiSunterAutoDoc),
    VORLITH_METHOD(classify_custom, kClassifyCustomDoc),
    VORLITH_METHOD(cluster_connected_components, kClusterConnectedComponentsDoc),
    VORLITH_METHOD(cluster_hierarchical, kClusterHierarchicalDoc),
    VORLITH_METHOD(with_profiling, kWithProfilingDoc),
    VORLITH_METHOD(get_profiling_stats, kGetProfilingStatsDoc),
    VORLITH_METHOD(dedup, kDedupDoc),
    VORLITH_METHOD(link, kLinkDoc),
    VORLITH_METHOD(dedup_cluster, kDedupClusterDoc),
    VORLITH_METHOD(to_json, kToJsonDoc),
    VORLITH_STATIC(from_json, kFromJsonDoc),
    VORLITH_PICKLE(pipeline_state, pipeline_restore),
};
// This registers PyPipeline with pipeline_new as its constructor and PipelineState as its stored
// value. module.cpp places the class in the kPipelineClasses group.
const ClassTable kPipelineClass(ClassDef{"PyPipeline", kPipelineDoc, kPipelineMethods,
                                         VORLITH_CONSTRUCTOR(pipeline_new),
                                         VORLITH_BOXED(PipelineState)});

}  // namespace
}  // namespace vorlith::py

