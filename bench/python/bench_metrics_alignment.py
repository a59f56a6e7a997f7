"""Per-call time of the LCS similarity against RapidFuzz, as ratios."""

from rapidfuzz.distance import LCSseq

import vorlith._core as vc
from benchlib import Table, long_pairs, name_pairs, per_call


def main() -> None:
    table = Table("LCS: per-call time, ours / theirs", "alignment.csv")
    for label, pairs in {"names 8-20": name_pairs(500), "200 chars": long_pairs(100)}.items():
        table.add(f"lcs_similarity ({label})", per_call(vc.lcs_similarity, pairs),
                  {"rapidfuzz LCSseq.normalized_similarity":
                   per_call(LCSseq.normalized_similarity, pairs)})
    table.show()


if __name__ == "__main__":
    main()
