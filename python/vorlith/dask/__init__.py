"""Deduplication, linkage and sparse matching on a Dask cluster.

The same ``PyPipeline`` that runs on one machine runs here over Dask DataFrames, with the
same results (up to the order of the rows, which the single-machine engine leaves open
as well):

- ``dedup(ddf, pipeline, id_column)`` and ``link(left, right, pipeline, left_id, right_id)``
  shuffle the records by each blocker's key, so that every block lands in one partition,
  and run the pipeline there with that blocker alone; the kept pairs of all blockers are
  merged as the engine merges them (each pair once). With
  ``classify_fellegi_sunter_auto`` the comparison vectors of all candidate pairs are
  gathered the same way and m and u are estimated globally: every EM step's sums are
  those of all partitions, from the partitions' counts of agreement patterns
  (``vorlith._ext.em_step``).
- ``components(matches)`` groups matched pairs into connected components: a union-find
  per partition, merged across partitions; a DataFrame of (id, cluster_id).
- ``match_sparse(queries, choices, ...)`` scores a Dask Bag or Series of queries against a
  list of choices that is sent once to every worker.

Blockers with keys (exact, phonetic, date, numeric) are supported; sorted neighbourhood,
q-gram, trie, LSH, canopy and custom blockers pair records across any key and are
refused with ValueError. Records are built from the rows as ``records_from_columns``
builds them: every column but the id becomes a field, missing values are absent fields.

Custom components (metrics, blockers, comparators, classifiers, preprocessors) travel by
their registered names: register them on every worker (for instance with
``client.run(register)`` and a worker plugin for workers that join later) before running.
Needs ``dask[dataframe,distributed]`` (``pip install 'vorlith[dask]'``).
"""

from __future__ import annotations

import json
import math
from collections.abc import Sequence
from typing import Any

try:
    import dask
    import dask.bag as db
    import dask.dataframe as dd
    import numpy as np
    import pandas as pd
except ImportError as error:  # pragma: no cover - exercised only without dask
    raise ImportError(
        "vorlith.dask needs dask[dataframe,distributed]: pip install 'vorlith[dask]'"
    ) from error

from vorlith import _core, _ext
from vorlith.linkage import fellegi_sunter_weight
from vorlith.records import _is_missing, _text, records_from_columns

__all__ = ["components", "dedup", "link", "match_sparse"]

RESULT_COLUMNS = ["left_id", "right_id", "score", "match_class", "scores"]

_POS = "_vorlith_pos"
_KEY = "_vorlith_key"
_LOCAL = "_vorlith_local"
_SIDE = "_vorlith_side"
_L, _R = "_vorlith_left", "_vorlith_right"

_KEYED_BLOCKERS = ("Exact", "Phonetic", "DateBlock", "Numeric")

# The host coder of each phonetic algorithm name, giving a key that is equal whenever
# the blocker's codes are (double metaphone: its primary code).
_PHONETIC = {
    "soundex": _core.soundex,
    "metaphone": _core.metaphone,
    "double_metaphone": lambda s: _core.double_metaphone(s)[0],
    "nysiis": _core.nysiis,
    "caverphone": _core.caverphone,
    "cologne_phonetic": _core.cologne_phonetic,
    "phonex": _core.phonex,
    "mra": _core.mra,
    "match_rating_approach": _core.mra,
    "daitch_mokotoff": _core.daitch_mokotoff,
}

_I64_MAX = 2**63 - 1
_I64_MIN = -(2**63)


# ---- the pipeline's configuration --------------------------------------------------


def _config(pipeline: _core.PyPipeline) -> dict[str, Any]:
    """The pipeline's document, custom components named as registered."""
    document = pipeline.__reduce__()[1][0][0]
    return json.loads(document)


def _pipeline(config: dict[str, Any]) -> _core.PyPipeline:
    return _core.PyPipeline._from_state((json.dumps(config), False, []))


def _one_blocker(config: dict[str, Any], blocker: dict[str, Any]) -> dict[str, Any]:
    return {**config, "blockers": [blocker], "cluster": "None"}


