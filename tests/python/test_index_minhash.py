"""PyMinHashIndex and PyBloomFilter: signatures and bands against a pure-Python model,
queries against a brute-force scan, soft deletion, files, the Bloom filter's sizing and
error rate, and the access rule."""

import inspect
import math
import random
import struct
import threading
import time

import pytest

import vorlith._core as vc
import vorlith._testkit as tk
from test_index_trees import format_bytes, random_word

MH = vc.PyMinHashIndex
BF = vc.PyBloomFilter
Q = struct.Struct("<Q").pack


# ---- documentation (the methods' texts are checked with every index class's) ---------

def test_bloom_class_surface():
    assert BF.__doc__ == "Bloom filter for fast probabilistic membership testing."
    assert BF.__text_signature__ == "(expected_items=1000, false_positive_rate=0.01)"
    assert str(inspect.signature(BF)) == "(expected_items=1000, false_positive_rate=0.01)"
    assert BF.__module__ == "vorlith._core" and MH.__module__ == "vorlith._core"


# ---- a pure-Python model of signatures and bands ----------------------------------------

M64 = (1 << 64) - 1
MUL = 0x5851F42D4C957F2D
P = (0x452821E638D01377, 0xBE5466CF34E90C6C, 0xC0AC29B7C97C50DD, 0x3F84D5B5B5470917)


def fold(a, b):
    p = a * b
    return (p & M64) ^ (p >> 64)


def rotl(x, r):
    r %= 64
    return ((x << r) | (x >> (64 - r))) & M64 if r else x


def keyed_hash(key, data):
    pad, buf, e0, e1 = (k ^ p for k, p in zip(key, P))
    n = len(data)
    buf = ((buf + n) * MUL) & M64
    le = lambda b: int.from_bytes(b, "little")  # noqa: E731

    def mix(x, y):
        nonlocal buf
        buf = rotl(((buf + pad) & M64) ^ fold(x ^ e0, y ^ e1), 23)

    if n <= 8:
        if n >= 4:
            mix(le(data[:4]), le(data[-4:]))
        elif n >= 2:
            mix(le(data[:2]), data[-1])
        elif n == 1:
            mix(data[0], data[0])
        else:
            mix(0, 0)
    elif n <= 16:
        mix(le(data[:8]), le(data[-8:]))
    else:
        mix(le(data[n - 16:n - 8]), le(data[-8:]))
        at = 0
        while n - at > 16:
            mix(le(data[at:at + 8]), le(data[at + 8:at + 16]))
            at += 16
    buf = fold(buf ^ 0xFF, MUL)
    return rotl(fold(buf, pad), buf % 64)


def shingles(s, k):
    s = s.lower()
    return {s} if len(s) < k else {s[i:i + k] for i in range(len(s) - k + 1)}


def signature(s, num_hashes, k):
    encoded = [sh.encode() for sh in shingles(s, k)]
    keys = [(f, 31 * f & M64, 37 * f & M64, 41 * f & M64) for f in range(num_hashes)]
    return [min(keyed_hash(key, e) for e in encoded) for key in keys]


def bands(sig, num_bands):
    if len(sig) < num_bands:
        return [(0, tuple(sig))]
    r = len(sig) // num_bands
    return [(p, tuple(sig[i:i + r])) for p, i in enumerate(range(0, len(sig), r))]


def estimate(a, b):
    return sum(x == y for x, y in zip(a, b)) / len(a) if a and len(a) == len(b) else 0.0


class Scan:
    """Every live string compared with the query band by band."""

    def __init__(self, strings, num_hashes, num_bands, k):
        self.params = (num_hashes, k)
        self.num_bands = num_bands
        self.entries = []
        self.deleted = set()
        for s in strings:
            self.insert(s)

    def insert(self, s):
        self.entries.append((s, signature(s, *self.params)))
        return len(self.entries) - 1

    def remove(self, i):
        if i >= len(self.entries) or i in self.deleted:
            return False
        self.deleted.add(i)
        return True

    def query(self, q, threshold):
        qs = signature(q, *self.params)
        mine = set(bands(qs, self.num_bands))
        out = []
        for i, (s, sig) in enumerate(self.entries):
            if i not in self.deleted and mine & set(bands(sig, self.num_bands)):
                e = estimate(qs, sig)
                if e >= threshold:
                    out.append((i, s, e))
        return sorted(out)


# ---- MinHash index ----------------------------------------------------------------------

