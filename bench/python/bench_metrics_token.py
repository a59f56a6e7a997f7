"""Per-call time of the token ratios against RapidFuzz's fuzz functions, as ratios.

RapidFuzz reports 0-100 and processes its inputs differently by default: only the
time is compared, not the values.
"""

import random

from rapidfuzz import fuzz

import vorlith._core as vc
from benchlib import Table, name_pairs, per_call

WORDS = ["acme", "corp", "international", "holdings", "limited", "north", "south", "bank",
         "of", "the", "trust", "group", "müller", "société", "générale", "services"]


def sentence_pairs(count: int, seed: int = 4) -> list[tuple[str, str]]:
    """Company-like names of 3-6 words, the second a shuffled variant with one word changed."""
    rng = random.Random(seed)
    out = []
    for _ in range(count):
        words = [rng.choice(WORDS) for _ in range(rng.randint(3, 6))]
        other = words[:]
        rng.shuffle(other)
        other[rng.randrange(len(other))] = rng.choice(WORDS)
        out.append((" ".join(words), " ".join(other)))
    return out


def needle_pairs(count: int, seed: int = 5) -> list[tuple[str, str]]:
    """A short name against a longer text that contains a variant of it."""
    rng = random.Random(seed)
    names = name_pairs(count, seed)
    out = []
    for a, b in names:
        filler = " ".join(rng.choice(WORDS) for _ in range(4))
        out.append((a, f"{filler} {b} {filler}"))
    return out


def main() -> None:
    table = Table("Token ratios: per-call time, ours / theirs", "token.csv")
    inputs = {"names 8-20": name_pairs(500), "3-6 words": sentence_pairs(500)}
    for label, pairs in inputs.items():
        table.add(f"token_sort_ratio ({label})", per_call(vc.token_sort_ratio, pairs),
                  {"rapidfuzz fuzz.token_sort_ratio": per_call(fuzz.token_sort_ratio, pairs)})
        table.add(f"token_set_ratio ({label})", per_call(vc.token_set_ratio, pairs),
                  {"rapidfuzz fuzz.token_set_ratio": per_call(fuzz.token_set_ratio, pairs)})
    for label, pairs in {"names 8-20": name_pairs(500), "name in text": needle_pairs(300)}.items():
        table.add(f"partial_ratio ({label})", per_call(vc.partial_ratio, pairs),
                  {"rapidfuzz fuzz.partial_ratio": per_call(fuzz.partial_ratio, pairs)})
    table.show()


if __name__ == "__main__":
    main()
