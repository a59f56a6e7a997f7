"""Jaro and Jaro-Winkler: values, the one-word limit, arguments."""

import inspect
import random

import pytest

import vorlith._core as vc


def plain_jaro(a, b):
    p, q = len(a), len(b)
    if p == 0 and q == 0:
        return 1.0
    if p == 0 or q == 0:
        return 0.0
    w = max(max(p, q) // 2 - 1, 0)
    b_used = [False] * q
    a_pos = []
    for i, c in enumerate(a):
        for j in range(max(0, i - w), min(q - 1, i + w) + 1):
            if not b_used[j] and b[j] == c:
                b_used[j] = True
                a_pos.append(i)
                break
    m = len(a_pos)
    if m == 0:
        return 0.0
    mb = [b[j] for j in range(q) if b_used[j]]
    u = sum(a[i] != y for i, y in zip(a_pos, mb))
    t = u / 2
    return (m / p + m / q + (m - t) / m) / 3


@pytest.mark.parametrize(
    ("a", "b", "jaro", "jw"),
    [
        ("", "", 1.0, 1.0),
        ("", "a", 0.0, 0.0),
        ("a", "", 0.0, 0.0),
        ("MARTHA", "MARHTA", 0.9444444, 0.9611111),
        ("DIXON", "DICKSONX", 0.7666667, 0.8133333),
        ("ab", "ba", 0.0, 0.0),
    ],
)
def test_known_values(a, b, jaro, jw):
    assert vc.jaro(a, b) == pytest.approx(jaro, abs=1e-6)
    assert vc.jaro_winkler(a, b) == pytest.approx(jw, abs=1e-6)


def test_prefix_is_capped_at_four_and_weight_unclamped():
    j = vc.jaro("abcdefg", "abcdefh")
    assert vc.jaro_winkler("abcdefg", "abcdefh") == pytest.approx(j + 0.4 * (1 - j))
    assert vc.jaro_winkler("MARTHA", "MARHTA", prefix_weight=0.0) == vc.jaro("MARTHA", "MARHTA")
    assert vc.jaro_winkler("abcdxyz", "abcdqrs", 0.5) > 1.0
    assert vc.jaro_winkler("abc", "abd", prefix_weight=1) == pytest.approx(
        vc.jaro("abc", "abd") + 2 * (1 - vc.jaro("abc", "abd"))
    )


def test_long_and_wide_strings_match_plain_description():
    rng = random.Random(3)
    alphabet = "ab\u00e9\u4e2d\U0001f600"
    for n in (63, 64, 65, 130):
        for _ in range(20):
            a = "".join(rng.choice(alphabet) for _ in range(n))
            b = "".join(rng.choice(alphabet) for _ in range(rng.randint(0, 140)))
            assert vc.jaro(a, b) == pytest.approx(plain_jaro(a, b), abs=1e-15)


def test_signatures_and_argument_errors():
    assert str(inspect.signature(vc.jaro_winkler)) == "(a, b, prefix_weight=0.1)"
    assert vc.jaro_winkler.__doc__ == "Compute Jaro-Winkler similarity between two strings."
    assert vc.jaro(a="a", b="a") == 1.0
    with pytest.raises(TypeError, match="^argument 'b': "):
        vc.jaro("a", 5)
    with pytest.raises(TypeError, match="^argument 'prefix_weight': "):
        vc.jaro_winkler("a", "b", "x")
