"""Property tests of record linkage, clustering and learning on random inputs.

dedup, link and dedup_cluster agree with the plain reference engine of
test_pipeline_random and repeat exactly; every returned pair was proposed by a blocker
and passes the classifier; hierarchical groups follow the merge rule step by step;
pipeline documents round-trip; EM and the trained models stay finite on finite input.
"""

import json
import math
import os
import random
import subprocess
import sys

from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import vorlith._core as vc
import test_pipeline_random as ref

QUICK = settings(max_examples=25, deadline=None, suppress_health_check=[HealthCheck.too_slow])
SEEDS = st.integers(0, 2**32 - 1)


def by_id(rows):
    return {rid: k for k, (rid, _) in enumerate(rows)}


@QUICK
@given(seed=SEEDS)
def test_runs_equal_the_reference_and_repeat_exactly(seed):
    rng = random.Random(seed)
    config = ref.random_config(rng)
    rows = ref.random_rows(rng, rng.randint(0, 16))
    other = [("r" + rid, row) for rid, row in ref.random_rows(rng, rng.randint(0, 10))]
    p = ref.build(config)

    first = p.dedup(ref.to_records(rows))
    assert p.dedup(ref.to_records(rows)) == first
    assert [repr(m) for m in p.dedup(ref.to_records(rows))] == [repr(m) for m in first]
    ref.same(ref.engine_by_key(first, rows, rows, True), ref.reference(rows, rows, config, True))

    linked = p.link(ref.to_records(rows), ref.to_records(other))
    assert p.link(ref.to_records(rows), ref.to_records(other)) == linked
    ref.same(ref.engine_by_key(linked, rows, other, False), ref.reference(rows, other, config, False))

    # Each pair on its own: proposed by some blocker, and not a non-match.
    left, right = ref.typed(rows, config), ref.typed(other, config)
    li, ri = by_id(rows), by_id(other)
    order = sorted(config["comparators"], key=ref.cost)
    for m in linked:
        a, b = left[li[m.left_id]][1], right[ri[m.right_id]][1]
        assert ref.blocked(a, b, config)
        s, cls = ref.classify(config["classifier"], [ref.score(c, a, b) for c in order])
        assert cls != "non_match" and m.match_class == cls
        assert m.score == s or math.isclose(m.score, s, abs_tol=1e-9)


def hierarchical(num_nodes, pairs, linkage, threshold):
    """The agglomerative merge rule, written out plainly."""
    dist = [(a, b, 1.0 - s) for a, b, s in pairs]
    order = sorted(range(len(dist)), key=lambda k: dist[k][2])
    slots = [[k] for k in range(num_nodes)]
    assign = list(range(num_nodes))
    for k in order:
        a, b, d = dist[k]
        if d > threshold:
            break
        A, B = assign[a], assign[b]
        if A == B:
            continue
        between = [e for x, y, e in dist
                   if (x in slots[A] and y in slots[B]) or (x in slots[B] and y in slots[A])]
        if not between:
            continue
        link = {"single": min(between), "complete": max(between),
                "average": sum(between) / len(between)}[linkage]
        if link <= threshold:
            for m in slots[B]:
                assign[m] = A
            slots[A] += slots[B]
            slots[B] = []
    return [s for s in slots if len(s) > 1]


@QUICK
@given(seed=SEEDS, linkage=st.sampled_from(["single", "complete", "average"]),
       threshold=st.floats(0.0, 1.0))
def test_hierarchical_groups_follow_the_merge_rule(seed, linkage, threshold):
    rng = random.Random(seed)
    config = ref.random_config(rng)
    config["classifier"] = ("threshold", rng.uniform(0.2, 0.7))
    rows = ref.random_rows(rng, rng.randint(0, 18))
    p = ref.build(config)
    kept = p.dedup(ref.to_records(rows))
    ids = by_id(rows)
    pairs = [(ids[m.left_id], ids[m.right_id], m.score) for m in kept]
    p.cluster_hierarchical(linkage, threshold)
    groups = p.dedup_cluster(ref.to_records(rows))
    expected = [[rows[k][0] for k in g] for g in hierarchical(len(rows), pairs, linkage, threshold)]
    assert groups == expected
    # Within a group of single linkage every member reaches another by kept pairs no
    # farther apart than the threshold.
    if linkage == "single":
        close = {frozenset((a, b)) for a, b, s in pairs if 1.0 - s <= threshold}
        for g in groups:
            members = [ids[x] for x in g]
            for x in members:
                assert any(frozenset((x, y)) in close for y in members if y != x)


