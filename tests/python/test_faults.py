"""Faults during long work: Ctrl-C at any moment of an index, clustering or training call
returns within a second and leaves no thread running; running out of memory in a batch,
pipeline or index call raises MemoryError instead of ending the process."""

import os

import pytest

from fresh import assert_clean, assert_interrupted, run_fresh

UNDER_ASAN = "libasan" in os.environ.get("LD_PRELOAD", "")

# Calls that run for seconds on the calling thread, over data made quickly.
LONG_DATA = """
import random
rng = random.Random(5)
words = [rng.randbytes(rng.randrange(3, 7)).hex() for _ in range(60000)]
long_words = [rng.randbytes(1500).hex() for _ in range(1000)]
vectors = [[rng.random() for _ in range(48)] for _ in range(6000)]
labels = [rng.random() < 0.5 for _ in vectors]
vp = vc.PyVpTree.build([], "needleman_wunsch")
for s in long_words[:48]:
    vp.insert(s)  # scanned linearly by every query: over a second on a quiet machine
bk = vc.PyBkTree.build(words[:50], "levenshtein")
vc.cdist(["a"], ["b"])  # the pool's threads, which stay for the life of the process
threads = live_threads()
"""

# (call, seconds before the interrupt): early, while the call sets up, and later. Each call
# runs well over a second on a quiet machine, so it is still running when the signal comes.
LONG_CALLS = [
    ('vc.PyBkTree.build(long_words * 4, "levenshtein")', 0.05),
    ('vc.PyBkTree.build(long_words * 4, "levenshtein")', 0.6),
    ('vc.PyVpTree.build(long_words[:60], "needleman_wunsch")', 0.3),
    ("vp.find_within(long_words[0], 1.0)", 0.05),
    ("vp.find_nearest(long_words[1], 3)", 0.6),
    ("vc.PyMinHashIndex.build(words, num_hashes=1000, num_bands=100)", 0.3),
    ("vc.train_logistic_regression(vectors, labels, max_iterations=10**12)", 0.05),
    ("vc.train_logistic_regression(vectors, labels, max_iterations=10**12)", 0.6),
    ("vc.train_decision_tree(vectors * 32, labels * 32, max_depth=64, min_samples_leaf=1, "
     "min_samples_split=2)", 0.3),
]


@pytest.mark.parametrize(("call", "after"), LONG_CALLS, ids=[f"{c.split('(')[0]}-{a}" for c, a in LONG_CALLS])
def test_ctrl_c_stops_long_index_and_training_calls(call, after):
    assert_interrupted(LONG_DATA, call, after=after, budget=1.0, via="signal", timeout=90,
                       then="assert_idle()\nassert live_threads() == threads, (live_threads(), threads)\n"
                            "assert bk.find_within(words[0], 1)")


# Memory: the interpreter gets a little more address space than it holds already; each
# call needs far more. Every call either raises MemoryError or succeeds, and the module
# keeps working afterwards.
OUT_OF_MEMORY = """
import resource
records = []
for i in range(3000):
    r = vc.PyRecord(str(i))
    r.set_field("k", "k")
    r.set_field("n", "name %d" % (i % 7))
    records.append(r)
p = vc.PyPipeline()
p.block_exact("k")
p.compare_string("n")
p.classify_threshold(0.0)
words = ["w%06d" % i for i in range(3000)]
vc.cdist(["a"], ["b"])  # the pool's threads are started before the limit
vm = int(open("/proc/self/status").read().split("VmSize:")[1].split()[0]) * 1024
resource.setrlimit(resource.RLIMIT_AS, (vm + 160 * 2**20, resource.RLIM_INFINITY))
calls = {
    "cdist": lambda: vc.cdist(words * 8, words * 8),
    "match_batch": lambda: vc.match_batch("w", words * 1000, threshold=0.0),
    "pairwise": lambda: vc.pairwise_similarity(words * 1000, words * 1000),
    "dedup": lambda: p.dedup(records),
    "link": lambda: p.link(records, records),
    "dedup_cluster": lambda: p.dedup_cluster(records),
    "minhash": lambda: vc.PyMinHashIndex.build(words, num_hashes=2**24, num_bands=1),
    "ngram": lambda: vc.PyNgramIndex.build(["x" * 10**6] * 40, 3),
    "em": lambda: vc.estimate_fellegi_sunter_params([[0.5] * 4000] * 20000),
    "dbscan": lambda: vc.dbscan_cluster(10**8, [], 0.5, 2),
}
outcomes = {}
for name, call in calls.items():
    try:
        call()
        outcomes[name] = "done"
    except MemoryError:
        outcomes[name] = "MemoryError"
    assert vc.levenshtein("kitten", "sitting") == 3
    assert len(p.dedup(records[:3])) == 3
print(outcomes)
"""


@pytest.mark.skipif(UNDER_ASAN, reason="the sanitizer needs address space beyond any tight limit")
def test_out_of_memory_is_a_memory_error_never_an_abort():
    done = run_fresh(OUT_OF_MEMORY, timeout=300)
    assert_clean(done)
    outcomes = eval(done.stdout)  # noqa: S307 - our own child's repr of a dict
    assert set(outcomes.values()) == {"MemoryError"}, outcomes
