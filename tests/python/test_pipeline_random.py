"""dedup, link and dedup_cluster against a plain reference engine on random batches.

The reference takes every pair of records, keeps those that some configured blocker
would propose (the blockers' rules applied to the pair), scores them with every
comparator in run order, classifies them and keeps Match and Possible; it knows
nothing of indexes, hashing, parallelism or early rejection.
"""

import math
import random

import pytest

import vorlith._core as vc

NAMES = ["anna", "ana", "anne", "hanna", "bob", "rob", "robert", "maria", "mario", "marie"]
CITIES = ["oslo", "osl", "rome", "Rome"]
COST = {"exact": 1 / 5.0, "numeric": 2 / 3.0, "date": 5 / 4.0, "phonetic": 20 / 2.0,
        "jaro_winkler": 20 / 1.5, "levenshtein": 50 / 1.5}


def random_rows(rng, n):
    rows = []
    for i in range(n):
        row = {"name": rng.choice(NAMES)}
        if rng.random() < 0.8:
            row["city"] = rng.choice(CITIES)
        if rng.random() < 0.8:
            row["age"] = rng.choice(["30", "31", "34", "36", "x", "40"])
        if rng.random() < 0.8:
            row["dob"] = rng.choice(["2020-01-05", "2020-01-06", "2020-02-05", "2021-01-05", "2020"])
        rows.append((f"id{i}", row))
    return rows


def to_records(rows):
    out = []
    for rid, row in rows:
        r = vc.PyRecord(rid)
        for k, v in row.items():
            r.set_field(k, v)
        out.append(r)
    return out


def random_config(rng):
    blockers = rng.sample([("exact", "city"), ("exact", "name"), ("phonetic", "name"),
                           ("numeric", "age"), ("date", "dob")], rng.randint(1, 3))
    resolution = rng.choice(["year", "month", "day"])
    comparators = rng.sample([("string", "name", "jaro_winkler"), ("string", "city", "levenshtein"),
                              ("exact", "city"), ("numeric", "age", 5.0), ("date", "dob"),
                              ("phonetic", "name")], rng.randint(1, 4))
    kind = rng.choice(["threshold", "bands", "weighted", "fs"])
    weights = [rng.uniform(0.1, 1.0) for _ in comparators]
    classifier = {"threshold": ("threshold", rng.uniform(0.3, 0.9)),
                  "bands": ("bands", 0.9, rng.uniform(0.3, 0.8)),
                  "weighted": ("weighted", weights, rng.uniform(0.3, 1.5)),
                  "fs": ("fs", [0.9] * len(comparators), [0.2] * len(comparators), 1.0, -1.0)}[kind]
    return {"blockers": blockers, "resolution": resolution, "comparators": comparators,
            "classifier": classifier, "lower": rng.random() < 0.5}


def build(config):
    p = vc.PyPipeline()
    if config["lower"]:
        p.preprocess_lowercase(["city"])
    for kind, field in config["blockers"]:
        {"exact": p.block_exact, "phonetic": p.block_phonetic, "numeric": p.block_numeric,
         "date": lambda f: p.block_date(f, config["resolution"])}[kind](field)
    for c in config["comparators"]:
        if c[0] == "string":
            p.compare_string(c[1], c[2])
        elif c[0] == "exact":
            p.compare_exact(c[1])
        elif c[0] == "numeric":
            p.compare_numeric(c[1], c[2])
        elif c[0] == "date":
            p.compare_date(c[1])
        else:
            p.compare_phonetic(c[1])
    k = config["classifier"]
    if k[0] == "threshold":
        p.classify_threshold(k[1])
    elif k[0] == "bands":
        p.classify_threshold_bands(k[1], k[2])
    elif k[0] == "weighted":
        p.classify_weighted(k[1], k[2])
    else:
        p.classify_fellegi_sunter(k[1], k[2], k[3], k[4])
    return p


# ---- the reference ----

def typed(rows, config):
    numeric = {c[1] for c in config["comparators"] if c[0] == "numeric"}
    numeric |= {f for k, f in config["blockers"] if k == "numeric"}
    dates = {c[1] for c in config["comparators"] if c[0] == "date"}
    dates |= {f for k, f in config["blockers"] if k == "date"}
    out = []
    for rid, row in rows:
        t = {}
        for k, v in row.items():
            if k in numeric:
                try:
                    t[k] = ("num", float(v))
                except ValueError:
                    t[k] = ("text", v)
            elif k in dates:
                t[k] = ("date", v)
            else:
                t[k] = ("text", v.lower() if config["lower"] and k == "city" else v)
        out.append((rid, t))
    return out


def text(rec, f):
    v = rec.get(f)
    return v[1] if v and v[0] == "text" else None


def date_key(s, resolution):
    parts = s.split("-")
    return {"year": parts[0], "month": "-".join(parts[:2]), "day": s}[resolution]


def blocked(a, b, config):
    for kind, f in config["blockers"]:
        if kind == "exact":
            if text(a, f) is not None and text(a, f) == text(b, f):
                return True
        elif kind == "phonetic":
            if text(a, f) is not None and text(b, f) is not None and vc.soundex(text(a, f)) == vc.soundex(text(b, f)):
                return True
        elif kind == "numeric":
            va, vb = a.get(f), b.get(f)
            if va and vb and va[0] == "num" and vb[0] == "num":
                if abs(math.floor(va[1] / 5.0) - math.floor(vb[1] / 5.0)) <= 1:
                    return True
        else:
            va, vb = a.get(f), b.get(f)
            if va and vb and va[0] in ("text", "date") and vb[0] in ("text", "date"):
                if date_key(va[1], config["resolution"]) == date_key(vb[1], config["resolution"]):
                    return True
    return False


