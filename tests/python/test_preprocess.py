"""Text normalisation, operation chains, domain cleaners and transliteration."""

import inspect
import os
import subprocess
import sys

import pytest

import vorlith._core as vc

EXPECTED_OPS = (
    "fold_case, normalize_whitespace, strip_punctuation, standardize_name, "
    "normalize_unicode_nfc, normalize_unicode_nfd, normalize_unicode_nfkc, "
    "normalize_unicode_nfkd, remove_stop_words, expand_abbreviations, strip_diacritics, "
    "clean_name, clean_address, clean_company, normalize_email, normalize_url, "
    "transliterate_cyrillic, transliterate_greek, transliterate_arabic, transliterate_hebrew, "
    "transliterate_devanagari, transliterate_hangul, strip_arabic_diacritics, "
    "strip_hebrew_diacritics, normalize_arabic, strip_bidi_marks, "
    'synonym_expand:{"key":"value"}, regex_replace:<pattern>:<replacement>'
)
REGEX_FORMAT = "regex_replace format: 'regex_replace:<pattern>:<replacement>'"


# --- single-text normalisations ---------------------------------------------------


def test_case_folding():
    assert vc.fold_case("ΟΔΟΣ ΟΔΟΣ") == "οδος οδος"
    assert vc.fold_case("İ") == "i\u0307"
    assert vc.fold_case_locale("İSTANBUL", "turkish") == "istanbul"
    assert vc.fold_case_locale("ISPARTA", locale="turkish").startswith("\u0131")
    assert vc.fold_case_locale("ISPARTA") == "isparta"
    assert vc.fold_case_locale("I\u0307", "turkish") == "\u0131\u0307"
    assert vc.locale_aware_compare("DİYARBAKIR", "diyarbakır", "turkish") is True
    assert vc.locale_aware_compare("DİYARBAKIR", "diyarbakır", "default") is False
    assert vc.locale_aware_compare(a="ABC", b="abc") is True


@pytest.mark.parametrize(
    "fn", [vc.fold_case_locale, lambda s, locale: vc.locale_aware_compare(s, s, locale)]
)
def test_unknown_locale(fn):
    with pytest.raises(ValueError, match=r"^unknown locale: Turkish\. Expected: default, turkish$"):
        fn("x", "Turkish")


def test_whitespace_punctuation_forms_diacritics():
    assert vc.normalize_whitespace("\ta\u00a0b\n") == "a b"
    assert vc.normalize_whitespace(" \u3000 ") == ""
    assert vc.strip_punctuation("«a—b», c!") == "«a—b» c"
    assert vc.normalize_unicode("ﬁ", "nfkc") == "fi"
    assert vc.normalize_unicode("ﬁ") == "fi"
    assert vc.normalize_unicode("é", form="nfd") == "e\u0301"
    with pytest.raises(ValueError) as e:
        vc.normalize_unicode("x", "NFC")
    assert str(e.value) == "unknown normalization form: NFC. Expected: nfc, nfd, nfkc, nfkd"
    assert vc.strip_diacritics("Crème Brûlée") == "Creme Brulee"
    assert vc.strip_diacritics("Øre") == "Øre"


def test_regex_replace():
    assert vc.regex_replace("John Smith", r"(\w+) (\w+)", "$2 $1") == "Smith John"
    assert vc.regex_replace("John Smith", r"(?P<f>\w+) (?P<l>\w+)", "${l}_$f") == "Smith_John"
    assert vc.regex_replace("a1b22", r"\d+", "$$") == "a$b$"
    assert vc.regex_replace("ab", "(a)", "$1x") == "b"
    assert vc.regex_replace("Crème Brûlée", r"\w+", "W") == "W W"
    assert vc.regex_replace("a\u00a0b١", r"\s|\d", "_") == "a_b_"
    assert vc.regex_replace("Jo Ed", r"(?<f>\w+) (?<l>\w+)", "$l $f") == "Ed Jo"
    with pytest.raises(ValueError, match=r"^invalid configuration: invalid regex: "):
        vc.regex_replace("abc", "(", "x")


# --- operation chains ----------------------------------------------------------------


def test_batch_basics():
    assert vc.preprocess_batch([], ["fold_case"]) == []
    assert vc.preprocess_batch(["A ", "b"], []) == ["A ", "b"]
    assert vc.preprocess_batch(
        ["  Crème  BRÛLÉE ", "ÉCOLE"], ["fold_case", "strip_diacritics", "normalize_whitespace"]
    ) == ["creme brulee", "ecole"]
    assert vc.preprocess_batch(["aXa"], ["regex_replace:a:b:c"]) == ["b:cXb:c"]
    assert vc.preprocess_batch(("東京都", "東"), ("cjk_ngram_tokenize:+2",)) == ["東京 京都", ""]
    assert vc.preprocess_batch(["a  b"], ["synonym_expand:{}"]) == ["a b"]
    assert vc.preprocess_batch(["Bob X"], ['synonym_expand:{"bob":"robert"}']) == ["robert X"]
    assert vc.preprocess_batch(["ISPARTA"], ["fold_case_turkish"]) == ["\u0131sparta"]


