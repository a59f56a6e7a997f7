"""Record linkage of tables for the command-line tool: reading CSV or Parquet into records,
the pipeline from flags or a configuration file, classification of the candidate pairs,
clusters, and the rows and pairs written back.

One engine pass yields every candidate pair with its comparison scores (a copy of the
pipeline whose classifier keeps everything); the configured classifier is then applied to
those scores here, with the engine's own rules, so that the summary and the report can
speak of all candidates, not only of the pairs kept.
"""

from __future__ import annotations

import csv
import gc
import json
import math
import os
import sys
import time
from collections.abc import Callable, Iterator, Sequence
from dataclasses import dataclass, field
from typing import Any, TextIO

from vorlith import _core
from vorlith._cli_io import STDIN_NAME, UsageError
from vorlith._cli_ops import CODERS
from vorlith.linkage import (
    Model,
    candidate_pairs,
    comparator_fields,
    fellegi_sunter_weight,
    fit_and_score,
    posterior_weight,
)
from vorlith.records import records_from_columns

# Raised on fields beyond the default (128 KiB), which a free-text column can exceed.
csv.field_size_limit(min(sys.maxsize, 2**31 - 1))

# --- tables ----------------------------------------------------------------------------------


@dataclass
class Table:
    """The records of one input file, its header and (for standard input, which cannot be
    read twice) its rows."""

    path: str
    header: list[str]
    id_column: str
    records: list[_core.PyRecord]
    ids: list[str]
    rows: list[list[str]] | None = None


def _source(path: str) -> str:
    return "standard input" if path == STDIN_NAME else path


def _is_parquet(path: str) -> bool:
    return path.lower().endswith((".parquet", ".pq"))


def iter_rows(
    path: str, errors: str, position: list[int] | None = None
) -> Iterator[list[str]]:
    """The rows of a CSV file (header first) or of a Parquet file (column names first;
    missing values as empty strings), read as a stream. ``position[0]`` follows the bytes
    read so far (of a CSV file), for a progress display."""
    source = _source(path)
    if _is_parquet(path):
        yield from _parquet_rows(path)
        return
    try:
        if path == STDIN_NAME:
            if sys.stdin is None:
                raise UsageError("standard input is closed")
            stream: TextIO = open(  # noqa: SIM115
                sys.stdin.fileno(), encoding="utf-8-sig", errors=errors, newline="",
                closefd=False,
            )  # fmt: skip
        else:
            stream = open(path, encoding="utf-8-sig", errors=errors, newline="")  # noqa: SIM115
        with stream:
            reader = csv.reader(stream, strict=True)
            raw = stream.buffer
            for n, row in enumerate(reader):
                if position is not None and n % 4096 == 0 and raw.seekable():
                    position[0] = raw.tell()
                yield row
    except UnicodeDecodeError as exc:
        raise UsageError(
            f"{source}: not valid UTF-8 (byte 0x{exc.object[exc.start]:02x}); "
            "use --errors replace to substitute"
        ) from None
    except csv.Error as exc:
        raise UsageError(f"{source}: not a valid CSV file ({exc})") from None
    except OSError as exc:
        raise UsageError(f"{source}: {exc.strerror or exc}") from None


def _parquet_rows(path: str) -> Iterator[list[str]]:
    try:
        import pyarrow.parquet as pq
    except ImportError:
        raise UsageError(f"{path}: reading Parquet needs pyarrow, which is not installed") from None
    try:
        with pq.ParquetFile(path) as f:
            names = list(f.schema_arrow.names)
            yield names
            for batch in f.iter_batches(batch_size=65536):
                columns = [batch.column(i).to_pylist() for i in range(len(names))]
                for row in zip(*columns, strict=True):
                    yield ["" if v is None else v if isinstance(v, str) else str(v) for v in row]
    except OSError as exc:
        raise UsageError(f"{path}: {exc.strerror or exc}") from None
    except Exception as exc:  # pyarrow's own errors: not a Parquet file, a broken one
        if isinstance(exc, UsageError):
            raise
        raise UsageError(f"{path}: not a readable Parquet file ({exc})") from None


