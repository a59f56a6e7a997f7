"""Deduplication on a Dask LocalCluster against the single-process pipeline, and a
projection to larger clusters.

The table (first name, surname, date of birth, city; 10% duplicates with a typo in the
first name) is generated with a fixed seed. Rules: candidates from exact surname OR exact
date of birth and city; Jaro-Winkler on the first name, exact date of birth and city;
threshold 0.8 on the mean.

Runs, each timed from the pandas table to the pairs in the client:
- single: PyPipeline.dedup over records_from_columns (one process, all cores);
- dask-1, dask-2: vorlith.dask.dedup on a LocalCluster of 1 and 2 worker processes (one
  thread each), PARTITIONS partitions.
Then one partition's work is timed alone (its share of the shuffle's input and its
pipeline runs), with the bytes each partition sends through the shuffles, and projected
to 100M records on 50 workers: time = (records per worker / records per partition) x
partition time, plus the shuffle volume over an assumed network bandwidth. A projection,
not a measurement.

Usage: bench_dask.py [RECORDS] [PARTITIONS]   (default 2000000 16)
"""

from __future__ import annotations

import os
import random
import sys
import time

import pandas as pd

from people import CITIES, FIRST, surname

import dask.dataframe as dd
from dask.distributed import Client, LocalCluster

import vorlith._core as vc
import vorlith.dask as vdask
from vorlith.records import records_from_columns

BANDWIDTH = 1e9 / 8  # bytes per second each worker is assumed to get (1 Gbit/s)


def typo(s: str, rng: random.Random) -> str:
    i = rng.randrange(max(1, len(s) - 1))
    return s[:i] + rng.choice("aeiou") + s[i + 1:]


def table(n: int) -> pd.DataFrame:
    rng = random.Random(42)
    rows = []
    for i in range(n):
        if rows and rng.random() < 0.1:
            _, first, last, dob, city = rows[rng.randrange(len(rows))]
            first = typo(first, rng)
        else:
            first, last = rng.choice(FIRST), surname(rng)
            dob = f"{rng.randint(1930, 2005)}-{rng.randint(1, 12):02d}-{rng.randint(1, 28):02d}"
            city = rng.choice(CITIES)
        rows.append((f"p{i}", first, last, dob, city))
    return pd.DataFrame(rows, columns=["id", "first", "surname", "dob", "city"])


def pipeline() -> vc.PyPipeline:
    p = vc.PyPipeline()
    p.block_exact("surname")
    p.block_exact("dob")
    p.compare_string("first", "jaro_winkler")
    p.compare_exact("dob")
    p.compare_exact("city")
    p.classify_threshold(0.8)
    return p


def timed(f):
    start = time.perf_counter()
    out = f()
    return out, time.perf_counter() - start


def main() -> None:
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 2_000_000
    partitions = int(sys.argv[2]) if len(sys.argv) > 2 else 16
    frame, made = timed(lambda: table(n))
    print(f"records {n:,} (made in {made:.1f} s), partitions {partitions}, cores {os.cpu_count()}")
    p = pipeline()

    single, t_single = timed(lambda: p.dedup(records_from_columns(frame, "id")))
    print(f"single   {t_single:8.2f} s  pairs {len(single):,}")

    for workers in (1, 2):
        with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                          dashboard_address=None, silence_logs=50) as cluster, Client(cluster):
            ddf = dd.from_pandas(frame, npartitions=partitions)
            got, t = timed(lambda: vdask.dedup(ddf, p, "id").compute())
            assert len(got) == len(single), (len(got), len(single))
            print(f"dask-{workers}   {t:8.2f} s  pairs {len(got):,}  x{t / t_single:.2f} of single")

    # One partition's work, alone: the rows of every blocker that land in partition 0
    # after the shuffle (keyed and hashed as the shuffle does), and its pipeline runs.
    config = vdask._config(p)
    positioned = vdask._assign_positions(frame, 0)
    fields = [c for c in frame.columns if c != "id"]
    shuffle_bytes = 0
    t_part = 0.0
    for blocker in config["blockers"]:
        keyed, t_key = timed(lambda: vdask._keyed(positioned, blocker, config, None))
        shuffle_bytes += int(keyed.memory_usage(deep=True).sum()) // partitions
        mine = keyed[pd.util.hash_pandas_object(keyed[vdask._KEY], index=False) % partitions == 0]
        _, t_run = timed(lambda: vdask._run_dedup(mine, __import__("json").dumps(
            vdask._one_blocker(config, blocker)), "id", fields, False))
        t_part += t_key / partitions + t_run
    per_part = n / partitions
    print(f"one partition ({per_part:,.0f} records): {t_part:.2f} s of work, "
          f"{shuffle_bytes / 1e6:.1f} MB through the shuffles")
    big, workers = 100_000_000, 50
    per_worker = big / workers
    compute = per_worker / per_part * t_part
    network = per_worker / per_part * shuffle_bytes / BANDWIDTH
    print(f"projection: {big:,} records on {workers} workers: {compute:.0f} s of partition work "
          f"+ {network:.0f} s of shuffle at 1 Gbit/s per worker = {compute + network:.0f} s "
          f"(block sizes as in this table; one core per worker)")


if __name__ == "__main__":
    main()
