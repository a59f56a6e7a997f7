"""Edit distances: values, errors and argument handling."""

import math

import pytest

import vorlith._core as vc

DISTANCES = [
    # a, b, levenshtein, damerau_levenshtein (restricted)
    ("kitten", "sitting", 3, 3),
    ("", "abc", 3, 3),
    ("", "", 0, 0),
    ("café", "cafe", 1, 1),
    ("ab", "ba", 2, 1),
    ("ca", "abc", 3, 3),
    ("😀x", "x😀", 2, 1),
    ("a" * 64, "a" * 63 + "b", 1, 1),
    ("ab" * 40, "ba" * 40, 2, 2),
]


@pytest.mark.parametrize(("a", "b", "lev", "osa"), DISTANCES)
def test_integer_distances(a, b, lev, osa):
    assert vc.levenshtein(a, b) == lev
    assert vc.levenshtein(b, a) == lev
    assert vc.damerau_levenshtein(a, b) == osa
    longer = max(len(a), len(b))
    expected = 1.0 if longer == 0 else 1.0 - lev / longer
    assert vc.levenshtein_similarity(a, b) == pytest.approx(expected)
    expected_osa = 1.0 if longer == 0 else 1.0 - osa / longer
    assert vc.damerau_levenshtein_similarity(a, b) == pytest.approx(expected_osa)


def test_empty_strings_are_identical():
    assert vc.levenshtein_similarity("", "") == 1.0
    assert vc.damerau_levenshtein_similarity("", "") == 1.0
    assert vc.hamming_similarity("", "") == 1.0


@pytest.mark.parametrize(
    ("fn", "a", "b", "limit", "expected"),
    [
        (vc.levenshtein_threshold, "abc", "abcdef", 2, None),
        (vc.levenshtein_threshold, "abc", "abd", 1, 1),
        (vc.levenshtein_threshold, "abc", "abd", 0, None),
        (vc.levenshtein_threshold, "", "", 0, 0),
        (vc.damerau_levenshtein_threshold, "ab", "ba", 1, 1),
        (vc.damerau_levenshtein_threshold, "ab", "ba", 0, None),
        (vc.damerau_levenshtein_threshold, "abc", "abcdef", 2, None),
        (vc.damerau_levenshtein_threshold, "", "xyz", 3, 3),
    ],
)
def test_thresholds(fn, a, b, limit, expected):
    assert fn(a, b, limit) == expected
    assert fn(a=a, b=b, max_distance=limit) == expected


def test_hamming_counts_code_points():
    assert vc.hamming("é", "e") == 1
    assert vc.hamming("karolin", "kathrin") == 3
    assert vc.hamming_similarity("abcd", "abcf") == 0.75


@pytest.mark.parametrize("fn", [vc.hamming, vc.hamming_similarity])
@pytest.mark.parametrize(("a", "b", "text"), [("abc", "ab", "got 3 and 2"), ("é", "ab", "got 1 and 2")])
def test_hamming_unequal_lengths(fn, a, b, text):
    with pytest.raises(ValueError, match=f"^strings must have equal length: {text}$"):
        fn(a, b)


@pytest.mark.parametrize(
    ("kwargs", "a", "b", "distance", "similarity"),
    [
        ({"substitute_cost": 3.0}, "a", "b", 2.0, 0.0),
        ({"transpose_cost": 0.5}, "ab", "ba", 0.5, 0.75),
        ({"insert_cost": 0.0, "delete_cost": 0.0}, "a", "b", 0.0, 1.0),
        ({}, "kitten", "sitting", 3.0, 1 - 3 / 7),
        ({"insert_cost": 2}, "", "abc", 6.0, 0.0),
        ({"delete_cost": -1.0}, "ab", "", -2.0, 2.0),  # no upper clamp
    ],
)
def test_weighted(kwargs, a, b, distance, similarity):
    assert vc.weighted_levenshtein(a, b, **kwargs) == pytest.approx(distance)
    assert vc.weighted_levenshtein_similarity(a, b, **kwargs) == pytest.approx(similarity)


def test_weighted_costs_accept_any_real_number():
    class Half:
        def __float__(self):
            return 0.5

    assert vc.weighted_levenshtein("ab", "ba", transpose_cost=Half()) == 0.5
    assert vc.weighted_levenshtein("ab", "ba", 1, 1, 1, True) == 1.0
    assert math.isnan(vc.weighted_levenshtein("", "a", insert_cost=math.nan))


