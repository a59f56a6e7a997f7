"""PyMinHashIndex against datasketch (MinHash + MinHashLSH with the same 128 hashes and the
same bands) and PyBloomFilter against rbloom, as ratios measured in one run.

Rows: signatures per string (our build, which also files every band, against datasketch's
MinHash.bulk alone and against MinHash.bulk plus MinHashLSH.insert; their shingles are cut
in Python, as ours are cut in the build), LSH query time (signature of the query, band
look-ups and, for us, the estimates and the threshold), and Bloom-filter insert and
membership per item (processor time per call, less the loop that makes the calls). Each side shingles the lower-cased text into character 3-grams.
Usage: bench_minhash.py [texts, default 100000].
"""

import os
import random
import string
import statistics
import subprocess
import sys
import time

import rbloom
from datasketch import MinHash, MinHashLSH

import vorlith._core as vc
from benchlib import Table, timed

NUM_HASHES = 128
NUM_BANDS = 32  # of 4 values each, for both


def short_texts(count, seed=1):
    """Product-title-like texts of 15-45 characters from a few hundred words."""
    rng = random.Random(seed)
    words = ["".join(rng.choice(string.ascii_lowercase) for _ in range(rng.randrange(3, 9)))
             for _ in range(400)]
    out = []
    for _ in range(count):
        text = " ".join(rng.choice(words) for _ in range(rng.randrange(2, 6)))
        out.append(text[:45])
    return out


def shingles(text, k=3):
    text = text.lower()
    if len(text) < k:
        return [text.encode()]
    return [g.encode() for g in {text[i:i + k] for i in range(len(text) - k + 1)}]


def their_signatures(texts):
    return MinHash.bulk([shingles(t) for t in texts], num_perm=NUM_HASHES)


def their_index(texts):
    lsh = MinHashLSH(num_perm=NUM_HASHES, params=(NUM_BANDS, NUM_HASHES // NUM_BANDS))
    for i, m in enumerate(their_signatures(texts)):
        lsh.insert(i, m)
    return lsh


def their_query(lsh, text):
    m = MinHash(num_perm=NUM_HASHES)
    m.update_batch(shingles(text))
    return lsh.query(m)


def per_item_cpu(fns, items, rounds=9, loops=5):
    """Processor seconds per item of each fn (one argument), their rounds taken in turn and
    the cost of the bare loop taken off: a loaded machine disturbs processor time far less
    than wall time."""

    def run(fn):
        t0 = time.process_time()
        for _ in range(loops):
            for x in items:
                fn(x)
        return (time.process_time() - t0) / (loops * len(items))

    samples = {name: [] for name in fns}
    bare = []
    for _ in range(rounds):
        bare.append(run(lambda x: None))
        for name, fn in fns.items():
            samples[name].append(run(fn))
    loop = statistics.median(bare)
    return {name: max(statistics.median(v) - loop, 1e-12) for name, v in samples.items()}


ONE_WORKER = """
import sys, time
sys.path.insert(0, {path!r})
import vorlith._core as vc
vc.match_best("a", ["a"], workers=1)  # the first request sizes the pool
from bench_minhash import short_texts, NUM_HASHES, NUM_BANDS
texts = short_texts({n})
best = float("inf")
for _ in range(2):
    t0 = time.perf_counter()
    vc.PyMinHashIndex.build(texts, num_hashes=NUM_HASHES, num_bands=NUM_BANDS)
    best = min(best, time.perf_counter() - t0)
print(best)
"""


def one_worker_build_seconds(n):
    """Our build in a fresh process whose pool has one worker."""
    code = ONE_WORKER.format(path=os.path.dirname(os.path.abspath(__file__)), n=n)
    out = subprocess.run([sys.executable, "-c", code], check=True, capture_output=True, text=True)
    return float(out.stdout.split()[-1])


def main():
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 100_000
    texts = short_texts(n)
    rng = random.Random(9)
    queries = [t[:-1] + rng.choice(string.ascii_lowercase) for t in rng.sample(texts, 200)]
    table = Table(f"MinHash over {n} short texts and Bloom filters: seconds, ours / theirs "
                  "(below 1.0: faster)", "minhash.csv")

    build = timed(lambda: vc.PyMinHashIndex.build(texts, num_hashes=NUM_HASHES, num_bands=NUM_BANDS), 2)
    bulk = timed(lambda: their_signatures(texts), 2) / n
    table.add("signatures per string (our build)", build / n,
              {"datasketch MinHash.bulk": bulk,
               "datasketch bulk + LSH insert": timed(lambda: their_index(texts), 1) / n})
    table.add("signatures per string (one worker)", one_worker_build_seconds(n) / n,
              {"datasketch MinHash.bulk": bulk})

    ours = vc.PyMinHashIndex.build(texts, num_hashes=NUM_HASHES, num_bands=NUM_BANDS)
    theirs = their_index(texts)
    times = per_item_cpu({"ours": lambda q: ours.query(q, 0.5), "theirs": lambda q: their_query(theirs, q)},
                         queries, rounds=3, loops=1)
    table.add("LSH query", times["ours"], {"datasketch MinHash + MinHashLSH.query": times["theirs"]})

    items = [f"item-{i}" for i in range(10000)]
    ours_bf = vc.PyBloomFilter(100_000, 0.01)
    theirs_bf = rbloom.Bloom(100_000, 0.01)
    times = per_item_cpu({"ours": ours_bf.insert, "theirs": theirs_bf.add}, items)
    table.add("Bloom insert", times["ours"], {"rbloom add": times["theirs"]})
    times = per_item_cpu({"ours": ours_bf.contains, "ours in": lambda s: s in ours_bf,
                          "theirs": lambda s: s in theirs_bf}, items)
    table.add("Bloom in", times["ours in"], {"rbloom in": times["theirs"]})
    table.add("Bloom contains(item)", times["ours"], {"rbloom in": times["theirs"]})
    table.show()
    print(f"PyMinHashIndex: memory_usage {ours.memory_usage() / n:.0f} B/string")
    print("Build times are wall-clock (the build runs on every core), the rest processor time per call "
          "less the bare loop; the machine is shared and loaded, so all figures are indicative only.")


if __name__ == "__main__":
    main()
