"""The module frame: names, order, import behaviour."""

import inspect
import subprocess
import sys
import textwrap

import vorlith._core as vc

# Every function of the module in registration order (classes come between groups).
FULL_ORDER = """
levenshtein levenshtein_similarity damerau_levenshtein damerau_levenshtein_similarity hamming
hamming_similarity jaro jaro_winkler cosine jaccard sorensen_dice weighted_levenshtein
weighted_levenshtein_similarity token_sort_ratio token_set_ratio partial_ratio lcs_length
lcs_similarity longest_common_substring_length longest_common_substring_similarity
ngram_similarity smith_waterman smith_waterman_similarity phonetic_hybrid levenshtein_threshold
damerau_levenshtein_threshold match_best match_batch cdist levenshtein_align ratcliff_obershelp
needleman_wunsch gotoh monge_elkan set_max_string_length get_max_string_length register_metric
unregister_metric list_custom_metrics
soundex metaphone double_metaphone nysiis caverphone cologne_phonetic beider_morse
detect_language phonex mra mra_compare daitch_mokotoff
fold_case normalize_whitespace strip_punctuation standardize_name remove_stop_words
expand_abbreviations strip_diacritics regex_replace ngram_tokenize whitespace_tokenize
normalize_unicode clean_name clean_address clean_company normalize_email normalize_url
synonym_expand transliterate_cyrillic transliterate_greek transliterate_arabic
transliterate_hebrew strip_arabic_diacritics strip_hebrew_diacritics normalize_arabic
strip_bidi_marks transliterate_devanagari transliterate_hangul fold_case_locale
locale_aware_compare preprocess_batch ngram_tokenize_batch whitespace_tokenize_batch
character_tokenize smart_tokenize character_tokenize_batch smart_tokenize_batch
cjk_ngram_tokenize smart_tokenize_ngram cjk_ngram_tokenize_batch smart_tokenize_ngram_batch
explain
PyBkTree PyVpTree PyNgramIndex PyMmapNgramIndex PyMinHashIndex PyBloomFilter PyInvertedIndex
PyTfIdfMatcher PyCompositeScorer PyStreamingMatcher PyBoundedStreamingMatcher
estimate_fellegi_sunter_params silhouette_score davies_bouldin_index train_logistic_regression
train_decision_tree dbscan_cluster optics_cluster
PyEmResult PyRecord PyMatchResult PyPipeline PyIncrementalCluster
register_blocker unregister_blocker list_custom_blockers register_comparator
unregister_comparator list_custom_comparators register_classifier unregister_classifier
list_custom_classifiers register_preprocessor unregister_preprocessor list_custom_preprocessors
register_tokenizer unregister_tokenizer list_custom_tokenizers
cdist_arrow match_best_arrow match_batch_arrow pairwise_similarity phonetic_batch_arrow
""".split()

STANDARD = {"__name__", "__doc__", "__package__", "__loader__", "__spec__", "__file__"}


def public_names():
    return [n for n in vc.__dict__ if n not in STANDARD]


def test_only_listed_names_in_registration_order():
    names = public_names()
    assert set(names) <= set(FULL_ORDER), set(names) - set(FULL_ORDER)
    assert names == [n for n in FULL_ORDER if n in names]
    assert set(dir(vc)) - set(names) <= STANDARD | {"__builtins__"}


def test_edit_distance_functions_are_present():
    for name in FULL_ORDER[:6] + ["weighted_levenshtein", "weighted_levenshtein_similarity",
                                  "levenshtein_threshold", "damerau_levenshtein_threshold"]:
        assert callable(getattr(vc, name))


def test_no_module_docstring_and_same_module_on_reimport():
    assert vc.__doc__ is None
    import importlib

    assert importlib.import_module("vorlith._core") is vc


def test_every_function_has_signature_and_doc():
    for name in public_names():
        obj = getattr(vc, name)
        if isinstance(obj, type):
            continue
        assert obj.__text_signature__, name
        assert obj.__doc__, name
        inspect.signature(obj)


def run_python(code):
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True,
                          text=True, timeout=120)


def test_import_starts_no_thread():
    result = run_python("""
        import os, threading
        before = len(os.listdir('/proc/self/task'))
        import vorlith._core
        after = len(os.listdir('/proc/self/task'))
        assert before == after == 1, (before, after)
        assert threading.active_count() == 1
        import sys
        assert 'numpy' not in sys.modules
    """)
    assert result.returncode == 0, result.stderr


def test_sub_interpreter_import_is_refused():
    inner = "try:\n    import vorlith._core\nexcept ImportError:\n    pass\nelse:\n    raise SystemExit('imported')\n"
    result = run_python(f"""
        import _interpreters
        interp = _interpreters.create()
        err = _interpreters.run_string(interp, {inner!r})
        assert err is None, err
        import vorlith._core
    """)
    assert result.returncode == 0, result.stderr + result.stdout
