"""Randomized comparison of case folding, normal forms and diacritic stripping with
Python's own str.lower and unicodedata."""

import random
import unicodedata

import pytest

import vorlith._core as vc

# Code points whose properties may differ between the Unicode version of the engine's
# ICU and that of this Python: the characters added in Unicode 15.1.
_NEWER = [(0x2FFC, 0x2FFF), (0x31EF, 0x31EF), (0x2EBF0, 0x2EE5D)]


def _comparable(cp: int) -> bool:
    if 0xD800 <= cp <= 0xDFFF:
        return False
    if any(lo <= cp <= hi for lo, hi in _NEWER):
        return False
    return unicodedata.category(chr(cp)) != "Cn"


def _pool() -> list[str]:
    # Characters that exercise the interesting rules, drawn more often than the rest.
    special = "AZaz .-'\tΣΟΔσςİIıǅﬁẞß\u0301\u0308\u0345\u20dd\u0903ÅΩ\u212bÉéøŁ한\u1100"
    # plus the combining diacritics and the Greek and Coptic block
    return list(special) + [chr(c) for c in range(0x300, 0x400)]


def _random_texts(seed: int, count: int) -> list[str]:
    rng = random.Random(seed)
    pool = _pool()
    texts = []
    for _ in range(count):
        chars = []
        for _ in range(rng.randrange(0, 20)):
            if rng.random() < 0.6:
                chars.append(rng.choice(pool))
            else:
                while True:
                    cp = rng.randrange(0x20, 0x32000)
                    if _comparable(cp):
                        chars.append(chr(cp))
                        break
        texts.append("".join(chars))
    return texts


def _strip_marks(s: str) -> str:
    decomposed = unicodedata.normalize("NFD", s)
    return "".join(c for c in decomposed if unicodedata.category(c) not in ("Mn", "Mc", "Me"))


@pytest.mark.parametrize("seed", range(4))
def test_fold_case_matches_str_lower(seed):
    for s in _random_texts(seed, 3000):
        assert vc.fold_case(s) == s.lower(), ascii(s)


@pytest.mark.parametrize("seed", range(4))
def test_normal_forms_match_unicodedata(seed):
    for s in _random_texts(100 + seed, 2000):
        for form in ("nfc", "nfd", "nfkc", "nfkd"):
            expected = unicodedata.normalize(form.upper(), s)
            assert vc.normalize_unicode(s, form) == expected, (form, ascii(s))


@pytest.mark.parametrize("seed", range(4))
def test_strip_diacritics_matches_unicodedata(seed):
    for s in _random_texts(200 + seed, 3000):
        assert vc.strip_diacritics(s) == _strip_marks(s), ascii(s)


def test_batch_matches_python_chain():
    texts = _random_texts(999, 5000)
    ops = ["fold_case", "strip_diacritics", "normalize_whitespace"]
    expected = [" ".join(_strip_marks(s.lower()).split()) for s in texts]
    # str.split() splits at the same White_Space set, plus U+001C..U+001F, which the
    # random texts never contain.
    assert vc.preprocess_batch(texts, ops) == expected
