"""The string indexes against a brute-force scan (match_batch over the same list, on both
cores) and the BK-tree against pybktree (a pure-Python BK-tree), as ratios measured in one
run.

Rows: build time, memory per string, find_within at distance 1 and 2, find_nearest with
k = 1 and 10, save/load throughput; for the n-gram indexes top-10 queries by shared bigrams
against match_batch with ngram_similarity, and the memory-mapped index's open time. The list is made of realistic, mostly distinct
person names (first name, optional middle initial, a surname built from syllables, some
typos). Usage: bench_index.py [count, default 1000000] [peer count, default 100000].
"""

import os
import random
import sys
import tempfile
import time

import pybktree

import vorlith._core as vc
from benchlib import FIRST, Table, timed, typo

MORE_FIRST = FIRST + ["Anna", "David", "Emma", "Olivia", "Lucas", "Noah", "Sofia", "Mateo", "Chen",
                      "Priya", "Ahmed", "Fatima", "Yuki", "Ingrid", "Lars", "Pierre", "Giulia",
                      "Marco", "Elena", "Ivan", "Olga", "Kwame", "Amara", "Diego", "Lucía", "Hannah"]
SYLLABLES = ["an", "ber", "cha", "den", "el", "fer", "gon", "har", "is", "jo", "kow", "lin", "mar",
             "nak", "o", "pet", "ri", "sen", "ta", "ul", "vik", "wa", "yo", "zel", "son", "mann",
             "ski", "ez", "ova", "stein", "berg", "ton", "ley", "ard", "ini", "ura"]


def realistic_names(count, seed=1):
    rng = random.Random(seed)
    out = []
    for _ in range(count):
        last = "".join(rng.choice(SYLLABLES) for _ in range(rng.randrange(2, 4))).capitalize()
        first = rng.choice(MORE_FIRST)
        name = f"{first} {rng.choice('ABCDEFGHJKLMNPRSTW')}. {last}" if rng.random() < 0.3 else f"{first} {last}"
        out.append(typo(name, rng) if rng.random() < 0.2 else name)
    return out


def queries(names, count=20, seed=7):
    rng = random.Random(seed)
    return [typo(rng.choice(names), rng) for _ in range(count)]


def per_query(fn, qs):
    return timed(lambda: [fn(q) for q in qs], repeat=2) / len(qs)


def rss_bytes():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def main():
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 1_000_000
    n_peer = int(sys.argv[2]) if len(sys.argv) > 2 else 100_000
    names = realistic_names(n)
    qs = queries(names)
    table = Table(f"Indexes over {n} names: seconds, ours / theirs (below 1.0: faster)", "index.csv")
    notes = []

    def brute(q, threshold=None, limit=None):
        return vc.match_batch(q, names, scorer="levenshtein", threshold=threshold, limit=limit)

    for cls, within_radii in ((vc.PyBkTree, (1, 2)), (vc.PyVpTree, (0.05, 0.1))):
        label = cls.__name__
        before = rss_bytes()
        t0 = time.perf_counter()
        tree = cls.build(names, "levenshtein")
        build = time.perf_counter() - t0
        grown = rss_bytes() - before
        notes.append(f"{label}: build {build:.2f} s, memory_usage {tree.memory_usage() / n:.0f} B/string, "
                     f"resident growth {grown / n:.0f} B/string")
        # The scan keeps pairs scoring 0.8 or more (for these names, about 3 edits).
        brute_all = per_query(lambda q: brute(q, threshold=0.8), qs)
        for r in within_radii:
            table.add(f"{label} find_within {r}", per_query(lambda q, r=r: tree.find_within(q, r), qs),
                      {"match_batch scan >= 0.8": brute_all})
        for k in (1, 10):
            table.add(f"{label} find_nearest k={k}", per_query(lambda q, k=k: tree.find_nearest(q, k), qs),
                      {"match_batch scan limit=k": per_query(lambda q, k=k: brute(q, limit=k), qs)})
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "tree.bin")
            save = timed(lambda: tree.save(path), repeat=2)
            size = os.path.getsize(path)
            load = timed(lambda: cls.load(path), repeat=2)
        notes.append(f"{label}: file {size / 1e6:.1f} MB, save {size / save / 1e6:.0f} MB/s, "
                     f"load {size / load / 1e6:.0f} MB/s")
        del tree

    # N-gram indexes: top-10 by shared bigrams against a scan with ngram_similarity.
    t0 = time.perf_counter()
    grams = vc.PyNgramIndex.build(names, 2)
    notes.append(f"PyNgramIndex: build {time.perf_counter() - t0:.2f} s, "
                 f"memory_usage {grams.memory_usage() / n:.0f} B/string")
    scan10 = per_query(lambda q: vc.match_batch(q, names, scorer="ngram_similarity", limit=10), qs)
    table.add("PyNgramIndex search_top_k 10", per_query(lambda q: grams.search_top_k(q, 10), qs),
              {"match_batch ngram_similarity limit=10": scan10})
    del grams
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "names.idx")
        t0 = time.perf_counter()
        vc.PyMmapNgramIndex.build_and_save(names, 2, path)
        build = time.perf_counter() - t0
        size = os.path.getsize(path)
        before = rss_bytes()
        opened = vc.PyMmapNgramIndex.open(path)
        grown = rss_bytes() - before
        open_time = timed(lambda: vc.PyMmapNgramIndex.open(path), repeat=2)
        table.add("PyMmapNgramIndex search_top_k 10", per_query(lambda q: opened.search_top_k(q, 10), qs),
                  {"match_batch ngram_similarity limit=10": scan10})
        notes.append(f"PyMmapNgramIndex: build_and_save {build:.2f} s, file {size / 1e6:.1f} MB, "
                     f"open {open_time / size * 1e8:.2f} s per 100 MB ({size / open_time / 1e6:.0f} MB/s), "
                     f"resident growth {grown / 1e6:.0f} MB, memory_usage {opened.memory_usage() / 1e6:.0f} MB")
        del opened

    # Against pybktree on the smaller list (its distance function: our levenshtein).
    small = names[:n_peer]
    t0 = time.perf_counter()
    ours = vc.PyBkTree.build(small, "levenshtein")
    ours_build = time.perf_counter() - t0
    t0 = time.perf_counter()
    theirs = pybktree.BKTree(vc.levenshtein, small)
    theirs_build = time.perf_counter() - t0
    table.add(f"PyBkTree build {n_peer}", ours_build, {"pybktree": theirs_build})
    for r in (1, 2):
        table.add(f"PyBkTree find_within {r} ({n_peer})", per_query(lambda q, r=r: ours.find_within(q, r), qs),
                  {"pybktree find": per_query(lambda q, r=r: theirs.find(q, r), qs)})
    table.show()
    for line in notes:
        print(line)


if __name__ == "__main__":
    main()
