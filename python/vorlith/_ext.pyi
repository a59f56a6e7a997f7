# Type stubs of the compiled module vorlith._ext. stubtest checks them against the
# built module, so names, parameters and defaults match the text signatures.

from collections.abc import Iterable, Sequence
from typing import Any

from vorlith._core import PyMatchResult, PyPipeline, PyRecord

# Returns a scipy.sparse.csr_matrix (float32 scores) when SciPy is installed, else the
# tuple (rows, cols, scores) of NumPy arrays (int32, or int64 beyond 2**31 - 1; int32;
# float32): SciPy ships no complete types, so the result is typed Any.
def match_sparse(
    queries: Sequence[str],
    choices: Sequence[str],
    scorer: str = "jaro_winkler",
    threshold: float = 0.0,
    top_k: int | None = None,
    workers: int = 0,
    processor: str | Sequence[str] | None = None,
) -> Any: ...

# (n, s, a, b): the sums of one EM step over the vectors, to be added over parts.
def em_step(
    vectors: Sequence[Sequence[float]],
    m_probs: Sequence[float],
    u_probs: Sequence[float],
    p_match: float,
    counts: Sequence[int] | None = None,
) -> tuple[int, float, list[float], list[float]]: ...

# (left_ids, right_ids, scores): the scores as a float64 array of shape
# (len(results), number of scores); the ids as lists of str, or, for a side given a dict
# of id to int, as an int64 array of the ids' values.
def match_table(
    results: Sequence[PyMatchResult],
    left: dict[str, int] | None = None,
    right: dict[str, int] | None = None,
) -> tuple[Any, Any, Any]: ...

# One PyRecord per id; None when a value needs the host's own conversion.
def build_records(ids: Sequence[Any], columns: dict[Any, Sequence[Any]]) -> list[PyRecord] | None: ...

# Every candidate of the pipeline's blockers as (pairs, level codes): an int64 array of
# record positions of shape (candidates, 2) and an int64 array; None when the pipeline
# names a host-registered component.
def candidate_levels(
    pipeline: PyPipeline,
    bounds: Sequence[float],
    left: Sequence[PyRecord],
    right: Sequence[PyRecord] | None = None,
) -> tuple[Any, Any] | None: ...

# The level codes of a deduplication's candidates as a uint16 array of slots (65535: a
# pair an earlier blocker proposed); None when a blocker does not group by key.
def level_slots(pipeline: PyPipeline, bounds: Sequence[float], records: Sequence[PyRecord]) -> Any | None: ...

# The record positions, shape (pairs, 2), of the candidates whose slot holds a kept code.
def level_pairs(pipeline: PyPipeline, records: Sequence[PyRecord], slots: Any, keep: Iterable[int]) -> Any: ...
