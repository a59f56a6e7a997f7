"""Many host threads at once over record linkage, the indexes and the registries.

Threads share records, pipelines and indexes, run pipelines and index queries, and
register and unregister custom components meanwhile; each checks its results against
values computed alone beforehand. A change to an object while another thread uses it is
refused at once with RuntimeError. Every run is bounded by a timeout, so that a deadlock
fails instead of hanging.
"""

import os
import random
import tempfile
import threading
import time

import pytest

import vorlith._core as vc
from test_threads import run_threads

RNG = random.Random(23)
NAMES = ["anna", "ana", "anne", "hanna", "bob", "rob", "robert", "maria", "mario", "marie"]
WORDS = ["".join(RNG.choice("abcdeé") for _ in range(RNG.randrange(1, 9))) for _ in range(300)]
ROUNDS = 6


def make_records(n, prefix=""):
    out = []
    for i in range(n):
        r = vc.PyRecord(f"{prefix}{i}")
        r.set_field("name", RNG.choice(NAMES))
        r.set_field("city", RNG.choice(["oslo", "rome", "osl"]))
        out.append(r)
    return out


def shared_comparator(a, b):
    return 1.0 if a[:2] == b[:2] else 0.25


def linkage_pipeline():
    p = vc.PyPipeline()
    p.block_exact("city")
    p.block_phonetic("name")
    p.compare_string("name", "jaro_winkler")
    p.compare_custom("city", "t_prefix")
    p.classify_threshold(0.6)
    p.cluster_connected_components()
    return p


@pytest.fixture(scope="module")
def shared():
    vc.register_comparator("t_prefix", shared_comparator)
    left, right = make_records(120), make_records(80, "r")
    p = linkage_pipeline()
    bk = vc.PyBkTree.build(WORDS, "levenshtein")
    vp = vc.PyVpTree.build(WORDS, "jaro_winkler")
    ngram = vc.PyNgramIndex.build(WORDS, 2)
    minhash = vc.PyMinHashIndex.build(WORDS, num_hashes=32, num_bands=8)
    folder = tempfile.mkdtemp(prefix="vorlith_threads_")
    mmap_path = os.path.join(folder, "words.idx")
    vc.PyMmapNgramIndex.build_and_save(WORDS, 2, mmap_path)
    mmap = vc.PyMmapNgramIndex.open(mmap_path)
    yield dict(left=left, right=right, p=p, bk=bk, vp=vp, ngram=ngram, minhash=minhash, mmap=mmap)
    vc.unregister_comparator("t_prefix")


