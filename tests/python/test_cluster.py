"""Density clustering and cluster quality from the host."""

import os
import random
import time

import pytest

import vorlith._core as vc

CHAIN = [(0, 1, 0.9), (1, 2, 0.9), (3, 4, 0.2)]
TWO_PAIRS = [(0, 1, 0.9), (2, 3, 0.9)]


@pytest.mark.parametrize(("args", "expected"), [
    ((0, [], 0.5, 1), ([], [], [])),
    ((3, [], 0.5, 1), ([], [0, 1, 2], [-1, -1, -1])),
    ((5, CHAIN, 0.5, 1), ([[0, 1, 2]], [3, 4], [0, 0, 0, -1, -1])),
    ((3, [(0, 1, 0.9)], 0.5, 0), ([[0, 1], [2]], [], [0, 0, 1])),
    ((3, [(0, 9, 0.9), (0, 1, float("nan"))], 0.5, 1), ([], [0, 1, 2], [-1, -1, -1])),
    # 2 borders both cores 0 and 4; the cluster started from the smaller index keeps it.
    ((7, [(0, 1, 0.9), (0, 5, 0.9), (0, 2, 0.9), (4, 3, 0.9), (4, 6, 0.9), (4, 2, 0.9)], 0.5, 3),
     ([[0, 1, 2, 5], [3, 4, 6]], [], [0, 0, 0, 1, 1, 0, 1])),
])
def test_dbscan_table(args, expected):
    assert vc.dbscan_cluster(*args) == expected


def test_dbscan_keywords():
    assert vc.dbscan_cluster(num_nodes=5, similarities=CHAIN, min_similarity=0.5,
                             min_samples=1) == ([[0, 1, 2]], [3, 4], [0, 0, 0, -1, -1])


@pytest.mark.parametrize(("args", "expected"), [
    ((0, [], 1, 0.5), ([], [])),
    ((3, [(0, 1, 0.9), (1, 2, 0.8)], 1, 0.5), ([[0, 1, 2]], [])),
    ((3, [(0, 1, 0.9), (1, 2, 0.8)], 1, 0.95), ([], [0, 1, 2])),
    ((6, [(0, 1, 0.9), (1, 2, 0.9), (3, 4, 0.9), (4, 5, 0.9), (2, 3, 0.1)], 1, 0.5),
     ([[0, 1, 2], [3, 4, 5]], [])),
])
def test_optics_table(args, expected):
    assert vc.optics_cluster(*args) == expected


def test_optics_min_samples_zero_is_rejected():
    with pytest.raises(ValueError, match="^invalid configuration: min_samples must be at least 1 for OPTICS$"):
        vc.optics_cluster(3, [(0, 1, 0.9)], 0, 0.5)


@pytest.mark.parametrize("fn", [lambda n: vc.dbscan_cluster(n, [], 0.5, 1),
                                lambda n: vc.optics_cluster(n, [], 1, 0.5)])
def test_huge_node_counts_are_refused(fn):
    with pytest.raises((ValueError, MemoryError), match="too large"):
        fn(2**40)
    memory = os.sysconf("SC_PHYS_PAGES") * os.sysconf("SC_PAGE_SIZE")
    if memory < 64 * 2**30:  # 2**31 - 1 nodes need tens of gigabytes
        with pytest.raises((ValueError, MemoryError), match="bytes of memory"):
            fn(2**31 - 1)


