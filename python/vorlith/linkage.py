"""Probabilistic record linkage with a posterior rule, on top of the pipeline.

The pipeline's automatic Fellegi-Sunter classifier estimates m and u by EM from the
candidate pairs, with two levels per comparator (score >= 0.5 or not), and classes a pair
by fixed weight bands (+-4). On blocked candidates that estimate often settles on the
wrong latent class: every pair of a date-of-birth block agrees on the date of birth, so
that agreement looks like the mark of a match. Most users of probabilistic linkage
expect another rule, which :func:`fit_posterior` and :func:`posterior_probabilities`
(or both at once, :func:`fit_and_score`) provide:

- each comparator's score falls into a level: 3 (>= 0.999, exact), 2 (>= 0.92), 1
  (>= 0.8), 0 (below); a field missing from either record is neutral (it counts neither
  for nor against);
- u, the chance of each level among non-matching pairs, is counted on random record
  pairs (all pairs between two random samples of records), which are almost all
  non-matches;
- m, the chance of each level among matches, is estimated by EM with u held fixed, on
  the candidates of each blocker alone, leaving out the comparators of the blocked
  field (all those pairs agree on it, matches or not); a comparator's m is the mean
  over the blockers that leave it in;
- the match proportion among the candidates is then estimated by EM with m and u fixed;
- a pair's posterior match probability is lambda M / (lambda M + (1 - lambda) U), with M
  and U the products of its levels' m and u and lambda the match proportion among all
  record pairs (the candidates' proportion scaled by candidates / all pairs); it is a
  match when that probability is at least P.

The figures EM works on are counts of distinct level patterns, so an iteration costs the
same for a thousand pairs as for a hundred million. :func:`candidate_levels` gives the
candidates in that form straight from the engine (record positions and one pattern per
pair, no result object or score list per pair), which is what runs over millions of
records should use; every function here also takes the results of
:func:`candidate_pairs`. :func:`posterior_dedup` runs the whole rule over a
deduplication, and when every blocker groups records by key it never holds the
candidates at all (two bytes each while it counts them).

Example::

    from vorlith import PyPipeline
    from vorlith.linkage import candidate_pairs, fit_posterior, posterior_probabilities

    pipeline = PyPipeline()
    pipeline.block_phonetic("surname")
    pipeline.compare_string("first")
    pipeline.compare_exact("dob")
    # records: a list of PyRecord, ids: their ids in the same order
    candidates = candidate_pairs(pipeline, records)   # every candidate, with its scores
    model = fit_posterior(pipeline, records, ids, candidates)
    posteriors = posterior_probabilities(model, candidates, records, ids)
    matches = [c for c, p in zip(candidates, posteriors) if p >= 0.9]

    # The same on many records: positions and patterns instead of result objects.
    levels = candidate_levels(pipeline, records, ids)
    model = fit_posterior(pipeline, records, ids, levels)
    left, right = posterior_matches(model, levels, 0.9)   # record positions of the matches
    # ... or all at once:
    model, left, right = posterior_dedup(pipeline, records, ids, 0.9)
"""

from __future__ import annotations

import json
import math
import random
from collections import Counter
from collections.abc import Sequence
from dataclasses import dataclass
from typing import Any

from vorlith import _ext
from vorlith._core import PyMatchResult, PyPipeline, PyRecord

__all__ = [
    "LEVELS",
    "CandidateLevels",
    "Model",
    "candidate_levels",
    "candidate_pairs",
    "comparator_fields",
    "fit_and_score",
    "fellegi_sunter_weight",
    "fit_posterior",
    "level",
    "match_weight",
    "missing_mask",
    "pattern_posteriors",
    "posterior_dedup",
    "posterior_matches",
    "posterior_probabilities",
    "posterior_probability",
    "posterior_weight",
]

# Lower bounds of the levels 3, 2 and 1 of a comparator's score (level 0 is below all).
LEVELS = (0.999, 0.92, 0.8)
_N_LEVELS = len(LEVELS) + 1
_NULL = -1  # the field is missing from either record
_PAIR_FIELD = "\x00pair"  # joins the records of one sampled pair; no input column has it

# The engine runs comparators by estimated cost over selectivity, ascending (stable), and
# every score list is in that order.
_METRIC_COST = {
    "levenshtein": 50, "damerau_levenshtein": 50, "hamming": 10, "jaro": 20,
    "jaro_winkler": 20, "cosine": 30, "jaccard": 30, "sorensen_dice": 30,
    "weighted_levenshtein": 60, "token_sort": 70, "token_set": 80, "partial_ratio": 80,
    "lcs": 50, "longest_common_substring": 50, "ngram_similarity": 40, "smith_waterman": 150,
    "phonetic_hybrid": 100, "ratcliff_obershelp": 60, "needleman_wunsch": 150, "gotoh": 160,
    "monge_elkan": 120,
}  # fmt: skip
_KIND_KEY = {"Exact": 1 / 5.0, "Numeric": 2 / 3.0, "Date": 5 / 4.0, "Phonetic": 20 / 2.0}


