"""``vorlith evaluate``: linkage results against the truth.

The results are either pairs (``left_id``, ``right_id`` and optionally ``class``, as
``--pairs`` writes them; with ``--all-pairs`` the non-matches too, which gives the blocking
figures) or records with a ``cluster_id`` column, as ``dedup`` writes them. The truth is a
CSV of true pairs (its first two columns), or a table with a column of entity ids
(``--entity-column``). Pairs are unordered: (a, b) and (b, a) are one pair.
"""

from __future__ import annotations

import json
import sys
from collections.abc import Iterable, Sequence
from typing import Any

from vorlith._cli_io import UsageError
from vorlith._cli_link import components, iter_rows

Pair = tuple[str, str]


def _pair(a: str, b: str) -> Pair:
    return (a, b) if a <= b else (b, a)


def _pairs_of_groups(groups: Iterable[Sequence[str]]) -> set[Pair]:
    out = set()
    for g in groups:
        for i in range(len(g)):
            for j in range(i + 1, len(g)):
                out.add(_pair(g[i], g[j]))
    return out


def _groups_of_pairs(pairs: Iterable[Pair]) -> list[list[str]]:
    ids = sorted({x for p in pairs for x in p})
    index = {x: i for i, x in enumerate(ids)}
    roots = components(len(ids), [(index[a], index[b]) for a, b in pairs])
    members: dict[int, list[str]] = {}
    for x, r in zip(ids, roots, strict=True):
        members.setdefault(r, []).append(x)
    return [g for g in members.values() if len(g) > 1]


def _column(header: list[str], name: str, path: str) -> int:
    if name not in header:
        raise UsageError(f"{path}: no column {name!r} (columns: {', '.join(header)})")
    return header.index(name)


def read_results(path: str, id_column: str | None, include_possible: bool, errors: str
                 ) -> tuple[set[Pair], set[Pair] | None, list[list[str]] | None, list[str]]:
    """Predicted pairs, candidate pairs (None when the file does not list them), predicted
    clusters (None for pairs) and every id the file names."""
    rows = iter_rows(path, errors)
    header = next(rows, None) or []
    if "left_id" in header and "right_id" in header:
        li, ri = header.index("left_id"), header.index("right_id")
        ci = header.index("class") if "class" in header else None
        wanted = {"match", "possible"} if include_possible else {"match"}
        predicted, candidates, has_non_match = set(), set(), False
        for row in rows:
            if not row:
                continue
            if len(row) != len(header):
                raise UsageError(f"{path}: a row has {len(row)} fields, the header {len(header)}")
            p = _pair(row[li], row[ri])
            candidates.add(p)
            cls = row[ci] if ci is not None else "match"
            has_non_match |= cls == "non_match"
            if cls in wanted:
                predicted.add(p)
        ids = sorted({x for p in candidates for x in p})
        return predicted, candidates if has_non_match else None, None, ids
    if "cluster_id" in header:
        idi = _column(header, id_column, path) if id_column else 0
        groups, ids = _groups_by(rows, header, path, idi, header.index("cluster_id"),
                                 skip_empty_key=False)
        return _pairs_of_groups(groups), None, groups, ids
    raise UsageError(
        f"{path}: neither pairs (left_id, right_id) nor clusters (cluster_id); "
        "give the output of vorlith dedup or link"
    )


def _groups_by(rows: Iterable[list[str]], header: list[str], path: str, id_index: int,
               key_index: int, skip_empty_key: bool) -> tuple[list[list[str]], list[str]]:
    """The groups of two or more record ids sharing a key (rows without a key in no
    group when skip_empty_key), and every record id in row order."""
    members: dict[str, list[str]] = {}
    ids = []
    for row in rows:
        if not row:
            continue
        if len(row) != len(header):
            raise UsageError(f"{path}: a row has {len(row)} fields, the header {len(header)}")
        ids.append(row[id_index])
        if not (skip_empty_key and row[key_index] == ""):
            members.setdefault(row[key_index], []).append(row[id_index])
    return [g for g in members.values() if len(g) > 1], ids