@QUICK
@given(seed=SEEDS)
def test_connected_components_partition_the_matched_records(seed):
    rng = random.Random(seed)
    config = ref.random_config(rng)
    rows = ref.random_rows(rng, rng.randint(0, 18))
    p = ref.build(config)
    kept = p.dedup(ref.to_records(rows))
    p.cluster_connected_components()
    groups = p.dedup_cluster(ref.to_records(rows))
    matched = {m.left_id for m in kept} | {m.right_id for m in kept}
    members = [x for g in groups for x in g]
    assert len(members) == len(set(members)) and set(members) == matched
    where = {x: k for k, g in enumerate(groups) for x in g}
    for m in kept:
        assert where[m.left_id] == where[m.right_id]
    for g in groups:
        assert len(g) > 1 and g == sorted(g, key=lambda x: by_id(rows)[x])


# ---- pipeline documents ----

FIELDS = st.sampled_from(["name", "city", "age", "dob", "Näme", ""])
METRICS = st.sampled_from(["jaro_winkler", "levenshtein", "token_sort", "cosine", "jaro"])
PHONETICS = st.sampled_from(["soundex", "metaphone", "nysiis", "beider_morse"])
REALS = st.floats(-1e6, 1e6, allow_nan=False) | st.sampled_from([0.0, 0.1, 1.0, 1e-300, 2.5e300])
COUNTS = st.integers(0, 2**64 - 1)
PROBS = st.floats(0.01, 0.99)

STEPS = st.one_of(
    st.tuples(st.just("preprocess_lowercase"), st.lists(FIELDS, max_size=3)),
    st.tuples(st.just("preprocess"), FIELDS, st.lists(st.sampled_from(
        ["fold_case", "strip_diacritics", "regex_replace:a+:b", "transliterate:greek",
         'synonym_expand:{"st":"street"}']), max_size=3)),
    st.tuples(st.just("block_exact"), FIELDS),
    st.tuples(st.just("block_phonetic"), FIELDS, PHONETICS),
    st.tuples(st.just("block_sorted_neighborhood"), FIELDS, COUNTS),
    st.tuples(st.just("block_qgram"), FIELDS, COUNTS, COUNTS),
    st.tuples(st.just("block_lsh"), FIELDS, COUNTS, COUNTS),
    st.tuples(st.just("block_canopy"), FIELDS, REALS, REALS, METRICS),
    st.tuples(st.just("block_numeric"), FIELDS, REALS),
    st.tuples(st.just("block_trie"), FIELDS, COUNTS, COUNTS),
    st.tuples(st.just("block_date"), FIELDS, st.sampled_from(["year", "month", "day"])),
    st.tuples(st.just("compare_string"), FIELDS, METRICS),
    st.tuples(st.just("compare_exact"), FIELDS),
    st.tuples(st.just("compare_numeric"), FIELDS, REALS),
    st.tuples(st.just("compare_date"), FIELDS),
    st.tuples(st.just("compare_phonetic"), FIELDS, PHONETICS),
    st.tuples(st.just("classify_threshold"), REALS),
    st.tuples(st.just("classify_weighted"), st.lists(REALS, max_size=4), REALS),
    st.tuples(st.just("classify_threshold_bands"), REALS, REALS),
    st.tuples(st.just("classify_weighted_bands"), st.lists(REALS, max_size=4), REALS, REALS),
    st.tuples(st.just("classify_fellegi_sunter"), st.lists(PROBS, max_size=4),
              st.lists(PROBS, max_size=4), REALS, REALS),
    st.tuples(st.just("classify_fellegi_sunter_auto"), st.integers(0, 500), st.floats(0, 1),
              PROBS),
)


@settings(max_examples=60, deadline=None)
@given(steps=st.lists(STEPS, max_size=10))
def test_documents_of_random_configurations_round_trip(steps):
    p = vc.PyPipeline()
    for name, *args in steps:
        getattr(p, name)(*args)
    doc = p.to_json()
    json.loads(doc)
    back = vc.PyPipeline.from_json(doc)
    assert back.to_json() == doc
    assert vc.PyPipeline.from_json(back.to_json()).to_json() == doc


@QUICK
@given(seed=SEEDS)
def test_a_pipeline_read_from_its_document_runs_the_same(seed):
    rng = random.Random(seed)
    config = ref.random_config(rng)
    rows = ref.random_rows(rng, rng.randint(0, 14))
    p = ref.build(config)
    back = vc.PyPipeline.from_json(p.to_json())
    assert back.dedup(ref.to_records(rows)) == p.dedup(ref.to_records(rows))


# ---- learning ----

FINITE = st.floats(allow_nan=False, allow_infinity=False) | st.sampled_from(
    [0.0, 1.0, -0.0, 1e-308, -1e308, 0.5])
