"""PyBkTree and PyVpTree: queries against brute-force scans, insertion, soft deletion,
the VP-tree's buffer and rebuild, memory accounting, files and the access rule; and the
text signatures and docstrings of every index class."""

import inspect
import math
import os
import random
import struct

import pytest

import vorlith._core as vc

BK = vc.PyBkTree
VP = vc.PyVpTree
NG = vc.PyNgramIndex
INV = vc.PyInvertedIndex
MM = vc.PyMmapNgramIndex
MH = vc.PyMinHashIndex
BF = vc.PyBloomFilter
METRICS = list(vc.explain("a", "b"))  # the 21 built-in names


# ---- signatures and documentation ------------------------------------------------------

DOCS = [
    (BK, None, "BK-tree for efficient metric-space nearest-neighbor search.\n\n"
               "Only works with integer distance metrics (levenshtein, damerau_levenshtein, hamming)."),
    (BK, "build(strings, metric)", "Build a new BK-tree from a list of strings."),
    (BK, "find_within($self, query, max_distance)",
     "Find all strings within max_distance of the query.\n\nReturns list of (value, index, distance) tuples."),
    (BK, "find_nearest($self, query, k)",
     "Find the k nearest neighbors.\n\nReturns list of (value, index, distance) tuples."),
    (BK, "insert($self, s)", "Insert a new string and return its assigned index."),
    (BK, "remove($self, index)", "Soft-delete a string by index."),
    (BK, "memory_usage($self)", "Estimated heap memory usage in bytes."),
    (BK, "memory_usage_human($self)", "Estimated heap memory usage as a human-readable string."),
    (BK, "save($self, path)", "Save the BK-tree to a file."),
    (BK, "load(path)", "Load a BK-tree from a file."),
    (VP, None, "Vantage-point tree for efficient nearest-neighbor search.\n\n"
               "Works with any similarity metric (unlike BK-tree which requires integer distances)."),
    (VP, "build(strings, metric)", "Build a VP-tree from a list of strings."),
    (VP, "find_within($self, query, max_distance)",
     "Find all strings within max_distance (dissimilarity) of the query."),
    (VP, "find_nearest($self, query, k)", "Find the k nearest neighbors of the query."),
    (VP, "insert($self, s)", "Insert a new string into the buffer and return its assigned index."),
    (VP, "remove($self, index)", "Soft-delete a string by index."),
    (VP, "rebuild($self)", "Rebuild the tree, consolidating buffer items and removing deleted entries."),
    (VP, "memory_usage($self)", "Estimated heap memory usage in bytes."),
    (VP, "memory_usage_human($self)", "Estimated heap memory usage as a human-readable string."),
    (VP, "save($self, path)", "Save the VP-tree to a file."),
    (VP, "load(path)", "Load a VP-tree from a file."),
    (NG, None, "Inverted n-gram index for fast approximate string matching.\n\n"
               "Maps character n-grams to candidate strings. Useful for quickly finding\n"
               "strings that share many n-grams with a query."),
    (NG, "build(strings, n)", "Build an n-gram index from a list of strings."),
    (NG, "search($self, query, threshold)",
     "Find all strings sharing at least `threshold` n-grams with the query."),
    (NG, "search_top_k($self, query, k)", "Find the k strings sharing the most n-grams with the query."),
    (NG, "insert($self, s)", "Insert a new string and return its assigned index."),
    (NG, "remove($self, index)", "Soft-delete a string by index."),
    (NG, "memory_usage($self)", "Estimated heap memory usage in bytes."),
    (NG, "memory_usage_human($self)", "Estimated heap memory usage as a human-readable string."),
    (NG, "save($self, path)", "Save the n-gram index to a file."),
    (NG, "load(path)", "Load an n-gram index from a file."),
    (INV, None, "Inverted index for token-based candidate retrieval."),
    (INV, 'build(strings, tokenizer="whitespace")',
     'Build an inverted index from strings.\n\nParameters\n----------\nstrings : list of str\n'
     '    Strings to index.\ntokenizer : str\n    Tokenization method: "whitespace" or "ngram:N" '
     '(e.g. "ngram:2").'),
    (INV, "search($self, query, min_shared)", "Search for records sharing at least min_shared tokens with query."),
    (INV, "search_top_k($self, query, k)", "Return top-k records by shared token count."),
    (INV, "vocab_size($self)", "Number of unique tokens in the index."),
    (MM, None, "Memory-mapped N-gram index for datasets larger than RAM.\n\n"
           "Build an index once with `build_and_save()`, then open it with `open()`.\n"
           "Queries operate directly on memory-mapped data without loading the full\n"
           "index into the heap."),
    (MM, "build_and_save(strings, n, path)", "Build an index from strings and save to a file."),
    (MM, "open(path)", "Open a memory-mapped index from a file."),
    (MM, "search($self, query, threshold)", "Find all strings sharing at least `threshold` n-grams with the query."),
    (MM, "search_top_k($self, query, k)", "Find the k strings sharing the most n-grams with the query."),
    (MM, "memory_usage($self)", "Estimated heap memory usage in bytes."),
    (MM, "memory_usage_human($self)", "Estimated heap memory usage as a human-readable string."),
    (MH, None, "MinHash/LSH index for approximate nearest-neighbor search.\n\n"
               "Uses MinHash signatures and banding for efficient similarity search."),
    (MH, "build(strings, num_hashes=100, num_bands=20, shingle_size=3)",
     "Build a new MinHash index from a list of strings."),
    (MH, "query($self, query, threshold=0.5)",
     "Find all similar strings above the given threshold.\n\n"
     "Returns list of (index, value, estimated_similarity) tuples,\nsorted by descending similarity."),
    (MH, "insert($self, s)", "Insert a new string and return its assigned index."),
    (MH, "remove($self, index)", "Soft-delete a string by index."),
    (MH, "memory_usage($self)", "Estimated heap memory usage in bytes."),
    (MH, "memory_usage_human($self)", "Estimated heap memory usage as a human-readable string."),
    (MH, "save($self, path)", "Save the index to a file."),
    (MH, "load(path)", "Load an index from a file."),
    (BF, "insert($self, item)", "Insert a string into the filter."),
    (BF, "contains($self, item)", "Test if a string may be in the filter (no false negatives)."),
    (BF, "memory_usage($self)", "Approximate memory usage in bytes."),
    (BF, "estimated_fp_rate($self)", "Estimated false positive rate given current count."),
]