def test_documented_examples():
    idx = MH.build(["Hello World", "something else", "hello there"])
    r = idx.query("HELLO WORLD")
    assert r[0] == (0, "Hello World", 1.0)
    assert all(i != 1 for i, _, _ in r)
    short = MH.build(["ab", "x"])
    assert short.query("AB", 0.0) == [(0, "ab", 1.0)]
    assert short.query("ba", 0.0) == []  # a different single shingle
    assert len(MH.build([])) == 0 and MH.build([]).query("abc", 0.0) == []


def test_signatures_match_the_model_through_single_value_bands():
    # One value per band: a string is a candidate when any value agrees, and its
    # estimate is the fraction that agree.
    rng = random.Random(3)
    for k in (1, 2, 3):
        words = [random_word(rng, "abcdeé中", 9) for _ in range(25)]
        idx = MH.build(words, num_hashes=12, num_bands=12, shingle_size=k)
        for q in words[:8] + ["", "ÀBC"]:
            qs = signature(q, 12, k)
            want = {(i, w, estimate(qs, signature(w, 12, k))) for i, w in enumerate(words)}
            assert set(idx.query(q, 0.0)) == {t for t in want if t[2] > 0}


@pytest.mark.parametrize(("num_hashes", "num_bands", "k"), [(16, 8, 2), (16, 6, 2), (10, 20, 1), (12, 4, 3)])
def test_random_queries_match_a_scan(num_hashes, num_bands, k):
    rng = random.Random(num_hashes * 100 + num_bands)
    start = [random_word(rng) for _ in range(60)]
    idx = MH.build(start, num_hashes=num_hashes, num_bands=num_bands, shingle_size=k)
    scan = Scan(start, num_hashes, num_bands, k)
    for _ in range(120):
        op = rng.randrange(8)
        if op == 0:
            s = random_word(rng)
            assert idx.insert(s) == scan.insert(s)
        elif op == 1:
            i = rng.randrange(len(scan.entries) + 2)
            assert idx.remove(i) == scan.remove(i)
        else:
            q, threshold = random_word(rng), rng.choice([0.0, 0.25, 0.5, 0.9])
            got = idx.query(q, threshold)
            assert sorted(got) == scan.query(q, threshold)
            assert [e for _, _, e in got] == sorted((e for _, _, e in got), reverse=True)
        assert len(idx) == len(scan.entries) - len(scan.deleted)


def test_estimate_tracks_exact_jaccard():
    rng = random.Random(11)
    n = 200
    for _ in range(25):
        a = random_word(rng, "abcdef", 30) + "xyz"
        b = a[: rng.randrange(len(a))] + random_word(rng, "abcdef", 10)
        sa, sb = shingles(a, 2), shingles(b, 2)
        exact = len(sa & sb) / len(sa | sb)
        got = MH.build([a], num_hashes=n, num_bands=n, shingle_size=2).query(b, 0.0)
        est = got[0][2] if got else 0.0
        assert abs(est - exact) <= 4 * math.sqrt(exact * (1 - exact) / n) + 1e-9, (a, b)


def test_remove_and_length():
    idx = MH.build(["apple pie", "apple pie", "banana"])
    assert idx.remove(0) is True
    assert idx.remove(0) is False
    assert idx.remove(3) is False and idx.remove(2**64 - 1) is False
    assert len(idx) == 2
    assert idx.query("apple pie") == [(1, "apple pie", 1.0)]
    assert idx.insert("apple pie") == 3 and len(idx) == 3


@pytest.mark.parametrize(("kwargs", "message"), [
    ({"num_bands": 0}, "invalid configuration: num_bands must be at least 1"),
    ({"shingle_size": 0}, "invalid configuration: window size must be non-zero"),
])
def test_build_refusals(kwargs, message):
    with pytest.raises(ValueError) as e:
        MH.build(["abc"], **kwargs)
    assert str(e.value) == message


def test_zero_shingle_size_fails_when_a_string_is_shingled():
    idx = MH.build([], shingle_size=0)
    for call in (lambda: idx.insert("a"), lambda: idx.query("a")):
        with pytest.raises(ValueError) as e:
            call()
        assert str(e.value) == "invalid configuration: window size must be non-zero"
    assert len(idx) == 0


@pytest.mark.parametrize(("call", "exc"), [
    (lambda: MH.build("abc"), TypeError),
    (lambda: MH.build(["a", 1]), TypeError),
    (lambda: MH.build(["a"], num_hashes=-1), OverflowError),
    (lambda: MH.build(["a"], num_bands=1.5), TypeError),
    (lambda: MH.build(["a"]).query(5), TypeError),
    (lambda: MH.build(["a"]).query("a", "x"), TypeError),
    (lambda: MH.build(["a"]).insert(None), TypeError),
    (lambda: MH.build(["a"]).remove(-1), OverflowError),
    (lambda: MH.build(["a"]).save(5), TypeError),
    (lambda: MH.load(b"x"), TypeError),
])
def test_argument_errors(call, exc):
    with pytest.raises(exc):
        call()