def _check_blockers(config: dict[str, Any]) -> None:
    for blocker in config["blockers"]:
        kind, fields = next(iter(blocker.items()))
        if kind not in _KEYED_BLOCKERS:
            where = f" on field {fields['field']!r}" if "field" in fields else ""
            raise ValueError(
                f"vorlith.dask cannot distribute the {kind} blocker{where}: it pairs records "
                f"across keys, so no shuffle puts its blocks in one partition; supported "
                f"blockers: {', '.join(_KEYED_BLOCKERS)}"
            )


def _is_auto(config: dict[str, Any]) -> bool:
    classifier = config.get("classifier")
    return isinstance(classifier, dict) and "FellegiSunterAuto" in classifier


# ---- block keys ----------------------------------------------------------------------
#
# A row's key only has to be equal for two rows whenever the blocker's keys are, so that
# each block lands in one partition; within a partition the pipeline itself does the
# blocking. Keys may therefore be coarser than the blocker's (more rows meet, never fewer).


def _values(frame: pd.DataFrame, field: str, config: dict[str, Any]) -> tuple[list[Any], str]:
    """The field's values after the pipeline's conversion, and their kind ("float",
    "date" or "text"); None for an absent value. Text is case-folded when the pipeline
    lower-cases the field. The kind "all" means: key every row alike."""
    if field not in frame.columns:
        return [None] * len(frame), "text"
    raw = [None if _is_missing(v) else _text(v) for v in frame[field]]
    if field in config["numeric_fields"]:
        return raw, "float"
    if field in config["date_fields"]:
        return raw, "date"
    ops = config["preprocess_ops"].get(field)
    if ops:
        present = [v for v in raw if v is not None]
        try:
            done = iter(_core.preprocess_batch(present, ops))
        except Exception:
            return raw, "all"
        raw = [None if v is None else next(done) for v in raw]
    if field in config["preprocess_lowercase"]:
        raw = [None if v is None else v.lower() for v in raw]
    return raw, "text"


def _number(text: str) -> float | None:
    try:
        return float(text)
    except ValueError:
        return None


def _bucket(value: float, size: float) -> int:
    q = math.floor(value / size) if math.isfinite(value / size) else value / size
    if isinstance(q, float):  # inf, -inf or nan
        return 0 if math.isnan(q) else (_I64_MAX if q > 0 else _I64_MIN)
    return max(_I64_MIN, min(_I64_MAX, q))


def _keys(frame: pd.DataFrame, blocker: dict[str, Any], config: dict[str, Any],
          side: str | None = None) -> list[list[str | None]]:
    """Per row, the keys of the groups it takes part in (None: no group)."""
    kind, spec = next(iter(blocker.items()))
    values, value_kind = _values(frame, spec["field"], config)
    if value_kind == "all":
        return [["*"] for _ in values]
    if kind == "Exact":
        return [[v.casefold()] if v is not None and value_kind == "text" else [] for v in values]
    if kind == "Phonetic":
        coder = _PHONETIC.get(spec["algorithm"])
        if coder is None:
            return [["*"] if v is not None else [] for v in values]
        return [[coder(v)] if v is not None and value_kind == "text" else [] for v in values]
    if kind == "DateBlock":
        resolution = spec["resolution"]
        out: list[list[str | None]] = []
        for v in values:
            if v is None or value_kind == "float":
                out.append([])
            elif resolution == "year":
                out.append([v.split("-")[0]])
            elif resolution == "month":
                out.append(["-".join(v.split("-")[:2])])
            else:
                out.append([v])
        return out
    # Numeric: a row keeps its bucket b and visits its neighbours' groups (dedup: b - 1,
    # where the pairs across b - 1 and b are made; link: the right side visits b - 1
    # and b + 1).
    size = spec["bucket_size"]
    out = []
    for v in values:
        number = None if v is None or value_kind == "date" else _number(v)
        if number is None:
            out.append([] if v is None or value_kind == "date" else ["?"])
            continue
        b = _bucket(number, size)
        if side == "right":
            out.append([str(b - 1), str(b), str(b + 1)])
        elif side == "left":
            out.append([str(b)])
        else:
            out.append([str(b), str(b - 1)])
    return out


def _keyed(frame: pd.DataFrame, blocker: dict[str, Any], config: dict[str, Any],
           side: str | None) -> pd.DataFrame:
    keys = _keys(frame, blocker, config, side)
    rows = [i for i, ks in enumerate(keys) for _ in ks]
    out = frame.iloc[rows].copy()
    out[_KEY] = [k for ks in keys for k in ks]
    if side is not None:
        out[_SIDE] = side
    return out


