"""Sequence-alignment metrics: values, the explained alignment, arguments."""

import inspect

import pytest

import vorlith._core as vc


def plain_lcs(a, b):
    row = [0] * (len(b) + 1)
    for x in a:
        prev_diag = 0
        for j, y in enumerate(b, 1):
            keep = row[j]
            row[j] = prev_diag + 1 if x == y else max(row[j], row[j - 1])
            prev_diag = keep
    return row[-1]


@pytest.mark.parametrize(
    ("fn", "a", "b", "expected"),
    [
        (vc.lcs_length, "ABCBDAB", "BDCABA", 4),
        (vc.lcs_similarity, "", "", 1.0),
        (vc.longest_common_substring_length, "xabcy", "zabcw", 3),
        (vc.longest_common_substring_similarity, "", "", 1.0),
        (vc.ratcliff_obershelp, "WIKIMEDIA", "WIKIMANIA", 14 / 18),
        (vc.ratcliff_obershelp, "", "", 1.0),
        (vc.needleman_wunsch, "abc", "abc", 1.0),
        (vc.needleman_wunsch, "abc", "", 0.0),
        (vc.needleman_wunsch, "", "", 1.0),
        (vc.gotoh, "ab", "ab", 1.0),
        (vc.smith_waterman, "abc", "xabcx", 6.0),
        (vc.smith_waterman_similarity, "abc", "xabcx", 1.0),
        (vc.smith_waterman_similarity, "", "", 1.0),
    ],
)
def test_known_values(fn, a, b, expected):
    assert fn(a, b) == pytest.approx(expected)


@pytest.mark.parametrize("n", [63, 64, 65, 200])
def test_lcs_beyond_one_word(n):
    a = ("ab\u00e9\U0001f600c" * 50)[:n]
    b = ("b\U0001f600ca\u00e9d" * 50)[: n + 3]
    assert vc.lcs_length(a, b) == plain_lcs(a, b)
    assert vc.lcs_similarity(a, b) == pytest.approx(2 * plain_lcs(a, b) / (len(a) + len(b)))


def test_smith_waterman_penalties():
    assert str(inspect.signature(vc.smith_waterman)) == (
        "(a, b, match_score=2.0, mismatch_penalty=Ellipsis, gap_penalty=Ellipsis)"
    )
    assert vc.smith_waterman("abc", "abd", mismatch_penalty=-1.0, gap_penalty=-1.0) == 4.0
    assert vc.smith_waterman("axc", "abc", match_score=1, mismatch_penalty=0) == 2.0
    assert vc.smith_waterman("abxc", "abc", 2.0, -1.0, 0) == 6.0
    with pytest.raises(TypeError, match="^argument 'gap_penalty': "):
        vc.smith_waterman("a", "b", gap_penalty="x")


def test_levenshtein_align():
    r = vc.levenshtein_align("kitten", "sitting")
    assert set(r) == {"ops", "distance", "visual"}
    assert r["distance"] == 3
    assert r["ops"] == ["sub:k->s", "match:i", "match:t", "match:t", "sub:e->i", "match:n", "ins:g"]
    assert r["visual"] == "k i t t e n -\n  | | |   |  \ns i t t i n g"
    assert vc.levenshtein_align("ab", "b")["ops"] == ["del:a", "match:b"]
    assert vc.levenshtein_align("", "") == {"ops": [], "distance": 0, "visual": "\n\n"}
    assert vc.levenshtein_align("é", "😀")["ops"] == ["sub:é->😀"]


def test_docstrings():
    assert vc.levenshtein_align.__doc__ == (
        "Compute a Levenshtein alignment between two strings.\n\n"
        "Returns a dict with:\n"
        '- ``ops``: list of operation strings ("match:a", "sub:b->c", "ins:x", "del:y")\n'
        "- ``distance``: integer edit distance\n"
        "- ``visual``: three-line visual alignment string"
    )
    assert vc.gotoh.__doc__ == "Compute Gotoh (affine gap penalty) global alignment similarity."