def read_table(
    path: str, id_column: str | None, errors: str,
    progress: Callable[[int, int | None], None] | None = None,
) -> Table:  # fmt: skip
    """Records from a table: one per row, id from ``id_column`` (default the first column),
    every other non-empty cell a field."""
    source = _source(path)
    position = [0]
    rows = iter_rows(path, errors, position)
    try:
        size = os.path.getsize(path) if path != STDIN_NAME and not _is_parquet(path) else None
    except OSError:
        size = None
    header = next(rows, None)
    if not header:
        raise UsageError(f"{source}: no header row")
    if len(set(header)) != len(header):
        twice = next(h for h in header if header.count(h) > 1)
        raise UsageError(f"{source}: column {twice!r} appears twice in the header")
    id_name = header[0] if id_column is None else id_column
    if id_name not in header:
        raise UsageError(f"{source}: no id column {id_name!r} (columns: {', '.join(header)})")
    at = header.index(id_name)
    others = [(i, name) for i, name in enumerate(header) if i != at]
    keep: list[list[str]] | None = [] if path == STDIN_NAME else None
    records: list[_core.PyRecord] = []
    ids: list[str] = []
    seen: set[str] = set()
    width = len(header)
    # Rows are gathered by column and made into records a chunk at a time, in one call.
    start = 0
    cells: dict[str, list[str | None]] = {name: [] for _, name in others}

    def flush() -> None:
        records.extend(records_from_columns({id_name: ids[start:], **cells}, id_name))
        for column in cells.values():
            column.clear()

    for n, row in enumerate(rows, start=2):
        if not row:  # a blank line
            continue
        if len(row) != width:
            raise UsageError(f"{source}: line {n} has {len(row)} fields, the header {width}")
        record_id = row[at]
        if record_id in seen:
            raise UsageError(f"{source}: id {record_id!r} appears twice (line {n})")
        seen.add(record_id)
        ids.append(record_id)
        for i, name in others:
            cells[name].append(row[i] or None)
        if keep is not None:
            keep.append(row)
        if len(ids) - start == _RECORD_CHUNK:
            flush()
            start = len(ids)
            if progress is not None:
                progress(position[0], size) if size else progress(len(ids), None)
    flush()
    return Table(path, header, id_name, records, ids, keep)


# Rows made into records per call (and per tick of the progress bar).
_RECORD_CHUNK = 4096

# --- the pipeline from flags -----------------------------------------------------------------

BLOCK_KINDS = ("exact", "sorted", "qgram", "trie", "lsh", "numeric", "date", "canopy")


def _param(kind: str, text: str, convert: Callable[[str], Any]) -> Any:
    try:
        value = convert(text)
    except ValueError:
        raise UsageError(f"--block {kind}: bad parameter {text!r}") from None
    if isinstance(value, float) and not math.isfinite(value):
        raise UsageError(f"--block {kind}: bad parameter {text!r}")
    if isinstance(value, int) and value < 0:
        raise UsageError(f"--block {kind}: bad parameter {text!r}")
    return value


def add_block(pipeline: _core.PyPipeline, spec: str) -> None:
    """``KIND:FIELD[:PARAM[,PARAM]]``; KIND is exact, a phonetic algorithm, sorted
    (window), qgram (q,threshold), trie (min_prefix_len,max_frequency), lsh
    (num_hashes,num_bands), numeric (bucket_size), date (resolution) or canopy
    (t_tight,t_loose,metric)."""
    kind, _, rest = spec.partition(":")
    name, _, param = rest.partition(":")
    if not name:
        raise UsageError(f"--block {spec}: expected KIND:FIELD[:PARAM]")
    params = [p for p in param.split(",")] if param else []

    def ints(n: int) -> list[int]:
        if len(params) > n:
            raise UsageError(f"--block {spec}: at most {n} parameters")
        return [_param(kind, p, int) for p in params]

    if kind == "exact":
        ints(0)
        pipeline.block_exact(name)
    elif kind in CODERS:
        ints(0)
        pipeline.block_phonetic(name, kind)
    elif kind == "sorted":
        pipeline.block_sorted_neighborhood(name, *ints(1))
    elif kind == "qgram":
        pipeline.block_qgram(name, *ints(2))
    elif kind == "trie":
        pipeline.block_trie(name, *ints(2))
    elif kind == "lsh":
        pipeline.block_lsh(name, *ints(2))
    elif kind == "numeric":
        if len(params) > 1:
            raise UsageError(f"--block {spec}: at most 1 parameter")
        pipeline.block_numeric(name, *[_param(kind, p, float) for p in params])
    elif kind == "date":
        if len(params) > 1:
            raise UsageError(f"--block {spec}: at most 1 parameter")
        pipeline.block_date(name, *params)
    elif kind == "canopy":
        if len(params) > 3:
            raise UsageError(f"--block {spec}: at most 3 parameters")
        values: list[Any] = [_param(kind, p, float) for p in params[:2]] + params[2:]
        pipeline.block_canopy(name, *values)
    else:
        raise UsageError(
            f"--block {spec}: unknown kind {kind!r}; expected one of "
            f"{', '.join(BLOCK_KINDS)} or a phonetic algorithm ({', '.join(CODERS)})"
        )