@pytest.mark.parametrize(("cls", "sig", "doc"), DOCS, ids=[f"{c.__name__}-{s}" for c, s, _ in DOCS])
def test_text_signatures_and_docstrings(cls, sig, doc):
    if sig is None:
        assert cls.__doc__ == doc
        with pytest.raises(TypeError, match=f"No constructor defined for {cls.__name__}"):
            cls()
        return
    name = sig.split("(")[0]
    method = getattr(cls, name)
    assert method.__doc__ == doc
    assert method.__text_signature__ == "(" + sig.split("(", 1)[1]
    inspect.signature(method)


# ---- brute-force references ------------------------------------------------------------

def lev(a, b):
    prev = list(range(len(b) + 1))
    for i, ca in enumerate(a, 1):
        cur = [i]
        for j, cb in enumerate(b, 1):
            cur.append(min(prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (ca != cb)))
        prev = cur
    return prev[-1]


def tree_hamming(a, b):
    """Hamming for equal lengths; else mismatches over the shorter plus the difference."""
    return sum(x != y for x, y in zip(a, b)) + abs(len(a) - len(b))


BK_DISTANCE = {"levenshtein": lev, "damerau_levenshtein": vc.damerau_levenshtein,
               "hamming": tree_hamming}


def vp_distance(metric):
    """1 - similarity(stored, query), the stored string first."""
    def d(stored, query):
        return 1.0 - vc.cdist([stored], [query], scorer=metric)[0][0]
    return d


class Scan:
    """A list of (value, index) with soft deletion, scanned in full for each query."""

    def __init__(self, strings, distance):
        self.entries = list(strings)
        self.deleted = set()
        self.distance = distance

    def insert(self, s):
        self.entries.append(s)
        return len(self.entries) - 1

    def remove(self, i):
        if i >= len(self.entries) or i in self.deleted:
            return False
        self.deleted.add(i)
        return True

    def all(self, q):
        return sorted((self.distance(v, q), i) for i, v in enumerate(self.entries) if i not in self.deleted)


