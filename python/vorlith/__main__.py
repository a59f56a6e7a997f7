"""``python -m vorlith``: the command-line tool (see ``vorlith --help``)."""

from __future__ import annotations

import sys

from vorlith.cli import main

__all__ = ["main"]

if __name__ == "__main__":
    sys.exit(main())
