"""match_sparse: the dense score matrix filtered by the threshold and cut to the k best,
as a SciPy CSR matrix or, without SciPy, a (rows, cols, scores) triple."""

import random
import sys

import numpy as np
import pytest

import vorlith
import vorlith._core as vc
from vorlith._ext import match_sparse
from fresh import assert_clean, assert_interrupted, run_fresh

SCORERS = list(vc.explain("a", "b"))


def family_texts(rng, count):
    """Near copies of a few stems, so that high thresholds keep pairs."""
    alphabet = "abcdeéß中 "
    stems = ["".join(rng.choice(alphabet) for _ in range(rng.randint(0, 14))) for _ in range(5)]
    out = []
    for _ in range(count):
        t = list(rng.choice(stems))
        for _ in range(rng.randint(0, 2)):
            at = rng.randint(0, len(t))
            if rng.random() < 0.5 or not t:
                t.insert(at, rng.choice(alphabet))
            else:
                del t[min(at, len(t) - 1)]
        out.append("".join(t))
    return out


def expected(queries, choices, scorer, threshold, top_k):
    """(rows, cols, scores) from the dense matrix, row-major, columns ascending."""
    dense = vc.cdist(queries, choices, scorer=scorer)
    rows, cols, scores = [], [], []
    for i, row in enumerate(dense):
        kept = [j for j in range(len(choices)) if row[j] >= threshold]
        if top_k is not None:
            kept = sorted(kept, key=lambda j: (-row[j], j))[:top_k]
        for j in sorted(kept):
            rows.append(i)
            cols.append(j)
            scores.append(row[j])
    return rows, cols, np.asarray(scores, dtype=np.float64).astype(np.float32)


def as_triple(result, n_rows):
    if isinstance(result, tuple):
        rows, cols, scores = result
        return list(rows), list(cols), scores
    csr = result
    rows = [i for i in range(n_rows) for _ in range(csr.indptr[i], csr.indptr[i + 1])]
    return rows, list(csr.indices), csr.data


@pytest.fixture(params=["scipy", "no_scipy"])
def sparse_form(request, monkeypatch):
    if request.param == "scipy":
        pytest.importorskip("scipy.sparse")
    else:
        monkeypatch.setitem(sys.modules, "scipy.sparse", None)  # import fails
    return request.param


@pytest.mark.parametrize("scorer", SCORERS)
def test_equals_the_filtered_dense_matrix(scorer, sparse_form):
    rng = random.Random(scorer)
    queries, choices = family_texts(rng, 14), family_texts(rng, 25)
    for threshold in (0.0, 0.7, 0.9):
        for top_k in (None, 1, 3):
            got = match_sparse(queries, choices, scorer=scorer, threshold=threshold, top_k=top_k)
            if sparse_form == "scipy":
                assert got.shape == (len(queries), len(choices))
                assert got.dtype == np.float32
                assert got.has_sorted_indices
            else:
                assert isinstance(got, tuple) and got[2].dtype == np.float32
            rows, cols, scores = as_triple(got, len(queries))
            want = expected(queries, choices, scorer, threshold, top_k)
            assert (rows, cols) == (want[0], want[1]), (threshold, top_k)
            assert np.array_equal(scores, want[2])


def test_arrays_are_writeable_of_the_narrow_dtypes_and_outlive_the_inputs(sparse_form):
    import gc

    texts = family_texts(random.Random(11), 22)  # one family: the two sides share stems
    queries, choices = texts[:9], texts[9:]
    got = match_sparse(list(queries), list(choices), scorer="levenshtein", threshold=0.5)
    gc.collect()  # the argument lists are gone; the arrays hold the core's own buffers
    if sparse_form == "scipy":
        arrays = {"data": got.data, "indices": got.indices, "indptr": got.indptr}
        dtypes = {"data": np.float32, "indices": np.int32, "indptr": np.int32}
    else:
        arrays = dict(zip(("rows", "cols", "scores"), got))
        dtypes = {"rows": np.int32, "cols": np.int32, "scores": np.float32}
    for name, array in arrays.items():
        assert array.dtype == dtypes[name] and array.flags.writeable, name
        assert not array.flags.owndata, name  # over the core's vector, not a copy
    rows, cols, scores = as_triple(got, len(queries))
    want = expected(queries, choices, "levenshtein", 0.5, None)
    assert len(rows) > 0 and (rows, cols) == (want[0], want[1]) and np.array_equal(scores, want[2])


def test_prefilter_sized_inputs_equal_the_dense_matrix():
    # Enough pairs for the q-gram prefilter of the edit distances to be used: the choices
    # repeat 200 distinct texts, so the dense matrix of those gives every row.
    rng = random.Random(7)
    queries, base = family_texts(rng, 100), family_texts(rng, 200)
    repeats = 1 + (1 << 24) // (len(queries) * len(base))
    choices = base * repeats
    for scorer in ("levenshtein", "damerau_levenshtein", "hamming"):
        got = match_sparse(queries, choices, scorer=scorer, threshold=0.8)
        dense = vc.cdist(queries, base, scorer=scorer)
        for i in range(len(queries)):
            kept = np.flatnonzero(dense[i] >= 0.8)
            want = (np.arange(repeats)[:, None] * len(base) + kept[None, :]).ravel()
            row = slice(got.indptr[i], got.indptr[i + 1])
            assert np.array_equal(got.indices[row], want), (scorer, i)
            assert np.array_equal(got.data[row], np.tile(dense[i][kept], repeats).astype(np.float32))


