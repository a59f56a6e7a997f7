#!/usr/bin/env python3
"""Writes a synthetic person CSV for load runs, streamed row by row (fixed seed: the same
arguments always give the same file).

Columns: id, first_name, last_name, city, postcode, birth_date. About a fifth of the
rows are altered copies of an earlier person (a typo, a swapped pair of letters, a
dropped birth date), written a few rows later, so a deduplication has real matches.
Postcodes are drawn from many values so that blocking on them keeps blocks small.

Usage: scripts/make_records_csv.py OUT.csv [--rows 10000000] [--seed 23]
"""

import argparse
import csv
import random
import sys

FIRST = ["anna", "maria", "john", "peter", "olga", "ivan", "lucia", "marco", "sara", "ahmed",
         "chen", "yuki", "fatima", "jose", "emma", "liam", "noah", "mia", "zoe", "omar",
         "katherine", "robert", "elena", "pavel", "ingrid", "sven", "aiko", "hugo", "lena", "tomas"]
LAST = ["smith", "müller", "garcia", "rossi", "novak", "kowalski", "ivanov", "dubois", "jensen",
        "silva", "nguyen", "tanaka", "kim", "cohen", "o'brien", "schmidt", "weber", "moreau",
        "lindqvist", "popescu", "horvat", "andersen", "fischer", "costa", "petrov", "yilmaz"]
CITIES = ["oslo", "rome", "berlin", "paris", "madrid", "vienna", "prague", "lisbon", "dublin",
          "warsaw", "zagreb", "athens", "helsinki", "riga", "sofia", "bern"]


def typo(rng, s):
    if len(s) < 2:
        return s
    k = rng.randrange(len(s) - 1)
    kind = rng.randrange(3)
    if kind == 0:
        return s[:k] + s[k + 1] + s[k] + s[k + 2:]
    if kind == 1:
        return s[:k] + s[k + 1:]
    return s[:k] + rng.choice("aeiourstn") + s[k + 1:]


def person(rng, postcodes):
    return [rng.choice(FIRST), rng.choice(LAST) + ("" if rng.random() < 0.7 else "-" + rng.choice(LAST)),
            rng.choice(CITIES), "%06d" % rng.randrange(postcodes),
            "%04d-%02d-%02d" % (rng.randrange(1930, 2010), rng.randrange(1, 13), rng.randrange(1, 29))]


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("out")
    ap.add_argument("--rows", type=int, default=10_000_000)
    ap.add_argument("--seed", type=int, default=23)
    args = ap.parse_args()
    rng = random.Random(args.seed)
    postcodes = max(args.rows // 4, 1)
    pending = []  # (row number at which to write, altered copy)
    with (sys.stdout if args.out == "-" else open(args.out, "w", newline="", encoding="utf-8")) as f:
        w = csv.writer(f, lineterminator="\n")
        w.writerow(["id", "first_name", "last_name", "city", "postcode", "birth_date"])
        for i in range(args.rows):
            if pending and pending[0][0] <= i:
                row = pending.pop(0)[1]
            else:
                row = person(rng, postcodes)
                if rng.random() < 0.25:
                    copy = list(row)
                    field = rng.choice([0, 1, 1, 4])
                    copy[field] = typo(rng, copy[field]) if field < 2 else ""
                    pending.append((i + rng.randrange(1, 50), copy))
            w.writerow([str(i)] + row)


if __name__ == "__main__":
    main()