@pytest.mark.parametrize(
    ("op", "message"),
    [
        ("Fold_Case", "unknown operation: Fold_Case. Expected: " + EXPECTED_OPS),
        ("custom:", "custom preprocessor format: 'custom:<name>'"),
        ("cjk_ngram_tokenize:", "cjk_ngram_tokenize: invalid n-gram size: "),
        ("cjk_ngram_tokenize:-1", "cjk_ngram_tokenize: invalid n-gram size: -1"),
        ("regex_replace:", REGEX_FORMAT),
        ("regex_replace:abc", REGEX_FORMAT),
        ("regex_replace:(", REGEX_FORMAT),
    ],
)
def test_parse_errors_come_before_any_work(op, message):
    with pytest.raises(ValueError) as e:
        vc.preprocess_batch(["x"], ["fold_case", op, "custom:"])
    assert str(e.value) == message


@pytest.mark.parametrize("table", ["[]", "", '{"a":1}', '{"a":"b"} x', "{"])
def test_synonym_table_errors(table):
    with pytest.raises(ValueError, match=r"^synonym_expand: invalid JSON table: "):
        vc.preprocess_batch([], ["synonym_expand:" + table])


def test_apply_failures_return_no_partial_list():
    strings = ["abc"] * 5000
    with pytest.raises(ValueError, match=r"^invalid configuration: invalid regex: "):
        vc.preprocess_batch(strings, ["fold_case", "regex_replace:(:x"])
    with pytest.raises(ValueError) as e:
        vc.preprocess_batch(strings, ["custom:nobody"])
    assert str(e.value) == "invalid configuration: unknown custom preprocessor: `nobody`"
    # Nothing is applied to an empty batch, so nothing fails.
    assert vc.preprocess_batch([], ["custom:nobody"]) == []


def test_batch_argument_errors():
    with pytest.raises(TypeError, match=r"^argument 'strings': "):
        vc.preprocess_batch("abc", ["fold_case"])
    with pytest.raises(TypeError, match=r"^argument 'operations': "):
        vc.preprocess_batch(["abc"], [1])
    with pytest.raises(TypeError, match=r"^argument 's': "):
        vc.fold_case(b"x")


_POOL_SCRIPT = """
import os, sys, random
os.sched_setaffinity(0, {cpus})
import vorlith._core as vc
rng = random.Random(3)
alphabet = "aAéÉßΣσ Ωİı\\t\\u00a0ﬁ한中-.,"
texts = ["".join(rng.choice(alphabet) for _ in range(rng.randrange(12))) for _ in range(20000)]
out = vc.preprocess_batch(texts, ["fold_case", "strip_diacritics", "normalize_whitespace",
                                  "strip_punctuation", "normalize_unicode_nfkc"])
expected = [vc.normalize_unicode(vc.strip_punctuation(vc.normalize_whitespace(
    vc.strip_diacritics(vc.fold_case(t)))), "nfkc") for t in texts]
assert out == expected
print(hash(tuple(out)))
"""


@pytest.mark.skipif(not hasattr(os, "sched_setaffinity"), reason="needs CPU affinity")
def test_batch_same_result_for_any_pool_size():
    cpus = sorted(os.sched_getaffinity(0))
    outputs = set()
    for chosen in ({cpus[0]}, set(cpus)):
        env = dict(os.environ, PYTHONHASHSEED="0")
        r = subprocess.run([sys.executable, "-c", _POOL_SCRIPT.format(cpus=chosen)],
                           capture_output=True, text=True, env=env, timeout=120)
        assert r.returncode == 0, r.stderr
        outputs.add(r.stdout)
    assert len(outputs) == 1


# --- domain cleaners -------------------------------------------------------------------


