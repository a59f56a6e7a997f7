"""Bridges between column-oriented tables and the record-linkage pipeline.

``records_from_columns`` builds the ``PyRecord`` list a ``PyPipeline`` runs on from a
pandas DataFrame or from any mapping of column name to a sequence of values (a dict of
lists, a polars DataFrame's ``to_dict(as_series=False)``, an Arrow table's
``to_pydict()``). ``results_frame`` turns what ``dedup``, ``link`` and ``dedup_cluster``
return into a pandas DataFrame (pandas is needed only for that function).

Example::

    from vorlith import PyPipeline
    from vorlith.records import records_from_columns, results_frame

    people = {"id": ["1", "2", "3"], "name": ["Anna", "Ana", "Bob"], "city": ["Oslo", "Oslo", None]}
    pipeline = PyPipeline()
    pipeline.block_exact("city")
    pipeline.compare_string("name")
    pipeline.classify_threshold(0.8)
    matches = pipeline.dedup(records_from_columns(people, id_column="id"))
    frame = results_frame(matches)
"""

from __future__ import annotations

import math
import sys
from collections.abc import Iterable, Sequence
from typing import Any

from vorlith._core import PyMatchResult, PyRecord
from vorlith._ext import build_records

__all__ = ["records_from_columns", "results_frame"]


def _is_missing(value: Any) -> bool:
    if value is None:
        return True
    if isinstance(value, float):
        return math.isnan(value)
    if isinstance(value, (str, int)):
        return False
    pandas = sys.modules.get("pandas")  # pandas.NA, NaT, numpy.nan: only when pandas is in use
    if pandas is None:
        return False
    try:
        return bool(pandas.isna(value))
    except (TypeError, ValueError):
        return False


def _text(value: Any) -> str:
    return value if isinstance(value, str) else str(value)


def records_from_columns(
    data: Any, id_column: str, fields: Sequence[str] | None = None
) -> list[PyRecord]:
    """Build one ``PyRecord`` per row of a table given by columns.

    ``data`` is a pandas DataFrame or a mapping from column name to a sequence of values,
    all of the same length. ``id_column`` names the column holding the record ids;
    ``fields`` the columns to copy into each record (default: every other column).
    Values that are not strings are converted with ``str``; missing values (None, NaN,
    pandas.NA, NaT) are omitted from the record, so the pipeline sees those fields as
    absent.
    """
    columns: list[str] = list(data.columns) if hasattr(data, "columns") else list(data.keys())
    if id_column not in columns:
        raise KeyError(f"id column {id_column!r} not found")
    names = [c for c in columns if c != id_column] if fields is None else list(fields)
    ids = list(data[id_column])
    values = {name: list(data[name]) for name in names}
    for name, column in values.items():
        if len(column) != len(ids):
            raise ValueError(f"column {name!r} has {len(column)} values, expected {len(ids)}")
    built = build_records(ids, values)  # None when a value needs the conversions below
    if built is not None:
        return built
    records = []
    for row, record_id in enumerate(ids):
        record = PyRecord(_text(record_id))
        for name in names:
            value = values[name][row]
            if not _is_missing(value):
                record.set_field(_text(name), _text(value))
        records.append(record)
    return records


def results_frame(results: Iterable[PyMatchResult] | Iterable[Sequence[str]]) -> Any:
    """The results of ``dedup``/``link`` or of ``dedup_cluster`` as a pandas DataFrame.

    Match results give the columns ``left_id``, ``right_id``, ``score``, ``match_class``
    and ``scores``; clusters give one row per member with the columns ``cluster`` (the
    group's position) and ``id``. Raises ImportError when pandas is not installed.
    """
    import pandas

    items = list(results)
    if items and not isinstance(items[0], PyMatchResult):
        rows = [(k, member) for k, group in enumerate(items) for member in group]
        return pandas.DataFrame(rows, columns=["cluster", "id"])
    columns = ["left_id", "right_id", "score", "match_class", "scores"]
    return pandas.DataFrame(
        [(m.left_id, m.right_id, m.score, m.match_class, list(m.scores)) for m in items],
        columns=columns,
    )
