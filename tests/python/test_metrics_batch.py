"""Batch matching: order and tie rules, thresholds, arrays, pool size, lock release."""

import subprocess
import sys
import textwrap
import threading
import time

import numpy as np
import pytest

import vorlith._core as vc


def test_empty_inputs():
    assert vc.match_best("abc", []) is None
    assert vc.match_batch("abc", []) == []
    for a, b, shape in [(["a", "b"], [], (2, 0)), ([], ["a"], (0, 1)), ([], [], (0, 0))]:
        m = vc.cdist(a, b)
        assert m.shape == shape and m.dtype == np.float64


def test_ties_keep_the_lowest_index():
    assert vc.match_best("abc", ["abd", "abd"])[2] == 0
    assert [r[2] for r in vc.match_batch("abc", ["x", "abd", "abd"])] == [1, 2, 0]


def test_thresholds_and_limits():
    assert vc.match_best("abc", ["xyz"]) == ("xyz", 0.0, 0)
    assert vc.match_best("abc", ["xyz"], threshold=0.1) is None
    assert vc.match_best("abc", ["xyz"], threshold=0.0) == ("xyz", 0.0, 0)
    assert vc.match_batch("abc", ["abc", "abd", "x"], limit=0) == []
    assert vc.match_batch("abc", ["abc", "abd", "x"], limit=1) == [("abc", 1.0, 0)]
    assert [r[0] for r in vc.match_batch("abc", ["abc", "abd", "x"], threshold=0.5)] == ["abc", "abd"]
    assert vc.match_batch("q", ["a"], threshold=None) == vc.match_batch("q", ["a"])


def test_cdist_values_and_layout():
    a, b = ["kitten", "abc"], ["sitting", "abc", ""]
    m = vc.cdist(a, b, scorer="levenshtein")
    assert m.shape == (2, 3) and m.flags["C_CONTIGUOUS"]
    for i, x in enumerate(a):
        for j, y in enumerate(b):
            assert m[i, j] == vc.levenshtein_similarity(x, y)


class Name(str):
    pass


def random_texts(rng, count):
    """Texts held by the interpreter at one, two and four bytes per character, short
    (every lane width) and long (the metrics' own path), some as a str subclass."""
    alphabets = ["abc", "abcdefgh ", "aé ßü", "aжΩ中", "a😀𐍈é", "ab\x00\xff"]
    out = []
    for _ in range(count):
        alphabet = rng.choice(alphabets)
        size = rng.choice([0, 1, 7, 8, 9, 16, 17, 33, 64, 65, 80, 200, rng.randrange(25)])
        text = "".join(rng.choice(alphabet) for _ in range(size))
        out.append(Name(text) if rng.random() < 0.1 else text)
    return out


SINGLE = {
    "levenshtein": vc.levenshtein_similarity,
    "jaro": vc.jaro,
    "jaro_winkler": vc.jaro_winkler,
}


@pytest.mark.parametrize("scorer", sorted(SINGLE))
def test_batches_equal_single_scores_for_every_string_width(scorer):
    import random

    rng = random.Random(scorer)
    a, b = random_texts(rng, 40), random_texts(rng, 150)
    single = SINGLE[scorer]
    want = np.array([[single(x, y) for y in b] for x in a])
    assert np.array_equal(vc.cdist(a, b, scorer=scorer), want)
    for i, q in enumerate(a[:12]):
        row = want[i]
        best = max(range(len(b)), key=lambda j: (row[j], -j))
        assert vc.match_best(q, b, scorer=scorer) == (b[best], row[best], best)
        for threshold in (0.3, 0.6, 0.85, 0.95):
            kept = sorted((j for j in range(len(b)) if row[j] >= threshold),
                          key=lambda j: (-row[j], j))
            want_kept = [(b[j], row[j], j) for j in kept]
            assert vc.match_batch(q, b, scorer=scorer, threshold=threshold) == want_kept
            assert vc.match_batch(q, b, scorer=scorer, threshold=threshold, limit=3) == want_kept[:3]
            assert vc.match_best(q, b, scorer=scorer, threshold=threshold) == (
                want_kept[0] if want_kept else None)


def test_matches_return_the_callers_own_str():
    plain, sub = "abcd", Name("abce")
    (text, _, _), (other, _, _) = vc.match_batch("abcd", [plain, sub])
    assert text is plain
    assert type(other) is str and other == sub
    assert vc.match_best("abcd", [plain])[0] is plain


def test_lone_surrogates_are_refused_by_the_batches():
    for call in (lambda: vc.cdist(["a"], ["b\ud800"]), lambda: vc.match_best("a", ["\udfff"]),
                 lambda: vc.match_batch("a", ["x", "\ud800"])):
        with pytest.raises(UnicodeEncodeError):
            call()