def _run_order(config: dict[str, Any]) -> list[tuple[str, dict[str, Any]]]:
    items = []
    for entry in config["comparators"]:
        ((variant, body),) = entry.items()
        if variant == "String":
            key = _METRIC_COST.get(body["metric"], 100) / 1.5
        else:
            key = _KIND_KEY.get(variant, 100.0)
        items.append((key, variant, body))
    return [(v, b) for _, v, b in sorted(items, key=lambda t: t[0])]


def comparator_fields(pipeline: PyPipeline) -> list[tuple[str, str]]:
    """(kind, field) of each comparator in the engine's run order, the order of the scores
    of every pair: kind is the metric or phonetic algorithm, or exact, numeric, date."""
    out = []
    for variant, body in _run_order(json.loads(pipeline.to_json())):
        kind = body.get("metric") or body.get("algorithm") or variant.lower()
        out.append((kind, body.get("field", "")))
    return out


def level(score: float) -> int:
    """The level of a score: 3, 2, 1 or 0 (NaN is 0)."""
    for k, bound in enumerate(LEVELS):
        if score >= bound:
            return len(LEVELS) - k
    return 0


@dataclass(frozen=True)
class Model:
    """The estimate of :func:`fit_posterior`: per comparator (in run order) and level,
    ``m[k][l]`` and ``u[k][l]``; the match proportion among all record pairs
    (``p_match``) and among the candidates (``p_candidates``); the EM iterations run."""

    fields: list[str]
    m: list[list[float]]
    u: list[list[float]]
    p_match: float
    p_candidates: float
    iterations: int
    converged: bool

    def agreement(self) -> tuple[list[float], list[float]]:
        """Two-level m and u (score >= 0.5 agrees, as in the pipeline's Fellegi-Sunter
        classifier): the chance of level 1 or above."""
        m = [sum(row[1:]) for row in self.m]
        u = [sum(row[1:]) for row in self.u]
        return m, u


def candidate_pairs(
    pipeline: PyPipeline, records: Sequence[PyRecord], right: Sequence[PyRecord] | None = None
) -> list[PyMatchResult]:
    """Every candidate pair of the pipeline's blockers with its comparison scores.

    Runs a copy of ``pipeline`` whose classifier keeps every pair (a threshold of 0: a mean
    of scores in [0, 1] always reaches it, and nothing is rejected early), as a
    deduplication of ``records`` or, with ``right``, a linkage of ``records`` to ``right``.
    The scores are in the comparators' run order (:func:`comparator_fields`).
    """
    every = PyPipeline.from_json(pipeline.to_json())
    every.classify_threshold(0.0)
    if right is None:
        return every.dedup(records)
    return every.link(records, right)


@dataclass(frozen=True)
class CandidateLevels:
    """Every candidate pair of a run as record positions with the level pattern of its
    scores (:func:`candidate_levels`): pair i joins the records at positions ``left[i]``
    and ``right[i]`` (of the left and the right records in a linkage); ``patterns`` are the
    distinct level patterns in the comparators' run order (-1 for a field missing from
    either record), ``counts`` how many pairs have each, and pair i has pattern
    ``patterns[index[i]]``. With NumPy ``left``, ``right`` and ``index`` are int64
    arrays, else lists; they are None when the patterns were counted without holding
    the candidates (:func:`posterior_dedup`)."""

    left: Any
    right: Any
    patterns: list[tuple[int, ...]]
    counts: list[int]
    index: Any

    def __len__(self) -> int:
        return sum(self.counts)


def _numpy() -> Any:
    try:
        import numpy as np
    except ImportError:
        return None
    return np