class VpScan(Scan):
    def __init__(self, strings, metric):
        super().__init__(strings, vp_distance(metric))
        self.metric = metric

    def all(self, q):
        if not self.entries:
            return []
        row = vc.cdist(self.entries, [q], scorer=self.metric)[:, 0]
        return sorted((1.0 - s, i) for i, s in enumerate(row.tolist()) if i not in self.deleted)


def pairs(results):
    return sorted((d, i) for _, i, d in results)


def random_word(rng, alphabet="abcé", max_len=6):
    return "".join(rng.choice(alphabet) for _ in range(rng.randrange(max_len + 1)))


# ---- BK-tree ----------------------------------------------------------------------------

def test_bk_documented_examples():
    t = BK.build(["abc", "abd", "xyz"], "levenshtein")
    assert t.find_within("abc", 1) == [("abc", 0, 0), ("abd", 1, 1)]
    assert t.find_nearest("abc", 0) == []
    assert [r[1] for r in t.find_nearest("abc", 10)] == [0, 1, 2]
    empty = BK.build([], "hamming")
    assert empty.find_within("a", 3) == [] and empty.find_nearest("a", 3) == []
    assert len(empty) == 0 and 0 not in empty
    assert t.insert("q") == 3 and t.insert("q") == 4
    assert pairs(t.find_within("q", 0)) == [(0, 3), (0, 4)]


def test_bk_remove_and_membership():
    t = BK.build(["a", "b", "c"], "damerau_levenshtein")
    assert t.remove(1) is True
    assert t.remove(1) is False
    assert t.remove(3) is False and t.remove(2**64 - 1) is False
    assert 1 not in t and 0 in t and 3 not in t and len(t) == 2
    assert all(r[1] != 1 for r in t.find_within("b", 5))
    assert all(r[1] != 1 for r in t.find_nearest("b", 5))


@pytest.mark.parametrize(("metric", "message"), [
    ("jaro", "invalid configuration: BK-tree requires an integer distance metric "
             "(levenshtein, damerau_levenshtein, or hamming)"),
    ("Levenshtein", "invalid configuration: unknown metric: `Levenshtein`"),
])
def test_bk_build_rejects_other_metrics(metric, message):
    with pytest.raises(ValueError) as e:
        BK.build(["a"], metric)
    assert str(e.value).startswith(message)


def test_bk_hamming_counts_the_length_difference():
    t = BK.build(["abc", "abcd", "ab", "xbc"], "hamming")
    assert pairs(t.find_within("abc", 0)) == [(0, 0)]
    assert pairs(t.find_within("abc", 1)) == [(0, 0), (1, 1), (1, 2), (1, 3)]


@pytest.mark.parametrize(("args", "exc"), [
    (("abc", -1), OverflowError), (("abc", 1.5), TypeError), ((5, 1), TypeError), (("abc", "1"), TypeError),
])
def test_bk_argument_errors(args, exc):
    t = BK.build(["abc"], "levenshtein")
    with pytest.raises(exc):
        t.find_within(*args)
    with pytest.raises(exc):
        t.find_nearest(*args)


def test_argument_errors_of_both_classes():
    for cls in (BK, VP):
        t = cls.build(["abc"], "levenshtein")
        with pytest.raises(TypeError):
            cls.build("abc", "levenshtein")
        with pytest.raises(TypeError):
            cls.build(["a", 1], "levenshtein")
        with pytest.raises(OverflowError):
            t.remove(-1)
        with pytest.raises(TypeError):
            t.insert(None)
        with pytest.raises(TypeError):
            t.save(5)
        with pytest.raises(TypeError, match="path"):
            cls.load(b"x")
        with pytest.raises(TypeError):
            "a" in t  # noqa: B015
        with pytest.raises(OverflowError):
            -1 in t  # noqa: B015


