"""Scorers: TF-IDF, composite, streaming and bounded streaming matchers."""

import inspect
import math
import threading

import pytest

import vorlith._core as vc


def test_tfidf_weights_and_similarity():
    m = vc.PyTfIdfMatcher.fit(["acme inc", "beta inc"])
    assert len(m) == 2
    assert m.similarity("Acme Inc", "acme") == pytest.approx(1.0)
    assert m.similarity("inc", "inc") == 0.0  # a token in every document weighs nothing
    assert m.match_batch("acme", ["beta inc", "acme co", "ACME"]) == [
        ("acme co", pytest.approx(1.0), 1), ("ACME", pytest.approx(1.0), 2), ("beta inc", 0.0, 0)]
    assert m.match_batch("acme", ["beta inc", "acme"], threshold=0.5) == [("acme", pytest.approx(1.0), 1)]


def test_tfidf_empty_corpus_and_no_constructor():
    m = vc.PyTfIdfMatcher.fit([])
    assert len(m) == 0 and m.similarity("a", "a") == 0.0
    with pytest.raises(TypeError, match="^No constructor defined for PyTfIdfMatcher$"):
        vc.PyTfIdfMatcher()


@pytest.mark.parametrize(
    ("components", "message"),
    [
        ([], "empty input: CompositeScorer requires at least one component"),
        ([("jaro", 0.0)], "invalid configuration: weights must sum to a positive value"),
        ([("jaro", math.nan)], "invalid configuration: weights must sum to a positive value"),
        ([("nope", 1.0)], None),
    ],
)
def test_composite_errors(components, message):
    with pytest.raises(ValueError) as info:
        vc.PyCompositeScorer(components)
    if message:
        assert str(info.value) == message


def test_composite_normalises_weights_and_ranks():
    s = vc.PyCompositeScorer([("jaro", 2.0), ("jaccard", 2.0)])
    assert s.similarity("abc", "abd") == pytest.approx(0.5 * vc.jaro("abc", "abd") + 0.5 * vc.jaccard("abc", "abd"))
    assert s.match_best("abc", ["abd", "abd"])[2] == 0
    assert s.match_best("abc", []) is None
    assert s.match_best("abc", ["xyz"], threshold=0.9) is None
    assert [r[2] for r in s.match_batch("abc", ["x", "abd", "abd"], limit=2)] == [1, 2]
    with pytest.raises(TypeError):
        vc.PyCompositeScorer("jaro")


def test_presets():
    for name in ["name_matching", "address_matching", "general_purpose"]:
        assert 0.0 <= vc.PyCompositeScorer.preset(name).similarity("Main St", "Main Street") <= 1.0
    with pytest.raises(ValueError, match=r"^invalid configuration: unknown preset: `names`\. Expected one of: "
                                          r"name_matching, address_matching, general_purpose$"):
        vc.PyCompositeScorer.preset("names")


def test_streaming():
    m = vc.PyStreamingMatcher("abc", threshold=0.9)
    assert m.score("xyz") is None
    assert m.score_chunk(["abc", "x", "abc"]) == [(0, 1.0), (2, 1.0)]
    assert vc.PyStreamingMatcher("abc", "levenshtein").score("abd") == pytest.approx(2 / 3)
    with pytest.raises(ValueError, match="unknown metric"):
        vc.PyStreamingMatcher("abc", scorer="nope")


@pytest.mark.parametrize("buffer_size", [0, 1, 64])
def test_bounded_streaming(buffer_size):
    b = vc.PyBoundedStreamingMatcher("abc", buffer_size=buffer_size)
    assert b.score_bounded(["abc", "abd"], offset=100) == [
        ("abc", 1.0, 100), ("abd", vc.jaro_winkler("abc", "abd"), 101)]
    many = [f"abc{i}" for i in range(2000)]
    assert [r[2] for r in b.score_bounded(many)] == list(range(2000))
    assert vc.PyBoundedStreamingMatcher("abc", threshold=0.99).score_bounded(["x", "abc"]) == [("abc", 1.0, 1)]
    with pytest.raises(OverflowError):
        b.score_bounded(["a"], offset=-1)


def test_bounded_streaming_interrupted_consumer_releases_the_producer():
    """Ctrl-C while draining raises KeyboardInterrupt and the producer thread ends."""
    import subprocess
    import sys
    import textwrap

    # A run started in the background (make test &, nohup, some CI runners) inherits
    # SIGINT ignored, and then interrupt_main does nothing: restore Ctrl-C first.
    code = textwrap.dedent("""
        import _thread, os, signal, threading, time
        import vorlith._core as vc
        signal.signal(signal.SIGINT, signal.default_int_handler)

        def slow(a, b):
            time.sleep(0.002)
            return 0.5

        vc.register_metric("slow", slow)
        m = vc.PyBoundedStreamingMatcher("q", scorer="slow", buffer_size=1)
        m.score_bounded(["warm"])
        time.sleep(0.2)
        before = len(os.listdir("/proc/self/task"))
        threading.Timer(0.3, _thread.interrupt_main).start()
        try:
            m.score_bounded([f"c{i}" for i in range(100000)])
        except KeyboardInterrupt:
            pass
        else:
            raise SystemExit("not interrupted")
        for _ in range(100):
            if len(os.listdir("/proc/self/task")) <= before:
                break
            time.sleep(0.05)
        else:
            raise SystemExit("producer still running")
    """)
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, result.stderr + result.stdout


def test_signatures():
    assert str(inspect.signature(vc.PyCompositeScorer)) == "(components)"
    assert str(inspect.signature(vc.PyStreamingMatcher)) == "(query, scorer='jaro_winkler', threshold=None)"
    assert str(inspect.signature(vc.PyBoundedStreamingMatcher)) == (
        "(query, scorer='jaro_winkler', threshold=None, buffer_size=64)")
    assert str(inspect.signature(vc.PyTfIdfMatcher.fit)) == "(corpus)"
    assert vc.PyTfIdfMatcher.__doc__.startswith("TF-IDF weighted string matcher.")
    assert vc.PyBoundedStreamingMatcher.__doc__.endswith("reads results, providing true backpressure.")