def add_compare(pipeline: _core.PyPipeline, spec: str) -> None:
    """``METRIC:FIELD``: a metric name, exact, numeric[:max_diff] (``numeric:FIELD:5``),
    date, or a phonetic algorithm."""
    kind, _, rest = spec.partition(":")
    name, _, param = rest.partition(":")
    if not name or not kind:
        raise UsageError(f"--compare {spec}: expected METRIC:FIELD")
    if param and kind != "numeric":
        raise UsageError(f"--compare {spec}: only numeric takes a parameter")
    if kind == "exact":
        pipeline.compare_exact(name)
    elif kind == "numeric":
        if param:
            try:
                max_diff = float(param)
            except ValueError:
                raise UsageError(f"--compare {spec}: bad max_diff {param!r}") from None
            if not math.isfinite(max_diff):
                raise UsageError(f"--compare {spec}: bad max_diff {param!r}")
            pipeline.compare_numeric(name, max_diff)
        else:
            pipeline.compare_numeric(name)
    elif kind == "date":
        pipeline.compare_date(name)
    elif kind in CODERS:
        pipeline.compare_phonetic(name, kind)
    else:
        try:
            _core.explain("", "", [kind])  # resolves the name: an unknown metric fails here
        except ValueError as exc:
            raise UsageError(f"--compare {spec}: {exc}") from None
        pipeline.compare_string(name, kind)


@dataclass
class Classify:
    """The classification rule: the pipeline's own classifier, or the posterior rule."""

    posterior: float | None = None

    @staticmethod
    def parse(pipeline: _core.PyPipeline, spec: str) -> Classify:
        kind, _, rest = spec.partition(":")
        values = rest.split(":") if rest else []

        def numbers(n: int) -> list[float]:
            if len(values) != n:
                raise UsageError(f"--classify {spec}: expected {n} number(s) after {kind}")
            try:
                out = [float(v) for v in values]
            except ValueError:
                raise UsageError(f"--classify {spec}: not a number") from None
            if not all(math.isfinite(v) for v in out):
                raise UsageError(f"--classify {spec}: not a finite number")
            return out

        if kind == "threshold":
            pipeline.classify_threshold(*numbers(1))
        elif kind == "bands":
            upper, lower = numbers(2)
            pipeline.classify_threshold_bands(upper, lower)
        elif kind == "fs-auto":
            numbers(0)
            pipeline.classify_fellegi_sunter_auto()
        elif kind == "fs-posterior":
            (p,) = numbers(1) if values else [0.9]
            if not 0.0 < p < 1.0:
                raise UsageError(f"--classify {spec}: the probability must lie between 0 and 1")
            pipeline.classify_fellegi_sunter_auto()  # the estimate runs as for fs-auto
            return Classify(posterior=p)
        else:
            raise UsageError(
                f"--classify {spec}: unknown rule {kind!r}; expected threshold:T, bands:U:L, "
                "fs-auto or fs-posterior[:P]"
            )
        return Classify()


def set_cluster(pipeline: _core.PyPipeline, spec: str) -> None:
    kind, _, rest = spec.partition(":")
    if kind == "components" and not rest:
        pipeline.cluster_connected_components()
        return
    if kind == "hierarchical":
        linkage, _, threshold = rest.partition(":")
        if linkage not in ("single", "complete", "average"):
            raise UsageError(
                f"--cluster {spec}: unknown linkage {linkage!r}; expected single, complete, average"
            )
        try:
            value = float(threshold) if threshold else 0.5
        except ValueError:
            raise UsageError(f"--cluster {spec}: bad threshold {threshold!r}") from None
        pipeline.cluster_hierarchical(linkage, value)
        return
    raise UsageError(f"--cluster {spec}: expected components or hierarchical:LINKAGE:T")


def load_config(path: str) -> _core.PyPipeline:
    try:
        with open(path, encoding="utf-8") as f:
            text = f.read()
    except OSError as exc:
        raise UsageError(f"{path}: {exc.strerror or exc}") from None
    except UnicodeDecodeError:
        raise UsageError(f"{path}: not a pipeline configuration (not UTF-8 text)") from None
    try:
        return _core.PyPipeline.from_json(text)
    except ValueError as exc:
        raise UsageError(f"{path}: not a pipeline configuration: {exc}") from None


# --- classification --------------------------------------------------------------------------


