"""Property tests over every host function.

Random arguments of the right types (any Unicode but lone surrogates, astral characters,
empty and long strings, extreme numbers, NaN and infinities) may only raise the
exceptions an argument error or a bad name is allowed to raise; results keep the
invariants each metric states; batch forms agree with their single-pair forms.
"""

import inspect
import math

import pytest
from hypothesis import HealthCheck, assume, given, settings
from hypothesis import strategies as st

import vorlith._core as vc
import vorlith._ext as vx
from callargs import STATEFUL, good_arguments

TEXT = st.text(st.characters(exclude_categories=("Cs",)), max_size=40) | st.sampled_from(
    ["", " ", "a", "Robert", "Müller", "東京都", "😀😀", "ab" * 70, "Dr. José O'Brien, Jr."])
LONG_TEXT = st.text(st.characters(exclude_categories=("Cs",)), min_size=60, max_size=300)
ANY_TEXT = TEXT | LONG_TEXT
TEXTS = st.lists(TEXT, max_size=8)
METRIC_NAMES = st.sampled_from(list(vc.explain("a", "b")) + ["nope", "Jaro"])
FLOATS = st.floats(allow_nan=True, allow_infinity=True) | st.sampled_from([0.0, 0.5, 1.0, -1.0])
SMALL_UINT = st.integers(0, 6) | st.sampled_from([2**63, 2**64 - 1])
LIMIT_UINT = st.integers(0, 20) | st.sampled_from([2**64 - 1])

NAMES = {
    "scorer": METRIC_NAMES, "metric": METRIC_NAMES, "inner_metric": st.none() | METRIC_NAMES,
    "phonetic": st.sampled_from(["soundex", "nysiis", "beider_morse", "mra", "Soundex", "x"]),
    "algorithm": st.sampled_from(["soundex", "metaphone", "beider_morse", "double_metaphone", "x"]),
    "locale": st.sampled_from(["default", "turkish", "Turkish", ""]),
    "form": st.sampled_from(["nfc", "nfd", "nfkc", "nfkd", "NFC", ""]),
    "pattern": st.sampled_from([r"\s+", "(a)(b)?", "[", r"(?P<x>\w)", ""]) | TEXT,
    "replacement": st.sampled_from(["$1", "${x}", "$$", "", "$9"]) | TEXT,
    "table": st.dictionaries(TEXT, TEXT, max_size=3) | st.sampled_from([{"st": "street"}, {"a": 1}, "{}"]),
    "operations": st.lists(st.sampled_from(
        ["fold_case", "strip_diacritics", "normalize_whitespace", "clean_name", "custom:none",
         "regex_replace:a:b", "regex_replace:(:x", "nope", "cjk_ngram_tokenize:2",
         "transliterate:cyrillic", "synonym_expand:{\"st\":\"street\"}"]), max_size=4),
    "algorithms": st.none() | st.lists(METRIC_NAMES, max_size=3),
    "processor": st.none() | st.sampled_from(["fold_case", "nope", "regex_replace:(:x"])
    | st.lists(st.sampled_from(["fold_case", "strip_punctuation", "nope"]), max_size=3),
    "vectors": st.lists(st.lists(FLOATS, max_size=4), max_size=6)
    | st.sampled_from([[[1.0, "x"]], ["ab"], [[1, 0], [True, 0.5]], [[0.5] * 3] * 4]),
}
LIST_PARAMS = {"candidates", "strings", "corpus", "queries", "choices", "ids", "results"}
UINT_PARAMS = {"n": SMALL_UINT, "max_distance": LIMIT_UINT, "limit": st.none() | LIMIT_UINT,
               "top_k": st.none() | LIMIT_UINT,
               "workers": st.none(), "offset": LIMIT_UINT, "buffer_size": SMALL_UINT,
               "max_iterations": st.integers(0, 60),
               "num_nodes": SMALL_UINT, "min_samples": SMALL_UINT,
               "max_depth": SMALL_UINT, "min_samples_leaf": SMALL_UINT, "min_samples_split": SMALL_UINT}
