"""vorlith.linkage over the engine's level codes: the same candidates, patterns and
estimates as the pipeline's own run, for random tables and configurations."""

from __future__ import annotations

import json
import random
import sys

import pytest

import vorlith._core as vc
from vorlith import _ext
from vorlith.linkage import (
    CandidateLevels,
    candidate_levels,
    candidate_pairs,
    comparator_fields,
    fit_and_score,
    fit_posterior,
    posterior_dedup,
    posterior_matches,
    posterior_probabilities,
)

pytest.importorskip("numpy")

NAMES = ["anna", "anne", "ann", "bob", "bobby", "Robert", "jürgen", "jurgen", "zoë", "zoe", ""]


def table(rng: random.Random, n: int, prefix: str) -> tuple[list[vc.PyRecord], list[str]]:
    records, ids = [], []
    for i in range(n):
        r = vc.PyRecord(f"{prefix}{i}")
        for field in ("first", "last", "city", "age"):
            if rng.random() < 0.15:
                continue  # missing
            if field == "age":
                value = rng.choice(["31", "32", "40", "x"])
            elif field == "city":
                value = rng.choice(["Oslo", "oslo", "Bergen"])
            else:
                value = rng.choice(NAMES)
            r.set_field(field, value)
        records.append(r)
        ids.append(f"{prefix}{i}")
    return records, ids


def random_pipeline(rng: random.Random) -> vc.PyPipeline:
    p = vc.PyPipeline()
    blockers = [lambda: p.block_exact("city"), lambda: p.block_phonetic("first", "soundex"),
                lambda: p.block_sorted_neighborhood("last", 3), lambda: p.block_numeric("age", 5.0)]  # fmt: skip
    for add in rng.sample(blockers, rng.randint(1, 3)):
        add()
    comparators = [lambda: p.compare_string("first", "jaro_winkler"),
                   lambda: p.compare_string("last", "levenshtein"), lambda: p.compare_exact("city"),
                   lambda: p.compare_numeric("age", 5.0), lambda: p.compare_phonetic("last", "nysiis"),
                   lambda: p.compare_string("city", "jaro")]  # fmt: skip
    for add in rng.sample(comparators, rng.randint(1, 5)):
        add()
    if rng.random() < 0.5:
        p.preprocess_lowercase(["city"])
    if rng.random() < 0.3:
        p.preprocess("first", ["strip_diacritics"])
    if rng.random() < 0.3:  # ages that parse are compared as numbers
        config = json.loads(p.to_json())
        config["numeric_fields"] = ["age"]
        p = vc.PyPipeline.from_json(json.dumps(config))
    return p


def per_pair(levels: CandidateLevels) -> list[tuple[int, int, tuple[int, ...]]]:
    return [(int(a), int(b), levels.patterns[int(k)])
            for a, b, k in zip(levels.left, levels.right, levels.index, strict=True)]  # fmt: skip


def plain_levels(monkeypatch: pytest.MonkeyPatch, *args: object) -> CandidateLevels:
    """candidate_levels through the pipeline's own run (no engine codes, no NumPy)."""
    with monkeypatch.context() as m:
        m.setitem(sys.modules, "numpy", None)
        return candidate_levels(*args)  # type: ignore[arg-type]


@pytest.mark.parametrize("seed", range(12))
def test_engine_levels_are_the_levels_of_the_pipelines_run(monkeypatch, seed) -> None:
    rng = random.Random(seed)
    p = random_pipeline(rng)
    left, left_ids = table(rng, rng.randint(0, 60), "a")
    right, right_ids = table(rng, rng.randint(1, 40), "b")
    for args in ((p, left, left_ids), (p, left, left_ids, right, right_ids)):
        fast = candidate_levels(*args)  # type: ignore[arg-type]
        plain = plain_levels(monkeypatch, *args)
        assert per_pair(fast) == per_pair(plain)
        assert len(fast) == len(plain) == len(candidate_pairs(*args[:2], *args[3:4]))  # type: ignore[arg-type]
        assert sorted(zip(fast.patterns, fast.counts)) == sorted(zip(plain.patterns, plain.counts))
        assert all(len(pt) == len(comparator_fields(p)) for pt in fast.patterns)


