"""vorlith: fuzzy string matching and record linkage with a C++ engine.

Everything lives in the compiled modules ``vorlith._core`` and ``vorlith._ext``
(``match_sparse``); this package re-exports them, plus the table helpers of ``vorlith.records`` (``records_from_columns``, ``results_frame``).
"""

from vorlith import _core
from vorlith._core import *  # noqa: F403
from vorlith._ext import match_sparse

from vorlith.records import records_from_columns, results_frame

__all__ = [name for name in dir(_core) if not name.startswith("_")] + [
    "match_sparse",
    "records_from_columns",
    "results_frame",
]
__version__ = "0.1.0"