# ---- positions and the per-partition runs -------------------------------------------


def _assign_positions(part: pd.DataFrame, offset: int) -> pd.DataFrame:
    out = part.copy()
    out[_POS] = np.arange(offset, offset + len(part), dtype=np.int64)
    return out


def _with_positions(ddf: dd.DataFrame) -> dd.DataFrame:
    lengths = ddf.map_partitions(len).compute()
    offsets = np.concatenate([[0], np.cumsum(list(lengths))[:-1]]).astype(int)
    parts = [dask.delayed(_assign_positions)(p, int(o)) for p, o in zip(ddf.to_delayed(), offsets)]
    meta = _assign_positions(ddf._meta, 0)
    return dd.from_delayed(parts, meta=meta, verify_meta=False)


def _batch(part: pd.DataFrame, id_column: str, fields: list[str]) -> tuple[pd.DataFrame, list]:
    """The rows (each record once, in position order) and their records, whose ids are
    their local positions."""
    part = part.drop_duplicates(_POS).sort_values(_POS)
    local = part[fields].copy()
    local[_LOCAL] = [str(i) for i in range(len(part))]
    return part, records_from_columns(local, _LOCAL, fields)


_PAIR_META = {
    _L: np.int64, _R: np.int64, "left_id": object, "right_id": object, "score": np.float64,
    "match_class": object, "scores": object,
}


def _empty_pairs() -> pd.DataFrame:
    return pd.DataFrame({k: pd.Series([], dtype=v) for k, v in _PAIR_META.items()})


def _pairs_frame(matches: list, left: pd.DataFrame, right: pd.DataFrame, left_id: str,
                 right_id: str) -> pd.DataFrame:
    if not matches:
        return _empty_pairs()
    lpos = left[_POS].to_numpy()
    rpos = right[_POS].to_numpy()
    lids = [_text(v) for v in left[left_id]]
    rids = [_text(v) for v in right[right_id]]
    li = [int(m.left_id) for m in matches]
    ri = [int(m.right_id) for m in matches]
    return pd.DataFrame({
        _L: lpos[li].astype(np.int64), _R: rpos[ri].astype(np.int64),
        "left_id": [lids[i] for i in li], "right_id": [rids[i] for i in ri],
        "score": [m.score for m in matches], "match_class": [m.match_class for m in matches],
        "scores": [list(m.scores) for m in matches],
    })


def _run_dedup(part: pd.DataFrame, document: str, id_column: str, fields: list[str],
               keep_all: bool) -> pd.DataFrame:
    if len(part) == 0:
        return _empty_pairs()
    part, records = _batch(part, id_column, fields)
    pipeline = _core.PyPipeline._from_state((document, False, []))
    if keep_all:
        pipeline.classify_threshold_bands(-math.inf, -math.inf)
    out = _pairs_frame(pipeline.dedup(records), part, part, id_column, id_column)
    return out[out[_L] != out[_R]]  # a record replicated into one partition meets itself


def _run_link(part: pd.DataFrame, document: str, left_id: str, right_id: str,
              left_fields: list[str], right_fields: list[str], keep_all: bool) -> pd.DataFrame:
    left = part[part[_SIDE] == "left"]
    right = part[part[_SIDE] == "right"]
    if len(left) == 0 or len(right) == 0:
        return _empty_pairs()
    left, left_records = _batch(left, left_id, left_fields)
    right, right_records = _batch(right, right_id, right_fields)
    pipeline = _core.PyPipeline._from_state((document, False, []))
    if keep_all:
        pipeline.classify_threshold_bands(-math.inf, -math.inf)
    return _pairs_frame(pipeline.link(left_records, right_records), left, right, left_id, right_id)


# ---- the engine ----------------------------------------------------------------------


def _candidate_runs(config: dict[str, Any], shuffled, run) -> dd.DataFrame:
    """The kept pairs of every blocker, each pair once (dedup: the key is unordered, but
    keyed blockers always put the smaller position first, so (left, right) is the key)."""
    _check_blockers(config)
    if not config["blockers"]:
        return dd.from_pandas(_empty_pairs(), npartitions=1)
    frames = []
    for blocker in config["blockers"]:
        frames.append(shuffled(blocker).map_partitions(run, _one_blocker(config, blocker),
                                                       meta=_empty_pairs()))
    merged = dd.concat(frames) if len(frames) > 1 else frames[0]
    return merged.drop_duplicates(subset=[_L, _R], split_out=merged.npartitions)