def comparator_labels(pipeline: _core.PyPipeline) -> list[str]:
    """One label per comparator (``metric:field``), in the engine's run order."""
    return [f"{kind}:{name}" for kind, name in comparator_fields(pipeline)]


def config_fields(config: dict[str, Any]) -> list[str]:
    """The fields the blockers and comparators read, in order of first use."""
    names: list[str] = []
    for entry in config["blockers"] + config["comparators"]:
        ((_, body),) = entry.items()
        if isinstance(body, dict) and "field" in body and body["field"] not in names:
            names.append(body["field"])
    return names


def _mean(scores: Sequence[float]) -> float:
    return sum(scores) / len(scores) if scores else 0.0


def _weighted(scores: Sequence[float], weights: Sequence[float]) -> float:
    return sum(s * w for s, w in zip(scores, weights, strict=False))


def _band(s: float, upper: float, lower: float, fs: bool = False) -> str:
    if s >= upper:
        return "match"
    if (s <= lower) if fs else (s < lower):
        return "non_match"
    return "possible"


@dataclass
class Classified:
    """The classification of every candidate: score and class per pair, and what the
    report shows of the classifier (m and u of agreement when it has them)."""

    scores: list[float]
    classes: list[str]
    description: str = ""
    m_u: tuple[list[float], list[float]] | None = None
    model: Model | None = None
    p_match: float | None = None


def classify(
    config: dict[str, Any], rule: Classify, candidates: Sequence[_core.PyMatchResult],
    left: Table, right: Table | None, pipeline: _core.PyPipeline,
) -> Classified:  # fmt: skip
    """Scores and classes of every candidate, by the configured classifier (the engine's
    rules: a NaN score is never a match) or by the posterior rule."""
    if rule.posterior is not None:
        args = (left.records, left.ids, None if right is None else right.records,
                None if right is None else right.ids)  # fmt: skip
        model, probs = fit_and_score(pipeline, args[0], args[1], candidates, args[2], args[3])
        classes = ["match" if p >= rule.posterior else "non_match" for p in probs]
        return Classified(probs, classes,
                          f"posterior match probability >= {rule.posterior} "
                          f"(EM, {model.iterations} iterations)",
                          model.agreement(), model, model.p_match)  # fmt: skip
    spec = config.get("classifier")
    if spec is None:
        raise UsageError("no classification: give --classify or a --config that has one")
    ((kind, body),) = spec.items()
    rows = _score_rows(candidates)
    vectors = [c.scores for c in candidates] if rows is None else []
    if kind == "FellegiSunterAuto":
        if rows is not None:
            vectors = rows.tolist()
        est = _core.estimate_fellegi_sunter_params(
            vectors, body["max_iterations"], body["convergence_threshold"],
            body["initial_p_match"])  # fmt: skip
        m, u = list(est.m_probs), list(est.u_probs)
        weights = _fs_weights(vectors, rows, m, u)
        return Classified(weights, _bands(weights, 4.0, -4.0, True),
                          "Fellegi-Sunter (EM), bands +-4", (m, u), p_match=est.p_match)
    if kind == "FellegiSunter":
        m, u = body["m_probs"], body["u_probs"]
        weights = _fs_weights(vectors, rows, m, u)
        return Classified(weights, _bands(weights, body["upper"], body["lower"], True),
                          "Fellegi-Sunter", (m, u))  # fmt: skip
    if kind in ("Threshold", "ThresholdBands"):
        scores = [_mean(v) for v in vectors] if rows is None else _row_sums(rows, None)
    else:
        scores = ([_weighted(v, body["weights"]) for v in vectors] if rows is None
                  else _row_sums(rows, body["weights"]))  # fmt: skip
    if kind in ("Threshold", "Weighted"):
        t = body["threshold"]
        classes = ["match" if s >= t else "non_match" for s in scores]
        return Classified(scores, classes, f"{kind.lower()} {t}")
    return Classified(scores, _bands(scores, body["upper"], body["lower"]),
                      f"{kind} {body['upper']}/{body['lower']}")


def _score_rows(candidates: Sequence[_core.PyMatchResult]) -> Any:
    """The candidates' scores as one (pairs, comparators) array, or None without NumPy
    (then each candidate's list is read)."""
    try:
        import numpy  # noqa: F401
    except ImportError:
        return None
    from vorlith._ext import match_table

    return match_table(candidates)[2]


