"""``python -m vorlith``: a short usage text and a worked example."""

from __future__ import annotations

import sys

from vorlith import _core

USAGE = """\
vorlith - fuzzy string matching and record linkage

Use it from Python:

    import vorlith
    vorlith.levenshtein("kitten", "sitting")            # edit distance
    vorlith.levenshtein_similarity("kitten", "sitting") # 1 - distance / longer length
    vorlith.damerau_levenshtein("ab", "ba")             # adjacent swaps cost one edit
"""


def worked_example() -> str:
    pairs = [("kitten", "sitting"), ("Jonathan", "Johnathan"), ("Müller", "Mueller"), ("ab", "ba")]
    lines = [
        f"{'a':<10} {'b':<10} {'levenshtein':>11} {'similarity':>10} {'osa':>4}",
    ]
    for a, b in pairs:
        lines.append(
            f"{a:<10} {b:<10} {_core.levenshtein(a, b):>11} "
            f"{_core.levenshtein_similarity(a, b):>10.4f} {_core.damerau_levenshtein(a, b):>4}"
        )
    return "\n".join(lines)


def main(argv: list[str] | None = None) -> int:
    print(USAGE)
    print("Worked example:\n")
    print(worked_example())
    return 0


if __name__ == "__main__":
    sys.exit(main())
