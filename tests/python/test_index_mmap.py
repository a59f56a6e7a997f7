"""PyMmapNgramIndex: the file format, agreement with PyNgramIndex, independence from the
file once opened, corrupt files and the format's limits."""

import os
import random
import struct

import pytest

import vorlith._core as vc

MM = vc.PyMmapNgramIndex


def build(tmp_path, strings, n, name="m.idx"):
    path = str(tmp_path / name)
    MM.build_and_save(strings, n, path)
    return path


def test_file_layout(tmp_path):
    empty = build(tmp_path, [], 2)
    assert open(empty, "rb").read() == b"IGNV" + struct.pack("<IIIQI", 1, 2, 0, 28, 0)
    m = MM.open(empty)
    assert len(m) == 0 and m.search("ab", 0) == [] and m.search_top_k("ab", 3) == []
    two = build(tmp_path, ["ab", "ab"], 2)
    table = struct.pack("<H", 2) + b"ab" + struct.pack("<III", 2, 0, 1)
    assert open(two, "rb").read() == (b"IGNV" + struct.pack("<IIIQI", 1, 2, 2, 28 + len(table), 1) + table
                                      + struct.pack("<I", 2) + b"ab" + struct.pack("<I", 2) + b"ab")
    assert sorted(MM.open(two).search("ab", 1)) == [("ab", 0, 1), ("ab", 1, 1)]
    keys = build(tmp_path, ["ba", "ab", "a", "é"], 1)
    m = MM.open(keys)
    assert len(m) == 4 and m.search("x", 0) == []


def test_same_answers_as_the_ngram_index(tmp_path):
    rng = random.Random(11)
    for n in (1, 2, 3):
        words = ["".join(rng.choice("abé東") for _ in range(rng.randrange(7))) for _ in range(120)]
        m = MM.open(build(tmp_path, words, n))
        t = vc.PyNgramIndex.build(words, n)
        assert len(m) == len(t)
        for _ in range(60):
            q = "".join(rng.choice("abé東") for _ in range(rng.randrange(7)))
            floor, k = rng.randrange(4), rng.randrange(8)
            assert m.search(q, floor) == t.search(q, floor)
            assert m.search_top_k(q, k) == t.search_top_k(q, k)
        assert m.memory_usage() > os.path.getsize(str(tmp_path / "m.idx"))


@pytest.mark.parametrize("change", ["truncate", "rewrite", "delete"])
def test_an_opened_index_does_not_depend_on_its_file(tmp_path, change):
    words = ["hello", "help", "world"]
    path = build(tmp_path, words, 2)
    m = MM.open(path)
    before = m.search("hello", 1)
    if change == "truncate":
        os.truncate(path, 30)
    elif change == "rewrite":
        MM.build_and_save(["other"], 3, path)
    else:
        os.remove(path)
    assert m.search("hello", 1) == before == [("hello", 0, 4), ("help", 1, 2)]


@pytest.mark.parametrize(("data", "message"), [
    (b"IGNV" + b"\0" * 23, "file too small"),
    (b"XGNV" + struct.pack("<IIIQI", 1, 2, 0, 28, 0), "invalid magic: 0x564e4758"),
    (b"\1\0\0\0" + struct.pack("<IIIQI", 1, 2, 0, 28, 0), "invalid magic: 0x1"),
    (b"IGNV" + struct.pack("<IIIQI", 2, 2, 0, 28, 0), "unsupported version: 2"),
])
def test_header_failures(tmp_path, data, message):
    path = tmp_path / "bad.idx"
    path.write_bytes(data)
    with pytest.raises(ValueError) as e:
        MM.open(str(path))
    assert str(e.value) == message


def test_corrupt_files_fail_cleanly(tmp_path):
    good = open(build(tmp_path, ["hello", "help", "Müller"], 2), "rb").read()
    path = tmp_path / "bad.idx"
    header = struct.Struct("<4sIIIQI")
    magic, version, n, s, offset, g = header.unpack_from(good)
    cases = [good[:cut] for cut in range(len(good))]
    cases += [
        header.pack(magic, version, n, s, len(good) + 1, g) + good[28:],   # offset past the end
        header.pack(magic, version, n, s, 27, g) + good[28:],              # offset inside the header
        header.pack(magic, version, n, s + 1, offset, g) + good[28:],      # one string too many
        header.pack(magic, version, n, s, offset, g + 1) + good[28:],      # one n-gram too many
        header.pack(magic, version, n, 2**32 - 1, offset, 2**32 - 1) + good[28:],
    ]
    # A posting naming a string that does not exist.
    key_len = struct.unpack_from("<H", good, 28)[0]
    at = 28 + 2 + key_len + 4
    cases.append(good[:at] + struct.pack("<I", 99) + good[at + 4:])
    for data in cases:
        path.write_bytes(data)
        with pytest.raises(ValueError):
            MM.open(str(path))
    for bit in range(len(good) * 8):  # every single-bit flip opens or fails, never crashes
        b = bytearray(good)
        b[bit // 8] ^= 1 << (bit % 8)
        path.write_bytes(bytes(b))
        try:
            m = MM.open(str(path))
        except ValueError:
            continue
        m.search("help", 0)
        m.search_top_k("Müller", 3)


def test_limits_of_the_format_are_refused(tmp_path):
    path = tmp_path / "limits.idx"
    with pytest.raises(ValueError, match="n of 4294967296 exceeds the format's limit of 4294967295"):
        MM.build_and_save(["a"], 2**32, str(path))
    long_key = "東" * 21846  # 65538 bytes in one n-gram
    with pytest.raises(ValueError, match="an n-gram of 65538 bytes exceeds the format's limit of 65535"):
        MM.build_and_save([long_key], len(long_key), str(path))
    assert not path.exists() and os.listdir(tmp_path) == []


def test_io_failures(tmp_path):
    with pytest.raises(ValueError, match="No such file or directory"):
        MM.open(str(tmp_path / "missing.idx"))
    with pytest.raises(ValueError, match="No such file or directory"):
        MM.build_and_save(["a"], 2, str(tmp_path / "no" / "dir.idx"))
    with pytest.raises(OverflowError):
        MM.build_and_save(["a"], -1, str(tmp_path / "x.idx"))
    with pytest.raises(TypeError):
        MM.open(5)
