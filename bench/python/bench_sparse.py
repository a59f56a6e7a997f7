"""Sparse many-to-many matching against RapidFuzz, as ratios in one run.

Queries are copies of choices with one or two typos, choices are distinct synthetic
names, the scorer is the normalized Levenshtein similarity on both sides. Every run
is a fresh process, so its peak resident memory (over the inputs) is its own.

- RapidFuzz `process.cdist` with `score_cutoff` still allocates the dense matrix
  (float32: 4 bytes per pair); where that does not fit in memory it cannot run.
- RapidFuzz `process.extract` per query (the loop a user writes to avoid the matrix)
  is timed on a sample of queries and scaled to all of them.

20k x 20k at 0.4 keeps millions of pairs, so its output (tens of MiB) dominates the
memory: it shows the peak against the output and runs without the peers.

Last, `vorlith best A B` (1200 lines against 10^6, jaro_winkler, threshold 0.85) against
the loop it replaced, one `match_best` per line of A (scoring only, without the tool's
reading and writing, so the old way is flattered).

Usage: bench_sparse.py [--quick] [--cli-only] [--max-size N]
(--quick: sizes divided by 10; --max-size: leave out larger cases)
"""

from __future__ import annotations

import csv
import json
import os
import subprocess
import sys
import tempfile
import time

from benchlib import RESULTS

RUN = r"""
import json, random, resource, sys, time
import numpy as np

SYLLABLES = ["ka", "ri", "to", "mel", "san", "dor", "vi", "lu", "ber", "gen", "ha", "no",
             "tra", "mi", "sol", "ven", "qui", "ros", "zel", "pa", "ek", "or", "im", "ash",
             "bel", "cor", "dun", "fay", "gil", "hol", "jor", "kes", "lin", "mar", "nev", "oss"]

def word(rng, lo, hi):
    return "".join(rng.choice(SYLLABLES) for _ in range(rng.randint(lo, hi))).capitalize()

def choices_of(count, seed=1):
    rng, seen, out = random.Random(seed), set(), []
    while len(out) < count:
        name = f"{word(rng, 1, 3)} {word(rng, 2, 3)}"
        if name not in seen:
            seen.add(name)
            out.append(name)
    return out

def typo(s, rng):
    i = rng.randrange(len(s) - 1)
    c = rng.choice("abcdefghijklmnopqrstuvwxyz")
    return [s[:i] + c + s[i + 1:], s[:i] + s[i + 1:], s[:i] + c + s[i:],
            s[:i] + s[i + 1] + s[i] + s[i + 2:]][rng.randrange(4)]

def queries_of(choices, count, seed=2):
    rng = random.Random(seed)
    out = []
    for _ in range(count):
        q = typo(rng.choice(choices), rng)
        out.append(typo(q, rng) if rng.random() < 0.3 else q)
    return out

n, m, t, which, sample = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3]), sys.argv[4], int(sys.argv[5])
choices = choices_of(m)
queries = queries_of(choices, n)
# Imports first: neither side's libraries count as its memory or time.
if which == "ours":
    import scipy.sparse
    from vorlith import match_sparse
else:
    from rapidfuzz import process
    from rapidfuzz.distance import Levenshtein
base = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
t0 = time.perf_counter()
if which == "ours":
    r = match_sparse(queries, choices, scorer="levenshtein", threshold=t)
    pairs, out_bytes = r.nnz, r.data.nbytes + r.indices.nbytes + r.indptr.nbytes
elif which == "cdist":
    r = process.cdist(queries, choices, scorer=Levenshtein.normalized_similarity,
                      score_cutoff=t, workers=-1, dtype=np.float32)
    pairs, out_bytes = int(np.count_nonzero(r)), r.nbytes
else:
    pairs = 0
    for q in queries[:sample]:
        pairs += len(process.extract(q, choices, scorer=Levenshtein.normalized_similarity,
                                     score_cutoff=t, limit=None))
    pairs, out_bytes = pairs * n // sample, 0
seconds = time.perf_counter() - t0
if which == "extract":
    seconds *= n / sample
peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
print(json.dumps({"seconds": seconds, "peak_mib": (peak - base) / 1024, "pairs": pairs,
                  "out_mib": out_bytes / 2**20}))
"""


def available_bytes() -> int:
    with open("/proc/meminfo") as f:
        for line in f:
            if line.startswith("MemAvailable:"):
                return int(line.split()[1]) * 1024
    return 0


def run(n: int, m: int, t: float, which: str, sample: int = 300) -> dict[str, float] | None:
    if which == "cdist" and n * m * 4 > 0.7 * available_bytes():
        return None  # the dense matrix alone does not fit
    out = subprocess.run([sys.executable, "-c", RUN, str(n), str(m), str(t), which, str(sample)],
                         capture_output=True, text=True, timeout=3600, check=True)
    return json.loads(out.stdout)


