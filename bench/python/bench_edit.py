"""Per-call time of the edit distances against RapidFuzz and jellyfish, as ratios."""

import jellyfish
from rapidfuzz.distance import OSA, Hamming, Levenshtein

import vorlith._core as vc
from benchlib import Table, equal_length, long_pairs, name_pairs, per_call_interleaved


def main() -> None:
    inputs = {"names 8-20": name_pairs(500), "200 chars": long_pairs(100)}
    table = Table("Edit distances: per-call time, ours / theirs", "edit.csv")
    for label, pairs in inputs.items():
        same = equal_length(pairs)
        rows = [
            ("levenshtein", vc.levenshtein, pairs,
             {"rapidfuzz Levenshtein.distance": Levenshtein.distance,
              "jellyfish levenshtein_distance": jellyfish.levenshtein_distance}),
            ("damerau_levenshtein", vc.damerau_levenshtein, pairs,
             {"rapidfuzz OSA.distance": OSA.distance,
              # jellyfish's is the unrestricted distance: timed only, values differ.
              "jellyfish damerau_levenshtein": jellyfish.damerau_levenshtein_distance}),
            ("hamming", vc.hamming, same,
             {"rapidfuzz Hamming.distance": Hamming.distance,
              "jellyfish hamming_distance": jellyfish.hamming_distance}),
        ]
        for name, ours, data, peers in rows:
            times = per_call_interleaved({"ours": ours, **peers}, data)
            table.add(f"{name} ({label})", times.pop("ours"), times)
    table.show()


if __name__ == "__main__":
    main()