def read_truth(path: str, entity_column: str | None, id_column: str | None, errors: str
               ) -> tuple[set[Pair], list[list[str]], list[str] | None]:
    """True pairs, true clusters and, for a table of entities, every record id."""
    rows = iter_rows(path, errors)
    header = next(rows, None) or []
    if entity_column is not None:
        ei = _column(header, entity_column, path)
        idi = _column(header, id_column, path) if id_column else 0
        groups, ids = _groups_by(rows, header, path, idi, ei, skip_empty_key=True)
        return _pairs_of_groups(groups), groups, ids
    if len(header) < 2:
        raise UsageError(f"{path}: true pairs need two columns (or give --entity-column)")
    pairs = set()
    for row in rows:
        if not row:
            continue
        if len(row) < 2:
            raise UsageError(f"{path}: a row has {len(row)} field(s); true pairs need two")
        if row[0] != row[1]:
            pairs.add(_pair(row[0], row[1]))
    return pairs, _groups_of_pairs(pairs), None


def _ratio(a: float, b: float) -> float:
    return a / b if b else 0.0


def b_cubed(predicted: list[list[str]], truth: list[list[str]], ids: Iterable[str]
            ) -> tuple[float, float]:
    """B-cubed precision and recall over the records ``ids`` (a record in no cluster is a
    cluster of its own)."""
    pred_of = {x: k for k, g in enumerate(predicted) for x in g}
    true_of = {x: k for k, g in enumerate(truth) for x in g}
    pred_size = {k: len(g) for k, g in enumerate(predicted)}
    true_size = {k: len(g) for k, g in enumerate(truth)}
    shared: dict[tuple[int, int], int] = {}
    for x in pred_of.keys() & true_of.keys():
        key = (pred_of[x], true_of[x])
        shared[key] = shared.get(key, 0) + 1
    p_sum = r_sum = 0.0
    n = 0
    for x in ids:
        n += 1
        pk, tk = pred_of.get(x), true_of.get(x)
        both = shared.get((pk, tk), 0) if pk is not None and tk is not None else 0
        both = max(both, 1)  # the record itself
        p_sum += both / (pred_size[pk] if pk is not None else 1)
        r_sum += both / (true_size[tk] if tk is not None else 1)
    return _ratio(p_sum, n), _ratio(r_sum, n)


def evaluate(args: Any) -> int:
    predicted, candidates, clusters, result_ids = read_results(
        args.results, args.id_column, args.include_possible, args.errors
    )
    truth, true_groups, truth_ids = read_truth(args.truth, args.entity_column, args.id_column,
                                               args.errors)  # fmt: skip
    tp = len(predicted & truth)
    precision, recall = _ratio(tp, len(predicted)), _ratio(tp, len(truth))
    f1 = _ratio(2 * precision * recall, precision + recall)
    out: dict[str, Any] = {
        "predicted_pairs": len(predicted), "true_pairs": len(truth), "true_positives": tp,
        "precision": precision, "recall": recall, "f1": f1,
    }  # fmt: skip
    records = args.records if args.records is not None else (
        len(truth_ids) if truth_ids is not None else None)  # fmt: skip
    if candidates is not None:
        out["candidate_pairs"] = len(candidates)
        out["pairs_completeness"] = _ratio(len(candidates & truth), len(truth))
        if records is not None:
            total = records * (records - 1) // 2
            out["reduction_ratio"] = 1.0 - _ratio(len(candidates), total)
    ids = truth_ids if truth_ids is not None else sorted(
        set(result_ids) | {x for p in truth for x in p})  # fmt: skip
    groups = clusters if clusters is not None else _groups_of_pairs(predicted)
    out["bcubed_precision"], out["bcubed_recall"] = b_cubed(groups, true_groups, ids)
    if args.json:
        sys.stdout.write(json.dumps(out, indent=2) + "\n")
        return 0
    lines = [
        f"pairs     precision {precision:.4f}  recall {recall:.4f}  F1 {f1:.4f}  "
        f"({tp} of {len(predicted)} predicted pairs are among the {len(truth)} true pairs)",
    ]
    if candidates is not None:
        rr = out.get("reduction_ratio")
        lines.append(
            f"blocking  pairs completeness {out['pairs_completeness']:.4f}"
            + (f"  reduction ratio {rr:.6f}" if rr is not None else "")
            + f"  ({len(candidates)} candidate pairs)"
        )
    lines.append(f"clusters  B-cubed precision {out['bcubed_precision']:.4f}  "
                 f"recall {out['bcubed_recall']:.4f}")  # fmt: skip
    sys.stdout.write("\n".join(lines) + "\n")
    return 0