OLD_BEST = r"""
import sys, time
import vorlith._core as vc
a = open(sys.argv[1]).read().splitlines()
b = open(sys.argv[2]).read().splitlines()
t0 = time.perf_counter()
found = sum(vc.match_best(line, b, threshold=0.85) is not None for line in a)
print(time.perf_counter() - t0, found)
"""


def cli_best(scale: int) -> list[list[object]]:
    gen = RUN.split("n, m, t, which")[0]
    with tempfile.TemporaryDirectory() as tmp:
        a, b = os.path.join(tmp, "a.txt"), os.path.join(tmp, "b.txt")
        n, m = 1200 // scale, 1_000_000 // scale
        subprocess.run([sys.executable, "-c", gen + f"""
choices = choices_of({m})
open({b!r}, "w").write("\\n".join(choices) + "\\n")
open({a!r}, "w").write("\\n".join(queries_of(choices, {n})) + "\\n")
"""], check=True, timeout=600)
        t0 = time.perf_counter()
        new = subprocess.run([sys.executable, "-m", "vorlith", "best", a, b, "-t", "0.85"],
                             capture_output=True, text=True, timeout=3600)
        ours = time.perf_counter() - t0
        old = subprocess.run([sys.executable, "-c", OLD_BEST, a, b], capture_output=True,
                             text=True, check=True, timeout=3600)
        theirs, found = old.stdout.split()
        rows_new = len(new.stdout.splitlines()) - 1
        label = f"vorlith best {n} x {m}"
        print(f"\n{label}: {ours:.2f} s for {rows_new} rows (whole command); one match_best per "
              f"line: {float(theirs):.2f} s for {found} ({float(theirs) / ours:.1f}x)")
        return [[label, "match_best per line", f"{ours:.3f}", "", rows_new, "",
                 f"{ours / float(theirs):.3f}"]]


def main() -> None:
    scale = 10 if "--quick" in sys.argv else 1
    if "--cli-only" in sys.argv:
        cli_best(scale)
        return
    cases = [(20_000, 0.85), (20_000, 0.4), (100_000, 0.85), (200_000, 0.85), (1_000_000, 0.9)]
    # A low threshold keeps millions of pairs: the output dominates the memory, which is
    # what this case is about, so the peers (whose cost does not depend on it) sit it out.
    output_bound = {(20_000, 0.4)}
    if "--max-size" in sys.argv:
        largest = int(sys.argv[sys.argv.index("--max-size") + 1])
        cases = [(size, t) for size, t in cases if size <= largest]
    rows = []
    print(f"\nSparse matching, levenshtein (sizes / {scale}); peak = resident memory over the inputs")
    print(f"{'size':<18} {'who':<22} {'seconds':>9} {'peak MiB':>9} {'pairs':>10} {'ratio':>7}")
    for full_size, t in cases:
        size = full_size // scale
        ours = run(size, size, t, "ours")
        assert ours is not None
        label = f"{size} x {size} @{t}"
        print(f"{label:<18} {'vorlith match_sparse':<22} {ours['seconds']:>9.2f} "
              f"{ours['peak_mib']:>9.0f} {ours['pairs']:>10} {'':>7}  "
              f"(output {ours['out_mib']:.1f} MiB, peak / output "
              f"{ours['peak_mib'] / max(ours['out_mib'], 1e-9):.2f})")
        rows.append([label, "vorlith", f"{ours['seconds']:.3f}", f"{ours['peak_mib']:.0f}",
                     ours["pairs"], f"{ours['out_mib']:.1f}", ""])
        if size > 200_000 // scale or (full_size, t) in output_bound:
            continue  # the peers would take hours, or the row is about our memory alone
        for who in ("cdist", "extract"):
            theirs = run(size, size, t, who)
            name = f"rapidfuzz {who}"
            if theirs is None:
                need = size * size * 4 / 2**30
                print(f"{label:<18} {name:<22} cannot run: the dense matrix needs {need:.0f} GiB")
                rows.append([label, name, "", "", "", f"{need * 1024:.0f}", "cannot run"])
                continue
            ratio = ours["seconds"] / theirs["seconds"]
            note = " (scaled from a sample)" if who == "extract" else ""
            print(f"{label:<18} {name:<22} {theirs['seconds']:>9.2f} {theirs['peak_mib']:>9.0f} "
                  f"{theirs['pairs']:>10} {ratio:>7.3f}{note}")
            rows.append([label, name, f"{theirs['seconds']:.3f}", f"{theirs['peak_mib']:.0f}",
                         theirs["pairs"], f"{theirs['out_mib']:.1f}", f"{ratio:.3f}"])
    if "--max-size" not in sys.argv:
        rows += cli_best(scale)
    os.makedirs(RESULTS, exist_ok=True)
    with open(os.path.join(RESULTS, "sparse.csv"), "w", newline="") as f:
        w = csv.writer(f)
        w.writerow(["case", "who", "seconds", "peak_mib", "pairs", "output_mib", "ours/theirs"])
        w.writerows(rows)


if __name__ == "__main__":
    main()
