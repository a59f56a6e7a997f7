"""vorlith: fuzzy string matching and record linkage with a C++ engine.

Everything lives in the compiled module ``vorlith._core``; this package re-exports it,
plus the table helpers of ``vorlith.records`` (``records_from_columns``, ``results_frame``).
"""

from vorlith import _core
from vorlith._core import *  # noqa: F403

from vorlith.records import records_from_columns, results_frame

__all__ = [name for name in dir(_core) if not name.startswith("_")] + [
    "records_from_columns",
    "results_frame",
]
__version__ = "0.1.0"