def _row_sums(rows: Any, weights: Sequence[float] | None) -> list[float]:
    """Per row what _mean (weights None) or _weighted gives for its scores, bit for bit."""
    n, width = rows.shape
    if weights is None:
        total = _python_sums([rows[:, k] for k in range(width)], n)
        return (total / width).tolist() if width else [0.0] * n
    terms = [rows[:, k] * weights[k] for k in range(min(width, len(weights)))]
    return _python_sums(terms, n).tolist() if terms else [0] * n


def _python_sums(terms: list[Any], n: int) -> Any:
    """Per row, what Python's sum() gives for the row's terms in order: the first term
    added to the int 0, then Neumaier's compensated additions, the compensation added at
    the end when it is finite and not zero."""
    import numpy as np

    if not terms:
        return np.zeros(n)
    with np.errstate(invalid="ignore", over="ignore"):
        total = terms[0] + 0.0
        c = np.zeros(n)
        for x in terms[1:]:
            t = total + x
            c += np.where(np.abs(total) >= np.abs(x), (total - t) + x, (x - t) + total)
            total = t
        return np.where((c != 0) & np.isfinite(c), total + c, total)


def _fs_weights(vectors: list[list[float]], rows: Any, m: Sequence[float],
                u: Sequence[float]) -> list[float]:  # fmt: skip
    """fellegi_sunter_weight of every vector (with NumPy, one comparator at a time)."""
    if rows is None:
        return [fellegi_sunter_weight(v, m, u) for v in vectors]
    import numpy as np

    total = np.zeros(rows.shape[0])
    for k in range(rows.shape[1]):
        # The terms fellegi_sunter_weight adds for a score of at least 0.5 and below it.
        agree = fellegi_sunter_weight([1.0], m[k:k + 1], u[k:k + 1])
        disagree = fellegi_sunter_weight([0.0], m[k:k + 1], u[k:k + 1])
        total += np.where(rows[:, k] >= 0.5, agree, disagree)
    return total.tolist()


def _bands(scores: list[float], upper: float, lower: float, fs: bool = False) -> list[str]:
    return [_band(s, upper, lower, fs) for s in scores]


# --- clusters --------------------------------------------------------------------------------


def components(n: int, edges: Sequence[tuple[int, int]]) -> list[int]:
    """The cluster root of each of n nodes under the edges (union-find)."""
    parent = list(range(n))

    def find(x: int) -> int:
        root = x
        while parent[root] != root:
            root = parent[root]
        while parent[x] != root:
            parent[x], x = root, parent[x]
        return root

    for a, b in edges:
        ra, rb = find(a), find(b)
        if ra != rb:
            parent[max(ra, rb)] = min(ra, rb)
    return [find(i) for i in range(n)]


def cluster_ids(n: int, groups: Sequence[Sequence[int]]) -> list[int]:
    """A cluster id per record: clusters numbered from 0 in order of their first record,
    a record in no cluster getting an id of its own."""
    owner = [-1] * n
    for k, group in enumerate(groups):
        for member in group:
            owner[member] = k
    ids, number = [0] * n, dict[tuple[str, int], int]()
    for i in range(n):
        key = ("g", owner[i]) if owner[i] >= 0 else ("r", i)
        if key not in number:
            number[key] = len(number)
        ids[i] = number[key]
    return ids


def groups_from_roots(roots: Sequence[int]) -> list[list[int]]:
    members: dict[int, list[int]] = {}
    for i, r in enumerate(roots):
        members.setdefault(r, []).append(i)
    return [g for g in members.values() if len(g) > 1]


# --- summary ---------------------------------------------------------------------------------


@dataclass
class Summary:
    records: int
    candidates: int
    possible_pairs: int
    matches: int
    possible: int
    clusters: int | None
    stages: dict[str, float] = field(default_factory=dict)

    @property
    def reduction_ratio(self) -> float:
        return 1.0 - self.candidates / self.possible_pairs if self.possible_pairs else 0.0

    def lines(self, command: str) -> list[str]:
        out = [
            f"vorlith {command}: {self.records} records, {self.candidates} candidate pairs "
            f"(reduction ratio {self.reduction_ratio:.6f}), {self.matches} matches"
            + (f", {self.possible} possible" if self.possible else "")
            + (f", {self.clusters} clusters" if self.clusters is not None else ""),
            "time: " + ", ".join(f"{k} {v:.2f}s" for k, v in self.stages.items()),
        ]
        return out


def counted(rows: Iterator[Sequence[Any]], total: int,
            tick: Callable[[int, int | None], None]) -> Iterator[Sequence[Any]]:  # fmt: skip
    """The rows, reporting every 4096th to ``tick`` (for the progress display)."""
    for k, row in enumerate(rows):
        if k % 4096 == 0:
            tick(k, total)
        yield row


