"""Many host threads at once: batch functions, scorers and custom metrics, shared objects.

Every thread checks its results against values computed alone beforehand; the whole
run is bounded by a timeout so that a deadlock fails instead of hanging.
"""

import random
import threading

import pytest

import vorlith._core as vc
import vorlith._testkit as tk

RNG = random.Random(9)
WORDS = ["".join(RNG.choice("abcdeéfgh ") for _ in range(RNG.randrange(0, 14))) for _ in range(160)]
THREADS = 8
ROUNDS = 6


@pytest.fixture(scope="module")
def custom_metric():
    vc.register_metric("overlap", lambda a, b: len(set(a) & set(b)) / max(len(set(a) | set(b)), 1))
    yield "overlap"
    vc.unregister_metric("overlap")


def run_threads(work, timeout=240):
    errors = []
    barrier = threading.Barrier(THREADS)

    def body(k):
        try:
            barrier.wait()
            work(k)
        except BaseException as e:  # noqa: BLE001 - reported below
            errors.append(e)

    threads = [threading.Thread(target=body, args=(k,), daemon=True) for k in range(THREADS)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(timeout)
        assert not t.is_alive(), "a thread did not finish: deadlock?"
    assert not errors, errors[:3]


def test_batch_functions_and_scorers_from_many_threads(custom_metric):
    composite = vc.PyCompositeScorer.preset("general_purpose")
    tfidf = vc.PyTfIdfMatcher.fit(WORDS)
    streaming = vc.PyStreamingMatcher("abc", scorer=custom_metric)
    bounded = vc.PyBoundedStreamingMatcher("abc", buffer_size=2)
    expected = {
        "cdist": vc.cdist(WORDS[:40], WORDS, scorer="jaro_winkler").tolist(),
        "custom": vc.cdist(WORDS[:10], WORDS[:30], scorer=custom_metric).tolist(),
        "batch": vc.match_batch("abc", WORDS, scorer="levenshtein", limit=5),
        "best": vc.match_best("abc", WORDS, scorer=custom_metric),
        "composite": composite.match_batch("abc", WORDS, limit=5),
        "tfidf": tfidf.match_batch("a b", WORDS),
        "chunk": streaming.score_chunk(WORDS),
        "bounded": bounded.score_bounded(WORDS, offset=7),
        "pairwise": vc.pairwise_similarity(WORDS, WORDS[::-1]),
    }

    def work(k):
        for r in range(ROUNDS):
            step = (k + r) % 5
            if step == 0:
                assert vc.cdist(WORDS[:40], WORDS, scorer="jaro_winkler").tolist() == expected["cdist"]
                assert vc.pairwise_similarity(WORDS, WORDS[::-1]) == expected["pairwise"]
            elif step == 1:
                assert vc.cdist(WORDS[:10], WORDS[:30], scorer=custom_metric).tolist() == expected["custom"]
                assert vc.match_best("abc", WORDS, scorer=custom_metric) == expected["best"]
            elif step == 2:
                assert vc.match_batch("abc", WORDS, scorer="levenshtein", limit=5) == expected["batch"]
                assert composite.match_batch("abc", WORDS, limit=5) == expected["composite"]
            elif step == 3:
                assert tfidf.match_batch("a b", WORDS) == expected["tfidf"]
                assert streaming.score_chunk(WORDS) == expected["chunk"]
            else:
                assert bounded.score_bounded(WORDS, offset=7) == expected["bounded"]

    run_threads(work)


def test_registry_changes_while_batches_run():
    vc.register_metric("flip", lambda a, b: 0.5)

    def work(k):
        for r in range(ROUNDS * 3):
            if k == 0:
                vc.register_metric("flip", lambda a, b: 0.5)
                vc.unregister_metric("flip")
                vc.register_metric("flip", lambda a, b: 0.5)
            else:
                try:
                    m = vc.cdist(WORDS[:5], WORDS[:5], scorer="flip")
                except ValueError:
                    continue  # resolved while it was unregistered
                assert (m == 0.5).all()

    try:
        run_threads(work)
    finally:
        vc.unregister_metric("flip")


def test_conflicting_access_is_refused_never_waits():
    obj = tk.Guarded()
    outcomes = []
    lock = threading.Lock()

    def work(k):
        for _ in range(ROUNDS):
            try:
                (obj.write if k % 2 == 0 else obj.read)(0.01)
                result = "ok"
            except RuntimeError as e:
                assert "in use by another thread" in str(e)
                result = "refused"
            with lock:
                outcomes.append(result)

    run_threads(work)
    assert len(outcomes) == THREADS * ROUNDS
    assert "ok" in outcomes
