// PyInit__core: the module frame. Creates the module (single-phase per process, never
// in a sub-interpreter) and registers every host function and class in one fixed
// order, which is visible in the module's __dict__. Nothing else runs at import: no
// thread is started, no registry is filled, NumPy is not loaded.
//
// Host-area files register their function tables themselves (kit/function.hpp);
// this file only fixes the order. A registered function missing from the order, or
// named twice, fails the import.
#include <cstring>
#include <deque>
#include <span>
#include <string_view>
#include <unordered_map>

#include "kit/kit.hpp"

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

// The whole order: the groups above, each registered in full before the next. The
// class groups (indexes, scorers, the pipeline classes) take their places between
// them as they are built.
constexpr std::span<const char* const> kGroups[] = {
    kMetricFunctions, kPhoneticFunctions, kPreprocessFunctions, kExplainFunctions,
    kPipelineFunctions, kRegistryFunctions, kArrayFunctions,
};

// Method definitions handed to CPython must outlive every module object made from
// them: built once per process, in registration order.
std::deque<PyMethodDef>& method_defs() {
    static std::deque<PyMethodDef> defs;
    return defs;
}

bool build_method_defs() {
    std::unordered_map<std::string_view, const Function*> index;
    for (const FunctionTable* table : FunctionTable::all()) {
        for (const Function& f : table->functions()) {
            if (!prepare(f)) return false;
            if (!index.emplace(f.name, &f).second) {
                PyErr_Format(PyExc_SystemError, "function %s registered twice", f.name);
                return false;
            }
        }
    }
    std::deque<PyMethodDef> defs;
    for (auto group : kGroups) {
        for (const char* name : group) {
            auto it = index.find(name);
            if (it == index.end()) continue;  // not part of this build
            defs.push_back(method_def(*it->second));
            index.erase(it);
        }
    }
    if (!index.empty()) {
        PyErr_Format(PyExc_SystemError, "function %s has no place in the module order",
                     index.begin()->second->name);
        return false;
    }
    method_defs() = std::move(defs);
    return true;
}

int exec_module(PyObject* module) {
    return boundary([&]() -> int {
        if (fatal_error_type() == nullptr) return -1;
        if (method_defs().empty() && !build_method_defs()) return -1;
        Ref name = Ref::steal(PyModule_GetNameObject(module));
        if (!name) return -1;
        for (PyMethodDef& def : method_defs()) {
            Ref fn = Ref::steal(PyCFunction_NewEx(&def, module, name.get()));
            if (!fn) return -1;
            if (PyModule_AddObjectRef(module, def.ml_name, fn.get()) < 0) return -1;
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
