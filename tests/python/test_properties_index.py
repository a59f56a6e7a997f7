"""Property tests of the indexes: after random insertions, removals, rebuilds and a
save/load round trip, every query equals a brute-force scan of the live strings."""

import os
import tempfile

import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import vorlith._core as vc

QUICK = settings(max_examples=30, deadline=None, suppress_health_check=[HealthCheck.too_slow])
ALPHABET = st.sampled_from("abcé東 ")
WORD = st.text(ALPHABET, max_size=7)
WORDS = st.lists(WORD, max_size=14)
OPS = st.lists(st.one_of(
    st.tuples(st.just("insert"), WORD),
    st.tuples(st.just("remove"), st.integers(0, 20)),
    st.tuples(st.just("rebuild")),
    st.tuples(st.just("reload")),
), max_size=12)


def reloaded(index, cls):
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "index.bin")
        index.save(path)
        return cls.load(path)


def apply(index, cls, ops, live, stored):
    """Applies ops to index and to the plain dict live (index -> string)."""
    for op in ops:
        if op[0] == "insert":
            k = index.insert(op[1])
            assert k == len(stored)
            stored.append(op[1])
            live[k] = op[1]
        elif op[0] == "remove":
            assert index.remove(op[1]) == (op[1] in live)
            live.pop(op[1], None)
        elif op[0] == "rebuild" and hasattr(index, "rebuild"):
            index.rebuild()
        elif op[0] == "reload":
            index = reloaded(index, cls)
        assert len(index) == len(live)
        if hasattr(cls, "__contains__"):
            assert all((k in index) == (k in live) for k in range(len(stored) + 2))
    return index


def check_nearest(found, brute, k):
    """k nearest: the right distances, each result a live string at its distance."""
    assert [d for _, _, d in found] == sorted(d for _, _, d in brute)[:k]
    exact = {(s, i): d for s, i, d in brute}
    assert all(exact[(s, i)] == d for s, i, d in found)
    assert len({i for _, i, _ in found}) == len(found)


def check_tree(tree, query, radius, k, brute, exact_metric):
    """A tree query against a brute-force scan. Under a distance that obeys the triangle
    inequality the tree's pruning is exact; under one that does not (optimal string
    alignment, normalised or Jaro-type dissimilarities) a pruned branch can hide a match, so
    there each answer must still be a live string at its exact distance, in order."""
    within = tree.find_within(query, radius)
    expected = [x for x in brute if x[2] <= radius]
    assert [d for _, _, d in within] == sorted(d for _, _, d in within)
    if exact_metric:
        assert sorted(within) == sorted(expected)
    else:
        assert set(within) <= set(expected)
        assert len(set(within)) == len(within)
    nearest = tree.find_nearest(query, k)
    if exact_metric:
        check_nearest(nearest, brute, k)
    else:
        exact = {(s, i): d for s, i, d in brute}
        assert len(nearest) == min(k, len(brute))
        assert all(exact[(s, i)] == d for s, i, d in nearest)
        assert [d for _, _, d in nearest] == sorted(d for _, _, d in nearest)
        assert len({i for _, i, _ in nearest}) == len(nearest)


@QUICK
@given(words=WORDS, ops=OPS, query=WORD, radius=st.integers(0, 8), k=st.integers(0, 20),
       metric=st.sampled_from(["levenshtein", "damerau_levenshtein"]))
def test_bk_tree_equals_a_scan(words, ops, query, radius, k, metric):
    tree = vc.PyBkTree.build(words, metric)
    live, stored = dict(enumerate(words)), list(words)
    tree = apply(tree, vc.PyBkTree, ops, live, stored)
    dist = getattr(vc, metric)
    brute = [(s, i, dist(s, query)) for i, s in live.items()]
    check_tree(tree, query, radius, k, brute, exact_metric=metric == "levenshtein")


@QUICK
@given(words=WORDS, ops=OPS, query=WORD, radius=st.floats(0.0, 1.0), k=st.integers(0, 20),
       metric=st.sampled_from(["jaccard", "levenshtein", "jaro_winkler", "token_sort"]))
