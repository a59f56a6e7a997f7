"""PyNgramIndex and PyInvertedIndex: queries against a brute-force count of shared pieces,
insertion, soft deletion, files and the tokenizer names."""

import random
import struct
from collections import Counter

import pytest

import vorlith._core as vc

NG = vc.PyNgramIndex
INV = vc.PyInvertedIndex


def grams(s, n):
    return [s[i:i + n] for i in range(len(s) - n + 1)] if n else []


def shared(query_pieces, stored_pieces):
    q, s = Counter(query_pieces), Counter(stored_pieces)
    return sum(q[g] * s[g] for g in q)


def expected(strings, deleted, query_pieces, pieces_of, floor):
    out = []
    for i, s in enumerate(strings):
        if i in deleted:
            continue
        c = shared(query_pieces, pieces_of(s))
        if c >= max(floor, 1):
            out.append((s, i, c))
    return sorted(out, key=lambda r: (-r[2], r[1]))


# ---- n-gram index -----------------------------------------------------------------------

def test_ngram_documented_examples():
    t = NG.build(["hello", "help", "world"], 2)
    assert t.search("hello", 2) == [("hello", 0, 4), ("help", 1, 2)]
    assert t.search("hello", 3) == [("hello", 0, 4)]
    assert t.search("h", 0) == [] and t.search_top_k("h", 5) == []
    assert t.search_top_k("hello", 0) == []
    assert NG.build(["aaa"], 2).search("aaa", 1) == [("aaa", 0, 4)]
    assert t.remove(1) and not t.remove(1) and not t.remove(3)
    assert len(t) == 2 and 1 not in t and 0 in t
    assert all(r[1] != 1 for r in t.search("help", 0))
    assert t.insert("helping") == 3
    assert t.search_top_k("help", 1) == [("helping", 3, 3)]


@pytest.mark.parametrize("n", [0, 1, 2, 3])
def test_ngram_random_queries_match_a_count(n):
    rng = random.Random(n)
    words = ["".join(rng.choice("abé") for _ in range(rng.randrange(6))) for _ in range(80)]
    t = NG.build(words, n)
    strings, deleted = list(words), set()
    for _ in range(200):
        op = rng.randrange(8)
        if op == 0:
            s = "".join(rng.choice("abé") for _ in range(rng.randrange(6)))
            assert t.insert(s) == len(strings)
            strings.append(s)
        elif op == 1:
            i = rng.randrange(len(strings) + 2)
            assert t.remove(i) == (i < len(strings) and i not in deleted)
            if i < len(strings):
                deleted.add(i)
        else:
            q = "".join(rng.choice("abé") for _ in range(rng.randrange(7)))
            floor = rng.randrange(4)
            assert t.search(q, floor) == expected(strings, deleted, grams(q, n), lambda s: grams(s, n), floor)
            k = rng.randrange(6)
            assert t.search_top_k(q, k) == expected(strings, deleted, grams(q, n), lambda s: grams(s, n), 1)[:k]
        assert len(t) == len(strings) - len(deleted)


def test_ngram_round_trip_and_file_layout(tmp_path):
    t = NG.build(["ab", "b"], 2)
    t.remove(1)
    path = tmp_path / "ng.bin"
    t.save(str(path))
    q = struct.Struct("<Q").pack
    assert path.read_bytes() == (q(1) + q(2) + b"ab" + q(1) + q(0) + q(2) + q(2) + b"ab" + q(1) + b"b"
                                 + q(2) + q(1) + q(1))
    rng = random.Random(3)
    for _ in range(10):
        words = ["".join(rng.choice("xyzé") for _ in range(rng.randrange(8))) for _ in range(40)]
        t = NG.build(words, rng.randrange(1, 4))
        for _ in range(5):
            t.remove(rng.randrange(45))
        t.save(str(path))
        back = NG.load(str(path))
        assert len(back) == len(t)
        assert [i in back for i in range(45)] == [i in t for i in range(45)]
        for w in words[:10]:
            assert back.search(w, 1) == t.search(w, 1)
        assert back.insert("new") == t.insert("new")
        assert back.memory_usage() > 0


def test_ngram_corrupt_files_fail(tmp_path):
    t = NG.build(["hello", "help"], 2)
    t.remove(0)
    path = tmp_path / "ng.bin"
    t.save(str(path))
    good = path.read_bytes()
    q = struct.Struct("<Q").pack
    bad = [good[:n] for n in range(len(good))]
    bad += [q(2**62) + good[8:], good[:-16] + q(1) + q(7)]  # huge map, deleted past the strings
    # A posting that points past the strings.
    entries, glen = struct.unpack_from("<QQ", good)
    at = 8 + 8 + glen + 8
    bad.append(good[:at] + q(99) + good[at + 8:])
    for data in bad:
        path.write_bytes(data)
        with pytest.raises(ValueError, match="^invalid configuration: deserialization failed: "):
            NG.load(str(path))
    path.write_bytes(good + b"extra")
    assert len(NG.load(str(path))) == 1


# ---- inverted index ---------------------------------------------------------------------

def test_inverted_documented_examples():
    t = INV.build(["acme corp", "acme inc"])
    assert t.search("acme corp", 1) == [("acme corp", 0, 2), ("acme inc", 1, 1)]
    assert t.vocab_size() == 3 and len(t) == 2
    assert t.search_top_k("acme", 1) == [("acme corp", 0, 1)]
    assert t.search_top_k("acme", 0) == []
    assert INV.build(["hello"], "ngram:2").search("help", 1) == [("hello", 0, 2)]
    assert INV.build(["hello"], "ngram:+3").vocab_size() == 3


@pytest.mark.parametrize(("name", "message"), [
    ("ngram:x", "invalid ngram size: x"),
    ("ngram:0", "invalid ngram size: 0"),
    ("ngram:", "invalid ngram size: "),
    ("ngram:-1", "invalid ngram size: -1"),
    ("ngram: 2", "invalid ngram size:  2"),
    ("ngram:99999999999999999999", "invalid ngram size: 99999999999999999999"),
    ("trigram", "unknown tokenizer: trigram. Expected: 'whitespace' or 'ngram:N'"),
    ("Whitespace", "unknown tokenizer: Whitespace. Expected: 'whitespace' or 'ngram:N'"),
])
def test_inverted_tokenizer_names(name, message):
    with pytest.raises(ValueError) as e:
        INV.build(["a"], name)
    assert str(e.value) == message


@pytest.mark.parametrize("tokenizer", ["whitespace", "ngram:1", "ngram:2"])
def test_inverted_random_queries_match_a_count(tokenizer):
    rng = random.Random(tokenizer)
    words = [" ".join(rng.choice(["ab", "b", "é", "ab\u2003c"]) for _ in range(rng.randrange(4)))
             for _ in range(60)]
    t = INV.build(words, tokenizer)
    pieces = (lambda s: s.split()) if tokenizer == "whitespace" else (lambda s: grams(s, int(tokenizer[6:])))
    for _ in range(60):
        q = " ".join(rng.choice(["ab", "é", "c", "b"]) for _ in range(rng.randrange(4)))
        floor = rng.randrange(3)
        assert t.search(q, floor) == expected(words, set(), pieces(q), pieces, floor)
        assert t.search_top_k(q, 3) == expected(words, set(), pieces(q), pieces, 1)[:3]
