"""The metric catalogue: names, the length guard, custom metrics, Monge-Elkan."""

import math

import pytest

import vorlith._core as vc

BUILTINS = [
    "levenshtein", "damerau_levenshtein", "hamming", "jaro", "jaro_winkler", "cosine", "jaccard",
    "sorensen_dice", "weighted_levenshtein", "token_sort", "token_set", "partial_ratio", "lcs",
    "longest_common_substring", "ngram_similarity", "smith_waterman", "phonetic_hybrid",
    "ratcliff_obershelp", "needleman_wunsch", "gotoh", "monge_elkan",
]


@pytest.fixture
def limit():
    saved = vc.get_max_string_length()
    yield
    vc.set_max_string_length(saved)


@pytest.fixture
def registered():
    names = []
    yield names
    for name in names:
        vc.unregister_metric(name)


def test_every_builtin_is_reachable_by_name():
    scores = vc.explain("Jonathan Smith", "Jon Smyth")
    assert list(scores) == BUILTINS
    assert all(isinstance(v, float) for v in scores.values())
    for name in BUILTINS:
        assert vc.cdist(["abc"], ["abc"], scorer=name).shape == (1, 1)


@pytest.mark.parametrize("name", ["Jaro", "jaro ", "", "lev"])
def test_names_are_exact(name):
    with pytest.raises(ValueError) as info:
        vc.cdist(["a"], ["a"], scorer=name)
    assert str(info.value).startswith(
        f"invalid configuration: unknown metric: `{name}`. Expected one of: levenshtein,")
    assert str(info.value).endswith("gotoh, monge_elkan")


def test_length_guard(limit):
    assert vc.get_max_string_length() == 10000
    long = "a" * 10001
    assert vc.match_best(long, [long]) == (long, 0.0, 0)
    assert vc.levenshtein_similarity(long, long) == 1.0
    assert vc.match_best("a" * 10000, ["a" * 10000])[1] == 1.0  # the limit itself passes
    vc.set_max_string_length(0)
    assert vc.match_best(long, [long]) == (long, 1.0, 0)
    vc.set_max_string_length(3)
    assert vc.cdist(["ééé", "éééé"], ["ééé"]).tolist() == [[1.0], [0.0]]
    with pytest.raises(OverflowError):
        vc.set_max_string_length(-1)


def test_register_metric_trial_call_and_refusals(registered):
    calls = []

    def f(a, b):
        calls.append((a, b))
        return 0.5

    with pytest.raises(ValueError, match="^invalid configuration: cannot override built-in metric: `jaro`$"):
        vc.register_metric("jaro", f)
    assert calls == [("test", "test")]
    with pytest.raises(ValueError, match="^metric function must return a float$"):
        vc.register_metric("m", lambda a, b: "x")
    with pytest.raises(ZeroDivisionError):
        vc.register_metric("m", lambda a, b: 1 / 0)
    assert "m" not in vc.list_custom_metrics()
    registered.append("m")
    vc.register_metric("m", lambda a, b: 1)
    assert "m" in vc.list_custom_metrics()
    assert vc.unregister_metric("m") is True
    assert vc.unregister_metric("never_registered") is False
    assert vc.unregister_metric("jaro") is False


def test_custom_metric_failures_score_zero_in_batches(registered):
    registered.append("picky")

    def picky(a, b):
        if a == "test":
            return 1.0
        if b == "boom":
            raise RuntimeError("no")
        if b == "text":
            return "not a number"
        return 0.25

    vc.register_metric("picky", picky)
    m = vc.cdist(["x", "y"], ["ok", "boom", "text"], scorer="picky", workers=2)
    assert m.tolist() == [[0.25, 0.0, 0.0], [0.25, 0.0, 0.0]]
    assert vc.match_batch("q", ["ok", "boom"], scorer="picky") == [("ok", 0.25, 0), ("boom", 0.0, 1)]
    assert vc.explain("a", "b", ["picky"]) == {"picky": 0.25}


def test_custom_metric_arguments_keep_their_order(registered):
    registered.append("first")
    vc.register_metric("first", lambda a, b: 1.0 if a < b else 0.0)
    assert vc.match_best("a", ["b"], scorer="first")[1] == 1.0
    assert vc.cdist(["b"], ["a"], scorer="first").tolist() == [[0.0]]


def test_nan_scores_rank_after_numbers(registered):
    registered.append("nanny")
    vc.register_metric("nanny", lambda a, b: float("nan") if b.startswith("n") else 0.1)
    assert vc.match_best("q", ["n1", "x", "n2"], scorer="nanny") == ("x", 0.1, 1)
    result = vc.match_batch("q", ["n1", "x", "n2"], scorer="nanny")
    assert [r[2] for r in result] == [1, 0, 2]
    assert math.isnan(result[1][1])
    assert vc.match_batch("q", ["n1", "x"], scorer="nanny", threshold=0.0) == [("x", 0.1, 1)]


@pytest.mark.parametrize(
    ("a", "b", "inner", "expected"),
    [("a b", "a", None, 0.5), ("a", "a b", None, 1.0), ("", "", None, 1.0), ("", "x", None, 0.0),
     ("kitten mitten", "sitting", "levenshtein", 4 / 7), ("kitten xx", "sitting", "levenshtein", 2 / 7)],
)
def test_monge_elkan(a, b, inner, expected):
    assert vc.monge_elkan(a, b, inner) == pytest.approx(expected)


def test_monge_elkan_unknown_inner_metric():
    with pytest.raises(ValueError, match="unknown metric: `nope`"):
        vc.monge_elkan("a", "b", inner_metric="nope")


def test_phonetic_hybrid_blend():
    jw = vc.jaro_winkler("Robert", "Rupert")
    assert vc.phonetic_hybrid("Robert", "Rupert") == pytest.approx(0.7 * jw + 0.3)
    jw2 = vc.jaro_winkler("Robert", "Tom")
    assert vc.phonetic_hybrid("Robert", "Tom") == pytest.approx(0.7 * jw2)
    with pytest.raises(ValueError, match="^unknown phonetic algorithm: Soundex$"):
        vc.phonetic_hybrid("a", "b", phonetic="Soundex", metric="nope")
    with pytest.raises(ValueError, match="unknown metric: `nope`"):
        vc.phonetic_hybrid("a", "b", metric="nope")