@pytest.mark.parametrize("metric", list(BK_DISTANCE))
def test_bk_random_queries_match_a_scan(metric):
    rng = random.Random(metric)
    start = [random_word(rng) for _ in range(150)]
    t = BK.build(start, metric)
    scan = Scan(start, BK_DISTANCE[metric])
    for _ in range(250):
        op = rng.randrange(10)
        if op == 0:
            s = random_word(rng)
            assert t.insert(s) == scan.insert(s)
        elif op == 1:
            i = rng.randrange(len(scan.entries) + 2)
            assert t.remove(i) == scan.remove(i)
        else:
            q, r, k = random_word(rng), rng.randrange(4), rng.randrange(12)
            every = scan.all(q)
            got = t.find_within(q, r)
            assert pairs(got) == [p for p in every if p[0] <= r]
            assert [d for _, _, d in got] == sorted(d for _, _, d in got)
            near = t.find_nearest(q, k)
            assert [d for _, _, d in near] == [d for d, _ in every[:k]]
            assert all(v == scan.entries[i] for v, i, _ in got + near)
        assert len(t) == len(scan.entries) - len(scan.deleted)


# ---- VP-tree ----------------------------------------------------------------------------

def test_vp_documented_examples():
    assert VP.build([], "jaro").find_within("a", 1.0) == []
    assert VP.build([], "jaro").find_nearest("a", 2) == []
    t = VP.build(["a", "b"], "levenshtein")
    assert t.insert("x") == 2
    assert t.find_nearest("x", 1) == [("x", 2, 0.0)]
    assert len(t) == 3
    assert [r[1] for r in t.find_nearest("a", 10)] == [0, 1, 2]


def test_vp_remove_survives_rebuild():
    t = VP.build(["a", "b", "c"], "jaro_winkler")
    t.insert("d")
    assert t.remove(1) and t.remove(3)
    assert len(t) == 2
    t.rebuild()
    assert len(t) == 2
    assert t.remove(1) is False and 1 not in t and 3 not in t
    assert t.insert("e") == 4
    assert {r[1] for r in t.find_within("a", 2.0)} == {0, 2, 4}


@pytest.mark.parametrize("metric", ["levenshtein", "token_sort", "jaccard", "cosine", "jaro"])
def test_vp_zero_radius_is_similarity_one(metric):
    words = ["abc", "abc", "cab", "abd", "", "a b", "b a"]
    t = VP.build(words, metric)
    d = vp_distance(metric)
    for q in ["abc", "a b", ""]:
        want = sorted(i for i, w in enumerate(words) if d(w, q) <= 0.0)
        assert sorted(r[1] for r in t.find_within(q, 0.0)) == want


@pytest.mark.parametrize("metric", METRICS)
def test_vp_random_queries_match_a_scan(metric):
    """Buffered entries are scanned, so a tree of nothing but buffer is a brute-force scan
    for every metric; the built tree agrees with it exactly where the distance is a true
    metric (hamming) and returns only correct entries for every metric."""
    rng = random.Random(metric)
    start = [random_word(rng) for _ in range(40)]
    built = VP.build(start, metric)
    buffered = VP.build([], metric)
    for s in start:
        buffered.insert(s)
    scan = VpScan(start, metric)
    for _ in range(60):
        op = rng.randrange(8)
        if op == 0:
            s = random_word(rng)
            assert built.insert(s) == buffered.insert(s) == scan.insert(s)
        elif op == 1:
            i = rng.randrange(len(scan.entries) + 2)
            assert built.remove(i) == buffered.remove(i) == scan.remove(i)
        elif op == 2:
            built.rebuild()
        else:
            q, r, k = random_word(rng), rng.randrange(11) / 10, rng.randrange(10)
            every = scan.all(q)
            exact = [p for p in every if p[0] <= r]
            assert pairs(buffered.find_within(q, r)) == exact
            assert [d for _, _, d in buffered.find_nearest(q, k)] == [d for d, _ in every[:k]]
            got = built.find_within(q, r)
            assert set(pairs(got)) <= set(exact)
            if metric == "hamming":
                assert pairs(got) == exact
                assert [d for _, _, d in built.find_nearest(q, k)] == [d for d, _ in every[:k]]
        assert len(built) == len(buffered) == len(scan.entries) - len(scan.deleted)


def test_vp_custom_metric_nan_sorts_last_and_cannot_be_saved(tmp_path):
    vc.register_metric("nan_for_empty", lambda a, b: float("nan") if not a or not b else float(a == b))
    try:
        t = VP.build(["", "ab", "", "abc"], "nan_for_empty")
        near = t.find_nearest("ab", 4)
        assert near[0][:2] == ("ab", 1)
        assert all(math.isnan(d) for _, _, d in near[2:])
        assert all(not math.isnan(d) for _, _, d in t.find_within("ab", 5.0))
        path = tmp_path / "custom.vp"
        path.write_bytes(b"keep")
        with pytest.raises(ValueError) as e:
            t.save(str(path))
        assert str(e.value) == ("invalid configuration: serialization failed: "
                                "the enum variant Metric::Custom cannot be serialized")
        assert path.read_bytes() == b"keep"  # the failed save left the file alone
    finally:
        vc.unregister_metric("nan_for_empty")