@pytest.mark.parametrize(("call", "exc", "text"), [
    (lambda: vc.dbscan_cluster(-1, [], 0.5, 1), OverflowError, None),
    (lambda: vc.dbscan_cluster(3, [], 0.5, -1), OverflowError, None),
    (lambda: vc.dbscan_cluster(3, "abc", 0.5, 1), TypeError, "argument 'similarities': "),
    (lambda: vc.dbscan_cluster(3, [(0, 1)], 0.5, 1), TypeError,
     "argument 'similarities': item 0: must be a tuple of (int, int, float), not tuple"),
    (lambda: vc.dbscan_cluster(3, [(0, 1, 0.5), [0, 1, 0.5]], 0.5, 1), TypeError,
     "argument 'similarities': item 1: "),
    (lambda: vc.dbscan_cluster(3, [(0, 1.5, 0.5)], 0.5, 1), TypeError, "argument 'similarities': item 0: "),
    (lambda: vc.dbscan_cluster(3, [(0, 1, "x")], 0.5, 1), TypeError, "argument 'similarities': item 0: "),
    (lambda: vc.dbscan_cluster(3, [(0, -1, 0.5)], 0.5, 1), OverflowError,
     "argument 'similarities': item 0: "),
    (lambda: vc.optics_cluster(3, [], 1, "x"), TypeError, "argument 'extract_threshold': "),
    (lambda: vc.silhouette_score(3, [], ["a"]), TypeError, "argument 'labels': item 0: "),
    (lambda: vc.silhouette_score(3, [], [2**31]), OverflowError, "argument 'labels': item 0: "),
    (lambda: vc.davies_bouldin_index(3, None, [0]), TypeError, "argument 'similarities': "),
])
def test_argument_errors(call, exc, text):
    with pytest.raises(exc) as info:
        call()
    if text is not None:
        assert str(info.value).startswith(text), str(info.value)


def test_layered_graph_finishes_at_once():
    # 40 layers of two nodes, each joined to both nodes of the next layer.
    triples = [(2 * layer + a, 2 * layer + 2 + b, 1.0)
               for layer in range(39) for a in range(2) for b in range(2)]
    start = time.perf_counter()
    clusters, noise, labels = vc.dbscan_cluster(80, triples, 0.5, 1)
    assert time.perf_counter() - start < 5.0  # generous bound: it takes well under a millisecond
    assert clusters == [list(range(80))] and noise == [] and labels == [0] * 80


def reference_dbscan(n, triples, min_similarity, min_samples):
    adj = [[] for _ in range(n)]
    for i, j, s in triples:
        if i < n and j < n and s >= min_similarity:
            adj[i].append(j)
            adj[j].append(i)
    labels = [-1] * n
    next_id = 0
    for i in range(n):
        if labels[i] != -1 or len(adj[i]) < min_samples:
            continue
        labels[i] = next_id
        seeds = list(adj[i])
        pos = 0
        while pos < len(seeds):
            q = seeds[pos]
            pos += 1
            if labels[q] == -1:
                labels[q] = next_id
            if labels[q] == next_id and len(adj[q]) >= min_samples and adj[q]:
                seeds.extend(r for r in adj[q] if labels[r] == -1)
        next_id += 1
    return labels


def test_dbscan_agrees_with_a_plain_reference():
    rng = random.Random(16)
    for _ in range(200):
        n = rng.randint(1, 30)
        triples = [(rng.randrange(n + 2), rng.randrange(n + 2), rng.randint(0, 10) / 10)
                   for _ in range(rng.randint(0, 3 * n))]
        min_similarity = rng.randint(0, 10) / 10
        min_samples = rng.randint(0, 4)
        clusters, noise, labels = vc.dbscan_cluster(n, triples, min_similarity, min_samples)
        assert labels == reference_dbscan(n, triples, min_similarity, min_samples)
        assert noise == [v for v in range(n) if labels[v] == -1]
        assert clusters == [[v for v in range(n) if labels[v] == c] for c in range(max(labels, default=-1) + 1)]