def test_vp_tree_equals_a_scan(words, ops, query, radius, k, metric):
    tree = vc.PyVpTree.build(words, metric)
    live, stored = dict(enumerate(words)), list(words)
    tree = apply(tree, vc.PyVpTree, ops, live, stored)
    sim = {"jaccard": vc.jaccard, "levenshtein": vc.levenshtein_similarity,
           "jaro_winkler": vc.jaro_winkler, "token_sort": vc.token_sort_ratio}[metric]
    brute = [(s, i, 1.0 - sim(s, query)) for i, s in live.items()]
    # Jaccard distance over token sets is a true metric; the others are not.
    check_tree(tree, query, radius, k, brute, exact_metric=metric == "jaccard")


@pytest.mark.parametrize("metric, words, query, radius", [
    # d(' ', 'aé') = 1 exceeds d(' ', ' é') + d(' é', 'aé') = 0.15 + 0.33
    ("jaro_winkler", [" é", " "], "aé", 0.5),
    # d('aba', 'bé ') = 1 exceeds d('aba', 'aba ') + d('aba ', 'bé ') = 0.25 + 0.5
    ("levenshtein", ["aba ", "aba"], "bé ", 1.0),
])
def test_vp_tree_under_a_non_metric_returns_only_true_matches(metric, words, query, radius):
    tree = vc.PyVpTree.build(words, metric)
    sim = {"levenshtein": vc.levenshtein_similarity, "jaro_winkler": vc.jaro_winkler}[metric]
    for s, i, d in tree.find_within(query, radius):
        assert words[i] == s and d == 1.0 - sim(s, query) <= radius


def grams(s, n):
    return [s[i:i + n] for i in range(len(s) - n + 1)] if n > 0 else []


def shared_counts(query, live, n):
    q = grams(query, n)
    out = []
    for i, s in live.items():
        g = grams(s, n)
        c = sum(g.count(x) for x in q)
        if c:
            out.append((s, i, c))
    return out


def check_counted(index, query, live, n, threshold, k):
    brute = shared_counts(query, live, n)
    found = index.search(query, threshold)
    assert sorted(found) == sorted(x for x in brute if x[2] >= threshold)
    assert [c for _, _, c in found] == sorted((c for _, _, c in found), reverse=True)
    top = index.search_top_k(query, k)
    assert [c for _, _, c in top] == sorted((c for _, _, c in brute), reverse=True)[:k]
    assert set(top) <= set(brute)


@QUICK
@given(words=WORDS, ops=OPS, query=WORD, n=st.integers(1, 3), threshold=st.integers(0, 4),
       k=st.integers(0, 8))
def test_ngram_index_equals_a_scan(words, ops, query, n, threshold, k):
    index = vc.PyNgramIndex.build(words, n)
    live, stored = dict(enumerate(words)), list(words)
    index = apply(index, vc.PyNgramIndex, ops, live, stored)
    check_counted(index, query, live, n, threshold, k)


@QUICK
@given(words=WORDS, query=WORD, n=st.integers(1, 3), threshold=st.integers(0, 4),
       k=st.integers(0, 8))
def test_mapped_ngram_index_equals_a_scan(words, query, n, threshold, k):
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "index.idx")
        vc.PyMmapNgramIndex.build_and_save(words, n, path)
        index = vc.PyMmapNgramIndex.open(path)
        assert len(index) == len(words)
        check_counted(index, query, dict(enumerate(words)), n, threshold, k)


@QUICK
@given(words=WORDS, ops=OPS, query=WORD, threshold=st.floats(0.0, 1.0),
       bands=st.sampled_from([(16, 4), (32, 8), (8, 8)]))
def test_minhash_results_are_live_sorted_and_survive_a_reload(words, ops, query, threshold, bands):
    index = vc.PyMinHashIndex.build(words, num_hashes=bands[0], num_bands=bands[1])
    live, stored = dict(enumerate(words)), list(words)
    index = apply(index, vc.PyMinHashIndex, ops, live, stored)
    found = index.query(query, threshold)
    assert all(live.get(i) == s and threshold <= e <= 1.0 for i, s, e in found)
    assert [e for *_, e in found] == sorted((e for *_, e in found), reverse=True)
    assert len({i for i, *_ in found}) == len(found)
    assert sorted(reloaded(index, vc.PyMinHashIndex).query(query, threshold)) == sorted(found)
    # A live string equal to the query is always found, with estimate 1.
    for i, s in live.items():
        if s == query:
            assert (i, s, 1.0) in found