# ---- memory accounting -----------------------------------------------------------------

def format_bytes(n):
    for limit, unit in ((1 << 30, "GB"), (1 << 20, "MB"), (1 << 10, "KB")):
        if n >= limit:
            return f"{n / limit:.1f} {unit}"
    return f"{n} B"


@pytest.mark.parametrize("cls", [BK, VP])
def test_memory_usage_grows_and_formats(cls):
    small = cls.build(["a"], "levenshtein")
    big = cls.build([f"word{i}" for i in range(3000)], "levenshtein")
    assert isinstance(small.memory_usage(), int)
    assert big.memory_usage() > small.memory_usage() > 0
    for t in (small, big):
        assert t.memory_usage_human() == format_bytes(t.memory_usage())


# ---- files ------------------------------------------------------------------------------

def random_tree(cls, rng, metric):
    t = cls.build([random_word(rng) for _ in range(rng.randrange(30))], metric)
    for _ in range(rng.randrange(10)):
        t.insert(random_word(rng))
    for _ in range(rng.randrange(6)):
        t.remove(rng.randrange(40))
    return t


@pytest.mark.parametrize(("cls", "metrics"), [(BK, list(BK_DISTANCE)), (VP, METRICS)])
def test_random_trees_round_trip(tmp_path, cls, metrics):
    rng = random.Random(5)
    path = str(tmp_path / "tree.bin")
    for n in range(30):
        metric = metrics[n % len(metrics)]
        t = random_tree(cls, rng, metric)
        t.save(path)
        back = cls.load(path)
        assert len(back) == len(t)
        assert [i in back for i in range(45)] == [i in t for i in range(45)]
        for q in ["", "ab", "éc", random_word(rng)]:
            r = 2 if cls is BK else 0.5
            assert pairs(back.find_within(q, r)) == pairs(t.find_within(q, r))
            assert [d for _, _, d in back.find_nearest(q, 5)] == [d for _, _, d in t.find_nearest(q, 5)]
        assert back.insert("new") == t.insert("new")
        assert back.memory_usage() > 0


def test_bk_file_layout(tmp_path):
    t = BK.build(["ab", "b"], "levenshtein")
    t.remove(1)
    path = tmp_path / "bk.bin"
    t.save(str(path))
    q = struct.Struct("<Q").pack
    assert path.read_bytes() == (b"\x01" + q(2) + b"ab" + q(0) + q(1) + q(1) + q(1) + b"b" + q(1) + q(0)
                                 + b"\0\0\0\0" + q(1) + q(1) + q(1) + q(2))


def test_vp_file_layout(tmp_path):
    t = VP.build(["a"], "jaro_winkler")
    t.insert("b")
    path = tmp_path / "vp.bin"
    t.save(str(path))
    q = struct.Struct("<Q").pack
    assert path.read_bytes() == (b"\x01" + q(1) + b"a" + q(0) + struct.pack("<d", 0.0) + b"\0\0"
                                 + struct.pack("<Id", 4, 0.1) + q(2) + q(0) + q(1) + q(1) + b"b" + q(1) + q(2))


def small_file(tmp_path, cls):
    t = cls.build(["kitten", "sitting", ""], "levenshtein")
    t.insert("mitten")
    t.remove(1)
    path = tmp_path / "small.bin"
    t.save(str(path))
    return path.read_bytes()