@pytest.mark.parametrize(
    ("fn", "text", "expected"),
    [
        (vc.clean_name, "Smith, John", "john smith"),
        (vc.clean_name, "Dr. Jane Doe-Roe PhD", "jane doe-roe"),
        (vc.clean_name, "John V Smith", "john smith"),
        (vc.clean_name, "", ""),
        (vc.clean_address, "123 Main St.", "123 main street"),
        (vc.clean_address, "5 NW 3rd Ave Ste 200", "5 northwest 3rd avenue suite 200"),
        (vc.clean_address, "1 Main St, X", "1 main st, x"),
        (vc.clean_company, "Johnson & Johnson Inc.", "johnson and johnson"),
        (vc.clean_company, "AT&T Corp", "atandt"),
        (vc.clean_company, "Acme, Inc.", "acme,"),
        (vc.normalize_email, "No At Sign", "no at sign"),
        (vc.normalize_email, "J.Smith+x@GMAIL.com", "jsmith@gmail.com"),
        (vc.normalize_email, "j.smith+x@googlemail.com", "jsmith@gmail.com"),
        (vc.normalize_email, "j.smith+x@example.com", "j.smith+x@example.com"),
        (vc.normalize_url, "HTTPS://WWW.Ex.com:443/A/b/?b=1&a=2#top", "https://ex.com/A/b?a=2&b=1"),
        (vc.normalize_url, "https://ex.com:80/", "https://ex.com:80"),
        (vc.normalize_url, "Ex.COM/Path", "ex.com/path"),
        (vc.standardize_name, "St. John", "saint john"),
        (vc.standardize_name, "first street", "firsaint street"),
        (vc.remove_stop_words, "The Bank of England", "Bank England"),
        (vc.remove_stop_words, "The, end", "The, end"),
        (vc.expand_abbreviations, "Main St", "Main St"),
        (vc.expand_abbreviations, "Main St.", "Main street"),
    ],
)
def test_domain_cleaners(fn, text, expected):
    assert fn(text) == expected
    assert fn(s=text) == expected


def test_synonym_expand():
    assert vc.synonym_expand("Bob Jones", {"bob": "robert"}) == "robert Jones"
    assert vc.synonym_expand("Bob Jones", table={"Bob": "robert"}) == "Bob Jones"
    for bad in ([("bob", "robert")], {"bob": 1}, {1: "x"}, None):
        with pytest.raises(TypeError, match=r"^argument 'table': "):
            vc.synonym_expand("Bob", bad)


# --- transliteration -------------------------------------------------------------------


@pytest.mark.parametrize(
    ("fn", "text", "expected"),
    [
        (vc.transliterate_cyrillic, "Москва", "Moskva"),
        (vc.transliterate_cyrillic, "Щукин", "Shchukin"),
        (vc.transliterate_cyrillic, "объект", "obekt"),
        (vc.transliterate_cyrillic, "Ђорђе", "Ђorђe"),
        (vc.transliterate_greek, "Αθήνα", "Athina"),
        (vc.transliterate_greek, "Ψυχή", "Psychi"),
        (vc.transliterate_greek, "ου", "oy"),
        (vc.transliterate_arabic, "محمد", "mhmd"),
        (vc.transliterate_arabic, "مُحَمَّد", "mhmd"),
        (vc.transliterate_arabic, "ـ", ""),
        (vc.transliterate_hebrew, "שָׁלוֹם", "shlvm"),
        (vc.transliterate_hebrew, "שלום Tel", "shlvm Tel"),
        (vc.transliterate_devanagari, "क्ष", "ksha"),
        (vc.transliterate_devanagari, "कार", "kaara"),
        (vc.transliterate_devanagari, "नमस्ते", "namaste"),
        (vc.transliterate_devanagari, "ॐ", "om"),
        (vc.transliterate_hangul, "한글", "hangeul"),
        (vc.transliterate_hangul, "서울", "seoul"),
        (vc.transliterate_hangul, "ㄱ", "g"),
        (vc.strip_arabic_diacritics, "مُحَمَّدـ", "محمد"),
        (vc.strip_hebrew_diacritics, "שָׁלוֹם\u05be", "שלום\u05be"),
        (vc.normalize_arabic, "أحمد مدرسة", "احمد مدرسه"),
        (vc.strip_bidi_marks, "\u200fabc\u202e\u200d", "abc\u200d"),
    ],
)
def test_script_operations(fn, text, expected):
    assert fn(text) == expected
    assert fn("Hello, World 123") == "Hello, World 123"
    assert fn("") == ""


def test_transliteration_chain_operations():
    ops = ["transliterate_cyrillic", "transliterate_greek", "transliterate_hangul", "fold_case"]
    assert vc.preprocess_batch(["Москва Αθήνα 서울"], ops) == ["moskva athina seoul"]


# --- signatures and docstrings ---------------------------------------------------------


def test_numpy_layout_docstrings():
    assert vc.fold_case_locale.__doc__ == (
        "Fold a string to lowercase with locale-specific rules.\n\n"
        "Parameters\n----------\n"
        "s : str\n    The input string.\n"
        'locale : str\n    Locale hint: ``"default"`` or ``"turkish"``\n\n'
        "Returns\n-------\n"
        "str\n    Lowercased string according to the locale."
    )
    assert vc.locale_aware_compare.__doc__.startswith(
        "Compare two strings for equality under locale-aware case folding.\n\n"
        "Parameters\n----------\na : str\n    First string.\nb : str\n    Second string.\n"
    )
    assert vc.locale_aware_compare.__doc__.endswith(
        "Returns\n-------\nbool\n    True if the strings are equal after locale-aware case folding."
    )


