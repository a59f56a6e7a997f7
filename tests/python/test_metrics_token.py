"""Token and n-gram metrics: values on the 0-1 scale, n-gram size, arguments."""

import inspect
import math

import pytest

import vorlith._core as vc


@pytest.mark.parametrize(
    ("fn", "a", "b", "expected"),
    [
        (vc.cosine, "abc", "abd", 0.5),
        (vc.cosine, "a", "b", 1.0),
        (vc.cosine, "ab", "a", 0.0),
        (vc.jaccard, "a b c", "b c d", 0.5),
        (vc.jaccard, "", "", 1.0),
        (vc.jaccard, "A", "a", 0.0),
        (vc.jaccard, "東京 x", "東 京", 2 / 3),
        (vc.sorensen_dice, "night", "nacht", 0.25),
        (vc.sorensen_dice, "a", "b", 1.0),
        (vc.ngram_similarity, "abc", "abd", 1 / 3),
        (vc.ngram_similarity, "aaaa", "aa", 1.0),
        (vc.token_sort_ratio, "world hello", "hello world", 1.0),
        (vc.token_sort_ratio, "b\u00a0a", "a b", 1.0),
        (vc.token_set_ratio, "a b", "a b c", 1.0),
        (vc.token_set_ratio, "a", "", 0.0),
        (vc.token_set_ratio, "", "", 1.0),
        (vc.partial_ratio, "abc", "xxabcxx", 1.0),
        (vc.partial_ratio, "", "", 1.0),
        (vc.partial_ratio, "", "a", 0.0),
        (vc.partial_ratio, "abd", "xxabcxx", 2 / 3),
    ],
)
def test_known_values(fn, a, b, expected):
    assert fn(a, b) == pytest.approx(expected)


def test_cosine_counts_are_exact():
    assert vc.cosine("中文中文", "中文") == pytest.approx(2 / math.sqrt(5))
    assert vc.cosine("aaaa", "aa", n=1) == 1.0
    # dot / (sqrt(na) * sqrt(nb)) as written: 2 / (sqrt 2 * sqrt 2) is not exactly 1.
    assert vc.cosine("abcdefghij", "abcdefghij", n=9) == 2 / (math.sqrt(2) * math.sqrt(2))


@pytest.mark.parametrize("fn", [vc.cosine, vc.ngram_similarity])
def test_zero_ngram_size_is_a_value_error(fn):
    name = fn.__name__
    with pytest.raises(ValueError) as err:
        fn("ab", "ab", n=0)
    assert str(err.value) == f"invalid configuration: n-gram size n must be at least 1 for {name}, got 0"
    with pytest.raises(OverflowError):
        fn("a", "b", n=-1)


def test_signatures():
    assert str(inspect.signature(vc.cosine)) == "(a, b, n=2)"
    assert str(inspect.signature(vc.ngram_similarity)) == "(a, b, n=2)"
    assert str(inspect.signature(vc.partial_ratio)) == "(a, b)"
    assert vc.partial_ratio.__doc__ == "Compute partial ratio (best substring match) between two strings."
    with pytest.raises(TypeError, match="^argument 'a': "):
        vc.jaccard(None, "a")
