"""Batch matching against RapidFuzz's process module (all cores on both sides), as ratios.

cdist over realistic names (some with non-ASCII letters), match_best / match_batch of
one query over 100k candidates.
"""

import random
import statistics
import time

from rapidfuzz import process
from rapidfuzz.distance import JaroWinkler, Levenshtein

import vorlith._core as vc
from benchlib import Table, names, typo


def typo_names(count: int, seed: int) -> list[str]:
    rng = random.Random(seed)
    return [typo(n, rng) if rng.random() < 0.7 else n for n in names(count, seed)]


def per_run(fn, rounds: int = 5) -> float:
    """Median seconds of one call of fn."""
    fn()
    samples = []
    for _ in range(rounds):
        t0 = time.perf_counter()
        fn()
        samples.append(time.perf_counter() - t0)
    return statistics.median(samples)


SCORERS = {"levenshtein": Levenshtein.normalized_similarity, "jaro_winkler": JaroWinkler.similarity}


def main() -> None:
    table = Table("Batch matching: time per call, ours / theirs (rapidfuzz.process)", "batch.csv")
    for size in (1000, 5000):
        a, b = typo_names(size, 1), typo_names(size, 2)
        for name, theirs in SCORERS.items():
            ours = per_run(lambda: vc.cdist(a, b, scorer=name), 3)
            peer = per_run(lambda: process.cdist(a, b, scorer=theirs, workers=-1), 3)
            table.add(f"cdist {size}x{size} {name}", ours, {"process.cdist": peer})
    cands = typo_names(100_000, 3)
    query = "Jürgen Müllr"
    for name, theirs in SCORERS.items():
        ours = per_run(lambda: vc.match_best(query, cands, scorer=name))
        peer = per_run(lambda: process.extractOne(query, cands, scorer=theirs))
        table.add(f"match_best 100k {name}", ours, {"process.extractOne": peer})
        ours = per_run(lambda: vc.match_batch(query, cands, scorer=name, threshold=0.7))
        peer = per_run(lambda: process.extract(query, cands, scorer=theirs, score_cutoff=0.7,
                                               limit=None))
        table.add(f"match_batch 100k {name} >=0.7", ours, {"process.extract": peer})
    table.show()


if __name__ == "__main__":
    main()