def score(c, a, b):
    va, vb = a.get(c[1]), b.get(c[1])
    if c[0] == "string":
        if not (va and vb and va[0] == "text" and vb[0] == "text"):
            return 0.0
        return getattr(vc, c[2] + "_similarity" if c[2] == "levenshtein" else c[2])(va[1], vb[1])
    if c[0] == "exact":
        return 1.0 if va and vb and va[0] == vb[0] and va[0] != "null" and va[1] == vb[1] else 0.0
    if c[0] == "numeric":
        if not (va and vb and va[0] == "num" and vb[0] == "num"):
            return 0.0
        return max(0.0, 1 - abs(va[1] - vb[1]) / c[2])
    if c[0] == "date":
        if not (va and vb and va[0] in ("text", "date") and vb[0] in ("text", "date")):
            return 0.0
        if va[1] == vb[1]:
            return 1.0
        pa, pb = va[1].split("-"), vb[1].split("-")
        if len(pa) != 3 or len(pb) != 3:
            return 0.0
        return (0.4 if pa[0] == pb[0] else 0) + (0.3 if pa[1] == pb[1] else 0) + (0.3 if pa[2] == pb[2] else 0)
    if not (va and vb and va[0] == "text" and vb[0] == "text"):
        return 0.0
    return 1.0 if vc.soundex(va[1]) == vc.soundex(vb[1]) else 0.0


def cost(c):
    return COST[c[2]] if c[0] == "string" else COST[c[0]]


def classify(k, scores):
    if k[0] in ("threshold", "bands"):
        s = sum(scores) / len(scores)
    elif k[0] == "weighted":
        s = sum(x * w for x, w in zip(scores, k[1]))
    else:
        s = 0.0
        for x, m, u in zip(scores, k[1], k[2]):
            s += math.log(m / u) if x >= 0.5 else math.log((1 - m) / (1 - u))
        return s, "match" if s >= k[3] else ("non_match" if s <= k[4] else "possible")
    if k[0] == "bands":
        return s, "match" if s >= k[1] else ("non_match" if s < k[2] else "possible")
    return s, "match" if s >= k[-1] else "non_match"


def reference(left_rows, right_rows, config, dedup):
    left, right = typed(left_rows, config), typed(right_rows, config)
    order = sorted(config["comparators"], key=cost)  # stable
    out = {}
    for i, (lid, a) in enumerate(left):
        for j, (rid, b) in enumerate(right):
            if (dedup and j <= i) or not blocked(a, b, config):
                continue
            scores = [score(c, a, b) for c in order]
            s, cls = classify(config["classifier"], scores)
            if cls != "non_match":
                out[(i, j)] = (s, cls, scores)
    return out


def engine_by_key(results, left_rows, right_rows, dedup):
    li = {rid: k for k, (rid, _) in enumerate(left_rows)}
    ri = {rid: k for k, (rid, _) in enumerate(right_rows)}
    out = {}
    for m in results:
        i, j = li[m.left_id], ri[m.right_id]
        key = (min(i, j), max(i, j)) if dedup else (i, j)
        assert key not in out
        out[key] = (m.score, m.match_class, m.scores)
    return out


def same(a, b):
    assert a.keys() == b.keys()
    for k in a:
        assert a[k][1] == b[k][1], k
        assert a[k][0] == pytest.approx(b[k][0], abs=1e-9)
        assert a[k][2] == pytest.approx(b[k][2], abs=1e-9)


@pytest.mark.parametrize("seed", range(60))
def test_dedup_link_and_cluster_match_the_reference(seed):
    rng = random.Random(seed)
    config = random_config(rng)
    rows = random_rows(rng, rng.randint(0, 14))
    p = build(config)
    same(engine_by_key(p.dedup(to_records(rows)), rows, rows, True), reference(rows, rows, config, True))

    other = random_rows(rng, rng.randint(0, 8))
    other = [("r" + rid, row) for rid, row in other]
    same(engine_by_key(p.link(to_records(rows), to_records(other)), rows, other, False),
         reference(rows, other, config, False))

    kept = reference(rows, rows, config, True)
    p.cluster_connected_components()
    parent = list(range(len(rows)))

    def find(x):
        while parent[x] != x:
            x = parent[x]
        return x

    for i, j in kept:
        parent[find(i)] = find(j)
    groups = {}
    for i in range(len(rows)):
        groups.setdefault(find(i), []).append(rows[i][0])
    expected = sorted((g for g in groups.values() if len(g) > 1), key=lambda g: int(g[0][2:]))
    assert p.dedup_cluster(to_records(rows)) == expected


WORKERS_SCRIPT = """
import random, sys
sys.path.insert(0, {path!r})
import vorlith._core as vc
import test_pipeline_random as t
vc.cdist(["a"], ["b"], workers={workers})
out = []
for seed in range(8):
    rng = random.Random(1000 + seed)
    config = t.random_config(rng)
    rows = t.random_rows(rng, 300)
    p = t.build(config)
    out.append([repr(m) for m in p.dedup(t.to_records(rows))])
    p.cluster_connected_components()
    out.append(p.dedup_cluster(t.to_records(rows)))
print(repr(out))
"""


def test_results_do_not_depend_on_the_number_of_workers():
    import os
    import subprocess
    import sys

    here = os.path.dirname(os.path.abspath(__file__))
    outputs = []
    for workers in (1, 4):
        done = subprocess.run([sys.executable, "-c", WORKERS_SCRIPT.format(path=here, workers=workers)],
                              capture_output=True, text=True, timeout=300)
        assert done.returncode == 0, done.stderr
        outputs.append(done.stdout)
    assert outputs[0] == outputs[1]
    assert "MatchResult(" in outputs[0]
