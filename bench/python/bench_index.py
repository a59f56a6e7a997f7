"""The string indexes against a brute-force scan (match_batch over the same list, on both
cores) and the BK-tree against pybktree (a pure-Python BK-tree), as ratios measured in one
run.

Rows: find_within at distance 1 and 2 and find_nearest with k = 1 and 10 of the trees;
top-10 queries of the n-gram indexes (in memory and opened from its file) and of the
inverted index (character bigrams and words) against match_batch with ngram_similarity;
loading each saved index and opening the memory-mapped one against a plain read of the
same file from the page cache (1.0: as fast as reading it). The figures that have no
peer (build time, file size, memory per string, save/load MB/s, open time per 100 MB and
resident memory) follow the ratio rows in the CSV under their own header. The list is
made of realistic, mostly distinct person names (first name, optional middle initial, a
surname built from syllables, some typos). Usage: bench_index.py [count, default
1000000] [peer count, default 100000].
"""

import csv
import os
import random
import sys
import tempfile
import time

import pybktree

import vorlith._core as vc
from benchlib import FIRST, RESULTS, Table, timed, typo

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


def read_file(path):
    with open(path, "rb") as f:
        return f.read()


def rss_bytes():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def main():
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 1_000_000
    n_peer = int(sys.argv[2]) if len(sys.argv) > 2 else 100_000
    names = realistic_names(n)
    qs = queries(names)
    table = Table(f"Indexes over {n} names: seconds, ours / theirs (below 1.0: faster)", "index.csv")
    figures = []  # (figure, value, unit)

    def figure(name, value, unit):
        figures.append((name, value, unit))

    def brute(q, threshold=None, limit=None):
        return vc.match_batch(q, names, scorer="levenshtein", threshold=threshold, limit=limit)

    def persisted(label, index, load, ext):
        """Save and load figures of an index, and its load against a plain read."""
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "index." + ext)
            save = timed(lambda: index.save(path), repeat=2)
            size = os.path.getsize(path)
            loaded = timed(lambda: load(path), repeat=2)
            table.add(f"{label} load", loaded, {"read of the file": timed(lambda: read_file(path), repeat=2)})
        figure(f"{label} file size", size / 1e6, "MB")
        figure(f"{label} save", size / save / 1e6, "MB/s")
        figure(f"{label} load", size / loaded / 1e6, "MB/s")

    for cls, within_radii in ((vc.PyBkTree, (1, 2)), (vc.PyVpTree, (0.05, 0.1))):
        label = cls.__name__
        before = rss_bytes()
        t0 = time.perf_counter()
        tree = cls.build(names, "levenshtein")
        figure(f"{label} build", time.perf_counter() - t0, "s")
        figure(f"{label} resident growth", (rss_bytes() - before) / n, "B/string")
        figure(f"{label} memory_usage", tree.memory_usage() / n, "B/string")
        # The scan keeps pairs scoring 0.8 or more (for these names, about 3 edits).
        brute_all = per_query(lambda q: brute(q, threshold=0.8), qs)
        for r in within_radii:
            table.add(f"{label} find_within {r}", per_query(lambda q, r=r: tree.find_within(q, r), qs),
                      {"match_batch scan >= 0.8": brute_all})
        for k in (1, 10):
            table.add(f"{label} find_nearest k={k}", per_query(lambda q, k=k: tree.find_nearest(q, k), qs),
                      {"match_batch scan limit=k": per_query(lambda q, k=k: brute(q, limit=k), qs)})
        persisted(label, tree, cls.load, "bin")
        del tree

    # N-gram indexes: top-10 by shared bigrams against a scan with ngram_similarity.
    scan10 = {"match_batch ngram_similarity limit=10":
              per_query(lambda q: vc.match_batch(q, names, scorer="ngram_similarity", limit=10), qs)}
    before = rss_bytes()
    t0 = time.perf_counter()
    grams = vc.PyNgramIndex.build(names, 2)
    figure("PyNgramIndex build", time.perf_counter() - t0, "s")
    figure("PyNgramIndex resident growth", (rss_bytes() - before) / n, "B/string")
    figure("PyNgramIndex memory_usage", grams.memory_usage() / n, "B/string")
    table.add("PyNgramIndex search_top_k 10", per_query(lambda q: grams.search_top_k(q, 10), qs), scan10)
    persisted("PyNgramIndex", grams, vc.PyNgramIndex.load, "bin")
    del grams
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "names.idx")
        t0 = time.perf_counter()
        vc.PyMmapNgramIndex.build_and_save(names, 2, path)
        figure("PyMmapNgramIndex build_and_save", time.perf_counter() - t0, "s")
        size = os.path.getsize(path)
        figure("PyMmapNgramIndex file size", size / 1e6, "MB")
        before = rss_bytes()
        opened = vc.PyMmapNgramIndex.open(path)
        figure("PyMmapNgramIndex resident growth at open", (rss_bytes() - before) / 1e6, "MB")
        figure("PyMmapNgramIndex memory_usage", opened.memory_usage() / n, "B/string")
        open_time = timed(lambda: vc.PyMmapNgramIndex.open(path), repeat=3)
        table.add("PyMmapNgramIndex open", open_time, {"read of the file": timed(lambda: read_file(path))})
        figure("PyMmapNgramIndex open", open_time / size * 1e8, "s per 100 MB")
        figure("PyMmapNgramIndex open", size / open_time / 1e6, "MB/s")
        table.add("PyMmapNgramIndex search_top_k 10", per_query(lambda q: opened.search_top_k(q, 10), qs), scan10)
        del opened

    # The inverted index (not persisted): bigrams as above, and words.
    for tokenizer in ("ngram:2", "whitespace"):
        before = rss_bytes()
        t0 = time.perf_counter()
        inverted = vc.PyInvertedIndex.build(names, tokenizer)
        figure(f"PyInvertedIndex {tokenizer} build", time.perf_counter() - t0, "s")
        figure(f"PyInvertedIndex {tokenizer} resident growth", (rss_bytes() - before) / n, "B/string")
        table.add(f"PyInvertedIndex {tokenizer} search_top_k 10",
                  per_query(lambda q: inverted.search_top_k(q, 10), qs), scan10)
        del inverted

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
    print(f"\nFigures over {n} names")
    for name, value, unit in figures:
        print(f"{name:<48} {value:>10.2f} {unit}")
    # The figures follow the ratio rows, under their own header.
    with open(os.path.join(RESULTS, table.filename), "a", newline="") as f:
        w = csv.writer(f)
        w.writerow([])
        w.writerow(["figure", "value", "unit"])
        for name, value, unit in figures:
            w.writerow([name, f"{value:.2f}", unit])


if __name__ == "__main__":
    main()
