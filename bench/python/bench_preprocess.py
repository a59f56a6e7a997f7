"""Preprocessing against plain Python and the transliteration peers, as ratios.

- preprocess_batch over 1M short names with fold_case, strip_diacritics and
  normalize_whitespace, against the same chain in plain Python (str.lower,
  unicodedata), on every worker the machine has;
- transliterate_cyrillic per call against anyascii and unidecode.
"""

import os
import random
import statistics
import time
import unicodedata
from collections.abc import Callable, Sequence

from anyascii import anyascii
from unidecode import unidecode

import vorlith._core as vc
from benchlib import Table, names

CHAIN = ["fold_case", "strip_diacritics", "normalize_whitespace"]
MARKS = ("Mn", "Mc", "Me")

CYRILLIC_FIRST = ["Александр", "Дмитрий", "Екатерина", "Наталья", "Сергей", "Юлия", "Олег",
                  "Татьяна", "Владимир", "Анастасия", "Пётр", "Ксения", "Григорий", "Яна"]
CYRILLIC_LAST = ["Иванов", "Смирнова", "Кузнецов", "Попова", "Щербаков", "Жукова", "Шевченко",
                 "Цветаева", "Чернышёв", "Хабибуллина", "Подъячев", "Єрмоленко", "Ґалаґан"]


def python_chain(s: str) -> str:
    s = s.lower()
    s = "".join(c for c in unicodedata.normalize("NFD", s) if unicodedata.category(c) not in MARKS)
    return " ".join(s.split())


def cyrillic_names(count: int, seed: int = 4) -> list[str]:
    rng = random.Random(seed)
    return [f"{rng.choice(CYRILLIC_FIRST)} {rng.choice(CYRILLIC_LAST)}" for _ in range(count)]


def batch_time(fn: Callable[[], object], rounds: int = 3) -> float:
    """Median seconds of one call of fn."""
    samples = []
    for _ in range(rounds):
        t0 = time.perf_counter()
        fn()
        samples.append(time.perf_counter() - t0)
    return statistics.median(samples)


def per_call(fn: Callable[[str], object], items: Sequence[str], rounds: int = 7,
             min_time: float = 0.05) -> float:
    """Median seconds per call of fn over items."""
    loops = 1
    while True:
        t0 = time.perf_counter()
        for _ in range(loops):
            for s in items:
                fn(s)
        if time.perf_counter() - t0 >= min_time:
            break
        loops *= 2
    samples = []
    for _ in range(rounds):
        t0 = time.perf_counter()
        for _ in range(loops):
            for s in items:
                fn(s)
        samples.append((time.perf_counter() - t0) / (loops * len(items)))
    return statistics.median(samples)


def main() -> None:
    count = 1_000_000
    data = names(count)
    assert vc.preprocess_batch(data[:10_000], CHAIN) == [python_chain(s) for s in data[:10_000]]

    cpus = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count()
    table = Table("Preprocessing: time, ours / theirs", "preprocess.csv")
    ours = batch_time(lambda: vc.preprocess_batch(data, CHAIN)) / count
    theirs = batch_time(lambda: [python_chain(s) for s in data]) / count
    table.add(f"preprocess_batch 1M names ({cpus} cpus)", ours,
              {"plain Python str.lower+unicodedata": theirs})

    cyr = cyrillic_names(500)
    table.add("transliterate_cyrillic (names)", per_call(vc.transliterate_cyrillic, cyr),
              {"anyascii": per_call(anyascii, cyr), "unidecode": per_call(unidecode, cyr)})
    table.show()


if __name__ == "__main__":
    main()