FLOAT_PARAMS = {"threshold", "phonetic_weight", "insert_cost", "delete_cost", "substitute_cost",
                "transpose_cost", "prefix_weight", "match_score", "mismatch_penalty", "gap_penalty",
                "convergence_threshold", "initial_p_match", "p_match",
                "min_similarity", "extract_threshold", "learning_rate", "regularization",
                "match_threshold"}
LIST_FUNCTIONS = {"cdist", "cdist_arrow", "pairwise_similarity"}
SKIP = STATEFUL  # process-wide state
ALLOWED = (ValueError, TypeError, OverflowError)


def strategy(fn_name, param):
    if param.name in NAMES:
        return NAMES[param.name]
    if param.name in LIST_PARAMS or (fn_name in LIST_FUNCTIONS and param.name in ("a", "b")):
        return TEXTS
    if param.name in UINT_PARAMS:
        return UINT_PARAMS[param.name]
    if param.name in FLOAT_PARAMS:
        return FLOATS if param.default is inspect.Parameter.empty or param.default is not None \
            else st.none() | FLOATS
    if param.name == "ashkenazi":
        return st.booleans()
    return ANY_TEXT


def functions():
    for module in (vc, vx):
        for name, obj in vars(module).items():
            if callable(obj) and not isinstance(obj, type) and name not in SKIP:
                yield name, obj


FUNCTIONS = sorted(functions())