def candidate_levels(
    pipeline: PyPipeline, records: Sequence[PyRecord], ids: Sequence[str],
    right: Sequence[PyRecord] | None = None, right_ids: Sequence[str] | None = None,
) -> CandidateLevels:  # fmt: skip
    """Every candidate pair of the pipeline's blockers with the level pattern of its scores.

    What the posterior rule needs of the candidates, as :func:`candidate_pairs` finds
    them (every pair kept, its scores in run order), without a result object or a score
    list per pair: with NumPy the engine hands back the pairs' record positions and level
    patterns as arrays. ``ids`` (and ``right_ids``) are the records' ids, in order; they
    serve the pipelines the engine cannot run here (a metric registered by the host),
    which take the pipeline's own run.
    """
    fields = [f for _, f in comparator_fields(pipeline)]
    np = _numpy()
    found = None if np is None else _ext.candidate_levels(pipeline, LEVELS, records, right)
    if found is None:
        candidates = candidate_pairs(pipeline, records, right)
        return _levels_of(candidates, fields, records, ids, right, right_ids)
    pairs, codes = found
    patterns, counts, index = _count_codes(np, codes, len(fields))
    return CandidateLevels(pairs[:, 0], pairs[:, 1], patterns, counts, index)


def _missing_masks(records: Sequence[PyRecord], fields: Sequence[str]) -> list[int]:
    """Per record, in order: bit k set when the field of comparator k is missing."""
    out = []
    for r in records:
        mask = 0
        for k, f in enumerate(fields):
            if r.get_field(f) is None:
                mask |= 1 << k
        out.append(mask)
    return out


def _pattern(scores: Sequence[float], mask: int) -> tuple[int, ...]:
    return tuple(_NULL if mask >> k & 1 else level(s) for k, s in enumerate(scores))


def _levels_of(
    candidates: Sequence[PyMatchResult], fields: Sequence[str], records: Sequence[PyRecord],
    ids: Sequence[str], right: Sequence[PyRecord] | None, right_ids: Sequence[str] | None,
) -> CandidateLevels:  # fmt: skip
    """The candidates of :func:`candidate_pairs` as :class:`CandidateLevels`, their records
    found by id. With NumPy the levels are found by array operations (the pairs of a
    large run number millions)."""
    n_fields = len(fields)
    left_at = {rid: k for k, rid in enumerate(ids)}
    right_at = left_at if right is None else {rid: k for k, rid in enumerate(right_ids or [])}
    left_masks = _missing_masks(records, fields)
    right_masks = left_masks if right is None else _missing_masks(right, fields)
    np = _numpy()
    if np is None or not candidates or n_fields > 20:
        where: dict[tuple[int, ...], int] = {}
        counts: list[int] = []
        index, lefts, rights = [], [], []
        for c in candidates:
            a, b = left_at[c.left_id], right_at[c.right_id]
            pattern = _pattern(c.scores, left_masks[a] | right_masks[b])
            k = where.get(pattern)
            if k is None:
                k = where[pattern] = len(counts)
                counts.append(0)
            counts[k] += 1
            index.append(k)
            lefts.append(a)
            rights.append(b)
        return CandidateLevels(lefts, rights, list(where), counts, index)
    lefts, rights, flat = _ext.match_table(candidates, left_at, right_at)
    masks = np.asarray(left_masks, dtype=np.int64)[lefts]
    masks |= np.asarray(right_masks, dtype=np.int64)[rights]
    # Codes in base _N_LEVELS + 1, one digit per comparator: its level, or _N_LEVELS for
    # "missing" (the engine's codes, candidate_levels). NaN reaches no bound: level 0.
    codes = np.zeros(len(masks), dtype=np.int64)
    for k in range(n_fields):
        column = flat[:, k]
        digit = (column >= LEVELS[2]).astype(np.int64)
        digit += column >= LEVELS[1]
        digit += column >= LEVELS[0]
        digit[(masks >> k) & 1 == 1] = _N_LEVELS
        codes += digit * (_N_LEVELS + 1) ** k
    patterns, counts, index = _count_codes(np, codes, n_fields)
    return CandidateLevels(lefts, rights, patterns, counts, index)


def _count_codes(np: Any, codes: Any, n_fields: int) -> tuple[list[tuple[int, ...]], list[int], Any]:
    """The distinct patterns of level codes, how often each occurs, and the position of
    each code's pattern among them."""
    if not len(codes):
        return [], [], np.zeros(0, dtype=np.int64)
    space = (_N_LEVELS + 1) ** n_fields
    if space <= max(1 << 20, 4 * len(codes)):
        # Few possible codes: count them directly (a sort of millions costs more).
        counts_all = np.bincount(codes, minlength=space)
        unique = np.flatnonzero(counts_all)
        slot = np.zeros(space, dtype=np.int64)
        slot[unique] = np.arange(len(unique))
        inverse, counts_arr = slot[codes], counts_all[unique]
    else:
        unique, inverse, counts_arr = np.unique(codes, return_inverse=True, return_counts=True)
    patterns = [_decode(code, n_fields) for code in unique.tolist()]
    return patterns, counts_arr.tolist(), inverse.reshape(-1)


