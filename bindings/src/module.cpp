// PyInit__core: the module frame. Creates the module (in the first interpreter that
// loads it, never in another) and registers every host function and class in one
// fixed order, which is visible in the module's __dict__. Besides, it registers the
// exit hook that closes the interpreter to native threads (kit/gil.hpp). Nothing else
// runs at import: no thread is started, no registry is filled, NumPy is not loaded.
//
// Host-area files register their function tables themselves (kit/function.hpp);
// this file only fixes the order. A registered function missing from the order, or
// named twice, fails the import.
#include <cstring>
#include <deque>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kit/kit.hpp"
#include "kit/klass.hpp"

namespace vorlith::py {
namespace {

// Registration order. Each group is registered in full before the next.
constexpr const char* kMetricFunctions[] = {
    "levenshtein", "levenshtein_similarity", "damerau_levenshtein",
    "damerau_levenshtein_similarity", "hamming", "hamming_similarity", "jaro", "jaro_winkler",
    "cosine", "jaccard", "sorensen_dice", "weighted_levenshtein",
    "weighted_levenshtein_similarity", "token_sort_ratio", "token_set_ratio", "partial_ratio",
    "lcs_length", "lcs_similarity", "longest_common_substring_length",
    "longest_common_substring_similarity", "ngram_similarity", "smith_waterman",
    "smith_waterman_similarity", "phonetic_hybrid", "levenshtein_threshold",
    "damerau_levenshtein_threshold", "match_best", "match_batch", "cdist", "levenshtein_align",
    "ratcliff_obershelp", "needleman_wunsch", "gotoh", "monge_elkan", "set_max_string_length",
    "get_max_string_length", "register_metric", "unregister_metric", "list_custom_metrics"};

constexpr const char* kPhoneticFunctions[] = {
    "soundex", "metaphone", "double_metaphone", "nysiis", "caverphone", "cologne_phonetic",
    "beider_morse", "detect_language", "phonex", "mra", "mra_compare", "daitch_mokotoff"};

constexpr const char* kPreprocessFunctions[] = {
    "fold_case", "normalize_whitespace", "strip_punctuation", "standardize_name",
    "remove_stop_words", "expand_abbreviations", "strip_diacritics", "regex_replace",
    "ngram_tokenize", "whitespace_tokenize", "normalize_unicode", "clean_name", "clean_address",
    "clean_company", "normalize_email", "normalize_url", "synonym_expand",
    "transliterate_cyrillic", "transliterate_greek", "transliterate_arabic",
    "transliterate_hebrew", "strip_arabic_diacritics", "strip_hebrew_diacritics",
    "normalize_arabic", "strip_bidi_marks", "transliterate_devanagari", "transliterate_hangul",
    "fold_case_locale", "locale_aware_compare", "preprocess_batch", "ngram_tokenize_batch",
    "whitespace_tokenize_batch", "character_tokenize", "smart_tokenize",
    "character_tokenize_batch", "smart_tokenize_batch", "cjk_ngram_tokenize",
    "smart_tokenize_ngram", "cjk_ngram_tokenize_batch", "smart_tokenize_ngram_batch"};

constexpr const char* kExplainFunctions[] = {"explain"};

constexpr const char* kPipelineFunctions[] = {
    "estimate_fellegi_sunter_params", "silhouette_score", "davies_bouldin_index",
    "train_logistic_regression", "train_decision_tree", "dbscan_cluster", "optics_cluster"};

constexpr const char* kRegistryFunctions[] = {
    "register_blocker", "unregister_blocker", "list_custom_blockers", "register_comparator",
    "unregister_comparator", "list_custom_comparators", "register_classifier",
    "unregister_classifier", "list_custom_classifiers", "register_preprocessor",
    "unregister_preprocessor", "list_custom_preprocessors", "register_tokenizer",
    "unregister_tokenizer", "list_custom_tokenizers"};

constexpr const char* kArrayFunctions[] = {"cdist_arrow", "match_best_arrow", "match_batch_arrow",
                                           "pairwise_similarity", "phonetic_batch_arrow"};

constexpr const char* kIndexClasses[] = {"PyBkTree",        "PyVpTree",      "PyNgramIndex",
                                         "PyMmapNgramIndex", "PyMinHashIndex", "PyBloomFilter",
                                         "PyInvertedIndex"};

constexpr const char* kScorerClasses[] = {"PyTfIdfMatcher", "PyCompositeScorer",
                                          "PyStreamingMatcher", "PyBoundedStreamingMatcher"};

constexpr const char* kPipelineClasses[] = {"PyEmResult", "PyRecord", "PyMatchResult",
                                            "PyPipeline", "PyIncrementalCluster"};

// The whole order, each group registered in full before the next.
constexpr std::span<const char* const> kGroups[] = {
    kMetricFunctions,   kPhoneticFunctions, kPreprocessFunctions, kExplainFunctions,
    kIndexClasses,      kScorerClasses,     kPipelineFunctions,   kPipelineClasses,
    kRegistryFunctions, kArrayFunctions,
};

// One registration step: a function (its method definition) or a class.
struct Entry {
    PyMethodDef* function = nullptr;
    const ClassDef* klass = nullptr;
};

// Method definitions handed to CPython must outlive every module object made from
// them: built once per process, in registration order.
std::deque<PyMethodDef>& method_defs() {
    static std::deque<PyMethodDef> defs;
    return defs;
}

std::vector<Entry>& entries() {
    static std::vector<Entry> all;
    return all;
}

bool build_entries() {
    std::unordered_map<std::string_view, const Function*> functions;
    for (const FunctionTable* table : FunctionTable::all()) {
        for (const Function& f : table->functions()) {
            if (!prepare(f)) return false;
            if (!functions.emplace(f.name, &f).second) {
                PyErr_Format(PyExc_SystemError, "function %s registered twice", f.name);
                return false;
            }
        }
    }
    std::unordered_map<std::string_view, const ClassDef*> classes;
    for (const ClassTable* table : ClassTable::all()) classes.emplace(table->def().name, &table->def());
    std::deque<PyMethodDef> defs;
    std::vector<Entry> order;
    for (auto group : kGroups) {
        for (const char* name : group) {
            if (auto it = functions.find(name); it != functions.end()) {
                defs.push_back(method_def(*it->second));
                order.push_back(Entry{&defs.back(), nullptr});
                functions.erase(it);
            } else if (auto ct = classes.find(name); ct != classes.end()) {
                order.push_back(Entry{nullptr, ct->second});
                classes.erase(ct);
            }
        }
    }
    if (!functions.empty() || !classes.empty()) {
        PyErr_Format(PyExc_SystemError, "%s has no place in the module order",
                     functions.empty() ? classes.begin()->second->name
                                       : functions.begin()->second->name);
        return false;
    }
    method_defs() = std::move(defs);
    entries() = std::move(order);
    return true;
}

// The interpreter the module was first loaded into. The process-wide registries hold
// objects of that interpreter, so no other may load the module (a sub-interpreter
// with the legacy configuration skips the slot check below).
PyInterpreterState* OWNER = nullptr;

bool claim_interpreter() {
    PyInterpreterState* here = PyInterpreterState_Get();
    if (OWNER == nullptr) OWNER = here;
    if (OWNER == here) return true;
    PyErr_SetString(PyExc_ImportError,
                    "vorlith._core can be loaded in one interpreter per process only");
    return false;
}

int exec_module(PyObject* module) {
    return boundary([&]() -> int {
        if (!claim_interpreter()) return -1;
        if (fatal_error_type() == nullptr || !install_exit_hook()) return -1;
        if (entries().empty() && !build_entries()) return -1;
        Ref name = Ref::steal(PyModule_GetNameObject(module));
        if (!name) return -1;
        for (const Entry& e : entries()) {
            if (e.function != nullptr) {
                Ref fn = Ref::steal(PyCFunction_NewEx(e.function, module, name.get()));
                if (!fn || PyModule_AddObjectRef(module, e.function->ml_name, fn.get()) < 0)
                    return -1;
            } else {
                Ref type = Ref::steal(create_class(module, *e.klass));
                if (!type || PyModule_AddObjectRef(module, e.klass->name, type.get()) < 0)
                    return -1;
            }
        }
        return 0;
    });
}

PyModuleDef_Slot SLOTS[] = {
    {Py_mod_exec, reinterpret_cast<void*>(&exec_module)},
    {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_NOT_SUPPORTED},
    {0, nullptr},
};

PyModuleDef MODULE_DEF = {
    PyModuleDef_HEAD_INIT, "_core", nullptr, 0, nullptr, SLOTS, nullptr, nullptr, nullptr,
};

}  // namespace
}  // namespace vorlith::py

PyMODINIT_FUNC PyInit__core(void) { return PyModuleDef_Init(&vorlith::py::MODULE_DEF); }
