"""Per-call time of Jaro and Jaro-Winkler against RapidFuzz and jellyfish, as ratios."""

import jellyfish
from rapidfuzz.distance import Jaro, JaroWinkler

import vorlith._core as vc
from benchlib import Table, long_pairs, name_pairs, per_call


def main() -> None:
    inputs = {"names 8-20": name_pairs(500), "200 chars": long_pairs(100)}
    table = Table("Jaro and Jaro-Winkler: per-call time, ours / theirs", "jaro.csv")
    for label, pairs in inputs.items():
        rows = [
            ("jaro", vc.jaro,
             {"rapidfuzz Jaro.similarity": Jaro.similarity,
              "jellyfish jaro_similarity": jellyfish.jaro_similarity}),
            ("jaro_winkler", vc.jaro_winkler,
             {"rapidfuzz JaroWinkler.similarity": JaroWinkler.similarity,
              "jellyfish jaro_winkler_similarity": jellyfish.jaro_winkler_similarity}),
        ]
        for name, ours, peers in rows:
            table.add(f"{name} ({label})", per_call(ours, pairs),
                      {peer: per_call(fn, pairs) for peer, fn in peers.items()})
    table.show()


if __name__ == "__main__":
    main()