def _decode(code: int, n_fields: int) -> tuple[int, ...]:
    """The level pattern of a code: one digit in base _N_LEVELS + 1 per comparator."""
    digits = []
    for _ in range(n_fields):
        code, d = divmod(code, _N_LEVELS + 1)
        digits.append(_NULL if d == _N_LEVELS else d)
    return tuple(digits)


def posterior_dedup(
    pipeline: PyPipeline, records: Sequence[PyRecord], ids: Sequence[str],
    posterior: float = 0.9, **options: Any,
) -> tuple[Model, Any, Any]:  # fmt: skip
    """The posterior rule over a deduplication in one call: the model
    (:func:`fit_posterior`, with its options) and the record positions (left, right) of
    the candidate pairs whose posterior match probability is at least ``posterior``, in
    candidate order (arrays with NumPy, else lists).

    When every blocker groups records by key (exact, phonetic and date blocking) and
    the estimate works on a sample (more records than ``em_records``), the candidates are
    never held: the engine walks the blocks keeping two bytes per candidate, its level
    code, and a second walk picks the pairs whose patterns reach ``posterior``. A run
    of hundreds of millions of candidates fits in memory that way. Otherwise it is
    :func:`candidate_levels`, :func:`fit_posterior` and :func:`posterior_matches`.
    """
    np = _numpy()
    slots = None
    if np is not None and len(records) > options.get("em_records", 10_000):
        slots = _ext.level_slots(pipeline, LEVELS, records)
    if slots is None:
        levels = candidate_levels(pipeline, records, ids)
        model = fit_posterior(pipeline, records, ids, levels, **options)
        left, right = posterior_matches(model, levels, posterior)
        return model, left, right
    n_fields = len(comparator_fields(pipeline))
    # The last slot value marks a pair an earlier blocker proposed; no code reaches it.
    # Counted a part at a time: bincount widens its input to 64 bits.
    tally = np.zeros(1 << 16, dtype=np.int64)
    for start in range(0, len(slots), 1 << 24):
        tally += np.bincount(slots[start:start + (1 << 24)], minlength=1 << 16)
    tally = tally[: (_N_LEVELS + 1) ** n_fields]
    present = np.flatnonzero(tally).tolist()
    patterns = [_decode(code, n_fields) for code in present]
    counted = CandidateLevels(None, None, patterns, tally[present].tolist(), None)
    model = fit_posterior(pipeline, records, ids, counted, **options)
    keep = [code for code, p in zip(present, pattern_posteriors(model, counted), strict=True)
            if p >= posterior]  # fmt: skip
    pairs = _ext.level_pairs(pipeline, records, slots, keep)
    return model, pairs[:, 0], pairs[:, 1]


def _as_levels(
    candidates: Sequence[PyMatchResult] | CandidateLevels, fields: Sequence[str],
    records: Sequence[PyRecord], ids: Sequence[str], right: Sequence[PyRecord] | None,
    right_ids: Sequence[str] | None,
) -> CandidateLevels:  # fmt: skip
    if isinstance(candidates, CandidateLevels):
        return candidates
    return _levels_of(candidates, fields, records, ids, right, right_ids)


class _PairFinder:
    """Finds pairs among the candidates by their records: a pair's key is the positions of
    its two records (unordered in a deduplication). With NumPy the candidates' keys are one
    sorted array, so the look-up of a run's pairs is one array search."""

    def __init__(self, candidates: CandidateLevels, size: int, link: bool) -> None:
        self._size = max(size, 1)
        self._link = link
        self._np = _numpy()
        if self._np is None:
            self._where = {key: k for k, key in enumerate(self._pairs(candidates))}
            return
        keys = self._keys(candidates)
        self._order = self._np.argsort(keys, kind="stable")
        self._sorted = keys[self._order]

    def _pairs(self, found: CandidateLevels) -> list[tuple[int, int]]:
        return [(a, b) if self._link or a <= b else (b, a)
                for a, b in zip(found.left, found.right, strict=True)]  # fmt: skip

    def _keys(self, found: CandidateLevels) -> Any:
        np = self._np
        a = np.asarray(found.left, dtype=np.int64)
        b = np.asarray(found.right, dtype=np.int64)
        if not self._link:
            a, b = np.minimum(a, b), np.maximum(a, b)
        return a * self._size + b

    def pattern_counts(self, found: CandidateLevels, index: Any) -> dict[int, int]:
        """Pattern position (``index`` of the candidate) -> how many of the pairs found are
        candidates with that pattern."""
        if self._np is None:
            return dict(Counter(index[self._where[key]] for key in self._pairs(found)
                                if key in self._where))  # fmt: skip
        np = self._np
        keys = self._keys(found)
        if not len(self._sorted) or not len(keys):
            return {}
        at = np.minimum(np.searchsorted(self._sorted, keys), len(self._sorted) - 1)
        hits = self._order[at[self._sorted[at] == keys]]
        tally = np.bincount(np.asarray(index, dtype=np.int64)[hits])
        kept = np.flatnonzero(tally)
        return dict(zip(kept.tolist(), tally[kept].tolist(), strict=True))