def test_ties_go_to_the_lower_column_and_rows_keep_columns_ascending():
    rows, cols, scores = as_triple(
        match_sparse(["abc"], ["abd", "xyz", "abe", "abc", "abf"], scorer="levenshtein", top_k=2),
        1)
    assert cols == [0, 3]
    assert list(scores) == pytest.approx([2 / 3, 1.0])


def test_empty_inputs_and_top_k_zero(sparse_form):
    for queries, choices, top_k in ((["a", "b"], [], None), ([], ["a"], None), (["a"], ["a"], 0)):
        got = match_sparse(queries, choices, top_k=top_k)
        rows, cols, scores = as_triple(got, len(queries))
        assert rows == [] and cols == [] and len(scores) == 0
        if sparse_form == "scipy":
            assert got.shape == (len(queries), len(choices))


def test_processor_is_applied_to_both_sides():
    rows, cols, _ = as_triple(match_sparse(["ÉCOLE"], ["ecole", "école"], threshold=1.0,
                                           processor="fold_case"), 1)
    assert cols == [1]
    rows, cols, _ = as_triple(match_sparse(["ÉCOLE"], ["ecole", "école"], threshold=1.0,
                                           processor=["fold_case", "strip_diacritics"]), 1)
    assert cols == [0, 1]


def test_custom_metric_of_the_core_module():
    vc.register_metric("sparse_len", lambda a, b: 1.0 if len(a) == len(b) else 0.25)
    try:
        queries, choices = ["ab", "xyz"], ["cd", "abc", "q"]
        for top_k in (None, 1):
            got = as_triple(match_sparse(queries, choices, scorer="sparse_len", threshold=0.5,
                                         top_k=top_k), 2)
            assert got[:2] == expected(queries, choices, "sparse_len", 0.5, top_k)[:2]
        with pytest.raises(ValueError, match="unknown metric"):
            match_sparse(queries, choices, scorer="sparse_other")
    finally:
        vc.unregister_metric("sparse_len")


def test_the_length_limit_of_the_core_module_holds():
    saved = vc.get_max_string_length()
    try:
        vc.set_max_string_length(3)
        _, cols, scores = as_triple(match_sparse(["abcd"], ["abcd"], scorer="levenshtein"), 1)
        assert cols == [0] and list(scores) == [0.0]
        assert as_triple(match_sparse(["abcd"], ["abcd"], threshold=0.5), 1)[1] == []
    finally:
        vc.set_max_string_length(saved)


@pytest.mark.parametrize(("kwargs", "exc", "text"), [
    ({"scorer": "Jaro"}, ValueError, "invalid configuration: unknown metric: `Jaro`"),
    ({"scorer": "nope", "processor": "nope"}, ValueError, "unknown metric: `nope`"),
    ({"processor": "nope"}, ValueError, "unknown operation: nope"),
    ({"processor": 5}, TypeError, "argument 'processor'"),
    ({"top_k": -1}, OverflowError, ""),
    ({"workers": -1}, OverflowError, ""),
    ({"queries": "abc"}, TypeError, "argument 'queries'"),
])
def test_argument_errors(kwargs, exc, text):
    args = {"queries": ["a"], "choices": ["b"], **kwargs}
    with pytest.raises(exc) as info:
        match_sparse(**args)
    assert text in str(info.value)


def test_package_reexport():
    assert vorlith.match_sparse is match_sparse
    assert "match_sparse" in vorlith.__all__


def test_results_are_the_same_for_every_pool_size():
    code = """
        import hashlib, random
        from vorlith._ext import match_sparse
        rng = random.Random(3)
        texts = ["".join(rng.choice("abcd") for _ in range(rng.randint(0, 9))) for _ in range(300)]
        for scorer in ("levenshtein", "jaro_winkler", "token_sort"):
            m = match_sparse(texts, texts, scorer=scorer, threshold=0.6, top_k=4, workers={w})
            digest = hashlib.sha256(m.indptr.tobytes() + m.indices.tobytes() + m.data.tobytes())
            print(scorer, m.nnz, digest.hexdigest())
    """
    outputs = []
    for workers in (1, 3):
        result = run_fresh(code.replace("{w}", str(workers)), timeout=120)
        assert_clean(result)
        outputs.append(result.stdout)
    assert outputs[0] == outputs[1]


def test_ctrl_c_stops_a_long_call():
    assert_interrupted(
        "from vorlith._ext import match_sparse\n"
        "texts = [f'name {i} x{i * 7919 % 10007}' for i in range(20000)]",
        "match_sparse(texts, texts, scorer='token_sort', threshold=0.9)",
    )


def test_command_line_rows_read_both_result_forms(monkeypatch):
    from vorlith._cli_ops import sparse_rows

    queries, choices = ["abc", "zzz", "abd"], ["abd", "abc", "abx", "q"]
    csr = match_sparse(queries, choices, threshold=0.5)
    monkeypatch.setitem(sys.modules, "scipy.sparse", None)
    triple = match_sparse(queries, choices, threshold=0.5)
    assert list(sparse_rows(csr, 3)) == list(sparse_rows(triple, 3))
    rows = list(sparse_rows(triple, 3))
    assert [c for _, c in rows[0]] == [1, 0, 2] and rows[1] == []


def test_the_module_holds_only_its_listed_function():
    import inspect

    import vorlith._ext as vx

    assert [n for n in dir(vx) if not n.startswith("_")] == [
        "build_records", "candidate_levels", "em_step", "level_pairs", "level_slots",
        "match_sparse", "match_table"]
    assert str(inspect.signature(match_sparse)) == (
        "(queries, choices, scorer='jaro_winkler', threshold=0.0, top_k=None, workers=0, "
        "processor=None)")
    assert match_sparse.__doc__.startswith("Match every query against every choice")