def test_estimates_are_the_same_from_levels_or_results(monkeypatch) -> None:
    rng = random.Random(3)
    records, ids = table(rng, 400, "r")
    p = vc.PyPipeline()
    p.block_exact("city")
    p.block_phonetic("first", "soundex")
    p.compare_string("first", "jaro_winkler")
    p.compare_string("last", "jaro_winkler")
    p.compare_exact("age")
    results = candidate_pairs(p, records)
    levels = candidate_levels(p, records, ids)
    for em_records in (10_000, 150):  # every record, or a sample
        by_results = fit_and_score(p, records, ids, results, em_records=em_records)
        by_levels = fit_and_score(p, records, ids, levels, em_records=em_records)
        assert by_levels[0] == by_results[0]
        assert by_levels[1] == by_results[1]
    model = fit_posterior(p, records, ids, levels)
    probs = posterior_probabilities(model, results, records, ids)
    assert probs == posterior_probabilities(model, levels, records, ids)
    at = {rid: k for k, rid in enumerate(ids)}
    cut = sorted(probs)[len(probs) // 2]
    want = [(at[c.left_id], at[c.right_id]) for c, pr in zip(results, probs, strict=True) if pr >= cut]
    left, right = posterior_matches(model, levels, cut)
    assert list(zip(left.tolist(), right.tolist(), strict=True)) == want and want
    monkeypatch.setitem(sys.modules, "numpy", None)
    plain = candidate_levels(p, records, ids)
    assert posterior_matches(model, plain, cut) == ([a for a, _ in want], [b for _, b in want])


def test_host_registered_metrics_and_steps_take_the_pipelines_run() -> None:
    rng = random.Random(4)
    records, ids = table(rng, 50, "r")
    vc.register_metric("first_letter", lambda a, b: float(a[:1] == b[:1]))
    vc.register_preprocessor("shout", str.upper)
    try:
        for extra in (lambda p: p.compare_string("last", "first_letter"),
                      lambda p: p.preprocess("city", ["custom:shout"])):  # fmt: skip
            p = vc.PyPipeline()
            p.block_exact("city")
            p.compare_string("first", "jaro")
            extra(p)
            assert _ext.candidate_levels(p, [0.5], records) is None
            levels = candidate_levels(p, records, ids)
            every = candidate_pairs(p, records)
            assert len(levels) == len(every) > 0
    finally:
        vc.unregister_metric("first_letter")
        vc.unregister_preprocessor("shout")


def test_a_custom_classifier_does_not_stand_in_the_way() -> None:
    records, ids = table(random.Random(5), 30, "r")
    vc.register_classifier("never", lambda scores: (0.0, "non_match"))
    try:
        p = vc.PyPipeline()
        p.block_exact("city")
        p.compare_exact("first")
        p.classify_custom("never")
        assert _ext.candidate_levels(p, [0.5], records) is not None
    finally:
        vc.unregister_classifier("never")


def test_codes_errors_and_overflow() -> None:
    records, _ = table(random.Random(6), 20, "r")
    p = vc.PyPipeline()
    p.block_exact("city")
    p.compare_string("first", "jaro_winkler")
    p.compare_exact("city")
    pairs, codes = _ext.candidate_levels(p, [0.999, 0.5], records)
    assert pairs.shape == (len(codes), 2) and len(codes) > 10
    scores = {(c.left_id, c.right_id): c.scores for c in candidate_pairs(p, records)}
    for (a, b), code in zip(pairs.tolist(), codes.tolist(), strict=True):
        s = scores[(f"r{a}", f"r{b}")]
        digits = []
        for x, field in zip(s, ("city", "first"), strict=True):  # run order: exact first
            missing = any(records[i].get_field(field) is None for i in (a, b))
            digits.append(3 if missing else (x >= 0.999) + (x >= 0.5))
        assert code == digits[0] + 4 * digits[1]
    many = vc.PyPipeline()
    many.block_exact("city")
    for _ in range(28):
        many.compare_exact("first")
    assert _ext.candidate_levels(many, [0.9, 0.8, 0.7], records) is None  # 5 ** 28 > 2 ** 63
    with pytest.raises(TypeError, match="PyPipeline"):
        _ext.candidate_levels("p", [0.5], records)  # type: ignore[arg-type]
    with pytest.raises(TypeError, match="item 1 must be a PyRecord"):
        _ext.candidate_levels(p, [0.5], [records[0], "x"])  # type: ignore[list-item]
    with pytest.raises(TypeError, match="bounds"):
        _ext.candidate_levels(p, "ab", records)  # type: ignore[arg-type]


@pytest.mark.parametrize("grouped", [True, False])
def test_posterior_dedup_without_holding_the_candidates(grouped) -> None:
    """With key-grouped blockers the candidates are walked, not held; either way the model
    and the matches are those of the steps one by one."""
    rng = random.Random(8)
    records, ids = table(rng, 500, "r")
    p = vc.PyPipeline()
    p.block_exact("city")
    p.block_phonetic("first", "soundex")
    if not grouped:
        p.block_sorted_neighborhood("last", 3)
    p.compare_string("first", "jaro_winkler")
    p.compare_string("last", "jaro_winkler")
    p.compare_exact("age")
    assert (_ext.level_slots(p, [0.5], records) is None) != grouped
    options = {"em_records": 200}
    levels = candidate_levels(p, records, ids)
    want_model = fit_posterior(p, records, ids, levels, **options)
    probs = sorted(posterior_probabilities(want_model, levels, records, ids))
    cut = probs[len(probs) // 2]
    want = posterior_matches(want_model, levels, cut)
    model, left, right = posterior_dedup(p, records, ids, cut, **options)
    assert model == want_model
    assert left.tolist() == want[0].tolist() and right.tolist() == want[1].tolist()
    assert 0 < len(left) < len(levels)


def test_level_pairs_refuses_slots_of_another_run() -> None:
    records, _ = table(random.Random(9), 60, "r")
    p = vc.PyPipeline()
    p.block_exact("city")
    p.compare_exact("first")
    slots = _ext.level_slots(p, [0.5], records)
    assert slots.dtype.name == "uint16" and len(slots) > 10
    assert _ext.level_pairs(p, records, slots, []).shape == (0, 2)
    every = _ext.level_pairs(p, records, slots, range(9))
    assert every.tolist() == _ext.candidate_levels(p, [0.5], records)[0].tolist()
    with pytest.raises(ValueError, match="not those of this run"):
        _ext.level_pairs(p, records[:-5], slots, [1])
    with pytest.raises(TypeError, match="uint16"):
        _ext.level_pairs(p, records, slots.astype("int64"), [1])
    with pytest.raises(TypeError, match="keep"):
        _ext.level_pairs(p, records, slots, ["1"])