@pytest.mark.parametrize(("name", "fn"), FUNCTIONS, ids=[n for n, _ in FUNCTIONS])
@settings(max_examples=40, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(data=st.data())
def test_random_arguments_raise_only_argument_errors(name, fn, data):
    params = inspect.signature(fn).parameters.values()
    kwargs = {p.name: data.draw(strategy(name, p), label=p.name) for p in params}
    try:
        fn(**kwargs)
    except ALLOWED:
        pass


WRONG = [5, 2.5, None, b"bytes", ["list"], object()]


@pytest.mark.parametrize(("name", "fn"), FUNCTIONS, ids=[n for n, _ in FUNCTIONS])
def test_wrong_types_raise_type_error(name, fn):
    params = list(inspect.signature(fn).parameters.values())
    good = good_arguments(name, fn)
    fn(**good)  # the baseline call works
    for p in params:
        for bad in WRONG:
            if bad is None and p.default is None:
                continue  # None equals an omitted optional
            if isinstance(bad, list) and (p.name in LIST_PARAMS
                                          or p.name in ("operations", "algorithms", "processor")
                                          or (name in LIST_FUNCTIONS and p.name in ("a", "b"))):
                continue
            if p.name == "ashkenazi" and isinstance(bad, bool):
                continue
            if p.name in FLOAT_PARAMS and isinstance(bad, (int, float)) and not isinstance(bad, bool):
                continue
            if p.name in UINT_PARAMS and isinstance(bad, int):
                continue
            with pytest.raises(TypeError):
                fn(**{**good, p.name: bad})


BOUNDED = ["levenshtein_similarity", "damerau_levenshtein_similarity", "jaro", "jaro_winkler",
           "cosine", "jaccard", "sorensen_dice", "weighted_levenshtein_similarity", "token_sort_ratio",
           "token_set_ratio", "partial_ratio", "lcs_similarity", "longest_common_substring_similarity",
           "ngram_similarity", "smith_waterman_similarity", "ratcliff_obershelp", "monge_elkan",
           "phonetic_hybrid"]
IDENTITY = ["levenshtein_similarity", "damerau_levenshtein_similarity", "hamming_similarity", "jaro",
            "jaro_winkler", "lcs_similarity", "longest_common_substring_similarity", "token_sort_ratio",
            "partial_ratio", "ratcliff_obershelp", "weighted_levenshtein_similarity"]
SYMMETRIC = ["levenshtein", "damerau_levenshtein", "lcs_length", "longest_common_substring_length",
             "jaccard", "sorensen_dice", "cosine", "ngram_similarity", "token_sort_ratio",
             "token_set_ratio", "levenshtein_similarity", "lcs_similarity"]


@settings(max_examples=150, deadline=None)
@given(a=TEXT, b=TEXT)
def test_bounds_identity_symmetry(a, b):
    for name in BOUNDED:
        v = getattr(vc, name)(a, b)
        assert 0.0 <= v <= 1.0, (name, a, b, v)
    for name in IDENTITY:
        if a:
            assert getattr(vc, name)(a, a) == 1.0, (name, a)
    for name in SYMMETRIC:
        assert getattr(vc, name)(a, b) == getattr(vc, name)(b, a), (name, a, b)


@settings(max_examples=150, deadline=None)
@given(a=TEXT, b=TEXT, c=TEXT)
def test_triangle_inequality_of_levenshtein(a, b, c):
    lev = vc.levenshtein
    assert lev(a, c) <= lev(a, b) + lev(b, c)


@settings(max_examples=150, deadline=None)
@given(a=TEXT, data=st.data())
def test_triangle_inequality_of_hamming(a, data):
    same_length = st.lists(st.characters(exclude_categories=("Cs",)), min_size=len(a), max_size=len(a))
    b = "".join(data.draw(same_length))
    c = "".join(data.draw(same_length))
    ham = vc.hamming
    assert ham(a, c) <= ham(a, b) + ham(b, c)


SINGLE_OF = {"levenshtein": vc.levenshtein_similarity, "jaro_winkler": vc.jaro_winkler,
             "lcs": vc.lcs_similarity, "token_set": vc.token_set_ratio, "jaccard": vc.jaccard,
             "partial_ratio": vc.partial_ratio, "damerau_levenshtein": vc.damerau_levenshtein_similarity}


@settings(max_examples=60, deadline=None)
@given(a=TEXTS, b=TEXTS, scorer=st.sampled_from(sorted(SINGLE_OF)), threshold=st.none() | st.floats(0, 1))
def test_batch_results_equal_single_pair_results(a, b, scorer, threshold):
    single = SINGLE_OF[scorer]
    m = vc.cdist(a, b, scorer=scorer)
    assert m.tolist() == [[single(x, y) for y in b] for x in a]
    assert vc.cdist_arrow(a, b, scorer=scorer) == [single(x, y) for x in a for y in b]
    for q in a[:2]:
        scores = [single(q, y) for y in b]
        expected = sorted(((s, j) for j, s in enumerate(scores) if threshold is None or s >= threshold),
                          key=lambda t: (-t[0], t[1]))
        assert [(r[1], r[2]) for r in vc.match_batch(q, b, scorer=scorer, threshold=threshold)] == expected
        best = vc.match_best(q, b, scorer=scorer, threshold=threshold)
        assert (best[1], best[2]) == expected[0] if expected else best is None
    n = min(len(a), len(b))
    assert vc.pairwise_similarity(a[:n], b[:n], scorer=scorer) == [single(x, y) for x, y in zip(a, b)]


@settings(max_examples=60, deadline=None)
@given(texts=TEXTS, n=st.integers(1, 4))
def test_batch_tokenisers_and_preprocessing_equal_singles(texts, n):
    assert vc.whitespace_tokenize_batch(texts) == [vc.whitespace_tokenize(t) for t in texts]
    assert vc.ngram_tokenize_batch(texts, n) == [vc.ngram_tokenize(t, n) for t in texts]
    assert vc.character_tokenize_batch(texts) == [vc.character_tokenize(t) for t in texts]
    assert vc.smart_tokenize_batch(texts) == [vc.smart_tokenize(t) for t in texts]
    assert vc.cjk_ngram_tokenize_batch(texts, n) == [vc.cjk_ngram_tokenize(t, n) for t in texts]
    assert vc.smart_tokenize_ngram_batch(texts, n) == [vc.smart_tokenize_ngram(t, n) for t in texts]
    ops = ["fold_case", "strip_diacritics", "normalize_whitespace"]
    assert vc.preprocess_batch(texts, ops) == [
        vc.normalize_whitespace(vc.strip_diacritics(vc.fold_case(t))) for t in texts]
    assert vc.phonetic_batch_arrow(texts, "nysiis") == [vc.nysiis(t) for t in texts]


def test_length_guard_is_restored_after_extreme_values():
    saved = vc.get_max_string_length()
    try:
        for value in (0, 1, 2**64 - 1):
            vc.set_max_string_length(value)
            assert vc.get_max_string_length() == value
            assert 0.0 <= vc.cdist(["abc"], ["abd"])[0, 0] <= 1.0
    finally:
        vc.set_max_string_length(saved)
    assert not math.isnan(vc.get_max_string_length())