def corrupt_cases(cls, good):
    """(name, bytes) of files that must not load."""
    cases = [(f"cut-{n}", good[:n]) for n in range(len(good))]
    q = struct.Struct("<Q")
    # Huge length prefixes: the first string's length and the structure's counts.
    for at in [1]:
        cases.append((f"huge-len-{at}", good[:at] + q.pack(2**62) + good[at + 8:]))
    cases.append(("huge-next-index", good[:-8] + q.pack(2**60)))
    cases.append(("small-next-index", good[:-8] + q.pack(1)))
    cases.append(("bad-root-tag", b"\x02" + good[1:]))
    cases.append(("empty", b""))
    # Single-bit flips in every byte of the first node's length and index, and of the size
    # and next index.
    at_index = 9 + q.unpack(good[1:9])[0]
    spots = list(range(1, 9)) + list(range(at_index, at_index + 8)) + list(range(len(good) - 8, len(good)))
    for at in spots:
        for bit in range(8):
            b = bytearray(good)
            b[at] ^= 1 << bit
            cases.append((f"flip-{at}-{bit}", bytes(b)))
    return cases


@pytest.mark.parametrize("cls", [BK, VP])
def test_corrupt_files_fail_with_value_error(tmp_path, cls):
    good = small_file(tmp_path, cls)
    path = tmp_path / "bad.bin"
    for name, data in corrupt_cases(cls, good):
        path.write_bytes(data)
        with pytest.raises(ValueError) as e:
            cls.load(str(path))
        assert str(e.value).startswith("invalid configuration: deserialization failed: "), name


@pytest.mark.parametrize("cls", [BK, VP])
def test_file_edge_cases(tmp_path, cls):
    good = small_file(tmp_path, cls)
    path = tmp_path / "f.bin"
    path.write_bytes(good[:-1])
    with pytest.raises(ValueError) as e:
        cls.load(str(path))
    assert str(e.value) == ("invalid configuration: deserialization failed: "
                            "io error: unexpected end of file")
    path.write_bytes(good + b"trailing bytes")
    assert len(cls.load(str(path))) == 3
    with pytest.raises(ValueError) as e:
        cls.load(str(tmp_path / "missing.bin"))
    assert str(e.value).startswith("invalid configuration: failed to read file: ")
    t = cls.build(["a"], "levenshtein")
    with pytest.raises(ValueError) as e:
        t.save(str(tmp_path / "no" / "such" / "dir.bin"))
    assert str(e.value).startswith("invalid configuration: failed to write file: ")
    # Saving replaces a file whole and leaves nothing else behind.
    t.save(str(path))
    assert len(cls.load(str(path))) == 1
    assert sorted(os.listdir(tmp_path)) == ["f.bin", "small.bin"]


def test_deep_bk_chain_from_a_file(tmp_path):
    """A chain a million deep (every string one code point, all at distance 1): loading,
    querying, saving, accounting and freeing must not recurse."""
    n = 1_000_000
    q = struct.Struct("<Q").pack
    parts = [b"\x01"]
    for i in range(n):
        cp = 0x100 + i
        if cp >= 0xD800:
            cp += 0x800
        v = chr(cp).encode()
        parts.append((q(1) if i else b"") + q(len(v)) + v + q(i) + q(1 if i + 1 < n else 0))
    data = b"".join(parts) + b"\0\0\0\0" + q(n) + q(0) + q(n)
    path = tmp_path / "chain.bin"
    path.write_bytes(data)
    t = BK.load(str(path))
    last = chr(0x100 + n - 1 + 0x800)
    assert t.find_within(last, 0) == [(last, n - 1, 0)]
    assert t.memory_usage() > 96 * n
    t.save(str(path))
    assert path.read_bytes() == data
    del t


# ---- the access rule --------------------------------------------------------------------

def test_a_custom_metric_cannot_change_the_tree_it_is_searching():
    seen = []
    holder = {}

    def metric(a, b):
        t = holder.get("t")
        if t is not None:
            for action in (lambda: t.insert("z"), lambda: t.remove(0), t.rebuild):
                try:
                    action()
                    seen.append("ok")
                except RuntimeError as e:
                    seen.append(str(e))
            seen.append(len(t))  # shared access next to a query is fine
        return float(a == b)

    vc.register_metric("reentrant", metric)
    try:
        t = VP.build(["a", "b"], "reentrant")
        holder["t"] = t
        t.find_within("a", 0.5)
        assert seen and "ok" not in seen
        assert "PyVpTree object is in use by another thread; concurrent access refused" in seen
        seen.clear()
        t.insert("c")
        t.rebuild()  # exclusive: even len() from inside is refused
        assert not any(isinstance(x, int) for x in seen)
        assert len(t) == 3
    finally:
        holder.clear()
        vc.unregister_metric("reentrant")