@pytest.mark.parametrize(
    ("call", "exc", "message"),
    [
        (lambda: vc.levenshtein("a", 5), TypeError, "argument 'b': must be str, not int"),
        (lambda: vc.levenshtein(b"a", "b"), TypeError, "argument 'a': must be str, not bytes"),
        (lambda: vc.levenshtein("a", None), TypeError, "argument 'b': must be str, not NoneType"),
        (lambda: vc.levenshtein("a"), TypeError, "levenshtein() missing required argument 'b' (pos 2)"),
        (lambda: vc.levenshtein("a", "b", "c"), TypeError, "levenshtein() takes at most 2 arguments (3 given)"),
        (lambda: vc.levenshtein("a", c="b"), TypeError, "levenshtein() missing required argument 'b' (pos 2)"),
        (lambda: vc.levenshtein("a", "b", c="d"), TypeError, "levenshtein() takes at most 2 arguments (3 given)"),
        (lambda: vc.levenshtein_threshold("a", "b", 1, c=2), TypeError, None),
        (lambda: vc.weighted_levenshtein("a", "b", bogus=1.0), TypeError,
         "weighted_levenshtein() got an unexpected keyword argument 'bogus'"),
        (lambda: vc.levenshtein("a", a="b"), TypeError,
         "argument for levenshtein() given by name ('a') and position (1)"),
        (lambda: vc.levenshtein_threshold("a", "b", -1), OverflowError, "can't convert negative int to unsigned"),
        (lambda: vc.levenshtein_threshold("a", "b", 2**64), OverflowError, "int too big to convert"),
        (lambda: vc.levenshtein_threshold("a", "b", 1.5), TypeError,
         "argument 'max_distance': 'float' object cannot be interpreted as an integer"),
        (lambda: vc.levenshtein_threshold("a", "b", None), TypeError, None),
        (lambda: vc.weighted_levenshtein("a", "b", None), TypeError,
         "argument 'insert_cost': must be real number, not NoneType"),
    ],
)
def test_argument_errors(call, exc, message):
    with pytest.raises(exc) as info:
        call()
    assert type(info.value) is exc
    if message is not None:
        assert str(info.value) == message


@pytest.mark.parametrize("fn", [vc.levenshtein, vc.damerau_levenshtein, vc.hamming, vc.jaro])
@pytest.mark.parametrize("text", ["\ud800", "ab\udfff", "\U0001f600\udc00"])
def test_lone_surrogate_passes_encoding_error_through(fn, text):
    for args in [(text, "a" * len(text)), ("a" * len(text), text)]:
        with pytest.raises(UnicodeEncodeError):
            fn(*args)


class Text(str):
    pass


PAIR_FUNCTIONS = [vc.levenshtein, vc.levenshtein_similarity, vc.damerau_levenshtein,
                  vc.damerau_levenshtein_similarity, vc.hamming, vc.hamming_similarity,
                  vc.jaro]  # fmt: skip


@pytest.mark.parametrize("fn", PAIR_FUNCTIONS)
def test_pair_functions_read_every_width_alike(fn):
    """Texts of one, two and four bytes per code point, given by position or by name, as
    str or a subclass, score as their code points say (an ASCII spelling of the same
    pattern is the reference)."""
    import random

    rng = random.Random(5)
    alphabets = ["abc", "aé\xff", "aж中", "a\U0001f600\U00010348"]
    for _ in range(200):
        n = rng.randrange(0, 80)
        m = n if rng.random() < 0.5 else rng.randrange(0, 80)
        pa = [rng.randrange(3) for _ in range(n)]
        pb = [rng.randrange(3) for _ in range(m)]
        wa, wb = rng.choice(alphabets), rng.choice(alphabets)
        # The same symbols on both sides where the alphabets share them.
        a = "".join(wa[k] for k in pa)
        b = "".join((wa if rng.random() < 0.7 else wb)[k] if wb != wa else wb[k] for k in pb)
        ref_map = {c: "xyz"[i] for i, c in enumerate(wa)}
        ref_map.update({c: "uvw"[i] for i, c in enumerate(wb) if c not in ref_map})
        ra = "".join(ref_map[c] for c in a)
        rb = "".join(ref_map[c] for c in b)
        try:
            expected = fn(ra, rb)
        except ValueError as e:
            for args, kwargs in [((a, b), {}), ((), {"a": a, "b": b}), ((Text(a), Text(b)), {})]:
                with pytest.raises(ValueError, match=str(e)):
                    fn(*args, **kwargs)
            continue
        assert fn(a, b) == expected, (a, b)
        assert fn(a=a, b=b) == expected
        assert fn(Text(a), b) == expected


def test_large_unsigned_limit_is_accepted():
    assert vc.levenshtein_threshold("abc", "xyz", 2**64 - 1) == 3