def test_pipelines_queries_and_registrations_at_once(shared):
    s = shared
    queries = WORDS[:12]
    expected = {
        "dedup": s["p"].dedup(s["left"]),
        "link": s["p"].link(s["left"], s["right"]),
        "cluster": s["p"].dedup_cluster(s["left"]),
        "bk": [s["bk"].find_within(q, 2) for q in queries],
        "vp": [s["vp"].find_nearest(q, 5) for q in queries],
        "ngram": [sorted(s["ngram"].search(q, 1)) for q in queries],
        "minhash": [sorted(s["minhash"].query(q, 0.3)) for q in queries],
        "mmap": [sorted(s["mmap"].search(q, 1)) for q in queries],
    }

    def own_pipeline(k):
        # A pipeline of this thread with a comparator that another thread keeps
        # replacing: the run uses whichever was registered when it started, or fails
        # cleanly when none was.
        p = vc.PyPipeline()
        p.block_exact("city")
        p.compare_custom("name", "t_flip")
        p.classify_threshold(0.5)
        try:
            got = p.dedup(s["left"][:40])
        except ValueError as e:
            assert "t_flip" in str(e)
            return
        assert all(m.score in (0.0, 1.0) for m in got)

    def work(k):
        mine = linkage_pipeline()  # the records are shared, the pipeline is not
        for r in range(ROUNDS):
            step = (k + r) % 6
            if step == 0:
                assert mine.dedup(s["left"]) == expected["dedup"]
                assert mine.dedup_cluster(s["left"]) == expected["cluster"]
            elif step == 1:
                assert mine.link(s["left"], s["right"]) == expected["link"]
                # A pipeline runs one call at a time: a second is refused, never queued.
                try:
                    assert s["p"].link(s["left"], s["right"]) == expected["link"]
                except RuntimeError as e:
                    assert "in use by another thread" in str(e)
            elif step == 2:
                assert [s["bk"].find_within(q, 2) for q in queries] == expected["bk"]
                assert [s["vp"].find_nearest(q, 5) for q in queries] == expected["vp"]
            elif step == 3:
                assert [sorted(s["ngram"].search(q, 1)) for q in queries] == expected["ngram"]
                assert [sorted(s["mmap"].search(q, 1)) for q in queries] == expected["mmap"]
                assert [sorted(s["minhash"].query(q, 0.3)) for q in queries] == expected["minhash"]
            elif step == 4:
                for _ in range(5):
                    vc.register_comparator("t_flip", lambda a, b: float(a == b))
                    vc.register_classifier(f"t_cls{k}", lambda v: (v[0], "match"))
                    vc.list_custom_comparators()
                    vc.unregister_classifier(f"t_cls{k}")
                    vc.unregister_comparator("t_flip")
            else:
                own_pipeline(k)

    try:
        run_threads(work, timeout=300)
    finally:
        vc.unregister_comparator("t_flip")


def refused_while_busy(busy, change, limit=60.0):
    """Runs busy() on another thread and tries change() here until busy() ends; returns
    how often change() was refused with RuntimeError."""
    done = threading.Event()
    errors = []

    def body():
        try:
            busy()
        except BaseException as e:  # noqa: BLE001 - reported below
            errors.append(e)
        finally:
            done.set()

    t = threading.Thread(target=body, daemon=True)
    t.start()
    refused = 0
    deadline = time.monotonic() + limit
    while not done.is_set():
        assert time.monotonic() < deadline, "the busy call never ended: deadlock?"
        try:
            change()
        except RuntimeError as e:
            assert "in use by another thread" in str(e)
            refused += 1
        time.sleep(0.001)
    t.join(limit)
    assert not errors, errors
    return refused


def slow_similarity(a, b):
    time.sleep(0.0005)
    return 1.0 if a == b else 0.5


@pytest.fixture
def slow_metric():
    vc.register_metric("t_slow", slow_similarity)
    yield "t_slow"
    vc.unregister_metric("t_slow")


def big_block(n):
    records = []
    for i in range(n):
        r = vc.PyRecord(str(i))
        r.set_field("k", "k")
        r.set_field("name", NAMES[i % len(NAMES)])
        records.append(r)
    return records


@pytest.mark.parametrize("what", ["pipeline", "records", "vp_tree"])
def test_a_change_during_a_run_is_refused_at_once(what, slow_metric):
    records = big_block(200)
    p = vc.PyPipeline()
    p.block_exact("k")
    p.compare_string("name", "levenshtein")
    p.compare_custom("name", "t_cmp")
    p.classify_threshold(0.0)
    vc.register_comparator("t_cmp", lambda a, b: (time.sleep(0.00002), 0.5)[1])
    try:
        if what == "pipeline":
            refused = refused_while_busy(lambda: p.dedup(records), lambda: p.with_profiling(False))
        elif what == "records":
            refused = refused_while_busy(lambda: p.link(records, records[:120]),
                                                  lambda: records[3].set_field("k", "k"))
        elif what == "vp_tree":
            vp = vc.PyVpTree.build(WORDS[:30], slow_metric)
            refused = refused_while_busy(
                lambda: [vp.find_nearest(q, 3) for q in WORDS[:12]], lambda: vp.remove(10**6))
    finally:
        vc.unregister_comparator("t_cmp")
    # A change that waited for the run would have succeeded after it: none may.
    assert refused > 0
