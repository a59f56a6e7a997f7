"""Tokenisers and their batch forms."""

import threading

import pytest

import vorlith._core as vc


@pytest.mark.parametrize(
    ("fn", "args", "expected"),
    [
        (vc.whitespace_tokenize, ("",), []),
        (vc.whitespace_tokenize, ("   ",), []),
        (vc.whitespace_tokenize, ("a\tb\u00a0c\u3000d",), ["a", "b", "c", "d"]),
        (vc.ngram_tokenize, ("abc",), ["ab", "bc"]),
        (vc.ngram_tokenize, ("abc", 3), ["abc"]),
        (vc.ngram_tokenize, ("abc", 4), []),
        (vc.ngram_tokenize, ("abc", 0), []),
        (vc.ngram_tokenize, ("a b", 2), ["a ", " b"]),
        (vc.character_tokenize, ("a b",), ["a", "b"]),
        (vc.cjk_ngram_tokenize, ("東京 tower 大阪",), ["東京", "京大", "大阪"]),
        (vc.smart_tokenize, ("hello 世界",), ["hello", "世", "界"]),
        (vc.smart_tokenize, ("東京tower",), ["東", "京", "tower"]),
        (vc.smart_tokenize, ("서울 시",), ["서", "울", "시"]),
        (vc.smart_tokenize_ngram, ("東京都 tokyo", 2), ["東京", "京都", "tokyo"]),
        (vc.smart_tokenize_ngram, ("東",), ["東"]),
    ],
)
def test_single_tokenisers(fn, args, expected):
    assert fn(*args) == expected


BATCHES = [
    (vc.whitespace_tokenize_batch, vc.whitespace_tokenize, False),
    (vc.ngram_tokenize_batch, vc.ngram_tokenize, True),
    (vc.character_tokenize_batch, vc.character_tokenize, False),
    (vc.cjk_ngram_tokenize_batch, vc.cjk_ngram_tokenize, True),
    (vc.smart_tokenize_batch, vc.smart_tokenize, False),
    (vc.smart_tokenize_ngram_batch, vc.smart_tokenize_ngram, True),
]
TEXTS = ["", "hello world", "東京 tower 大阪", "  a  ", "서울 시", "x" * 100] * 50


@pytest.mark.parametrize(("batch", "single", "takes_n"), BATCHES)
def test_batch_equals_loop_in_order(batch, single, takes_n):
    if takes_n:
        assert batch(TEXTS, 3) == [single(t, 3) for t in TEXTS]
        assert batch(strings=TEXTS, n=2) == [single(t) for t in TEXTS]
    else:
        assert batch(TEXTS) == [single(t) for t in TEXTS]
    assert batch(tuple(TEXTS[:3])) == [single(t) for t in TEXTS[:3]]
    assert batch([]) == []


@pytest.mark.parametrize(("batch", "single", "takes_n"), BATCHES)
def test_batch_argument_errors(batch, single, takes_n):
    with pytest.raises(TypeError, match="^argument 'strings': "):
        batch("abc")
    with pytest.raises(TypeError, match="^argument 'strings': "):
        batch(["a", 1])
    if takes_n:
        with pytest.raises(OverflowError):
            batch(["a"], -1)


def test_batches_from_several_threads():
    results = []

    def work():
        results.append(vc.smart_tokenize_batch(TEXTS))

    threads = [threading.Thread(target=work) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert all(r == results[0] for r in results)


def test_docstrings():
    assert vc.character_tokenize.__doc__ == (
        "Tokenize a string into individual characters (whitespace removed).\n"
        "Useful for CJK text where whitespace delimiters are absent."
    )
    assert vc.smart_tokenize_ngram_batch.__doc__ == "Smart n-gram tokenize a batch of strings in parallel."
