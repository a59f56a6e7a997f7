"""End-to-end deduplication of a synthetic person table, against Splink and recordlinkage.

The table (first name, surname, date of birth, city) is generated with a fixed seed:
about 10% of the records are duplicates of another record with typos, transposed
characters or missing values, so the true pairs are known. Every engine runs the same
rules: candidates from surname soundex OR exact date of birth; Jaro-Winkler on both
names, exact comparison of date of birth and city; Fellegi-Sunter with parameters
estimated by EM. vorlith and Splink class a pair as a match when its posterior match
probability is at least POSTERIOR (recordlinkage's ECM classifier has its own rule).
Each engine runs in its own process (so peak memory is its own) and is reported with
wall time, candidate pairs per second per core, peak resident memory and pairwise
precision, recall and F1 of the pairs it classes as matches.

vorlith's rule: the posterior of a pair is lambda M / (lambda M + (1 - lambda) U), where
M and U are the products of m_k (or 1 - m_k) and u_k (or 1 - u_k) over its agreeing (or
disagreeing) fields and lambda the match proportion. It is at least P exactly when the
Fellegi-Sunter weight ln(M / U) is at least logit(P) - logit(lambda), so a
Fellegi-Sunter classifier with both bands at that weight applies it. m, u and lambda are
estimated by EM (with the classifier's agreement rule, score >= 0.5) from the comparison
vectors of a sample of the candidate pairs: the candidates among a random share of the
records. A candidate pair is among them exactly when both its records are drawn (the
blocking keys belong to the records), so they are a sample of the candidates in which
every pair, matching or not, has the same chance: the proportions EM estimates, lambda
among them, are those of all candidates.

"vorlith-posterior" runs the same blocking and comparisons with the rule of
``vorlith.linkage`` (the ``fs-posterior`` classification of ``vorlith dedup``).

Usage: bench_dedup.py [RECORDS] [ENGINES...]
       (default 100000; vorlith vorlith-posterior splink recordlinkage)
Peers that are not installed are skipped. On a shared machine the times are indicative.
"""

from __future__ import annotations

import json
import math
import os
import random
import resource
import subprocess
import sys
import time

from people import CITIES, FIRST, surname

# A pair is a match when its posterior match probability is at least this.
POSTERIOR = 0.9
# Records whose candidate pairs vorlith's EM estimate is made from (a random sample).
EM_RECORDS = 25_000

def typo(s: str, rng: random.Random) -> str:
    if len(s) < 3:
        return s
    i = rng.randrange(len(s) - 1)
    kind = rng.randrange(4)
    if kind == 0:
        return s[:i] + rng.choice("abcdefghijklmnopqrstuvwxyz") + s[i + 1:]
    if kind == 1:
        return s[:i] + s[i + 1:]
    if kind == 2:
        return s[:i] + rng.choice("aeiou") + s[i:]
    return s[:i] + s[i + 1] + s[i] + s[i + 2:]  # transposition


def generate(n: int, seed: int = 2024):
    """Columns (id, first, surname, dob, city; None = missing) and the true pairs."""
    rng = random.Random(seed)
    originals = n - n // 10
    rows = []
    for i in range(originals):
        dob = f"{rng.randint(1940, 2005)}-{rng.randint(1, 12):02d}-{rng.randint(1, 28):02d}"
        rows.append([str(i), rng.choice(FIRST), surname(rng), dob, rng.choice(CITIES)])
    truth = set()
    for k in range(n - originals):
        src = rng.randrange(originals)
        _, first, last, dob, city = rows[src]
        change = rng.randrange(5)
        if change == 0:
            first = typo(first, rng)
        elif change == 1:
            last = typo(last, rng)
        elif change == 2:
            dob = dob[:5] + dob[8:] + dob[4:8] if rng.random() < 0.5 else None  # day/month swap or missing
        elif change == 3:
            city = None
        else:
            first, last = typo(first, rng), typo(last, rng)
        rid = str(originals + k)
        rows.append([rid, first, last, dob, city])
        truth.add((str(src), rid))
    columns = {name: [r[j] for r in rows] for j, name in enumerate(["id", "first", "surname", "dob", "city"])}
    return columns, truth


