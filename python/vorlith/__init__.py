"""vorlith: fuzzy string matching and record linkage with a C++ engine.

Everything lives in the compiled module ``vorlith._core``; this package re-exports it.
"""

from vorlith import _core
from vorlith._core import *  # noqa: F403

__all__ = [name for name in dir(_core) if not name.startswith("_")]
__version__ = "0.1.0"