def test_memory_usage_grows_and_formats():
    small = MH.build(["a"])
    big = MH.build([f"word{i}" for i in range(2000)])
    assert isinstance(small.memory_usage(), int)
    assert big.memory_usage() > small.memory_usage() + 2000 * 800 > 0
    for idx in (small, big):
        assert idx.memory_usage_human() == format_bytes(idx.memory_usage())


# ---- files ------------------------------------------------------------------------------

def test_round_trip(tmp_path):
    rng = random.Random(8)
    path = str(tmp_path / "mh.bin")
    for n in range(15):
        idx = MH.build([random_word(rng) for _ in range(rng.randrange(40))],
                       num_hashes=rng.randrange(1, 40), num_bands=rng.randrange(1, 12),
                       shingle_size=rng.randrange(1, 4))
        for _ in range(rng.randrange(5)):
            idx.insert(random_word(rng))
        for _ in range(rng.randrange(6)):
            idx.remove(rng.randrange(45))
        idx.save(path)
        back = MH.load(path)
        assert len(back) == len(idx)
        for q in ["", "ab", "éc", random_word(rng)]:
            assert sorted(back.query(q, 0.0)) == sorted(idx.query(q, 0.0))
        assert back.insert("new") == idx.insert("new")


def test_file_layout(tmp_path):
    idx = MH.build(["Ab"], num_hashes=2, num_bands=1, shingle_size=3)
    idx.remove(0)
    path = tmp_path / "mh.bin"
    idx.save(str(path))
    s0, s1 = signature("Ab", 2, 3)
    assert path.read_bytes() == (Q(1) + Q(2) + b"Ab" + Q(1) + Q(2) + Q(s0) + Q(s1)
                                 + Q(2) + Q(1) + Q(3) + Q(1) + Q(0))


def small_file(tmp_path):
    idx = MH.build(["kitten", "sitting", "é"], num_hashes=4, num_bands=2, shingle_size=2)
    idx.insert("mitten")
    idx.remove(1)
    path = tmp_path / "small.bin"
    idx.save(str(path))
    return path.read_bytes()


def test_corrupt_files_fail_with_value_error(tmp_path):
    good = small_file(tmp_path)
    cases = [(f"cut-{n}", good[:n]) for n in range(len(good))]
    strings_end = 8 + sum(8 + len(w.encode()) for w in ["kitten", "sitting", "é", "mitten"])
    for at in (0, 8, strings_end, strings_end + 8, len(good) - 16):
        for v in (2**62, 2**64 - 1, 2**61 + 1):
            cases.append((f"huge-{at}-{v}", good[:at] + Q(v) + good[at + 8:]))
    cases.append(("removed-past-end", good[:-8] + Q(4)))
    cases.append(("bands-0", good[:-32] + Q(0) + good[-24:]))
    cases.append(("bad-utf8", good[:16] + b"\xff" + good[17:]))
    for at in list(range(strings_end, strings_end + 16)) + list(range(len(good) - 40, len(good) - 32)):
        for bit in range(8):
            b = bytearray(good)
            b[at] ^= 1 << bit
            cases.append((f"flip-{at}-{bit}", bytes(b)))
    path = tmp_path / "bad.bin"
    for name, data in cases:
        path.write_bytes(data)
        with pytest.raises(ValueError) as e:
            MH.load(str(path))
        assert str(e.value).startswith("invalid configuration: deserialization failed: "), name


def test_file_edge_cases(tmp_path):
    good = small_file(tmp_path)
    path = tmp_path / "f.bin"
    path.write_bytes(good[:-1])
    with pytest.raises(ValueError) as e:
        MH.load(str(path))
    assert str(e.value) == "invalid configuration: deserialization failed: io error: unexpected end of file"
    path.write_bytes(good[:-32] + Q(0) + good[-24:])
    with pytest.raises(ValueError) as e:
        MH.load(str(path))
    assert str(e.value) == "invalid configuration: deserialization failed: num_bands must be at least 1"
    path.write_bytes(good + b"trailing bytes")
    assert len(MH.load(str(path))) == 3
    with pytest.raises(ValueError) as e:
        MH.load(str(tmp_path / "missing.bin"))
    assert str(e.value).startswith("invalid configuration: failed to read file: ")
    with pytest.raises(ValueError) as e:
        MH.build(["a"]).save(str(tmp_path / "no" / "such" / "dir.bin"))
    assert str(e.value).startswith("invalid configuration: failed to write file: ")
    MH.build(["a"]).save(str(path))  # replaces the file whole, nothing left beside it
    assert len(MH.load(str(path))) == 1
    assert sorted(p.name for p in tmp_path.iterdir()) == ["f.bin", "small.bin"]


