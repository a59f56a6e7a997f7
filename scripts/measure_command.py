#!/usr/bin/env python3
"""Runs a command and reports its wall time and peak resident memory (the largest of the
command and anything it waited for), e.g. the command-line deduplication of a large CSV:

    scripts/measure_command.py -- .venv/bin/vorlith dedup big.csv ...
    scripts/measure_command.py -- .venv/bin/python scripts/dedup_records_csv.py big.csv

Exits with the command's status.
"""

import resource
import subprocess
import sys
import time


def main():
    cmd = sys.argv[1:]
    if cmd and cmd[0] == "--":
        cmd = cmd[1:]
    if not cmd:
        sys.exit(__doc__)
    start = time.monotonic()
    status = subprocess.call(cmd)
    wall = time.monotonic() - start
    peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024
    print(f"measure: status {status}, wall {wall:.1f} s, peak resident {peak:.0f} MiB", file=sys.stderr)
    return status


if __name__ == "__main__":
    sys.exit(main())