def _kept(config: dict[str, Any], shuffled, run_for, npartitions: int) -> dd.DataFrame:
    if not _is_auto(config):
        return _candidate_runs(config, shuffled, run_for(False))
    return _fellegi_sunter_auto(config, shuffled, run_for, npartitions)


def _fellegi_sunter_auto(config: dict[str, Any], shuffled, run_for,
                         npartitions: int) -> dd.DataFrame:
    """Comparison vectors of all candidate pairs (every comparator in the order added),
    m and u estimated over all of them, then every vector classified."""
    comparators = config["comparators"]
    settings = config["classifier"]["FellegiSunterAuto"]
    columns = []
    for k, comparator in enumerate(comparators):
        one = {**config, "comparators": [comparator], "classifier": None}
        scores = _candidate_runs(one, shuffled, run_for(True))
        column = f"_vorlith_v{k}"
        scores = scores[[_L, _R, "left_id", "right_id", "scores"]]
        scores[column] = scores["scores"].map(lambda s: s[0], meta=("scores", np.float64))
        columns.append(scores.drop(columns=["scores"]))
    if not columns:
        return dd.from_pandas(_empty_pairs(), npartitions=1)
    vectors = columns[0]
    for extra in columns[1:]:
        vectors = vectors.merge(extra.drop(columns=["left_id", "right_id"]), on=[_L, _R])
    vectors = vectors.repartition(npartitions=npartitions).persist()
    names = [f"_vorlith_v{k}" for k in range(len(comparators))]
    m, u = _estimate(vectors, names, settings)
    return vectors.map_partitions(_classify_fs, names, m, u, meta=_empty_pairs())


def _patterns(part: pd.DataFrame, names: list[str]) -> pd.DataFrame:
    """The partition's agreement patterns (1.0 where a field agrees, at >= 0.5) with
    their counts: all an EM step needs of its vectors."""
    bits = (part[names].to_numpy(dtype=float) >= 0.5).astype(float)
    if len(bits) == 0:
        return pd.DataFrame({"pattern": pd.Series([], dtype=object),
                             "count": pd.Series([], dtype=np.int64)})
    distinct, counts = np.unique(bits, axis=0, return_counts=True)
    return pd.DataFrame({"pattern": [tuple(row) for row in distinct.tolist()],
                         "count": counts.astype(np.int64)})


def _estimate(vectors: dd.DataFrame, names: list[str],
              settings: dict[str, Any]) -> tuple[list[float], list[float]]:
    """EM over the vectors of all partitions. A vector's weight depends only on which of
    its fields agree, so the partitions send their agreement patterns with counts (one
    pass over the data) and every step's sums are the sums over all partitions
    (vorlith._ext.em_step over the patterns, weighted by their counts)."""
    meta = pd.DataFrame({"pattern": pd.Series([], dtype=object),
                         "count": pd.Series([], dtype=np.int64)})
    table = vectors.map_partitions(_patterns, names, meta=meta).compute()
    totals = table.groupby("pattern", sort=True)["count"].sum()
    patterns = [list(p) for p in totals.index]
    counts = [int(c) for c in totals.to_numpy()]
    k = len(names)
    m, u, p = [0.9] * k, [0.1] * k, settings["initial_p_match"]
    if not patterns:
        return [], []
    for _ in range(settings["max_iterations"]):
        n, s, a, b = _ext.em_step(patterns, m, u, p, counts)
        p_next = s / n
        delta = abs(p_next - p)
        m_next = [_clamp(a[i] / max(s, 1e-10)) for i in range(k)]
        u_next = [_clamp(b[i] / max(n - s, 1e-10)) for i in range(k)]
        for old, new in zip(m + u, m_next + u_next):
            change = abs(new - old)
            delta = math.nan if math.isnan(delta) or math.isnan(change) else max(delta, change)
        m, u, p = m_next, u_next, p_next
        if delta < settings["convergence_threshold"]:
            break
    return m, u


def _clamp(v: float) -> float:
    if v < 1e-6:
        return 1e-6
    if v > 0.999999:
        return 0.999999
    return v


