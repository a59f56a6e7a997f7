"""The binding kit: argument binding and conversion, the error boundary, access."""

import threading

import pytest

import vorlith._testkit as tk


def test_conversions_and_defaults():
    assert tk.convert("a") == ("a", 2, 0.5, False, None, None, "x")
    assert tk.convert("é", 3, 1, 1, ("p", "q"), 7, label="L") == ("é", 3, 1.0, True, ["p", "q"], 7, "L")
    # None equals an omitted optional argument, only where the default is None.
    assert tk.convert("a", items=None, maybe=None) == tk.convert("a")


@pytest.mark.parametrize(
    ("kwargs", "exc", "message"),
    [
        ({"items": "abc"}, TypeError, "argument 'items': must be a sequence of str, not str"),
        ({"items": 5}, TypeError, "argument 'items': must be a sequence of str, not int"),
        ({"items": ["a", 1]}, TypeError, "argument 'items': item 1 must be str, not int"),
        ({"items": {"a": 1}}, TypeError, "argument 'items': must be a sequence of str, not dict"),
        ({"count": None}, TypeError, "argument 'count': 'NoneType' object cannot be interpreted as an integer"),
        ({"count": -1}, OverflowError, "can't convert negative int to unsigned"),
        ({"maybe": -5}, OverflowError, "can't convert negative int to unsigned"),
        ({"ratio": "x"}, TypeError, "argument 'ratio': must be real number, not str"),
        ({"label": None}, TypeError, "argument 'label': must be str, not NoneType"),
        ({"items": ["ok", "\udc80"]}, UnicodeEncodeError, None),
    ],
)
def test_conversion_failures(kwargs, exc, message):
    with pytest.raises(exc) as info:
        tk.convert("t", **kwargs)
    assert type(info.value) is exc
    if message is not None:
        assert str(info.value) == message


def test_keyword_only_parameter_is_not_positional():
    with pytest.raises(TypeError, match=r"^convert\(\) takes at most 6 positional arguments \(7 given\)$"):
        tk.convert("a", 1, 1.0, False, None, None, "x")


def test_fatal_errors_derive_from_base_exception_and_carry_text():
    fatal = tk.fatal_error_type()
    assert issubclass(fatal, BaseException) and not issubclass(fatal, Exception)
    with pytest.raises(fatal, match="^boom$"):
        tk.raise_internal("boom")
    with pytest.raises(fatal) as info:
        tk.raise_internal()
    assert str(info.value)  # a generic text, never empty
    with pytest.raises(fatal):
        tk.throw_foreign("int")
    with pytest.raises(MemoryError):
        tk.throw_foreign("bad_alloc")


def test_unknown_parameter_is_a_programming_error():
    with pytest.raises(SystemError, match="has no parameter 'b'"):
        tk.unknown_parameter("x")


def collide(first, second):
    """Runs first on a thread (holding access for a while) and second meanwhile."""
    obj = tk.Guarded()
    started = threading.Event()
    errors = []

    def hold():
        started.set()
        try:
            getattr(obj, first)(0.5)
        except RuntimeError as e:  # pragma: no cover - first always gets access
            errors.append(e)

    t = threading.Thread(target=hold)
    t.start()
    started.wait()
    import time

    time.sleep(0.1)
    try:
        getattr(obj, second)(0.0)
        outcome = "ok"
    except RuntimeError as e:
        outcome = str(e)
    t.join()
    assert not errors
    return outcome


@pytest.mark.parametrize(
    ("first", "second", "conflict"),
    [("read", "read", False), ("read", "write", True), ("write", "read", True), ("write", "write", True)],
)
def test_access_rule(first, second, conflict):
    outcome = collide(first, second)
    if conflict:
        assert "in use by another thread" in outcome
    else:
        assert outcome == "ok"


def test_matrix_hands_its_buffer_to_numpy():
    np = pytest.importorskip("numpy")
    m = tk.matrix(2, 3)
    assert m.dtype == np.float64 and m.shape == (2, 3)
    assert m.tolist() == [[0.0, 1.0, 2.0], [3.0, 4.0, 5.0]]
    assert m.base is not None  # a view over the one buffer, not a copy
    assert tk.matrix(2, 0).shape == (2, 0)
    assert tk.matrix(0, 1).shape == (0, 1)