@pytest.mark.parametrize(
    ("call", "exc"),
    [
        (lambda: vc.cdist("abc", ["x"]), TypeError),
        (lambda: vc.cdist(["a"], ["b"], scorer="unknown"), ValueError),
        (lambda: vc.match_batch("q", ["a"], workers=-1), OverflowError),
        (lambda: vc.match_best("q", ["a", 3]), TypeError),
        (lambda: vc.match_batch("q", ["a"], limit=-1), OverflowError),
    ],
)
def test_argument_errors(call, exc):
    with pytest.raises(exc):
        call()


def test_explain():
    assert len(vc.explain("a", "b")) == 21
    assert vc.explain("a", "b", ["jaro", "jaro"]) == {"jaro": vc.jaro("a", "b")}
    with pytest.raises(ValueError, match="unknown metric: `nope`"):
        vc.explain("a", "b", ["jaro", "nope"])


def run(code):
    result = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True,
                            text=True, timeout=300)
    assert result.returncode == 0, result.stderr
    return result.stdout


POOL_PROBE = """
    import random, threading, hashlib
    import vorlith._core as vc
    rng = random.Random(5)
    words = ["".join(rng.choice("abcdefgh") for _ in range(rng.randrange(1, 12))) for _ in range(300)]
    h = hashlib.sha256()
    for scorer in ["levenshtein", "jaro_winkler", "token_set", "lcs"]:
        h.update(vc.cdist(words[:120], words, scorer=scorer, workers={workers}).tobytes())
        h.update(repr(vc.match_batch(words[0], words, scorer=scorer)).encode())
        h.update(repr(vc.match_best(words[1], words, scorer=scorer)).encode())
    h.update(repr(vc.cdist_arrow(words[:50], words[:50])).encode())
    h.update(repr(vc.pairwise_similarity(words, words[::-1])).encode())
    print(h.hexdigest(), threading.active_count())
"""


def test_results_do_not_depend_on_pool_size():
    one = run(POOL_PROBE.format(workers=1)).split()[0]
    many = run(POOL_PROBE.format(workers=16)).split()[0]
    default = run(POOL_PROBE.format(workers=0)).split()[0]
    assert one == many == default


def test_first_pool_size_wins():
    out = run("""
        import vorlith._core as vc
        a = vc.cdist(["a", "b"], ["a", "c"], workers=2)
        b = vc.cdist(["a", "b"], ["a", "c"], workers=8)
        assert (a == b).all()
        import os
        print(len(os.listdir("/proc/self/task")))
    """)
    assert int(out) <= 4  # the interpreter, two workers at most, no resize to eight


def test_unknown_scorer_does_not_create_the_pool():
    run("""
        import os, vorlith._core as vc
        try:
            vc.cdist(["a"], ["b"], scorer="unknown", workers=4)
        except ValueError:
            pass
        assert len(os.listdir("/proc/self/task")) == 1
    """)


def test_other_threads_run_during_a_long_cdist():
    words = [f"name number {i}" for i in range(1500)]
    ticks = []
    done = threading.Event()

    def ticker():
        while not done.is_set():
            ticks.append(time.perf_counter())
            time.sleep(0.001)

    t = threading.Thread(target=ticker)
    t.start()
    try:
        start = time.perf_counter()
        vc.cdist(words, words, scorer="levenshtein")
        elapsed = time.perf_counter() - start
    finally:
        done.set()
        t.join()
    during = [x for x in ticks if start <= x <= start + elapsed]
    assert elapsed < 0.05 or len(during) >= 5


def test_custom_metric_from_worker_threads_does_not_deadlock():
    run("""
        import vorlith._core as vc
        vc.register_metric("lenratio", lambda a, b: min(len(a), len(b)) / max(len(a), len(b), 1))
        words = [f"w{i}" * (i % 5 + 1) for i in range(200)]
        m = vc.cdist(words, words, scorer="lenratio", workers=4)
        assert m.shape == (200, 200)
        best = vc.match_batch("w1w1", words, scorer="lenratio", limit=3)
        assert best[0][1] == 1.0
    """)


def test_an_overlong_query_is_measured_once_per_call():
    # Measured for every pair, as it once was, this would scan 10^13 bytes.
    assert vc.match_best("x" * 10**7, ["abc"] * 10**6) == ("abc", 0.0, 0)
    assert vc.match_batch("é" * 10**7, ["abc"] * 10**6, scorer="lcs", limit=1) == [("abc", 0.0, 0)]
