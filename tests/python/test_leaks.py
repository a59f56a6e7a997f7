"""Repeated calls, on success and on every error path, leak neither references nor memory."""

import gc
import sys
import tracemalloc

import pytest

import vorlith._core as vc
import vorlith._testkit as tk

A = "kitten-" + "é" * 5
B = "sitting-" + "ж" * 70

# (function, args, kwargs, expected exception or None)
CALLS = [
    (vc.levenshtein, (A, B), {}, None),
    (vc.levenshtein_similarity, (A, B), {}, None),
    (vc.damerau_levenshtein, (A, B), {}, None),
    (vc.damerau_levenshtein_similarity, (A, B), {}, None),
    (vc.hamming, (A, A), {}, None),
    (vc.hamming, (A, B), {}, ValueError),
    (vc.hamming_similarity, (A, B), {}, ValueError),
    (vc.weighted_levenshtein, (A, B), {"transpose_cost": 0.5}, None),
    (vc.weighted_levenshtein_similarity, (A, B), {}, None),
    (vc.levenshtein_threshold, (A, B, 3), {}, None),
    (vc.damerau_levenshtein_threshold, (A, B, 300), {}, None),
    (vc.levenshtein, (A, 5), {}, TypeError),
    (vc.levenshtein, (A,), {}, TypeError),
    (vc.levenshtein, (A, B), {"x": 1}, TypeError),
    (vc.levenshtein, ("\ud800", B), {}, UnicodeEncodeError),
    (vc.levenshtein_threshold, (A, B, -1), {}, OverflowError),
    (vc.weighted_levenshtein, (A, B), {"insert_cost": "x"}, TypeError),
    (vc.soundex, (A,), {}, None),
    (vc.double_metaphone, (A,), {}, None),
    (vc.beider_morse, (B,), {"ashkenazi": True}, None),
    (vc.beider_morse, (B,), {"ashkenazi": 1}, TypeError),
    (vc.daitch_mokotoff, (A,), {}, None),
    (vc.mra_compare, (A, B), {}, None),
    (vc.detect_language, (5,), {}, TypeError),
    (vc.jaro_winkler, (A, B), {"prefix_weight": 0.2}, None),
    (vc.cosine, (A, B), {}, None),
    (vc.cosine, (A, B), {"n": 0}, ValueError),
    (vc.ngram_similarity, (A, B, 0), {}, ValueError),
    (vc.token_set_ratio, (A, B), {}, None),
    (vc.partial_ratio, (A, B), {}, None),
    (vc.lcs_similarity, (A, B), {}, None),
    (vc.smith_waterman, (A, B), {"gap_penalty": -2}, None),
    (vc.smith_waterman, (A, B), {"gap_penalty": "x"}, TypeError),
    (vc.levenshtein_align, (A, B), {}, None),
    (vc.smart_tokenize_ngram, ("東京都 " + A,), {}, None),
    (vc.smart_tokenize_ngram_batch, ([A, "東京都", ""],), {"n": 3}, None),
    (vc.whitespace_tokenize_batch, ([A, 1],), {}, TypeError),
    (tk.convert, (A,), {"items": [A, B] * 10, "maybe": 3}, None),
    (tk.convert, (A,), {"items": [A, 1]}, TypeError),
    (tk.raise_internal, ("boom",), {}, tk.fatal_error_type()),
    (tk.throw_foreign, ("int",), {}, tk.fatal_error_type()),
]


def call(fn, args, kwargs, exc):
    if exc is None:
        fn(*args, **kwargs)
    else:
        try:
            fn(*args, **kwargs)
        except exc:
            pass


@pytest.mark.parametrize(("fn", "args", "kwargs", "exc"), CALLS,
                         ids=[f"{c[0].__name__}-{i}" for i, c in enumerate(CALLS)])
def test_no_growth(fn, args, kwargs, exc):
    for _ in range(200):
        call(fn, args, kwargs, exc)
    refs = [sys.getrefcount(x) for x in args]
    gc.collect()
    tracemalloc.start()
    try:
        for _ in range(2000):
            call(fn, args, kwargs, exc)
        gc.collect()
        first, _ = tracemalloc.get_traced_memory()
        for _ in range(20000):
            call(fn, args, kwargs, exc)
        gc.collect()
        second, _ = tracemalloc.get_traced_memory()
    finally:
        tracemalloc.stop()
    assert [sys.getrefcount(x) for x in args] == refs
    assert second - first < 16 * 1024, (first, second)


def test_total_references_are_stable():
    if not hasattr(sys, "gettotalrefcount"):
        pytest.skip("needs a debug build of the interpreter")
    for fn, args, kwargs, exc in CALLS:
        call(fn, args, kwargs, exc)
        before = sys.gettotalrefcount()
        for _ in range(1000):
            call(fn, args, kwargs, exc)
        assert sys.gettotalrefcount() - before < 50, fn.__name__