@pytest.mark.parametrize(("kind", "dtype"), [
    ("float32", "float32"), ("float64", "float64"), ("int32", "int32"), ("int64", "int64"),
    ("uint64", "uint64"), ("uint32", "int32"),
])
def test_vector_hands_its_buffer_to_numpy(kind, dtype):
    np = pytest.importorskip("numpy")
    v = tk.vector(5, kind)
    assert v.dtype == np.dtype(dtype) and v.tolist() == [0, 1, 2, 3, 4]
    assert not v.flags.owndata and v.flags.writeable and v.flags.c_contiguous
    v[0] = 7  # the buffer is the array's own
    assert v[0] == 7
    assert tk.vector(0, kind).shape == (0,)


def test_matrix_takes_float64_buffers_only():
    with pytest.raises(SystemError, match="float64 buffer"):
        tk.vector(2, "float32 matrix")


def test_numpy_missing_fails_only_the_array_call():
    import subprocess
    import sys
    import textwrap

    code = textwrap.dedent("""
        import sys
        sys.modules["numpy"] = None
        import vorlith._testkit as tk
        import vorlith._core as vc
        try:
            tk.matrix(1, 1)
        except BaseException as e:
            assert isinstance(e, tk.fatal_error_type()), type(e)
            assert str(e) == "Failed to access NumPy array API capsule", str(e)
        else:
            raise SystemExit("no error")
        assert vc.levenshtein("a", "b") == 1
        del sys.modules["numpy"]
        assert tk.matrix(1, 2).shape == (1, 2)
    """)
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, result.stderr + result.stdout


def test_list_arguments_are_unaffected_by_later_changes_to_the_list():
    import vorlith._core as vc

    words = ["abc", "abd", "xyz"] * 2000
    expected = vc.match_batch("abc", list(words), limit=3)
    shared = list(words)

    def mutate():
        for i in range(len(shared)):
            shared[i] = "zzz"

    t = threading.Thread(target=mutate)
    t.start()
    got = vc.match_batch("abc", shared, limit=3)
    t.join()
    # Either the whole old list or, had the change landed first, the new one: never a mix
    # that reads freed text.
    assert got == expected or got[0][0] == "zzz"


def _name_errors():
    import vorlith._core as vc

    return [
        (lambda: vc.cdist(["a"], ["b"], scorer="a\0b"),
         "invalid configuration: unknown metric: `a\0b`. Expected one of: levenshtein,"),
        (lambda: vc.preprocess_batch(["x"], ["fold_case\0"]),
         "unknown operation: fold_case\0. Expected: fold_case, normalize_whitespace,"),
        (lambda: vc.fold_case_locale("x", "tur\0kish"),
         "unknown locale: tur\0kish. Expected: default, turkish"),
        (lambda: vc.normalize_unicode("x", "nf\0c"),
         "unknown normalization form: nf\0c. Expected: nfc, nfd, nfkc, nfkd"),
        (lambda: vc.phonetic_hybrid("a", "b", phonetic="sound\0ex"),
         "unknown phonetic algorithm: sound\0ex"),
        (lambda: vc.phonetic_batch_arrow(["a"], "sound\0ex"), "unknown phonetic algorithm: sound\0ex"),
        (lambda: vc.PyCompositeScorer.preset("name\0matching"),
         "invalid configuration: unknown preset: `name\0matching`. Expected one of: name_matching,"),
        (lambda: vc.regex_replace("x", "(\0", ""), "invalid configuration: invalid regex: "),
        (lambda: vc.preprocess_batch(["x"], ["custom:a\0b"]),
         "invalid configuration: unknown custom preprocessor: `a\0b`"),
    ]  # fmt: skip


@pytest.mark.parametrize("case", range(len(_name_errors())))
def test_messages_quoting_a_name_carry_all_of_it(case):
    call, start = _name_errors()[case]
    with pytest.raises(ValueError) as info:
        call()
    text = str(info.value)
    assert text.startswith(start), repr(text)
    assert "\0" in text  # the regex engine, too, quotes the offending part of the pattern
