"""Batch matching throughput against RapidFuzz's process module, as ratios in one run.

cdist runs on both cores on both sides (RapidFuzz with workers=-1); match_best and
match_batch run on the pool, against RapidFuzz's single-threaded extractOne/extract.
Peak memory of a 5k x 5k cdist is measured in a fresh process for each library.
"""

import random
import subprocess
import sys

from rapidfuzz import process
from rapidfuzz.distance import JaroWinkler, Levenshtein

import vorlith._core as vc
from benchlib import Table, best_interleaved, names, timed, typo
from people import FIRST, surname


def people(count, seed):
    """Realistic person names: a first name and a generated surname."""
    rng = random.Random(seed)
    return [f"{rng.choice(FIRST)} {surname(rng)}" for _ in range(count)]


def scale_rows(table, scorers):
    """cdist from 1k to 10k names a side, and ten queries without an exact match against
    1M and 5M names; each pair of runs interleaved, the fastest of three kept."""
    for size in (1000, 2000, 4000, 6000, 8000, 10000):
        a, b = people(size, 1), people(size, 2)
        for ours_name, theirs in scorers:
            t = best_interleaved({
                "ours": lambda: vc.cdist(a, b, scorer=ours_name),
                "rf": lambda: process.cdist(a, b, scorer=theirs, workers=-1, dtype="float64"),
            })
            table.add(f"cdist people {size}x{size} {ours_name}", t["ours"],
                      {"rapidfuzz process.cdist": t["rf"]})
    for size in (1_000_000, 5_000_000):
        cands = people(size, 3)
        known = set(cands)
        queries = [q for q in (n + "x" for n in people(12, 4)) if q not in known][:10]
        for ours_name, theirs in scorers:
            t = best_interleaved({
                "ours": lambda: [vc.match_best(q, cands, scorer=ours_name) for q in queries],
                "rf": lambda: [process.extractOne(q, cands, scorer=theirs) for q in queries],
            })
            table.add(f"match_best people {size // 1_000_000}M {ours_name} (x10)", t["ours"],
                      {"rapidfuzz extractOne": t["rf"]})
            t = best_interleaved({
                "ours": lambda: [vc.match_batch(q, cands, scorer=ours_name, threshold=0.8)
                                 for q in queries],
                "rf": lambda: [process.extract(q, cands, scorer=theirs, score_cutoff=0.8,
                                               limit=None) for q in queries],
            })
            table.add(f"match_batch people {size // 1_000_000}M {ours_name} (x10)", t["ours"],
                      {"rapidfuzz extract": t["rf"]})
        del cands, known


def noisy_names(count, seed):
    rng = random.Random(seed)
    return [typo(n, rng) if rng.random() < 0.7 else n for n in names(count, seed)]


# The peak resident size of this process (VmHWM, KiB). Not ru_maxrss: that survives
# exec, so a child started by a large parent would report the parent's size.
PEAK = """
import sys
sys.path.insert(0, {path!r})
from benchlib import names
def peak():
    with open("/proc/self/status") as f:
        return next(int(line.split()[1]) for line in f if line.startswith("VmHWM:"))
a = names(5000, 11); b = names(5000, 12)
base = peak()
if {ours}:
    import vorlith._core as vc
    m = vc.cdist(a, b, scorer="levenshtein")
else:
    from rapidfuzz import process
    from rapidfuzz.distance import Levenshtein
    m = process.cdist(a, b, scorer=Levenshtein.normalized_similarity, workers=-1, dtype="float64")
print(base, peak())
"""


def peak_kib(ours):
    import os
    code = PEAK.format(path=os.path.dirname(os.path.abspath(__file__)), ours=ours)
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
    base, peak = (int(x) for x in out.stdout.split())
    return peak - base


def main():
    table = Table("Batch matching: seconds per run, ours / theirs (below 1.0: faster)", "batch.csv")
    scorers = [("levenshtein", Levenshtein.normalized_similarity), ("jaro_winkler", JaroWinkler.similarity)]
    for size in (1000, 5000):
        a, b = noisy_names(size, 1), noisy_names(size, 2)
        for ours_name, theirs in scorers:
            # Interleaved, the fastest of five: a 10 ms call is at the mercy of the pool's
            # first wake-up and of the machine's other work.
            t = best_interleaved({
                "ours": lambda: vc.cdist(a, b, scorer=ours_name),
                "rf": lambda: process.cdist(a, b, scorer=theirs, workers=-1, dtype="float64"),
            }, rounds=5)
            table.add(f"cdist {size}x{size} {ours_name}", t["ours"], {"rapidfuzz process.cdist": t["rf"]})
    cands = noisy_names(100_000, 3)
    queries = noisy_names(20, 4)
    for ours_name, theirs in scorers:
        ours = timed(lambda: [vc.match_best(q, cands, scorer=ours_name) for q in queries])
        rf = timed(lambda: [process.extractOne(q, cands, scorer=theirs) for q in queries])
        table.add(f"match_best 100k {ours_name} (x20)", ours, {"rapidfuzz extractOne": rf})
        ours = timed(lambda: [vc.match_batch(q, cands, scorer=ours_name, threshold=0.8) for q in queries])
        rf = timed(lambda: [process.extract(q, cands, scorer=theirs, score_cutoff=0.8, limit=None)
                            for q in queries])
        table.add(f"match_batch 100k {ours_name} (x20)", ours, {"rapidfuzz extract": rf})
    scale_rows(table, scorers)
    table.show()
    ours_peak, rf_peak = peak_kib(True), peak_kib(False)
    print(f"\npeak memory of cdist 5000x5000 (KiB above start): ours {ours_peak}, rapidfuzz {rf_peak}, "
          f"ratio {ours_peak / max(rf_peak, 1):.2f}; the result alone is {5000 * 5000 * 8 // 1024} KiB")


if __name__ == "__main__":
    main()
