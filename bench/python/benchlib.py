"""Shared helpers of the Python benchmarks: seeded inputs, per-call timing, ratio tables.

Every row times our function and each peer on the same inputs in the same run, and
reports ours / theirs (below 1.0: we are faster).
"""

from __future__ import annotations

import csv
import os
import random
import statistics
import string
import time
from collections.abc import Callable, Sequence

RESULTS = os.path.join(os.path.dirname(__file__), "..", "results")

FIRST = ["James", "Mary", "Robert", "Patricia", "Jennifer", "Michael", "Linda", "Elizabeth",
         "William", "Barbara", "Jürgen", "Zoë", "François", "Siobhán", "Mohammed", "Aleksandr"]
LAST = ["Smith", "Johnson", "Williams", "Brown", "Jones", "Garcia", "Miller", "Davis",
        "Rodriguez", "Martinez", "Hernández", "Müller", "O'Brien", "Nakamura", "Kowalski"]


def names(count: int, seed: int = 1) -> list[str]:
    """Realistic person names of 8-20 characters."""
    rng = random.Random(seed)
    out = []
    while len(out) < count:
        name = f"{rng.choice(FIRST)} {rng.choice(LAST)}"
        if 8 <= len(name) <= 20:
            out.append(name)
    return out


def typo(s: str, rng: random.Random) -> str:
    """One random edit: substitution, deletion, insertion or adjacent swap."""
    if len(s) < 2:
        return s + "x"
    i = rng.randrange(len(s) - 1)
    kind = rng.randrange(4)
    c = rng.choice(string.ascii_lowercase)
    if kind == 0:
        return s[:i] + c + s[i + 1:]
    if kind == 1:
        return s[:i] + s[i + 1:]
    if kind == 2:
        return s[:i] + c + s[i:]
    return s[:i] + s[i + 1] + s[i] + s[i + 2:]


def name_pairs(count: int, seed: int = 2) -> list[tuple[str, str]]:
    rng = random.Random(seed)
    base = names(count, seed)
    return [(n, typo(typo(n, rng), rng)) for n in base]


def long_pairs(count: int, length: int = 200, seed: int = 3) -> list[tuple[str, str]]:
    rng = random.Random(seed)
    out = []
    for _ in range(count):
        a = "".join(rng.choice(string.ascii_lowercase[:12]) for _ in range(length))
        b = a
        for _ in range(length // 10):
            b = typo(b, rng)
        out.append((a, b[:length].ljust(length, "z")))
    return out


def equal_length(pairs: Sequence[tuple[str, str]]) -> list[tuple[str, str]]:
    return [(a, b[: len(a)].ljust(len(a), "q")) for a, b in pairs]


def per_call(fn: Callable[[str, str], object], pairs: Sequence[tuple[str, str]],
             rounds: int = 7, min_time: float = 0.05) -> float:
    """Median seconds per call of fn over pairs."""
    loops = 1
    while True:
        t0 = time.perf_counter()
        for _ in range(loops):
            for a, b in pairs:
                fn(a, b)
        if time.perf_counter() - t0 >= min_time:
            break
        loops *= 2
    samples = []
    for _ in range(rounds):
        t0 = time.perf_counter()
        for _ in range(loops):
            for a, b in pairs:
                fn(a, b)
        samples.append((time.perf_counter() - t0) / (loops * len(pairs)))
    return statistics.median(samples)


def per_call_interleaved(fns: dict[str, Callable[[str, str], object]],
                         pairs: Sequence[tuple[str, str]], rounds: int = 9,
                         min_time: float = 0.05) -> dict[str, float]:
    """Median seconds per call of each function, their rounds taken in turn, so that a
    slow spell of a shared machine falls on all of them alike."""
    loops = {}
    for name, fn in fns.items():
        n = 1
        while True:
            t0 = time.perf_counter()
            for _ in range(n):
                for a, b in pairs:
                    fn(a, b)
            if time.perf_counter() - t0 >= min_time:
                break
            n *= 2
        loops[name] = n
    samples: dict[str, list[float]] = {name: [] for name in fns}
    for _ in range(rounds):
        for name, fn in fns.items():
            n = loops[name]
            t0 = time.perf_counter()
            for _ in range(n):
                for a, b in pairs:
                    fn(a, b)
            samples[name].append((time.perf_counter() - t0) / (n * len(pairs)))
    return {name: statistics.median(v) for name, v in samples.items()}


def best_of(fn: Callable[[], object], repeat: int = 3) -> tuple[float, object]:
    """The fastest of repeat runs of fn in seconds, and the result of the last run."""
    best, out = float("inf"), None
    for _ in range(repeat):
        t0 = time.perf_counter()
        out = fn()
        best = min(best, time.perf_counter() - t0)
    return best, out


def best_interleaved(fns: dict[str, Callable[[], object]], rounds: int = 3) -> dict[str, float]:
    """The fastest of rounds runs of each function in seconds, their runs taken in turn,
    so that a slow spell of a shared machine falls on all of them alike."""
    best = dict.fromkeys(fns, float("inf"))
    for _ in range(rounds):
        for name, fn in fns.items():
            t0 = time.perf_counter()
            out = fn()
            best[name] = min(best[name], time.perf_counter() - t0)
            del out
    return best


def timed(fn: Callable[[], object], repeat: int = 3) -> float:
    """The fastest of repeat runs of fn, in seconds."""
    return best_of(fn, repeat)[0]


class Table:
    """Rows of (name, ours, {peer: theirs}) printed as ratios and saved as CSV."""

    def __init__(self, title: str, filename: str) -> None:
        self.title = title
        self.filename = filename
        self.rows: list[tuple[str, str, float, float]] = []

    def add(self, row: str, ours: float, peers: dict[str, float]) -> None:
        for peer, theirs in peers.items():
            self.rows.append((row, peer, ours, theirs))

    def show(self) -> None:
        print(f"\n{self.title}")
        print(f"{'row':<40} {'peer':<28} {'ours ns':>9} {'theirs ns':>10} {'ratio':>7}")
        for row, peer, ours, theirs in self.rows:
            print(f"{row:<40} {peer:<28} {ours * 1e9:>9.1f} {theirs * 1e9:>10.1f} {ours / theirs:>7.2f}")
        os.makedirs(RESULTS, exist_ok=True)
        with open(os.path.join(RESULTS, self.filename), "w", newline="") as f:
            w = csv.writer(f)
            w.writerow(["row", "peer", "ours_ns", "theirs_ns", "ratio"])
            for row, peer, ours, theirs in self.rows:
                w.writerow([row, peer, f"{ours * 1e9:.1f}", f"{theirs * 1e9:.1f}", f"{ours / theirs:.3f}"])
