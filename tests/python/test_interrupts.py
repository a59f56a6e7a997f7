"""Ctrl-C during long calls, host exceptions from custom metrics, interpreter exit,
pool limits and sub-interpreters. Interrupts and exits run in fresh interpreters
(tests/python/fresh.py), each bounded by a timeout; the work is sized to last far
longer than the budget, so a call that ignored the interrupt fails the test."""

from __future__ import annotations

import os
import sys

import pytest

import vorlith._core as vc

sys.path.insert(0, os.path.dirname(__file__))
from fresh import assert_clean, assert_interrupted, run_fresh  # noqa: E402

# Quadratic alignments over long texts: seconds per call, whatever the machine.
LONG = """
long_a = ["ab" * 1000 + str(i) for i in range(3000)]
long_b = ["ba" * 1000 + str(i) for i in range(3000)]
"""

SLOW_METRIC = """
def slow(a, b):
    time.sleep(0.002)
    return 0.5
vc.register_metric("slow", slow)
small = [f"c{i}" for i in range(3000)]
"""


# Calls that release the interpreter lock are interrupted from a thread; calls that
# keep it (the single-pair functions and the scorers) by a real SIGINT.
@pytest.mark.parametrize(
    ("call", "via"),
    [
        ("vc.cdist(long_a, long_b, scorer='gotoh')", "thread"),
        ("vc.cdist_arrow(long_a, long_b, scorer='gotoh')", "thread"),
        ("vc.match_best(long_a[0], long_b, scorer='gotoh')", "thread"),
        ("vc.match_batch(long_a[0], long_b, scorer='smith_waterman')", "thread"),
        ("vc.pairwise_similarity(long_a, long_b, scorer='needleman_wunsch')", "thread"),
        ("vc.PyBoundedStreamingMatcher(long_a[0], scorer='gotoh').score_bounded(long_b)", "thread"),
        ("vc.preprocess_batch(['Dr. John Q. Smith-Jones, Jr.' * 8] * 200000, ['clean_name'] * 40)",
         "thread"),
        ("vc.cdist(long_a, long_b, scorer='gotoh')", "signal"),
        ("vc.match_best_arrow(long_a[0], long_b, scorer='gotoh')", "signal"),
        ("vc.match_batch_arrow(long_a[0], long_b, scorer='gotoh')", "signal"),
        ("vc.PyStreamingMatcher(long_a[0], scorer='gotoh').score_chunk(long_b)", "signal"),
        ("vc.PyCompositeScorer([('gotoh', 1.0)]).match_batch(long_a[0], long_b)", "signal"),
        ("vc.PyCompositeScorer([('gotoh', 1.0)]).match_best(long_a[0], long_b)", "signal"),
        ("vc.PyTfIdfMatcher.fit(['a b']).match_batch('a ' * 2000, ['a b ' * 2000] * 20000)", "signal"),
    ],
)
def test_ctrl_c_stops_long_batch_calls(call, via):
    then = "assert_idle()\nassert vc.cdist(['a'], ['a'])[0][0] == 1.0"
    assert_interrupted(LONG, call, via=via, then=then)


@pytest.mark.parametrize(
    "call",
    [
        "vc.gotoh(big_a, big_b)",
        "vc.smith_waterman(big_a, big_b)",
        "vc.smith_waterman_similarity(big_a, big_b)",
        "vc.needleman_wunsch(big_a, big_b)",
    ],
)
def test_ctrl_c_stops_long_single_alignments(call):
    setup = "big_a = 'ab' * 50000\nbig_b = 'ba' * 50000"
    assert_interrupted(setup, call, via="signal", then="assert vc.gotoh('ab', 'ab') == 1.0")