@pytest.mark.parametrize(
    ("fn", "text"),
    [
        (vc.fold_case_locale, "(s, locale='default')"),
        (vc.locale_aware_compare, "(a, b, locale='default')"),
        (vc.normalize_unicode, "(s, form='nfkc')"),
        (vc.regex_replace, "(s, pattern, replacement)"),
        (vc.preprocess_batch, "(strings, operations)"),
        (vc.synonym_expand, "(s, table)"),
        (vc.transliterate_hangul, "(s)"),
    ],
)
def test_signatures(fn, text):
    assert str(inspect.signature(fn)) == text


# --- references and memory --------------------------------------------------------------

LEAK_CALLS = [
    (vc.preprocess_batch, (["Ab é"] * 50, ["fold_case", "strip_diacritics"]), None),
    (vc.preprocess_batch, (["x"] * 50, ["regex_replace:(:x"]), ValueError),
    (vc.preprocess_batch, (["x"], ["nope"]), ValueError),
    (vc.preprocess_batch, (["x"], ["synonym_expand:[]"]), ValueError),
    (vc.synonym_expand, ("Bob", {"bob": "robert"}), None),
    (vc.synonym_expand, ("Bob", {"bob": 1}), TypeError),
    (vc.fold_case_locale, ("x", "nope"), ValueError),
    (vc.regex_replace, ("abc", "(b)", "<$1>"), None),
    (vc.transliterate_devanagari, ("नमस्ते",), None),
]


@pytest.mark.parametrize(("fn", "args", "exc"), LEAK_CALLS,
                         ids=[f"{c[0].__name__}-{i}" for i, c in enumerate(LEAK_CALLS)])
def test_no_reference_or_memory_growth(fn, args, exc):
    import gc
    import tracemalloc

    def once():
        try:
            fn(*args)
        except Exception as e:  # noqa: BLE001 - the expected type is checked below
            assert exc is not None and isinstance(e, exc)
        else:
            assert exc is None

    for _ in range(200):
        once()
    refs = [sys.getrefcount(a) for a in args]
    gc.collect()
    tracemalloc.start()
    try:
        before = tracemalloc.take_snapshot()
        for _ in range(2000):
            once()
        gc.collect()
        after = tracemalloc.take_snapshot()
    finally:
        tracemalloc.stop()
    growth = sum(s.size_diff for s in after.compare_to(before, "filename"))
    assert growth < 64 * 1024
    assert [sys.getrefcount(a) for a in args] == refs


def test_batch_releases_the_interpreter_lock():
    import threading
    import time

    strings = ["Crème Brûlée  Ωmega"] * 400_000
    done = threading.Event()
    result = []

    def work():
        result.append(vc.preprocess_batch(strings, ["fold_case", "strip_diacritics"]))
        done.set()

    ticks = 0
    t = threading.Thread(target=work)
    t.start()
    start = time.perf_counter()
    while not done.is_set() and time.perf_counter() - start < 60:
        ticks += 1  # runs only while the batch has the lock released
        time.sleep(0)
    t.join()
    assert result[0][0] == "creme brulee  ωmega"
    assert ticks > 10


@pytest.mark.parametrize(
    ("pattern", "replacement", "message"),
    [
        ("(?P<n>a)(?P<n>b)", "x", "invalid regex: duplicate capture group name: n"),
        ("(?<n>a)|(?<n>b)", "x", "invalid regex: duplicate capture group name: n"),
        ("(" * 20000 + "a" + ")" * 20000, "x", "invalid regex: pattern too large: its program has "),
        ("(" * 5000 + "a" + ")" * 5000, "$5000",
         "invalid regex: pattern too large for the groups its replacement uses: "),
    ],
)  # fmt: skip
def test_regex_replace_rejects_duplicate_names_and_oversized_patterns(pattern, replacement, message):
    with pytest.raises(ValueError) as info:
        vc.regex_replace("abc", pattern, replacement)
    assert str(info.value).startswith("invalid configuration: " + message)


def test_regex_replace_tracks_only_the_groups_it_inserts():
    # With every group tracked this took seconds per hundred characters.
    text = "ab" * 2000
    assert vc.regex_replace(text, "(a?)" * 2000, "x") == vc.regex_replace(text, "a?", "x")
    assert vc.regex_replace("Jo Ed", "(?<f>[A-Za-z]+) (?<l>[A-Za-z]+)", "$l $f") == "Ed Jo"