def candidate_count(columns) -> int:
    """Pairs proposed by surname soundex OR dob: |A| + |B| - |A and B|."""
    import vorlith

    def pairs(keys):
        counts = {}
        for k in keys:
            if k is not None:
                counts[k] = counts.get(k, 0) + 1
        return sum(c * (c - 1) // 2 for c in counts.values())

    sx = [vorlith.soundex(s) for s in columns["surname"]]
    return pairs(sx) + pairs(columns["dob"]) - pairs(
        [None if d is None else (s, d) for s, d in zip(sx, columns["dob"])])


def quality(predicted, truth):
    predicted = {tuple(sorted(p, key=int)) for p in predicted}
    truth = {tuple(sorted(p, key=int)) for p in truth}
    tp = len(predicted & truth)
    precision = tp / len(predicted) if predicted else 0.0
    recall = tp / len(truth) if truth else 0.0
    f1 = 2 * precision * recall / (precision + recall) if precision + recall else 0.0
    return precision, recall, f1


# ---- engines: each returns (predicted pairs, cores used) ----

def fs_posterior_weight(p_match: float, posterior: float) -> float:
    """The Fellegi-Sunter weight at which a pair's posterior match probability is posterior."""
    def logit(x):
        return math.log(x / (1.0 - x))
    return logit(posterior) - logit(p_match)


def run_vorlith(columns):
    import vorlith
    import vorlith._core as vc

    records = vorlith.records_from_columns(columns, id_column="id")

    def pipeline():
        p = vorlith.PyPipeline()
        p.block_phonetic("surname", "soundex")
        p.block_exact("dob")
        p.compare_string("first", "jaro_winkler")
        p.compare_string("surname", "jaro_winkler")
        p.compare_exact("dob")
        p.compare_exact("city")
        return p

    # The comparison vectors of the candidates among the sampled records (a threshold of
    # 0 keeps them all), in the comparators' run order, which the classifier below
    # applies m and u to as well.
    sample = records
    if len(records) > EM_RECORDS:
        sample = random.Random(7).sample(records, EM_RECORDS)
    every = pipeline()
    every.classify_threshold(0.0)
    estimate = vc.estimate_fellegi_sunter_params([m.scores for m in every.dedup(sample)])
    weight = fs_posterior_weight(estimate.p_match, POSTERIOR)
    p = pipeline()
    p.classify_fellegi_sunter(estimate.m_probs, estimate.u_probs, weight, weight)
    results = p.dedup(records)
    return [(m.left_id, m.right_id) for m in results if m.match_class == "match"], os.cpu_count() or 1


def run_vorlith_posterior(columns):
    """The same blocking and comparisons with the rule of vorlith.linkage: u counted on
    random record pairs, m and lambda by EM on the candidates with four score levels and
    missing values neutral, a match at a posterior of at least POSTERIOR."""
    import vorlith
    from vorlith.linkage import posterior_dedup

    records = vorlith.records_from_columns(columns, id_column="id")
    ids = columns["id"]
    p = vorlith.PyPipeline()
    p.block_phonetic("surname", "soundex")
    p.block_exact("dob")
    p.compare_string("first", "jaro_winkler")
    p.compare_string("surname", "jaro_winkler")
    p.compare_exact("dob")
    p.compare_exact("city")
    _, left, right = posterior_dedup(p, records, ids, POSTERIOR)
    return [(ids[a], ids[b]) for a, b in zip(left.tolist(), right.tolist())], os.cpu_count() or 1


def run_recordlinkage(columns):
    import pandas as pd
    import recordlinkage
    from recordlinkage.preprocessing import phonetic

    df = pd.DataFrame(columns).set_index("id")
    df["sx"] = phonetic(df["surname"], method="soundex")
    indexer = recordlinkage.Index()
    indexer.block("sx")
    indexer.block("dob")
    links = indexer.index(df)
    compare = recordlinkage.Compare()
    compare.string("first", "first", method="jarowinkler", threshold=0.5)
    compare.string("surname", "surname", method="jarowinkler", threshold=0.5)
    compare.exact("dob", "dob")
    compare.exact("city", "city")
    features = compare.compute(links, df)
    matches = recordlinkage.ECMClassifier().fit_predict(features)
    return [(str(a), str(b)) for a, b in matches], 1


def run_splink(columns):
    import pandas as pd
    import splink.comparison_library as cl
    from splink import Linker, SettingsCreator, block_on
    from splink.backends.duckdb import DuckDBAPI

    import jellyfish  # DuckDB has no soundex: the key column is computed up front (and timed)

    df = pd.DataFrame(columns).rename(columns={"id": "unique_id"})
    df["sx"] = [jellyfish.soundex(s) for s in df["surname"]]
    settings = SettingsCreator(
        link_type="dedupe_only",
        blocking_rules_to_generate_predictions=[block_on("sx"), block_on("dob")],
        comparisons=[cl.JaroWinklerAtThresholds("first", [0.5]), cl.JaroWinklerAtThresholds("surname", [0.5]),
                     cl.ExactMatch("dob"), cl.ExactMatch("city")],
    )
    linker = Linker(DuckDBAPI().register(df), settings)  # Splink 5: tables are registered first
    linker.training.estimate_u_using_random_sampling(max_pairs=1e6)
    linker.training.estimate_parameters_using_expectation_maximisation(block_on("dob"))
    linker.training.estimate_parameters_using_expectation_maximisation(block_on("surname"))
    pred = linker.inference.predict(threshold_match_probability=POSTERIOR).as_pandas_dataframe()
    return list(zip(pred["unique_id_l"].astype(str), pred["unique_id_r"].astype(str))), os.cpu_count() or 1


ENGINES = {"vorlith": run_vorlith, "vorlith-posterior": run_vorlith_posterior,
           "splink": run_splink, "recordlinkage": run_recordlinkage}


def child(engine: str, n: int) -> None:
    columns, truth = generate(n)
    start = time.perf_counter()
    predicted, cores = ENGINES[engine](columns)
    wall = time.perf_counter() - start
    peak_mb = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
    print(json.dumps({"wall": wall, "cores": cores, "peak_mb": peak_mb,
                      "quality": quality(predicted, truth)}))


def main() -> None:
    if len(sys.argv) > 2 and sys.argv[1] == "--child":
        child(sys.argv[2], int(sys.argv[3]))
        return
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 100_000
    engines = sys.argv[2:] or list(ENGINES)
    columns, truth = generate(n)
    candidates = candidate_count(columns)
    print(f"{n} records, {len(truth)} true pairs, {candidates} candidate pairs")
    print(f"{'engine':14} {'wall s':>8} {'pairs/s/core':>13} {'peak MB':>8} {'P':>6} {'R':>6} {'F1':>6}")
    for engine in engines:
        done = subprocess.run([sys.executable, __file__, "--child", engine, str(n)],
                              capture_output=True, text=True)
        if done.returncode != 0:
            last = (done.stderr.strip().splitlines() or ["failed"])[-1]
            print(f"{engine:14} skipped: {last}")
            continue
        r = json.loads(done.stdout.strip().splitlines()[-1])
        rate = candidates / r["wall"] / r["cores"]
        p, rc, f1 = r["quality"]
        print(f"{engine:14} {r['wall']:8.2f} {rate:13.0f} {r['peak_mb']:8.0f} {p:6.3f} {rc:6.3f} {f1:6.3f}")


if __name__ == "__main__":
    main()