@pytest.mark.parametrize(
    "call",
    [
        "vc.cdist(small, small[:20], scorer='slow')",
        "vc.cdist_arrow(small, small[:20], scorer='slow')",
        "vc.match_best('q', small, scorer='slow')",
        "vc.match_batch('q', small, scorer='slow')",
        "vc.pairwise_similarity(small, small, scorer='slow')",
        "vc.PyStreamingMatcher('q', scorer='slow').score_chunk(small)",
        "vc.PyCompositeScorer([('slow', 1.0)]).match_batch('q', small)",
        "vc.PyBoundedStreamingMatcher('q', scorer='slow', buffer_size=0).score_bounded(small)",
        "vc.PyBoundedStreamingMatcher('q', scorer='slow', buffer_size=1).score_bounded(small)",
    ],
)
def test_ctrl_c_is_not_a_custom_metric_failure(call):
    # Signals reach the metric itself when it runs on the main thread; either way the
    # interrupt ends the call instead of scoring 0.0.
    then = """
assert_idle()
time.sleep(0.2)
assert live_threads() <= threads_before + os.cpu_count()  # the pool's workers at most
assert vc.match_batch('a', ['a'], scorer='slow') == [('a', 0.5, 0)]
"""
    assert_interrupted(SLOW_METRIC + "threads_before = live_threads()", call, then=then)


def test_first_cdist_interrupted_before_numpy_was_loaded():
    code = LONG + """
assert "numpy" not in sys.modules
expect_interrupt(lambda: vc.cdist(long_a, long_b, scorer="gotoh"))
import numpy
assert vc.cdist(["a"], ["a"]).shape == (1, 1)
"""
    assert_clean(run_fresh(code))


def test_numpy_import_failures():
    code = """
sys.modules["numpy"] = None  # what an absent NumPy looks like to an import
try:
    vc.cdist(["a"], ["b"])
except BaseException as e:
    assert type(e).__name__ == "InternalError" and str(e) == "Failed to access NumPy array API capsule", e
else:
    sys.exit("no error")
del sys.modules["numpy"]

class Refuse:
    def find_spec(self, name, path=None, target=None):
        if name == "numpy":
            raise RuntimeError("refused by a finder")
sys.meta_path.insert(0, Refuse())
try:
    vc.cdist(["a"], ["b"])
except RuntimeError as e:
    assert str(e) == "refused by a finder"
else:
    sys.exit("no error")
sys.meta_path.pop(0)
assert vc.cdist(["a"], ["a"])[0][0] == 1.0
import numpy
"""
    assert_clean(run_fresh(code))


def test_base_exceptions_of_a_custom_metric_propagate():
    calls = []

    def exiting(a, b):
        calls.append(a)
        if len(calls) > 3:
            raise SystemExit(7)
        return 0.25

    vc.register_metric("vc_test_exiting", exiting)
    try:
        for run in (
            lambda: vc.cdist(["a", "b", "c", "d"] * 50, ["x"], scorer="vc_test_exiting"),
            lambda: vc.match_batch("q", ["a"] * 200, scorer="vc_test_exiting"),
            lambda: vc.PyStreamingMatcher("q", scorer="vc_test_exiting").score_chunk(["a"] * 200),
            lambda: vc.explain("a", "b", ["vc_test_exiting"]),
            lambda: vc.monge_elkan("a b c d e", "x", inner_metric="vc_test_exiting"),
        ):
            calls.clear()
            calls.extend(["warm"] * 3)
            with pytest.raises(SystemExit) as info:
                run()
            assert info.value.code == 7
        # An Exception is still the metric's failure: 0.0, no exception.
        vc.register_metric("vc_test_failing", lambda a, b: 1 / 0 if b == "x" else 0.5)
        assert vc.match_batch("q", ["x", "y"], scorer="vc_test_failing")[1] == ("x", 0.0, 0)
    finally:
        vc.unregister_metric("vc_test_exiting")
        vc.unregister_metric("vc_test_failing")


@pytest.mark.parametrize("buffer_size", [0, 1])
def test_exit_right_after_an_interrupted_bounded_stream(buffer_size):
    code = SLOW_METRIC + f"""
m = vc.PyBoundedStreamingMatcher("q", scorer="slow", buffer_size={buffer_size})
expect_interrupt(lambda: m.score_bounded(small), after=0.3)
"""
    assert_clean(run_fresh(code))