def write_csv(path: str | None, rows: Iterator[Sequence[Any]]) -> None:
    if path is None or path == STDIN_NAME:
        writer = csv.writer(sys.stdout, lineterminator="\n")
        writer.writerows(rows)
        return
    try:
        with open(path, "w", encoding="utf-8", newline="") as f:
            csv.writer(f, lineterminator="\n").writerows(rows)
    except OSError as exc:
        raise UsageError(f"{path}: {exc.strerror or exc}") from None


def fmt(x: float) -> str:
    return f"{x:.6f}" if math.isfinite(x) else str(x)


def dump_config(path: str, pipeline: _core.PyPipeline) -> None:
    try:
        with open(path, "w", encoding="utf-8") as f:
            f.write(pipeline.to_json() + "\n")
    except OSError as exc:
        raise UsageError(f"{path}: {exc.strerror or exc}") from None


def as_config(pipeline: _core.PyPipeline) -> dict[str, Any]:
    return json.loads(pipeline.to_json())  # type: ignore[no-any-return]


def is_terminal(stream: TextIO | None) -> bool:
    try:
        return bool(stream is not None and stream.isatty())
    except (AttributeError, ValueError):
        return False



# --- hierarchical clustering of the kept pairs ---------------------------------------------


def hierarchical(
    n: int, pairs: Sequence[tuple[int, int, float]], linkage: str, threshold: float
) -> list[list[int]]:
    """The engine's hierarchical clustering of weighted pairs (distance 1 - score): pairs by
    distance, merging two clusters when their single, complete or average linkage over the
    given pairs between them is within the threshold; groups of two or more, in slot order.
    """
    items = sorted(((a, b, 1.0 - s) for a, b, s in pairs),
                   key=lambda t: (0.0 if math.isnan(t[2]) else t[2]))  # fmt: skip
    near: dict[int, list[tuple[int, float]]] = {}
    for a, b, d in items:
        near.setdefault(a, []).append((b, d))
        near.setdefault(b, []).append((a, d))
    slots: list[list[int]] = [[k] for k in range(n)]
    assign = list(range(n))
    for a, b, d in items:
        if d > threshold:
            break
        sa, sb = assign[a], assign[b]
        if sa == sb:
            continue
        found = []
        for x in slots[sa]:
            for y, dist in near.get(x, ()):
                if assign[y] == sb:
                    found.append(dist)
        if not found:
            continue
        real = [f for f in found if not math.isnan(f)]
        if linkage == "single":
            value = min(real) if real else float("nan")
        elif linkage == "complete":
            value = max(real) if real else float("nan")
        else:
            value = sum(found) / len(found)
        if value <= threshold:
            for m in slots[sb]:
                assign[m] = sa
            slots[sa].extend(slots[sb])
            slots[sb] = []
    return [s for s in slots if len(s) > 1]


# --- the commands ----------------------------------------------------------------------------


class Stages:
    """Wall time per stage, and a one-line progress display on a terminal for runs that
    outlast a second (the stage under way and the time so far)."""

    def __init__(self, command: str, show: bool) -> None:
        self.command = command
        self.times: dict[str, float] = {}
        self._show = show and is_terminal(sys.stderr)
        self._start = self._stage_start = time.monotonic()
        self._stage = ""
        self._drawn = False
        self._last = 0.0

    def begin(self, stage: str) -> None:
        self._stage = stage
        self._stage_start = time.monotonic()
        self.tick()

    def tick(self, done: int | None = None, total: int | None = None) -> None:
        """Redraws the line: the stage, and with ``total`` a bar of done / total."""
        if not self._show:
            return
        now = time.monotonic()
        if now - self._start < 1.0 or now - self._last < 0.1:
            return
        self._last = now
        if total:
            fraction = min(1.0, (done or 0) / total)
            filled = int(fraction * 30)
            extra = f" [{'#' * filled}{'-' * (30 - filled)}] {fraction:4.0%}"
        else:
            extra = f" {done}" if done is not None else ""
        sys.stderr.write(f"\r{self.command}: {self._stage}{extra} {now - self._start:.0f}s\033[K")
        sys.stderr.flush()
        self._drawn = True

    def end(self) -> None:
        self.times[self._stage] = self.times.get(self._stage, 0.0) + (
            time.monotonic() - self._stage_start
        )
        self.tick()

    def close(self) -> None:
        if self._drawn:
            sys.stderr.write("\r\033[K")
            sys.stderr.flush()
            self._drawn = False