UNIT = st.floats(0.0, 1.0)


def vectors_of(values, width):
    return st.lists(st.lists(values, min_size=width, max_size=width), min_size=1, max_size=12)


def all_finite(xs):
    return all(math.isfinite(x) for x in xs)


@settings(max_examples=60, deadline=None)
@given(data=st.data(), width=st.integers(1, 4), values=st.sampled_from([UNIT, FINITE]),
       p0=st.floats(0.0, 1.0), iterations=st.integers(0, 50))
def test_em_estimates_are_never_nan(data, width, values, p0, iterations):
    vectors = data.draw(vectors_of(values, width))
    r = vc.estimate_fellegi_sunter_params(vectors, max_iterations=iterations, initial_p_match=p0)
    assert not any(math.isnan(x) for x in [*r.m_probs, *r.u_probs, r.p_match])
    assert len(r.m_probs) == len(r.u_probs) == width


@settings(max_examples=50, deadline=None)
@given(data=st.data(), width=st.integers(1, 4), values=st.sampled_from([UNIT, FINITE]),
       rate=st.floats(0.0, 10.0) | st.sampled_from([1e300]),
       reg=st.floats(0.0, 10.0), iterations=st.integers(0, 60))
def test_trained_models_are_never_nan(data, width, values, rate, reg, iterations):
    vectors = data.draw(vectors_of(values, width))
    labels = data.draw(st.lists(st.booleans(), min_size=len(vectors), max_size=len(vectors)))
    weights, bias, threshold = vc.train_logistic_regression(
        vectors, labels, learning_rate=rate, max_iterations=iterations, regularization=reg)
    assert len(weights) == width
    assert not any(math.isnan(x) for x in [*weights, bias, threshold])

    tree = json.loads(vc.train_decision_tree(vectors, labels, max_depth=4, min_samples_leaf=1,
                                             min_samples_split=2))
    stack = [tree["root"]]
    while stack:
        node = stack.pop()
        if "Leaf" in node:
            assert 0.0 <= node["Leaf"]["probability"] <= 1.0
        else:
            split = node["Split"]
            assert split["threshold"] is not None and math.isfinite(split["threshold"])
            stack += [split["left"], split["right"]]


def test_a_split_between_the_largest_doubles_stays_finite():
    # Their sum overflows; their midpoint does not.
    tree = json.loads(vc.train_decision_tree([[1e308], [1.7e308]], [False, True], max_depth=2,
                                             min_samples_leaf=1, min_samples_split=2))
    assert tree["root"]["Split"]["threshold"] == 1.35e308
    tree = json.loads(vc.train_decision_tree([[-1.7e308], [-1e308]], [True, False], max_depth=2,
                                             min_samples_leaf=1, min_samples_split=2))
    assert tree["root"]["Split"]["threshold"] == -1.35e308


def test_a_diverging_descent_keeps_its_last_finite_model():
    weights, bias, _ = vc.train_logistic_regression([[1.0], [0.0]], [False, True], learning_rate=1e300,
                                                    max_iterations=50)
    assert all(math.isfinite(x) for x in [*weights, bias])
    assert weights[0] < 0.0


# ---- pools of one and of many workers ----

WORKERS_SCRIPT = """
import random, sys
sys.path.insert(0, {path!r})
import vorlith._core as vc
import test_pipeline_random as t
vc.cdist(["a"], ["b"], workers={workers})
out = []
for seed in range(6):
    rng = random.Random(7000 + seed)
    config = t.random_config(rng)
    rows = t.random_rows(rng, 200)
    other = [("r" + rid, row) for rid, row in t.random_rows(rng, 120)]
    p = t.build(config)
    out.append([repr(m) for m in p.link(t.to_records(rows), t.to_records(other))])
    p.cluster_hierarchical(["single", "complete", "average"][seed % 3], 0.4)
    out.append(p.dedup_cluster(t.to_records(rows)))
    p.classify_fellegi_sunter_auto()
    out.append([repr(m) for m in p.dedup(t.to_records(rows))])
print(repr(out))
"""


def test_link_hierarchical_and_estimated_runs_do_not_depend_on_the_pool_size():
    here = os.path.dirname(os.path.abspath(__file__))
    outputs = []
    for workers in (1, 3):
        done = subprocess.run([sys.executable, "-c", WORKERS_SCRIPT.format(path=here, workers=workers)],
                              capture_output=True, text=True, timeout=300)
        assert done.returncode == 0, done.stderr
        outputs.append(done.stdout)
    assert outputs[0] == outputs[1]
    assert "MatchResult(" in outputs[0]