@pytest.mark.parametrize(("num_nodes", "triples", "labels", "silhouette", "davies_bouldin"), [
    (4, TWO_PAIRS, [0, 0, 1, 1], 0.9, 0.2),
    (4, TWO_PAIRS, [-1, -1, -1, -1], 0.0, 0.0),
    (4, TWO_PAIRS, [0, 0, 0, 0], 0.0, 0.0),
    (4, TWO_PAIRS, [], 0.0, 0.0),
    (1, TWO_PAIRS, [0, 0, 1, 1], 0.0, 0.0),
    (3, [(0, 1, 0.9)], [0, 0, 1], 0.9, 0.1),
    (4, [(1, 0, 0.1), (0, 1, 0.9), (2, 3, 0.9)], [0, 0, 1, 1], 0.9, 0.2),
])
def test_quality_table(num_nodes, triples, labels, silhouette, davies_bouldin):
    assert vc.silhouette_score(num_nodes, triples, labels) == pytest.approx(silhouette, abs=1e-12)
    assert vc.davies_bouldin_index(num_nodes, triples, labels) == pytest.approx(davies_bouldin, abs=1e-12)


def test_quality_scores_of_a_dbscan_clustering():
    triples = [(0, 1, 0.95), (1, 2, 0.9), (3, 4, 0.9), (4, 5, 0.85), (2, 3, 0.1)]
    _, _, labels = vc.dbscan_cluster(6, triples, 0.5, 1)
    assert labels == [0, 0, 0, 1, 1, 1]
    assert 0.0 < vc.silhouette_score(6, triples, labels) <= 1.0
    assert vc.davies_bouldin_index(6, triples, labels) > 0.0


def test_incremental_cluster_assigns_and_opens():
    c = vc.PyIncrementalCluster()
    assert c.add_record("Jonathan Smith") == (0, True, None)
    assert c.add_record("Jonathan Smith") == (0, False, 1.0)
    assert c.add_record("Maria Garcia") == (1, True, None)
    joined = c.add_record("Jonathon Smith")
    assert joined[:2] == (0, False) and 0.85 <= joined[2] < 1.0
    assert c.get_clusters() == [[0, 1, 3], [2]]
    assert (c.cluster_count(), c.record_count()) == (2, 4)


def test_incremental_cluster_ties_keep_the_earlier_cluster():
    c = vc.PyIncrementalCluster(metric="levenshtein", threshold=0.5)
    c.add_record("abcd")
    c.add_record("wxyz")
    assert c.add_record("abyz") == (0, False, 0.5)


def test_incremental_cluster_threshold_zero_still_opens_clusters():
    c = vc.PyIncrementalCluster("levenshtein", 0.0)
    assert c.add_record("abc") == (0, True, None)
    assert c.add_record("xyz") == (1, True, None)


@pytest.mark.parametrize(("call", "exc", "text"), [
    (lambda: vc.PyIncrementalCluster("nope"), ValueError, "invalid configuration: unknown metric: `nope`"),
    (lambda: vc.PyIncrementalCluster(5), TypeError, "argument 'metric': "),
    (lambda: vc.PyIncrementalCluster(threshold="x"), TypeError, "argument 'threshold': "),
    (lambda: vc.PyIncrementalCluster().add_record(5), TypeError, "argument 'value': "),
])
def test_incremental_cluster_errors(call, exc, text):
    with pytest.raises(exc) as info:
        call()
    assert str(info.value).startswith(text)


def test_incremental_cluster_refuses_a_conflicting_call():
    import threading

    entered, release, blocking = threading.Event(), threading.Event(), threading.Event()

    def slow(a, b):
        if blocking.is_set():
            entered.set()
            release.wait(10)
        return 0.5

    vc.register_metric("slow_incremental", slow)
    try:
        c = vc.PyIncrementalCluster("slow_incremental", 0.4)
        c.add_record("first")
        blocking.set()
        worker = threading.Thread(target=c.add_record, args=("second",))
        worker.start()
        assert entered.wait(10)
        with pytest.raises(RuntimeError, match="in use by another thread"):
            c.get_clusters()
        release.set()
        worker.join(10)
        assert c.get_clusters() == [[0, 1]]
    finally:
        release.set()
        vc.unregister_metric("slow_incremental")