@pytest.mark.parametrize(
    "call",
    [
        "vc.cdist(small, small, scorer='slow')",
        "vc.match_batch('q', small * 10, scorer='slow')",
        "vc.pairwise_similarity(small * 10, small * 10, scorer='slow')",
        "vc.PyBoundedStreamingMatcher('q', scorer='slow', buffer_size=0).score_bounded(small * 10)",
        "vc.cdist(long_a, long_b, scorer='gotoh')",
    ],
)
def test_exit_while_a_daemon_thread_is_in_a_call(call):
    code = SLOW_METRIC + LONG + f"""
started = threading.Event()
def work():
    started.set()
    {call}
threading.Thread(target=work, daemon=True).start()
started.wait()
time.sleep(0.3)
sys.exit(3)
"""
    assert_clean(run_fresh(code), status=3)


@pytest.mark.parametrize(
    ("workers", "threads"),
    [(3, 3), (10**7, "cap"), (2**32 + 1, "cap"), (2**63 + 5, "cap"), (2**64 - 1, "cap"), (0, "cpus")],
)
def test_pool_size_takes_the_whole_count_and_is_capped(workers, threads):
    expected = {"cap": 4 * os.cpu_count(), "cpus": os.cpu_count()}.get(threads, threads)
    code = f"""
import numpy  # it may start threads of its own
before = live_threads()
assert vc.cdist(["a"], ["b"], workers={workers}).shape == (1, 1)
grown = live_threads() - before
assert grown == {expected}, grown
"""
    assert_clean(run_fresh(code))


def test_workers_beyond_64_bits_overflow():
    with pytest.raises(OverflowError):
        vc.cdist(["a"], ["b"], workers=2**64)


@pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                    reason="the sanitizer needs address space beyond any tight limit")
def test_a_thread_that_cannot_start_is_an_exception_not_a_crash():
    # Address space for the interpreter but not for the pool's thread stacks.
    code = """
import resource
vm = int(open("/proc/self/status").read().split("VmSize:")[1].split()[0]) * 1024
resource.setrlimit(resource.RLIMIT_AS, (vm + 24 * 2**20, resource.RLIM_INFINITY))
try:
    vc.cdist(["a"], ["b"], workers=64)
except MemoryError:
    pass
except BaseException as e:
    assert type(e).__name__ == "InternalError" and str(e) == "failed to spawn thread", repr(e)
else:
    sys.exit("the pool started with too little memory for its stacks")
"""
    assert_clean(run_fresh(code))


def test_bounded_stream_refuses_offsets_that_would_overflow():
    m = vc.PyBoundedStreamingMatcher("abc")
    with pytest.raises(OverflowError):
        m.score_bounded(["a", "b", "x"], offset=2**64 - 2)
    last = m.score_bounded(["a", "b", "x"], offset=2**64 - 3)
    assert [t[2] for t in last] == [2**64 - 3, 2**64 - 2, 2**64 - 1]
    assert m.score_bounded([], offset=2**64 - 1) == []


@pytest.mark.parametrize("config", ["legacy", "isolated"])
def test_sub_interpreters_cannot_load_the_module(config):
    code = f"""
import _interpreters
vc.register_metric("m", lambda a, b: 0.5)
interp = _interpreters.create({config!r})
failure = _interpreters.exec(interp, "import vorlith._core")
_interpreters.destroy(interp)
assert failure is not None and failure.type.__name__ == "ImportError", failure
assert vc.match_batch("a", ["a"], scorer="m") == [("a", 0.5, 0)]
"""
    assert_clean(run_fresh(code))


def test_command_line_takes_a_huge_worker_count(tmp_path):
    import subprocess

    (tmp_path / "a.txt").write_text("acme\nbeta\n", encoding="utf-8")
    (tmp_path / "b.txt").write_text("acme inc\nbeta\n", encoding="utf-8")
    result = subprocess.run(
        [sys.executable, "-m", "vorlith", "best", str(tmp_path / "a.txt"), str(tmp_path / "b.txt"),
         "-w", "10000000"],
        capture_output=True, text=True, timeout=120,
    )
    assert result.returncode == 0, result.stderr
    assert result.stdout.count("\n") == 3  # header and one line per query