def build_pipeline(args: Any) -> tuple[_core.PyPipeline, Classify]:
    pipeline = load_config(args.config) if args.config else _core.PyPipeline()
    for spec in args.block or []:
        add_block(pipeline, spec)
    for spec in args.compare or []:
        add_compare(pipeline, spec)
    rule = Classify.parse(pipeline, args.classify) if args.classify else Classify()
    if getattr(args, "cluster", None):
        set_cluster(pipeline, args.cluster)
    config = as_config(pipeline)
    if not config["blockers"]:
        raise UsageError("no blocking: give --block KIND:FIELD or --config")
    if not config["comparators"]:
        raise UsageError("no comparison: give --compare METRIC:FIELD or --config")
    if config["classifier"] is None:
        raise UsageError("no classification: give --classify or a --config that has one")
    return pipeline, rule


def _check_fields(config: dict[str, Any], table: Table) -> None:
    for name in config_fields(config):
        if name not in table.header or name == table.id_column:
            what = "is the id column" if name == table.id_column else "is not a column"
            raise UsageError(f"{_source(table.path)}: field {name!r} {what} "
                             f"(columns: {', '.join(table.header)})")  # fmt: skip


@dataclass
class Outcome:
    """What a run found, for the output, the summary and the report."""

    config: dict[str, Any]
    labels: list[str]
    candidates: list[_core.PyMatchResult]
    classified: Classified
    kept: list[int]  # positions in candidates, in candidate order
    groups: list[list[int]] | None = None
    per_blocker: list[tuple[str, int]] | None = None


def link_tables(args: Any, command: str, stages: Stages,
                left: Table, right: Table | None) -> tuple[Outcome, _core.PyPipeline, Classify]:
    pipeline, rule = build_pipeline(args)
    config = as_config(pipeline)
    for table in (left, right):
        if table is not None:
            _check_fields(config, table)
    stages.begin("blocking and comparison")
    candidates = candidate_pairs(pipeline, left.records, None if right is None else right.records)
    stages.end()
    stages.begin("classification")
    classified = classify(config, rule, candidates, left, right, pipeline)
    wanted = {"match", "possible"} if args.include_possible else {"match"}
    kept = [i for i, cls in enumerate(classified.classes) if cls in wanted]
    stages.end()
    if args.save_config:
        saved = pipeline
        if rule.posterior is not None and classified.model is not None:
            # The two-level form of the estimate, cut at the weight of the posterior.
            m, u = classified.model.agreement()
            w = posterior_weight(classified.model.p_match, rule.posterior)
            saved = _core.PyPipeline.from_json(pipeline.to_json())
            saved.classify_fellegi_sunter(m, u, w, w)
        dump_config(args.save_config, saved)
    outcome = Outcome(config, comparator_labels(pipeline), candidates, classified, kept)
    return outcome, pipeline, rule


def _position_maps(tables: Sequence[Table]) -> list[dict[str, int]]:
    return [{rid: i for i, rid in enumerate(t.ids)} for t in tables]


def _cluster(outcome: Outcome, n: int, index: dict[str, int]) -> list[list[int]]:
    cfg = outcome.config["cluster"]
    edges = [(index[outcome.candidates[i].left_id], index[outcome.candidates[i].right_id])
             for i in outcome.kept]  # fmt: skip
    if isinstance(cfg, dict) and "Hierarchical" in cfg:
        h = cfg["Hierarchical"]
        weighted = [(a, b, outcome.classified.scores[i])
                    for (a, b), i in zip(edges, outcome.kept, strict=True)]  # fmt: skip
        return hierarchical(n, weighted, h["linkage"], h["threshold"])
    return groups_from_roots(components(n, edges))


def _pair_rows(outcome: Outcome, positions: Sequence[int]) -> Iterator[list[str]]:
    yield ["left_id", "right_id", "score", "class", *outcome.labels]
    for i in positions:
        c = outcome.candidates[i]
        yield [c.left_id, c.right_id, fmt(outcome.classified.scores[i]),
               outcome.classified.classes[i], *(fmt(s) for s in c.scores)]  # fmt: skip


def _table_rows(table: Table, ids: Sequence[int], errors: str) -> Iterator[list[str]]:
    rows = iter(table.rows) if table.rows is not None else iter_rows(table.path, errors)
    header = next(rows) if table.rows is None else table.header
    yield [*header, "cluster_id"]
    k = 0
    for row in rows:
        if not row:
            continue
        yield [*row, str(ids[k])]
        k += 1