# ---- Bloom filter -----------------------------------------------------------------------

def test_bloom_defaults_and_small_filters():
    f = BF()
    assert f.memory_usage() == "1.2 KB"  # 150 words of 8 bytes, plus 48
    assert len(f) == 0 and f.estimated_fp_rate() == 0.0
    assert not any(f.contains(f"item{i}") for i in range(500))
    assert "" not in f
    one = BF(1, 0.5)
    assert one.memory_usage() == "56 B"  # 64 bits: one word
    one.insert("x")
    assert one.estimated_fp_rate() == pytest.approx((1 - math.exp(-45 / 64)) ** 45)  # k = 45


def test_bloom_membership_and_count():
    f = BF(100, 0.01)
    assert f.insert("same") is None
    f.insert("same")
    f.insert("")
    assert len(f) == 3
    assert f.contains("same") and "same" in f and "" in f
    with pytest.raises(TypeError):
        5 in f  # noqa: B015
    with pytest.raises(TypeError):
        f.contains(b"same")


def test_bloom_no_false_negatives_and_the_configured_rate():
    for rate in (0.01, 0.1):
        f = BF(10000, rate)
        members = [f"member-{i}" for i in range(10000)]
        for m in members:
            f.insert(m)
        assert all(m in f for m in members)
        measured = sum(f"other-{i}" in f for i in range(50000)) / 50000
        assert rate * 0.6 < measured < rate * 1.5, measured
        assert f.estimated_fp_rate() == pytest.approx(rate, rel=0.1)


@pytest.mark.parametrize(("args", "exc", "message"), [
    ((0,), ValueError, "expected_items must be > 0"),
    ((10, 0.0), ValueError, "fp_rate must be in (0, 1)"),
    ((10, 1.0), ValueError, "fp_rate must be in (0, 1)"),
    ((10, -0.1), ValueError, "fp_rate must be in (0, 1)"),
    ((10, float("nan")), ValueError, "fp_rate must be in (0, 1)"),
    ((2**64 - 1, 0.01), ValueError, "the bit count for expected_items and fp_rate overflows 64 bits"),
    ((2**62, 1e-300), ValueError, "the bit count for expected_items and fp_rate overflows 64 bits"),
    ((-1,), OverflowError, None),
    ((2**64,), OverflowError, None),
    (("10",), TypeError, None),
    ((10, "0.1"), TypeError, None),
])
def test_bloom_construction_errors(args, exc, message):
    with pytest.raises(exc) as e:
        BF(*args)
    if message is not None:
        assert str(e.value) == message


# ---- the access rule --------------------------------------------------------------------

def refusal_while_held(obj, exclusive, attempt, read=None):
    """Holds obj's access in a thread for a second and makes attempts meanwhile; the
    text of the first refusal, or None."""
    done = threading.Event()

    def hold():
        try:
            while True:
                try:
                    tk.hold_access(obj, 1.0, exclusive=exclusive)
                    return
                except RuntimeError:  # pragma: no cover - an attempt was running
                    continue
        finally:
            done.set()

    holder = threading.Thread(target=hold, daemon=True)
    holder.start()
    refused = None
    deadline = time.monotonic() + 10
    while refused is None and time.monotonic() < deadline and not done.is_set():
        if read is not None:
            read()  # readers share: works next to a running read
        try:
            attempt()
        except RuntimeError as e:
            refused = str(e)
        else:
            time.sleep(0.002)
    holder.join(30)
    assert not holder.is_alive()
    return refused


def test_access_rule_of_the_index():
    idx = MH.build(["abc", "abd"])
    text = refusal_while_held(idx, False, lambda: idx.insert("x"), read=lambda: idx.query("abc"))
    assert text == "PyMinHashIndex object is in use by another thread; concurrent access refused"
    assert refusal_while_held(idx, True, lambda: len(idx)) == text
    assert refusal_while_held(idx, False, lambda: idx.remove(0), read=idx.memory_usage) == text


def test_access_rule_of_the_filter():
    f = BF()
    text = refusal_while_held(f, False, lambda: f.insert("x"), read=lambda: "x" in f)
    assert text == "PyBloomFilter object is in use by another thread; concurrent access refused"
    assert refusal_while_held(f, True, lambda: f.contains("x")) == text
    assert refusal_while_held(f, True, lambda: "x" in f) == text
