"""Comparison of candidate pairs (jaro_winkler on the first name, exact on the surname, date
on the date of birth): pairs per second on one core, ours against recordlinkage's Compare
(string jarowinkler, exact, date) on the same synthetic person table and the same pairs.

Our side runs the core's pair comparison through the bench driver bench/cpp/compare_bench
(built here into build/bench), on one worker; recordlinkage runs with n_jobs=1. Both are
timed in processor seconds of their process, which a loaded machine disturbs far less than
time on the wall; figures on a shared machine stay indicative, the ratio is what counts.
"""

from __future__ import annotations

import json
import os
import warnings
import random
import subprocess
import tempfile
import time

import pandas as pd
import recordlinkage

from benchlib import FIRST, LAST, RESULTS, typo

ROOT = os.path.join(os.path.dirname(__file__), "..", "..")
BUILD = os.path.join(ROOT, "build", "bench")
CITIES = ["Springfield", "Rivertown", "Lakeside", "Hillview", "Oakdale", "Brookfield", "Fairview",
          "Greenville", "Kingston", "Milton"]


def people(count: int, seed: int = 5) -> pd.DataFrame:
    """Persons with first name, surname, date of birth, city and postcode; one in four is
    a near-duplicate of an earlier one (a typo in a name, a day or month changed)."""
    rng = random.Random(seed)
    rows: list[dict[str, str]] = []
    for i in range(count):
        if i >= 10 and rng.random() < 0.25:
            src = dict(rows[rng.randrange(i)])
            field = rng.choice(["first_name", "surname", "dob"])
            if field == "dob":
                y, m, d = src["dob"].split("-")
                src["dob"] = f"{y}-{m}-{(int(d) % 28) + 1:02d}" if rng.random() < 0.5 else f"{y}-{(int(m) % 12) + 1:02d}-{d}"
            else:
                src[field] = typo(src[field], rng)
            src["id"] = f"p{i}"
            rows.append(src)
            continue
        rows.append({
            "id": f"p{i}",
            "first_name": rng.choice(FIRST) + rng.choice(["", "a", "e", "o", "y"]),
            "surname": rng.choice(LAST) + rng.choice(["", "s", "son", "er"]),
            "dob": f"{rng.randrange(1940, 2005)}-{rng.randrange(1, 13):02d}-{rng.randrange(1, 29):02d}",
            "city": rng.choice(CITIES),
            "postcode": f"{rng.randrange(100, 400)}",
        })
    return pd.DataFrame(rows)


def build_driver() -> str:
    subprocess.run(["cmake", "-S", ROOT, "-B", BUILD, "-G", "Ninja", "-DVORLITH_BUILD_BENCH=ON",
                    "-DCMAKE_BUILD_TYPE=Release"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", BUILD, "--target", "compare_bench", "-j",
                    os.environ.get("JOBS", "1")], check=True, stdout=subprocess.DEVNULL)
    return os.path.join(BUILD, "bench", "cpp", "compare_bench")


def write_inputs(tmp: str, df: pd.DataFrame, pairs: pd.MultiIndex) -> tuple[str, str]:
    records = os.path.join(tmp, "records.tsv")
    pair_file = os.path.join(tmp, "pairs.tsv")
    df[["id", "first_name", "surname", "dob", "city", "postcode"]].to_csv(
        records, sep="\t", index=False)
    with open(pair_file, "w") as f:
        for a, b in zip(pairs.get_level_values(0), pairs.get_level_values(1)):
            f.write(f"{a}\t{b}\n")
    return records, pair_file


def ours(driver: str, records: str, pair_file: str) -> float:
    """Best pairs per processor second of five passes in one process."""
    out = subprocess.run([driver, records, pair_file, "5"], check=True, capture_output=True,
                         text=True).stdout
    return json.loads(out)["pairs_per_s"]


def their_compare() -> recordlinkage.Compare:
    comp = recordlinkage.Compare(n_jobs=1)
    comp.string("first_name", "first_name", method="jarowinkler")
    comp.exact("surname", "surname")
    comp.date("dob", "dob")
    return comp


def theirs(comp: recordlinkage.Compare, frame: pd.DataFrame, pairs: pd.MultiIndex) -> float:
    t0 = time.process_time()
    comp.compute(pairs, frame)
    return len(pairs) / (time.process_time() - t0)


def main() -> None:
    warnings.simplefilter("ignore", FutureWarning)  # recordlinkage on a recent pandas
    driver = build_driver()
    df = people(20000)
    pairs = recordlinkage.Index()
    pairs.block("postcode")
    candidates = pairs.index(df)
    print(f"\nComparing candidate pairs: {len(df)} records, {len(candidates)} pairs "
          "(blocked on postcode), one core, processor time")
    frame = df.copy()
    frame["dob"] = pd.to_datetime(frame["dob"])
    comp = their_compare()
    mine = rl = 0.0
    with tempfile.TemporaryDirectory() as tmp:
        records, pair_file = write_inputs(tmp, df, candidates)
        # Rounds in turn, best of each, so that a slow spell of the shared machine falls
        # on both alike.
        for _ in range(3):
            mine = max(mine, ours(driver, records, pair_file))
            rl = max(rl, theirs(comp, frame, candidates))
    ratio = mine / rl
    print(f"{'':<34} {'pairs per processor s':>22}")
    print(f"{'vorlith compare_pairs':<34} {mine:>22,.0f}")
    print(f"{'recordlinkage Compare':<34} {rl:>22,.0f}")
    print(f"ours / theirs in pairs per second: {ratio:.1f}x")
    with open(os.path.join(RESULTS, "compare.csv"), "w") as f:
        f.write("row,records,pairs,ours_pairs_per_cpu_s,recordlinkage_pairs_per_cpu_s,speedup\n")
        f.write(f"jaro_winkler+exact+date,{len(df)},{len(candidates)},{mine:.0f},"
                f"{rl:.0f},{ratio:.2f}\n")


if __name__ == "__main__":
    main()
