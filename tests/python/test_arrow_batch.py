"""Array-oriented batch functions: flat lists, sequential tie rules, name tables."""

import pytest

import vorlith._core as vc


def test_cdist_arrow_is_flat_row_major():
    flat = vc.cdist_arrow(["a", "b"], ["a", "b", "c"])
    assert len(flat) == 6
    assert flat[3] == vc.jaro_winkler("b", "a")
    assert flat == vc.cdist(["a", "b"], ["a", "b", "c"]).ravel().tolist()
    assert vc.cdist_arrow([], ["a"]) == []


def test_match_best_arrow_later_tie_wins():
    assert vc.match_best_arrow("abc", ["abd", "abd"])[2] == 1
    assert vc.match_best("abc", ["abd", "abd"])[2] == 0
    assert vc.match_best_arrow("abc", ["xyz"]) == ("xyz", 0.0, 0)
    assert vc.match_best_arrow("abc", ["xyz"], threshold=0.1) is None
    assert vc.match_best_arrow("abc", []) is None


def test_match_batch_arrow():
    assert vc.match_batch_arrow("q", [], limit=3) == []
    got = vc.match_batch_arrow("abc", ["x", "abd", "abc", "abd"], threshold=0.5, limit=2)
    assert got == [("abc", 1.0, 2), ("abd", vc.jaro_winkler("abc", "abd"), 1)]
    with pytest.raises(TypeError, match="^argument 'threshold': "):
        vc.match_batch_arrow("q", ["a"], threshold=None)


def test_pairwise_similarity():
    assert vc.pairwise_similarity(["abc", "x"], ["abd", "x"], scorer="levenshtein") == [
        vc.levenshtein_similarity("abc", "abd"), 1.0]
    with pytest.raises(ValueError, match=r"^arrays must have equal length: 1 != 2$"):
        vc.pairwise_similarity(["a"], ["a", "b"], scorer="unknown")


@pytest.mark.parametrize("name", ["nysiis", "soundex", "metaphone", "caverphone", "beider_morse",
                                  "cologne_phonetic"])
def test_phonetic_batch_arrow_names(name):
    codes = vc.phonetic_batch_arrow(["Robert", "Rupert", ""], name)
    assert len(codes) == 3 and all(isinstance(c, str) for c in codes)


@pytest.mark.parametrize("name", ["double_metaphone", "phonex", "mra", "daitch_mokotoff", "Soundex"])
def test_phonetic_batch_arrow_refuses_other_names(name):
    with pytest.raises(ValueError, match=f"^unknown phonetic algorithm: {name}$"):
        vc.phonetic_batch_arrow(["Robert"], name)
    with pytest.raises(ValueError):
        vc.phonetic_batch_arrow([], name)


def test_phonetic_batch_arrow_codes():
    assert vc.phonetic_batch_arrow(["Robert", "Rupert", "Tymczak"]) == ["R163", "R163", "T522"]