_BLOCK_FLAGS = {"Exact": "exact", "SortedNeighborhood": "sorted", "Qgram": "qgram",
                "Lsh": "lsh", "Canopy": "canopy", "Numeric": "numeric", "DateBlock": "date",
                "Trie": "trie"}  # fmt: skip


def _blocker_label(variant: str, body: dict[str, Any]) -> str:
    """A blocker as its --block flag would give it (``soundex:surname``, ``qgram:name:3,1``)."""
    if variant == "Phonetic":
        return f"{body['algorithm']}:{body['field']}"
    params = ",".join(str(v) for k, v in body.items() if k != "field")
    kind = _BLOCK_FLAGS.get(variant, variant)
    return f"{kind}:{body['field']}" + (f":{params}" if params else "")


def per_blocker(config: dict[str, Any], left: Table, right: Table | None) -> list[tuple[str, int]]:
    """Candidate pairs of each blocker alone (one cheap comparison per pair)."""
    out = []
    for entry in config["blockers"]:
        ((variant, body),) = entry.items()
        single = dict(config, blockers=[entry], comparators=[{"Exact": {"field": body["field"]}}],
                      classifier={"Threshold": {"threshold": 0.0}}, cluster="None")  # fmt: skip
        p = _core.PyPipeline.from_json(json.dumps(single))
        found = p.dedup(left.records) if right is None else p.link(left.records, right.records)
        out.append((_blocker_label(variant, body), len(found)))
    return out


def run(args: Any, command: str) -> int:
    from vorlith import _cli_report

    stages = Stages(f"vorlith {command}", show=True)
    # The run holds tens of millions of objects that live to its end (rows, records,
    # candidates) and makes no reference cycles worth collecting: each pass of the cyclic
    # collector would walk them all again (a sixth of a 10M-record run).
    collecting = gc.isenabled()
    gc.disable()
    try:
        build_pipeline(args)  # a bad flag or configuration fails before any input is read
        stages.begin("reading")
        if command == "link":
            if args.a == STDIN_NAME and args.b == STDIN_NAME:
                raise UsageError("A and B cannot both be standard input")
            left = read_table(args.a, args.id_column, args.errors, stages.tick)
            right: Table | None = read_table(args.b, args.id_column, args.errors, stages.tick)
        else:
            left = read_table(args.file, args.id_column, args.errors, stages.tick)
            right = None
        stages.end()
        outcome, _, _ = link_tables(args, command, stages, left, right)
        n = len(left.records)
        total = n * (n - 1) // 2 if right is None else n * len(right.records)
        kept = outcome.kept
        if command == "link" and args.best:
            best: dict[str, int] = {}
            for i in kept:
                lid = outcome.candidates[i].left_id
                if lid not in best or outcome.classified.scores[i] > outcome.classified.scores[best[lid]]:
                    best[lid] = i
            kept = sorted(best.values())
            outcome.kept = kept
        clusters = None
        if command == "dedup":
            stages.begin("clustering")
            outcome.groups = _cluster(outcome, n, _position_maps([left])[0])
            clusters = len(outcome.groups)
            stages.end()
        stages.begin("writing")
        if command == "link" or args.pairs:
            positions = range(len(outcome.candidates)) if args.all_pairs else kept
            write_csv(args.output, counted(_pair_rows(outcome, positions), len(positions) + 1,
                                           stages.tick))  # fmt: skip
        else:
            rows = _table_rows(left, cluster_ids(n, outcome.groups or []), args.errors)
            write_csv(args.output, counted(rows, n + 1, stages.tick))
        stages.end()
        if args.report:
            stages.begin("report")
            outcome.per_blocker = per_blocker(outcome.config, left, right)
            if outcome.groups is None:
                lmap, rmap = {r: i for i, r in enumerate(left.ids)}, {}
                if right is not None:
                    rmap = {r: n + i for i, r in enumerate(right.ids)}
                edges = [(lmap[outcome.candidates[i].left_id], rmap[outcome.candidates[i].right_id])
                         for i in kept]  # fmt: skip
                outcome.groups = groups_from_roots(components(n + len(rmap), edges))
            _cli_report.write(args.report, command, outcome, n if right is None else (n, len(right.records)))
            stages.end()
    finally:
        stages.close()
        if collecting:
            gc.enable()
    classes = [outcome.classified.classes[i] for i in outcome.kept]
    summary = Summary(n if right is None else n + len(right.records), len(outcome.candidates),
                      total, classes.count("match"), classes.count("possible"), clusters,
                      stages.times)  # fmt: skip
    if args.quiet is False:
        for line in summary.lines(command):
            print(line, file=sys.stderr)
    return 0 if outcome.kept else 1
