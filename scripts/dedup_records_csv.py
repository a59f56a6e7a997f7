#!/usr/bin/env python3
"""Deduplicates a CSV of scripts/make_records_csv.py through the Python API and reports
time, pairs, a digest of the result and the peak resident memory.

The rows are read one at a time into records; the pipeline blocks on the postcode,
compares names and birth dates and keeps pairs scoring at least 0.85. The digest is the
SHA-256 of the sorted "left_id,right_id" lines, so that another route to the same
deduplication (the command-line tool) can be checked against it.

Usage: scripts/dedup_records_csv.py IN.csv [--limit N] [--pairs OUT.csv]
"""

import argparse
import csv
import hashlib
import resource
import sys
import time

import vorlith._core as vc


def pipeline():
    p = vc.PyPipeline()
    p.preprocess("first_name", ["fold_case", "strip_diacritics"])
    p.preprocess("last_name", ["fold_case", "strip_diacritics", "strip_punctuation"])
    p.block_exact("postcode")
    p.compare_string("first_name", "jaro_winkler")
    p.compare_string("last_name", "jaro_winkler")
    p.compare_exact("birth_date")
    p.classify_threshold(0.85)
    return p


def peak_mib():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("csv")
    ap.add_argument("--limit", type=int, default=None)
    ap.add_argument("--pairs", default=None, help="write the pairs here")
    args = ap.parse_args()
    start = time.monotonic()
    records = []
    with open(args.csv, newline="", encoding="utf-8") as f:
        reader = csv.reader(f)
        header = next(reader)
        for n, row in enumerate(reader):
            if args.limit is not None and n >= args.limit:
                break
            r = vc.PyRecord(row[0])
            for name, value in zip(header[1:], row[1:]):
                if value:
                    r.set_field(name, value)
            records.append(r)
    read = time.monotonic()
    print(f"read {len(records)} records in {read - start:.1f} s, peak {peak_mib():.0f} MiB", flush=True)
    matches = pipeline().dedup(records)
    done = time.monotonic()
    lines = sorted(f"{m.left_id},{m.right_id}" for m in matches)
    digest = hashlib.sha256("\n".join(lines).encode()).hexdigest()
    if args.pairs:
        with open(args.pairs, "w", encoding="utf-8") as out:
            out.write("left_id,right_id\n" + "".join(line + "\n" for line in lines))
    print(f"dedup: {len(matches)} pairs in {done - read:.1f} s (total {done - start:.1f} s), "
          f"peak {peak_mib():.0f} MiB, sha256 {digest}")


if __name__ == "__main__":
    sys.exit(main())