def _classify_fs(part: pd.DataFrame, names: list[str], m: list[float],
                 u: list[float]) -> pd.DataFrame:
    """The Fellegi-Sunter classifier with bands 4.0 / -4.0 and agreement at 0.5."""
    rows = part[names].to_numpy().tolist()
    kept, scores, classes = [], [], []
    for j, vector in enumerate(rows):
        s = fellegi_sunter_weight(vector, m, u)
        if s >= 4.0:
            c = "match"
        elif s <= -4.0:
            c = "non_match"
        else:
            c = "possible"
        if c != "non_match":
            kept.append(j)
            scores.append(s)
            classes.append(c)
    out = part.iloc[kept]
    return pd.DataFrame({
        _L: out[_L].to_numpy(dtype=np.int64), _R: out[_R].to_numpy(dtype=np.int64),
        "left_id": list(out["left_id"]), "right_id": list(out["right_id"]),
        "score": scores, "match_class": classes, "scores": [rows[j] for j in kept],
    })


def _fields(ddf: dd.DataFrame, id_column: str) -> list[str]:
    columns = list(ddf.columns)
    if id_column not in columns:
        raise KeyError(f"id column {id_column!r} not found")
    return [c for c in columns if c != id_column]


def dedup(ddf: dd.DataFrame, pipeline: _core.PyPipeline, id_column: str) -> dd.DataFrame:
    """Deduplicate the rows of a Dask DataFrame with the pipeline.

    Returns a Dask DataFrame with the columns ``left_id``, ``right_id``, ``score``,
    ``match_class`` and ``scores``: the pairs ``pipeline.dedup`` keeps for the same rows
    (as records of every other column), in no particular order. Raises ValueError for a
    blocker that pairs records across keys. With automatic Fellegi-Sunter, m and u are
    estimated here (one Dask computation gathers the agreement patterns).
    """
    pipeline.dedup([])  # a configuration that cannot run fails here, before any work
    config = _config(pipeline)
    fields = _fields(ddf, id_column)
    positioned = _with_positions(ddf)

    def shuffled(blocker: dict[str, Any]) -> dd.DataFrame:
        meta = positioned._meta.assign(**{_KEY: pd.Series([], dtype=object)})
        keyed = positioned.map_partitions(_keyed, blocker, config, None, meta=meta)
        return keyed.shuffle(on=_KEY)

    def run_for(keep_all: bool):
        def run(part: pd.DataFrame, cfg: dict[str, Any]) -> pd.DataFrame:
            return _run_dedup(part, json.dumps(cfg), id_column, fields, keep_all)
        return run

    return _kept(config, shuffled, run_for, ddf.npartitions)[RESULT_COLUMNS]


def link(left: dd.DataFrame, right: dd.DataFrame, pipeline: _core.PyPipeline,
         left_id: str, right_id: str | None = None) -> dd.DataFrame:
    """Link the rows of two Dask DataFrames with the pipeline, as ``pipeline.link``
    does for the same rows; the columns are those of ``dedup`` (``left_id`` from the
    left frame, ``right_id`` from the right one)."""
    right_id = left_id if right_id is None else right_id
    pipeline.link([], [])
    config = _config(pipeline)
    left_fields = _fields(left, left_id)
    right_fields = _fields(right, right_id)
    lpos = _with_positions(left)
    rpos = _with_positions(right)

    def shuffled(blocker: dict[str, Any]) -> dd.DataFrame:
        sides = []
        for side, frame in (("left", lpos), ("right", rpos)):
            meta = frame._meta.assign(**{_KEY: pd.Series([], dtype=object),
                                         _SIDE: pd.Series([], dtype=object)})
            sides.append(frame.map_partitions(_keyed, blocker, config, side, meta=meta))
        both = dd.concat(sides)
        return both.shuffle(on=_KEY)

    def run_for(keep_all: bool):
        def run(part: pd.DataFrame, cfg: dict[str, Any]) -> pd.DataFrame:
            return _run_link(part, json.dumps(cfg), left_id, right_id, left_fields,
                             right_fields, keep_all)
        return run

    return _kept(config, shuffled, run_for, max(left.npartitions, right.npartitions))[RESULT_COLUMNS]


# ---- connected components ------------------------------------------------------------


def _find(parent: dict[str, str], x: str) -> str:
    root = x
    while parent[root] != root:
        root = parent[root]
    while parent[x] != root:
        parent[x], x = root, parent[x]
    return root