def _spread(values: list[float], index: Any) -> list[float]:
    """values[index[i]] for every i (index a list, or an array)."""
    if isinstance(index, list):
        return [values[k] for k in index]
    import numpy as np

    return np.asarray(values, dtype=np.float64)[index].tolist() if values else []


def _copy(record: PyRecord, new_id: str, fields: Sequence[str]) -> PyRecord:
    out = PyRecord(new_id)
    for f in fields:
        value = record.get_field(f)
        if value is not None:
            out.set_field(f, value)
    out.set_field(_PAIR_FIELD, "")
    return out


def _random_pair_patterns(
    pipeline: PyPipeline, fields: Sequence[str], left: Sequence[PyRecord],
    right: Sequence[PyRecord] | None, count: int, rng: random.Random,
) -> Counter[tuple[int, ...]]:  # fmt: skip
    """Level patterns of about ``count`` random record pairs: every pair between two
    random samples of records (for a deduplication, two disjoint samples of the one
    table), compared in one linkage run whose single block holds them all."""
    config = json.loads(pipeline.to_json())
    config["blockers"] = [{"Exact": {"field": _PAIR_FIELD}}]
    config["classifier"] = {"Threshold": {"threshold": 0.0}}
    config["cluster"] = "None"
    sampler = PyPipeline.from_json(json.dumps(config))
    names = sorted(set(fields))
    if right is None:
        n_a = min(len(left) // 2, max(1, math.isqrt(count)))
        n_b = min(len(left) - n_a, -(-count // max(1, n_a)))
        drawn = rng.sample(range(len(left)), n_a + n_b)
        a_src, b_src = [left[i] for i in drawn[:n_a]], [left[i] for i in drawn[n_a:]]
    else:
        n_a = min(len(left), max(1, math.isqrt(count)))
        n_b = min(len(right), -(-count // max(1, n_a)))
        a_src = [left[i] for i in rng.sample(range(len(left)), n_a)]
        b_src = [right[i] for i in rng.sample(range(len(right)), n_b)]
    a = [_copy(r, f"a{k}", names) for k, r in enumerate(a_src)]
    b = [_copy(r, f"b{k}", names) for k, r in enumerate(b_src)]
    if not a or not b:
        return Counter()
    found = candidate_levels(sampler, a, [f"a{k}" for k in range(len(a))],
                             b, [f"b{k}" for k in range(len(b))])  # fmt: skip
    return Counter(dict(zip(found.patterns, found.counts, strict=True)))


def _em(
    counts: Counter[tuple[int, ...]], u: list[list[float]], levels: list[list[bool]],
    max_iterations: int, tolerance: float,
) -> tuple[list[list[float]], float, int, bool]:  # fmt: skip
    """m and the match proportion by EM over pattern counts, u fixed."""
    n_fields = len(u)
    m = [[0.0] * _N_LEVELS for _ in range(n_fields)]
    for k in range(n_fields):
        used = [lv for lv in range(_N_LEVELS) if levels[k][lv]]
        for lv in used:  # matches mostly agree: most of the weight on the best level
            m[k][lv] = 0.8 if lv == max(used) else 0.2 / max(1, len(used) - 1)
    p = 0.1
    total = sum(counts.values())
    items = list(counts.items())
    log_u = [[math.log(x) if x > 0 else 0.0 for x in row] for row in u]
    for iteration in range(1, max_iterations + 1):
        log_m = [[math.log(max(x, 1e-12)) for x in row] for row in m]
        lp, lq = math.log(p), math.log(1.0 - p)
        acc = [[0.0] * _N_LEVELS for _ in range(n_fields)]
        seen = [0.0] * n_fields
        s = 0.0
        for pattern, c in items:
            a, b = lp, lq
            for k, lv in enumerate(pattern):
                if lv != _NULL:
                    a += log_m[k][lv]
                    b += log_u[k][lv]
            w = 1.0 / (1.0 + math.exp(min(700.0, b - a)))
            cw = c * w
            s += cw
            for k, lv in enumerate(pattern):
                if lv != _NULL:
                    acc[k][lv] += cw
                    seen[k] += cw
        new_p = min(max(s / total, 1e-9), 1.0 - 1e-9)
        new_m = [[(acc[k][lv] + 1e-6) / (seen[k] + 1e-6 * _N_LEVELS) if levels[k][lv] else 0.0
                  for lv in range(_N_LEVELS)] for k in range(n_fields)]  # fmt: skip
        delta = max([abs(new_p - p)] + [abs(x - y) for r1, r2 in zip(new_m, m, strict=True)
                                        for x, y in zip(r1, r2, strict=True)])  # fmt: skip
        m, p = new_m, new_p
        if delta < tolerance:
            return m, p, iteration, True
    return m, p, max_iterations, False


def fit_posterior(
    pipeline: PyPipeline,
    records: Sequence[PyRecord],
    ids: Sequence[str],
    candidates: Sequence[PyMatchResult] | CandidateLevels,
    right: Sequence[PyRecord] | None = None,
    right_ids: Sequence[str] | None = None,
    u_pairs: int = 50_000,
    em_records: int = 10_000,
    max_iterations: int = 200,
    convergence_threshold: float = 1e-6,
    seed: int = 1,
) -> Model:
    """m, u and the match proportion of the posterior rule (see the module documentation).

    ``candidates`` are the pipeline's candidate pairs with their scores
    (:func:`candidate_pairs`) or their levels (:func:`candidate_levels`) among
    ``records`` (a deduplication) or between ``records`` and ``right`` (a linkage);
    ``ids`` and ``right_ids`` are the ids of the records, in the same order. u is counted on ``u_pairs`` random record pairs (fewer
    when there are fewer pairs), drawn with a generator seeded by ``seed``; m is
    estimated on the candidates of each blocker among at most ``em_records`` records of
    each side, drawn at random.
    """
    return _fit(pipeline, records, ids, candidates, right, right_ids, u_pairs, em_records,
                max_iterations, convergence_threshold, seed)[0]


def fit_and_score(
    pipeline: PyPipeline,
    records: Sequence[PyRecord],
    ids: Sequence[str],
    candidates: Sequence[PyMatchResult] | CandidateLevels,
    right: Sequence[PyRecord] | None = None,
    right_ids: Sequence[str] | None = None,
    **options: Any,
) -> tuple[Model, list[float]]:
    """:func:`fit_posterior` and :func:`posterior_probabilities` of the same candidates in
    one pass over them (options as for :func:`fit_posterior`)."""
    model, levels = _fit(pipeline, records, ids, candidates, right, right_ids, **options)
    return model, _spread(pattern_posteriors(model, levels), levels.index)


def _fit(
    pipeline: PyPipeline,
    records: Sequence[PyRecord],
    ids: Sequence[str],
    candidates: Sequence[PyMatchResult] | CandidateLevels,
    right: Sequence[PyRecord] | None = None,
    right_ids: Sequence[str] | None = None,
    u_pairs: int = 50_000,
    em_records: int = 10_000,
    max_iterations: int = 200,
    convergence_threshold: float = 1e-6,
    seed: int = 1,
) -> tuple[Model, CandidateLevels]:
    fields = [f for _, f in comparator_fields(pipeline)]
    n_left = len(records)
    total_pairs = n_left * (n_left - 1) // 2 if right is None else n_left * len(right)
    table = _as_levels(candidates, fields, records, ids, right, right_ids)
    patterns, tally, index = table.patterns, table.counts, table.index
    counts = Counter(dict(zip(patterns, tally, strict=True)))
    sample = min(u_pairs, total_pairs)
    random_counts = _random_pair_patterns(
        pipeline, fields, records, right, sample, random.Random(seed)
    ) if sample else Counter()  # fmt: skip
    # Levels a comparator can reach at all (an exact comparator only 3 and 0).
    levels = [[False] * _N_LEVELS for _ in fields]
    for pattern in list(counts) + list(random_counts):
        for k, lv in enumerate(pattern):
            if lv != _NULL:
                levels[k][lv] = True
    u = []
    for k in range(len(fields)):
        seen_levels = [0.0] * _N_LEVELS
        for pattern, c in random_counts.items():
            if pattern[k] != _NULL:
                seen_levels[pattern[k]] += c
        used = sum(levels[k]) or 1
        n = sum(seen_levels)
        # Half a pair added to every level that occurs: a level never seen among random
        # pairs (two equal dates of birth in a small sample) still gets a finite weight.
        u.append([(seen_levels[lv] + 0.5) / (n + 0.5 * used) if levels[k][lv] else 0.0
                  for lv in range(_N_LEVELS)])  # fmt: skip
    if not counts:
        m = [[1.0 / _N_LEVELS] * _N_LEVELS for _ in fields]
        return Model(fields, m, u, 0.0, 0.0, 0, True), table
    # m by EM on the candidates of each blocker alone, with the comparators of the blocked
    # field left out: those pairs agree on it whether they match or not, so it would pass
    # for the mark of a match. Each comparator's m is the mean over the blockers that do
    # not block on its field (over all candidates, for a field every blocker uses).
    config = json.loads(pipeline.to_json())
    rng = random.Random(seed + 1)
    left_s, left_ids_s = _sample(records, ids, em_records, rng)
    right_s, right_ids_s = (None, None) if right is None else _sample(
        right, right_ids or [], em_records, rng)  # fmt: skip
    sums = [[0.0] * _N_LEVELS for _ in fields]
    runs = [0] * len(fields)
    iterations, converged = 0, True
    sampled = len(left_s) < len(records) or (right is not None and len(right_s or []) < len(right))
    # Without a sample every pair of a blocker is a candidate whose pattern is known: a
    # run that only finds the pairs (one comparison that costs nothing) is enough.
    known = None if sampled else _PairFinder(
        table, max(n_left, len(right or [])), right is not None)  # fmt: skip
    for blocker in config["blockers"]:
        ((_, body),) = blocker.items()
        left_out = {k for k, f in enumerate(fields) if f == body.get("field")}
        if len(left_out) == len(fields):
            continue
        masked: Counter[tuple[int, ...]] = Counter()
        if known is not None:
            finder = dict(config, blockers=[blocker],
                          comparators=[{"Exact": {"field": _PAIR_FIELD}}])  # fmt: skip
            found = candidate_levels(PyPipeline.from_json(json.dumps(finder)), records, ids,
                                     right, right_ids)  # fmt: skip
            where = known.pattern_counts(found, index)
            pats, tal = [patterns[k] for k in where], list(where.values())
        else:
            single = PyPipeline.from_json(json.dumps(dict(config, blockers=[blocker])))
            found = candidate_levels(single, left_s, left_ids_s, right_s, right_ids_s)
            pats, tal = found.patterns, found.counts
        for pattern, c in zip(pats, tal, strict=True):
            masked[tuple(_NULL if k in left_out else lv for k, lv in enumerate(pattern))] += c
        if not masked:
            continue
        m_b, _, it, conv = _em(masked, u, levels, max_iterations, convergence_threshold)
        iterations, converged = iterations + it, converged and conv
        for k in range(len(fields)):
            if k not in left_out:
                sums[k] = [a + b for a, b in zip(sums[k], m_b[k], strict=True)]
                runs[k] += 1
    if not all(runs):
        m_all, _, it, conv = _em(counts, u, levels, max_iterations, convergence_threshold)
        iterations, converged = iterations + it, converged and conv
    m = [[x / runs[k] for x in sums[k]] if runs[k] else m_all[k] for k in range(len(fields))]
    p_cand = _em_proportion(counts, m, u, max_iterations, convergence_threshold)
    p_all = p_cand * len(table) / total_pairs if total_pairs else p_cand
    model = Model(fields, m, u, min(p_all, 1.0 - 1e-12), p_cand, iterations, converged)
    return model, table


def _sample(
    records: Sequence[PyRecord], ids: Sequence[str], size: int, rng: random.Random
) -> tuple[list[PyRecord], list[str]]:
    """At most ``size`` records drawn at random (all of them when there are fewer). The
    candidate pairs among them are a fair sample of all candidates: a pair is among them
    exactly when both its records are drawn, whether it matches or not."""
    if len(records) <= size:
        return list(records), list(ids)
    chosen = sorted(rng.sample(range(len(records)), size))
    return [records[i] for i in chosen], [ids[i] for i in chosen]


def _em_proportion(
    counts: Counter[tuple[int, ...]], m: list[list[float]], u: list[list[float]],
    max_iterations: int, tolerance: float,
) -> float:  # fmt: skip
    """The match proportion by EM with m and u fixed."""
    total = sum(counts.values())
    ratios = []
    for pattern, c in counts.items():
        z = 0.0
        for k, lv in enumerate(pattern):
            if lv != _NULL and m[k][lv] > 0 and u[k][lv] > 0:
                z += math.log(m[k][lv] / u[k][lv])
        ratios.append((min(z, 700.0), c))
    p = 0.1
    for _ in range(max_iterations):
        lo = math.log(p / (1.0 - p))
        s = sum(c / (1.0 + math.exp(-max(-700.0, z + lo))) for z, c in ratios)
        new_p = min(max(s / total, 1e-12), 1.0 - 1e-12)
        done = abs(new_p - p) < tolerance
        p = new_p
        if done:
            break
    return p


def match_weight(model: Model, scores: Sequence[float], missing: int = 0) -> float:
    """ln(M / U) of one pair: the sum over its comparators of ln(m / u) at the level of
    the score; comparators whose bit is set in ``missing`` count nothing."""
    total = 0.0
    for k, s in enumerate(scores):
        if missing >> k & 1 or k >= len(model.m):
            continue
        lv = level(s)
        m, u = model.m[k][lv], model.u[k][lv]
        if m > 0 and u > 0:
            total += math.log(m / u)
    return total


def fellegi_sunter_weight(scores: Sequence[float], m_probs: Sequence[float], u_probs: Sequence[float]) -> float:
    """The pipeline's Fellegi-Sunter score: ln(m/u) for a score of at least 0.5, else
    ln((1-m)/(1-u)); positions beyond the probabilities use m 0.9 and u 0.1."""
    total = 0.0
    for i, score in enumerate(scores):
        m = m_probs[i] if i < len(m_probs) else 0.9
        u = u_probs[i] if i < len(u_probs) else 0.1
        if score >= 0.5:
            if m > 0 and u > 0:
                total += math.log(m / u)
        elif 1 - m > 0 and 1 - u > 0:
            total += math.log((1 - m) / (1 - u))
    return total


def posterior_weight(p_match: float, posterior: float) -> float:
    """The weight ln(M / U) at which a pair's posterior match probability is
    ``posterior`` when the match proportion is ``p_match``."""

    def logit(x: float) -> float:
        x = min(max(x, 1e-300), 1.0 - 1e-16)
        return math.log(x) - math.log1p(-x)

    return logit(posterior) - logit(p_match)


def posterior_probability(model: Model, scores: Sequence[float], missing: int = 0) -> float:
    """The posterior match probability of a pair with these scores."""
    z = match_weight(model, scores, missing) - posterior_weight(model.p_match, 0.5)
    if z >= 0:
        return 1.0 / (1.0 + math.exp(-z))
    e = math.exp(z)
    return e / (1.0 + e)


def missing_mask(model: Model, left: PyRecord, right: PyRecord) -> int:
    """Bit k set when the field of comparator k is missing from either record."""
    mask = 0
    for k, f in enumerate(model.fields):
        if left.get_field(f) is None or right.get_field(f) is None:
            mask |= 1 << k
    return mask


def posterior_probabilities(
    model: Model,
    candidates: Sequence[PyMatchResult] | CandidateLevels,
    records: Sequence[PyRecord],
    ids: Sequence[str],
    right: Sequence[PyRecord] | None = None,
    right_ids: Sequence[str] | None = None,
) -> list[float]:
    """The posterior match probability of every candidate pair, in order."""
    levels = _as_levels(candidates, model.fields, records, ids, right, right_ids)
    return _spread(pattern_posteriors(model, levels), levels.index)


def pattern_posteriors(model: Model, levels: CandidateLevels) -> list[float]:
    """The posterior match probability of each of the candidates' level patterns."""
    return [_pattern_posterior(model, pattern) for pattern in levels.patterns]


def posterior_matches(model: Model, levels: CandidateLevels, posterior: float) -> tuple[Any, Any]:
    """The record positions (left, right) of the candidate pairs whose posterior match
    probability is at least ``posterior``, in candidate order: arrays with NumPy, else
    lists."""
    good = [p >= posterior for p in pattern_posteriors(model, levels)]
    np = _numpy()
    if np is None or isinstance(levels.index, list):
        keep = [i for i, k in enumerate(levels.index) if good[k]]
        return [levels.left[i] for i in keep], [levels.right[i] for i in keep]
    keep = np.flatnonzero(np.asarray(good, dtype=bool)[levels.index]) if good else []
    return np.asarray(levels.left)[keep], np.asarray(levels.right)[keep]


def _pattern_posterior(model: Model, pattern: tuple[int, ...]) -> float:
    z = -posterior_weight(model.p_match, 0.5)
    for k, lv in enumerate(pattern):
        if lv != _NULL and k < len(model.m):
            m, u = model.m[k][lv], model.u[k][lv]
            if m > 0 and u > 0:
                z += math.log(m / u)
    if z >= 0:
        return 1.0 / (1.0 + math.exp(-z))
    e = math.exp(z)
    return e / (1.0 + e)