def _union(parent: dict[str, str], a: str, b: str) -> None:
    parent.setdefault(a, a)
    parent.setdefault(b, b)
    ra, rb = _find(parent, a), _find(parent, b)
    if ra != rb:
        if rb < ra:
            ra, rb = rb, ra
        parent[rb] = ra  # the smaller id is the root


def _forest(part: pd.DataFrame) -> dict[str, str]:
    parent: dict[str, str] = {}
    for a, b in zip(part["left_id"], part["right_id"]):
        _union(parent, a, b)
    return {x: _find(parent, x) for x in parent}


def _merge_forests(forests: Sequence[dict[str, str]]) -> dict[str, str]:
    parent: dict[str, str] = {}
    for forest in forests:
        for node, root in forest.items():
            _union(parent, node, root)
    return {x: _find(parent, x) for x in parent}


def components(matches: dd.DataFrame, npartitions: int | None = None) -> dd.DataFrame:
    """Connected components of the matched pairs (``left_id``, ``right_id``): a
    union-find per partition, merged across partitions. Returns a Dask DataFrame with
    the columns ``id`` and ``cluster_id`` (the smallest id of the component), one row per
    id that takes part in a pair, so every component has at least two members; record
    ids are taken to be unique."""
    forests = [dask.delayed(_forest)(p) for p in matches[["left_id", "right_id"]].to_delayed()]
    merged = dask.delayed(_merge_forests)(forests)

    def frame(mapping: dict[str, str]) -> pd.DataFrame:
        items = sorted(mapping.items())
        return pd.DataFrame({"id": [k for k, _ in items], "cluster_id": [v for _, v in items]},
                            dtype=object)

    meta = pd.DataFrame({"id": pd.Series([], dtype=object),
                         "cluster_id": pd.Series([], dtype=object)})
    out = dd.from_delayed([dask.delayed(frame)(merged)], meta=meta, verify_meta=False)
    return out.repartition(npartitions=npartitions) if npartitions else out


# ---- sparse matching -----------------------------------------------------------------


def _sparse_part(queries: Sequence[str], choices: Sequence[str], offset: int,
                 options: dict[str, Any]) -> pd.DataFrame:
    result = _ext.match_sparse(list(queries), choices, **options)
    if isinstance(result, tuple):
        rows, cols, scores = result
    else:
        coo = result.tocoo()
        rows, cols, scores = coo.row, coo.col, coo.data
    return pd.DataFrame({"query_index": np.asarray(rows, dtype=np.int64) + offset,
                         "choice_index": np.asarray(cols, dtype=np.int64),
                         "score": np.asarray(scores, dtype=np.float32)})


def match_sparse(queries: db.Bag | dd.Series, choices: Sequence[str],
                 scorer: str = "jaro_winkler", threshold: float = 0.0,
                 top_k: int | None = None, processor: str | Sequence[str] | None = None,
                 workers: int = 0) -> dd.DataFrame:
    """``vorlith.match_sparse`` over a Dask Bag or Series of query strings against one
    list of choices, which becomes a single task result and so reaches each worker once.

    Returns a Dask DataFrame with the columns ``query_index`` (the query's position in
    the whole Bag or Series), ``choice_index`` and ``score`` (float32), one row per pair
    that reaches the threshold (with ``top_k``, at most that many per query).
    """
    options = {"scorer": scorer, "threshold": threshold, "top_k": top_k,
               "processor": processor, "workers": workers}
    shared = dask.delayed(list(choices), pure=True)
    if isinstance(queries, db.Bag):
        parts = queries.map_partitions(list).to_delayed()
        lengths = queries.map_partitions(lambda p: [len(list(p))]).compute()
    else:
        parts = queries.to_delayed()
        lengths = list(queries.map_partitions(len).compute())
    offsets = np.concatenate([[0], np.cumsum(lengths)[:-1]]).astype(int)
    pieces = [dask.delayed(_sparse_part)(part, shared, int(offset), options)
              for part, offset in zip(parts, offsets)]
    meta = pd.DataFrame({"query_index": pd.Series([], dtype=np.int64),
                         "choice_index": pd.Series([], dtype=np.int64),
                         "score": pd.Series([], dtype=np.float32)})
    return dd.from_delayed(pieces, meta=meta, verify_meta=False)
