"""Registries of custom blockers, comparators, classifiers, preprocessors and tokenizers:
the host functions, their trial calls, the adapters' conversions and fallbacks, and
custom components inside pipelines and operation chains."""

import inspect
import os
import random
import sys
import threading
import time

import pytest

import vorlith._core as vc

KINDS = ["blocker", "comparator", "classifier", "preprocessor", "tokenizer"]


class Pairs:
    """A blocker object returning fixed pairs, recording what it was given."""

    def __init__(self, dedup=(), link=()):
        self.dedup_pairs = dedup
        self.link_pairs = link
        self.seen = []

    def block_dedup(self, records):
        self.seen.append(records)
        return self.dedup_pairs

    def block_link(self, left, right):
        self.seen.append((left, right))
        return self.link_pairs


def rec(rid, **fields):
    r = vc.PyRecord(rid)
    for k, v in fields.items():
        r.set_field(k, v)
    return r


def registered(kind):
    return sorted(getattr(vc, f"list_custom_{kind}s")())


@pytest.fixture(autouse=True)
def empty_registries():
    """Every test starts and ends with empty registries."""
    for kind in KINDS:
        assert registered(kind) == [], kind
    yield
    for kind in KINDS:
        for name in registered(kind):
            getattr(vc, f"unregister_{kind}")(name)


# ---------------------------------------------------------------- host functions

SIGNATURES = {
    "register_blocker": (
        "(name, obj)",
        "Register a custom blocker object.\n\n"
        "The object must have ``block_dedup(records)`` and ``block_link(left, right)``\n"
        "methods, where records/left/right are ``list[dict[str, str]]`` and the return\n"
        "value is ``list[tuple[int, int]]``."),
    "unregister_blocker": ("(name)", "Unregister a custom blocker. Returns True if it existed."),
    "list_custom_blockers": ("()", "List all registered custom blocker names."),
    "register_comparator": (
        "(name, func)",
        "Register a custom comparator function.\n\n"
        "The function must accept two strings and return a float in [0, 1]."),
    "unregister_comparator": ("(name)", "Unregister a custom comparator. Returns True if it existed."),
    "list_custom_comparators": ("()", "List all registered custom comparator names."),
    "register_classifier": (
        "(name, func)",
        "Register a custom classifier function.\n\n"
        "The function must accept a list of floats (comparison scores) and return\n"
        "``(aggregate_score, match_class)`` where ``match_class`` is one of\n"
        '``"match"``, ``"possible"``, or ``"non_match"``.'),
    "unregister_classifier": ("(name)", "Unregister a custom classifier. Returns True if it existed."),
    "list_custom_classifiers": ("()", "List all registered custom classifier names."),
    "register_preprocessor": (
        "(name, func)",
        "Register a custom preprocessor function.\n\n"
        "The function must accept a string and return a string."),
    "unregister_preprocessor": ("(name)", "Unregister a custom preprocessor. Returns True if it existed."),
    "list_custom_preprocessors": ("()", "List all registered custom preprocessor names."),
    "register_tokenizer": (
        "(name, func)",
        "Register a custom tokenizer function.\n\n"
        "The function must accept a string and return a list of strings (tokens)."),
    "unregister_tokenizer": ("(name)", "Unregister a custom tokenizer. Returns True if it existed."),
    "list_custom_tokenizers": ("()", "List all registered custom tokenizer names."),
}


@pytest.mark.parametrize("name", sorted(SIGNATURES))
def test_signatures_and_docstrings(name):
    fn = getattr(vc, name)
    signature, doc = SIGNATURES[name]
    assert str(inspect.signature(fn)) == signature
    assert fn.__doc__ == doc


# A function of each kind that passes its trial call.
GOOD = {
    "blocker": Pairs(),
    "comparator": lambda a, b: 0.5,
    "classifier": lambda scores: (0.5, "possible"),
    "preprocessor": lambda s: s.upper(),
    "tokenizer": lambda s: s.split(),
}


@pytest.mark.parametrize("kind", KINDS)
def test_register_replace_unregister_list(kind):
    register = getattr(vc, f"register_{kind}")
    unregister = getattr(vc, f"unregister_{kind}")
    assert register("b", GOOD[kind]) is None
    assert register("a", GOOD[kind]) is None
    assert register("a", GOOD[kind]) is None  # replaces without notice
    assert registered(kind) == ["a", "b"]
    assert unregister("A") is False  # names are case-sensitive
    assert unregister("a") is True
    assert unregister("a") is False
    assert registered(kind) == ["b"]
    with pytest.raises(TypeError, match="name"):
        register(5, GOOD[kind])
    with pytest.raises(TypeError, match="name"):
        unregister(None)


@pytest.mark.parametrize("kind", KINDS)
def test_empty_name_fails_after_the_trial_call(kind):
    calls = []

    class Blocker(Pairs):
        def block_dedup(self, records):
            calls.append(records)
            return []

    def spy(*args):
        calls.append(args)
        return GOOD[kind](*args)

    obj = Blocker() if kind == "blocker" else spy
    with pytest.raises(ValueError) as err:
        getattr(vc, f"register_{kind}")("", obj)
    assert str(err.value) == f"invalid configuration: {kind} name cannot be empty"
    assert len(calls) == 1
    assert registered(kind) == []


# The trial calls: what each gets, and what its result must be.
TRIAL_INPUTS = {
    "comparator": ("test", "test"),
    "classifier": ([0.5, 0.5],),
    "preprocessor": ("test",),
    "tokenizer": ("test",),
}


@pytest.mark.parametrize("kind", sorted(TRIAL_INPUTS))
def test_trial_call_input(kind):
    seen = []

    def spy(*args):
        seen.append(args)
        return GOOD[kind](*args)

    getattr(vc, f"register_{kind}")("x", spy)
    assert seen == [TRIAL_INPUTS[kind]]


def test_blocker_trial_calls_block_dedup_only():
    b = Pairs()
    vc.register_blocker("x", b)
    assert b.seen == [[{"id": "1", "name": "test"}]]


BLOCK_DEDUP_MESSAGE = "block_dedup must return list[tuple[int, int]]"
COMPARATOR_MESSAGE = "comparator function must return a float"
CLASSIFIER_MESSAGE = "classifier function must return tuple[float, str]"
CLASS_MESSAGE = "match_class must be 'match', 'possible', or 'non_match'"
PREPROCESSOR_MESSAGE = "preprocessor function must return a string"
TOKENIZER_MESSAGE = "tokenizer function must return list[str]"


class IndexLike:
    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


# (kind, trial result, None when accepted or the ValueError's text)
TRIAL_RESULTS = [
    ("blocker", [], None),
    ("blocker", [(0, 1), (5, 5)], None),
    ("blocker", ((0, 1),), None),
    ("blocker", [(IndexLike(0), True)], None),
    ("blocker", [(0, -1)], BLOCK_DEDUP_MESSAGE),
    ("blocker", [[0, 1]], BLOCK_DEDUP_MESSAGE),
    ("blocker", [(0, 1, 2)], BLOCK_DEDUP_MESSAGE),
    ("blocker", [(0.0, 1)], BLOCK_DEDUP_MESSAGE),
    ("blocker", [(0, 2**64)], BLOCK_DEDUP_MESSAGE),
    ("blocker", "01", BLOCK_DEDUP_MESSAGE),
    ("blocker", None, BLOCK_DEDUP_MESSAGE),
    ("blocker", {(0, 1)}, BLOCK_DEDUP_MESSAGE),
    ("comparator", 0.5, None),
    ("comparator", 7.0, None),  # the value is not checked
    ("comparator", 1, None),
    ("comparator", True, None),
    ("comparator", "0.5", COMPARATOR_MESSAGE),
    ("comparator", None, COMPARATOR_MESSAGE),
    ("classifier", (0.9, "match"), None),
    ("classifier", (1, "possible"), None),
    ("classifier", (-3.5, "non_match"), None),
    ("classifier", (0.9, "MATCH"), CLASS_MESSAGE),
    ("classifier", (0.9, "maybe"), CLASS_MESSAGE),
    ("classifier", ("match", 0.9), CLASSIFIER_MESSAGE),
    ("classifier", [0.9, "match"], CLASSIFIER_MESSAGE),
    ("classifier", (0.9,), CLASSIFIER_MESSAGE),
    ("classifier", (0.9, "match", 1), CLASSIFIER_MESSAGE),
    ("classifier", 0.9, CLASSIFIER_MESSAGE),
    ("preprocessor", "TEST", None),
    ("preprocessor", "", None),
    ("preprocessor", b"test", PREPROCESSOR_MESSAGE),
    ("preprocessor", None, PREPROCESSOR_MESSAGE),
    ("tokenizer", ["te", "st"], None),
    ("tokenizer", (), None),
    ("tokenizer", "test", TOKENIZER_MESSAGE),
    ("tokenizer", ["te", 5], TOKENIZER_MESSAGE),
    ("tokenizer", None, TOKENIZER_MESSAGE),
]


@pytest.mark.parametrize(("kind", "result", "message"), TRIAL_RESULTS)
def test_trial_result_conversion(kind, result, message):
    obj = Pairs(dedup=result) if kind == "blocker" else (lambda *args: result)
    register = getattr(vc, f"register_{kind}")
    if message is None:
        register("x", obj)
        assert registered(kind) == ["x"]
    else:
        with pytest.raises(ValueError) as err:
            register("x", obj)
        assert str(err.value) == message
        assert registered(kind) == []


class Boom(Exception):
    pass


@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("exc", [Boom("trial failed"), KeyboardInterrupt("stop"), SystemExit(3)])
def test_trial_exception_propagates_unchanged(kind, exc):
    def fail(*_):
        raise exc

    class Blocker:
        block_dedup = staticmethod(fail)

    with pytest.raises(type(exc)) as err:
        getattr(vc, f"register_{kind}")("x", Blocker() if kind == "blocker" else fail)
    assert err.value is exc
    assert registered(kind) == []


@pytest.mark.parametrize("kind", ["comparator", "classifier", "preprocessor", "tokenizer"])
def test_non_callable_fails_in_the_trial_call(kind):
    with pytest.raises(TypeError):
        getattr(vc, f"register_{kind}")("x", 5)
    assert registered(kind) == []


def test_blocker_without_block_dedup_fails_in_the_trial_call():
    with pytest.raises(AttributeError):
        vc.register_blocker("x", object())
    assert registered("blocker") == []


# ---------------------------------------------------------------- inside pipelines

PEOPLE = [
    rec("a", name="Anna", city="oslo", age="30"),
    rec("b", name="anna", city="oslo", age="2.0"),
    rec("c", name="anne", city="oslo"),
    rec("d", name="bob", city="rome", age="x"),
]


def pipeline(blocker="custom", comparator="custom", classifier="custom"):
    p = vc.PyPipeline()
    if blocker == "custom":
        p.block_custom("blk")
    else:
        p.block_exact("city")
    if comparator == "custom":
        p.compare_custom("name", "cmp")
    else:
        p.compare_string("name", "jaro_winkler")
    if classifier == "custom":
        p.classify_custom("cls")
    else:
        p.classify_threshold(0.0)
    return p


def outcome(results):
    return [(m.left_id, m.right_id, m.match_class, m.score, m.scores) for m in results]


def test_blocker_gets_text_forms_in_batch_order_and_pairs_keep_their_order():
    b = Pairs(dedup=[(2, 0), (0, 1)], link=[(1, 0)])
    vc.register_blocker("blk", b)
    b.seen.clear()
    p = pipeline(comparator="builtin", classifier="builtin")
    p.compare_numeric("age")
    p.compare_date("city")
    results = p.dedup(PEOPLE)
    assert [(m.left_id, m.right_id) for m in results] == [("c", "a"), ("a", "b")]
    # Numbers and dates in their text forms, no id, list index = batch position.
    assert b.seen == [[
        {"name": "Anna", "city": "oslo", "age": "30"},
        {"name": "anna", "city": "oslo", "age": "2"},
        {"name": "anne", "city": "oslo"},
        {"name": "bob", "city": "rome", "age": "x"},
    ]]
    b.seen.clear()
    assert [(m.left_id, m.right_id) for m in p.link(PEOPLE[:2], PEOPLE[2:])] == [("b", "c")]
    left, right = b.seen[-1]
    assert [r["name"] for r in left] == ["Anna", "anna"]
    assert [r["name"] for r in right] == ["anne", "bob"]


@pytest.mark.parametrize(("dedup", "link", "kept_dedup", "kept_link"), [
    # Positions outside the batch (the right batch in linkage) are dropped, the rest kept.
    ([(0, 1), (0, 4), (9, 2), (2, 3)], [(0, 1), (1, 2), (2, 0)], [("a", "b"), ("c", "d")], [("a", "d")]),
    ([(0, 2**63)], [(2**63, 0)], [], []),
    # Repeats are proposed once: in deduplication (1, 0) repeats (0, 1).
    ([(0, 1), (1, 0), (0, 1), (1, 2)], [(0, 1), (0, 1), (1, 0)], [("a", "b"), ("b", "c")],
     [("a", "d"), ("b", "c")]),
    # A pair of a record with itself is compared like any other.
    ([(3, 3)], [], [("d", "d")], []),
])
def test_blocker_pairs_outside_the_batch_are_dropped(dedup, link, kept_dedup, kept_link):
    vc.register_blocker("blk", Pairs(dedup=dedup, link=link))
    p = pipeline(comparator="builtin", classifier="builtin")
    assert [(m.left_id, m.right_id) for m in p.dedup(PEOPLE)] == kept_dedup
    assert [(m.left_id, m.right_id) for m in p.link(PEOPLE[:2], PEOPLE[2:])] == kept_link


@pytest.mark.parametrize("bad", [[(0, 1), (1, -1)], [(0, 1), "ab"], [(0, 1), (1, 2.0)], "ab", 5])
def test_blocker_with_a_result_of_the_wrong_type_yields_no_pairs(bad):
    b = Pairs(dedup=[(0, 1)], link=[(0, 1)])
    vc.register_blocker("blk", b)
    b.dedup_pairs = bad
    b.link_pairs = bad
    p = pipeline(comparator="builtin", classifier="builtin")
    assert p.dedup(PEOPLE) == []
    assert p.link(PEOPLE, PEOPLE) == []


def test_blocker_that_raises_yields_no_pairs_and_other_blockers_still_count():
    class Failing(Pairs):
        def block_dedup(self, records):
            if len(records) > 1:
                raise Boom("no")
            return []

    vc.register_blocker("blk", Failing())
    p = pipeline(comparator="builtin", classifier="builtin")
    assert p.dedup(PEOPLE) == []
    p.block_exact("city")
    assert [(m.left_id, m.right_id) for m in p.dedup(PEOPLE)] == [("a", "b"), ("a", "c"), ("b", "c")]


def test_comparator_gets_text_forms_and_null_scores_zero_without_a_call():
    seen = []

    def cmp(a, b):
        seen.append((a, b))
        return 0.25

    vc.register_blocker("blk", Pairs(dedup=[(0, 1), (0, 2), (3, 1)]))
    vc.register_comparator("cmp", cmp)
    seen.clear()
    p = pipeline(classifier="builtin")
    p.compare_custom("age", "cmp")
    p.compare_numeric("age")  # age becomes a number: its text form is handed over
    results = p.dedup(PEOPLE)
    assert ("30", "2") in seen and ("x", "2") in seen
    assert ("Anna", "anna") in seen and ("bob", "anna") in seen
    assert len(seen) == 5  # record c has no age: no call for (a, c) on age
    scores = {(m.left_id, m.right_id): m.scores for m in results}
    assert 0.0 in scores[("a", "c")]


def test_comparator_failures_score_zero_and_the_run_continues():
    def cmp(a, b):
        if b == "anne":
            raise Boom("no")
        if b == "bob":
            return "not a float"
        return 7.0  # not clamped

    vc.register_blocker("blk", Pairs(dedup=[(0, 1), (0, 2), (0, 3)]))
    vc.register_comparator("cmp", cmp)
    p = pipeline(classifier="builtin")
    assert [(m.right_id, m.scores) for m in p.dedup(PEOPLE)] == [("b", [7.0]), ("c", [0.0]), ("d", [0.0])]


@pytest.mark.parametrize(("returned", "kept"), [
    ((0.9, "match"), ("match", 0.9)),
    ((0.4, "possible"), ("possible", 0.4)),
    ((-2, "possible"), ("possible", -2.0)),
    ((0.9, "non_match"), None),
    ((0.9, "maybe"), None),  # any other string is non_match, silently
    ((0.9, "MATCH"), None),
    ([0.9, "match"], None),  # the wrong type: non_match with score 0.0
    ("match", None),
])
def test_classifier_results(returned, kept):
    calls = []

    def cls(scores):
        calls.append(scores)
        return (0.5, "match") if len(calls) == 1 else returned  # the trial call first

    vc.register_blocker("blk", Pairs(dedup=[(0, 1)]))
    vc.register_comparator("cmp", lambda a, b: 0.5)
    vc.register_classifier("cls", cls)
    p = pipeline(comparator="builtin")
    p.compare_custom("name", "cmp")  # runs after the string comparator (run order)
    results = p.dedup([rec("x", name="same"), rec("y", name="same")])
    assert calls[1:] == [[1.0, 0.5]]
    if kept is None:
        assert results == []
    else:
        assert [(m.match_class, m.score, m.scores) for m in results] == [(*kept, [1.0, 0.5])]


def test_classifier_that_raises_classifies_non_match():
    calls = []

    def cls(scores):
        calls.append(scores)
        if len(calls) > 1:
            raise Boom("no")
        return (1.0, "match")

    vc.register_blocker("blk", Pairs(dedup=[(0, 1)]))
    vc.register_comparator("cmp", lambda a, b: 1.0)
    vc.register_classifier("cls", cls)
    assert pipeline().dedup(PEOPLE) == []
    assert len(calls) == 2


def test_preprocessor_in_pipelines_and_batches():
    vc.register_preprocessor("shout", lambda s: s.upper() + "!")
    assert vc.preprocess_batch(["ab", "é"], ["custom:shout", "fold_case"]) == ["ab!", "é!"]
    p = vc.PyPipeline()
    p.preprocess("name", ["custom:shout"])
    p.block_exact("name")
    p.compare_exact("name")
    p.classify_threshold(1.0)
    seen = []
    vc.register_comparator("cmp", lambda a, b: seen.append((a, b)) or 1.0)
    seen.clear()
    p.compare_custom("name", "cmp")
    assert [(m.left_id, m.right_id) for m in p.dedup(PEOPLE)] == [("a", "b")]
    assert seen == [("ANNA!", "ANNA!")]


def test_preprocessor_failures_leave_the_text_unchanged():
    def pre(s):
        if s == "b":
            raise Boom("no")
        if s == "c":
            return 5
        return s + "+"

    vc.register_preprocessor("pre", pre)
    assert vc.preprocess_batch(["a", "b", "c"], ["custom:pre", "custom:pre"]) == ["a++", "b", "c"]


def test_unknown_preprocessor_fails_when_applied():
    with pytest.raises(ValueError) as err:
        vc.preprocess_batch(["a"], ["custom:nobody"])
    assert str(err.value) == "invalid configuration: unknown custom preprocessor: `nobody`"
    vc.register_preprocessor("nobody", str.upper)
    assert vc.preprocess_batch(["a"], ["custom:nobody"]) == ["A"]
    vc.unregister_preprocessor("nobody")
    with pytest.raises(ValueError, match="unknown custom preprocessor"):
        vc.preprocess_batch(["a"], ["custom:nobody"])


@pytest.mark.parametrize(("builder", "message"), [
    (lambda p: p.block_custom("x"), "invalid configuration: unknown custom blocker: `x`"),
    (lambda p: p.compare_custom("f", "x"), "invalid configuration: unknown custom comparator: `x`"),
    (lambda p: p.classify_custom("x"), "invalid configuration: unknown custom classifier: `x`"),
])
def test_unregistered_names_fail_the_run(builder, message):
    p = pipeline(blocker="builtin", comparator="builtin", classifier="builtin")
    builder(p)
    with pytest.raises(ValueError) as err:
        p.dedup(PEOPLE)
    assert str(err.value) == message


def test_built_components_keep_their_functions_for_the_run():
    def cmp(a, b):
        # Removing and replacing the entry mid-run changes nothing for this run.
        vc.unregister_comparator("cmp")
        vc.register_comparator("cmp", lambda a, b: 0.0)
        return 1.0

    vc.register_blocker("blk", Pairs(dedup=[(0, 1), (0, 2), (1, 2)]))
    vc.register_comparator("cmp", cmp)
    p = pipeline(classifier="builtin")
    assert [m.scores for m in p.dedup(PEOPLE)] == [[1.0], [1.0], [1.0]]
    assert [m.scores for m in p.dedup(PEOPLE)] == [[0.0], [0.0], [0.0]]


@pytest.mark.parametrize(("configure", "variant"), [
    (lambda p: (p.block_custom("b"), p.compare_custom("f", "c"), p.classify_custom("k")), "PyBlockerConfig"),
    (lambda p: (p.block_exact("f"), p.compare_custom("f", "c"), p.classify_custom("k")), "PyComparatorConfig"),
    (lambda p: (p.block_exact("f"), p.compare_exact("f"), p.classify_custom("k")), "PyClassifierConfig"),
])
def test_to_json_refuses_custom_components(configure, variant):
    p = vc.PyPipeline()
    configure(p)
    with pytest.raises(ValueError) as err:
        p.to_json()
    assert str(err.value) == f"the enum variant {variant}::Custom cannot be serialized"


def test_tokenizer_registry_is_only_filled_emptied_and_listed():
    vc.register_tokenizer("words", str.split)
    assert vc.list_custom_tokenizers() == ["words"]
    assert vc.unregister_tokenizer("words") is True


# ---------------------------------------------------------------- against built-ins

def random_records(rng, n, prefix):
    out = []
    for i in range(n):
        fields = {"key": rng.choice("abc"),
                  "name": "".join(rng.choice("aAeéb ") for _ in range(rng.randrange(0, 7)))}
        if rng.random() < 0.1:
            del fields["name"]
        out.append(rec(f"{prefix}{i}", **fields))
    return out


class KeyBlocker:
    """Exact-key blocking on "key", proposing pairs in another order."""

    @staticmethod
    def pairs(left, right, dedup):
        out = []
        for j in reversed(range(len(right))):
            for i in range(len(left)):
                if (not dedup or i < j) and left[i].get("key") is not None \
                        and left[i].get("key") == right[j].get("key"):
                    out.append((i, j))
        return out

    def block_dedup(self, records):
        return self.pairs(records, records, True)

    def block_link(self, left, right):
        return self.pairs(left, right, False)


def mean_classifier(scores):
    mean = sum(scores) / len(scores) if scores else 0.0
    return (mean, "match" if mean >= 0.6 else "possible" if mean >= 0.4 else "non_match")


def test_custom_components_agree_with_builtins():
    vc.register_blocker("blk", KeyBlocker())
    vc.register_comparator("jw", vc.jaro_winkler)
    vc.register_classifier("bands", mean_classifier)
    vc.register_preprocessor("fold", vc.fold_case)

    custom = vc.PyPipeline()
    custom.preprocess("name", ["custom:fold"])
    custom.block_custom("blk")
    custom.compare_custom("name", "jw")
    custom.classify_custom("bands")
    plain = vc.PyPipeline()
    plain.preprocess("name", ["fold_case"])
    plain.block_exact("key")
    plain.compare_string("name", "jaro_winkler")
    plain.classify_threshold_bands(0.6, 0.4)

    def key(results):
        return sorted(outcome(results))

    rng = random.Random(3)
    for _ in range(5):
        left = random_records(rng, 60, "l")
        right = random_records(rng, 40, "r")
        assert key(custom.dedup(left)) == key(plain.dedup(left))
        assert key(custom.link(left, right)) == key(plain.link(left, right))
        got = custom.dedup(left)
        assert len(got) > 10


def test_custom_components_with_estimated_classifier_and_clustering():
    vc.register_blocker("blk", KeyBlocker())
    vc.register_comparator("jw", vc.jaro_winkler)
    custom, plain = vc.PyPipeline(), vc.PyPipeline()
    custom.block_custom("blk")
    custom.compare_custom("name", "jw")
    plain.block_exact("key")
    plain.compare_string("name", "jaro_winkler")
    for p in (custom, plain):
        p.compare_exact("key")
        p.classify_fellegi_sunter_auto()
        p.cluster_connected_components()
    rng = random.Random(8)
    records = random_records(rng, 80, "r")
    # The estimate sums the comparisons in pair order, which differs: scores agree
    # to rounding.
    got, expected = sorted(outcome(custom.dedup(records))), sorted(outcome(plain.dedup(records)))
    assert [g[:3] + (g[4],) for g in got] == [e[:3] + (e[4],) for e in expected]
    assert [g[3] for g in got] == pytest.approx([e[3] for e in expected], rel=1e-9)
    assert sorted(map(sorted, custom.dedup_cluster(records))) == \
        sorted(map(sorted, plain.dedup_cluster(records)))


# ---------------------------------------------------------------- threads, stops, re-entry

@pytest.mark.parametrize("kind", ["blocker", "comparator", "classifier", "preprocessor"])
@pytest.mark.parametrize("exc", [KeyboardInterrupt("stop"), SystemExit(4)])
def test_base_exceptions_stop_the_run_and_propagate_unchanged(kind, exc):
    armed = []  # raises once the trial calls are over

    def check(who):
        if armed and who == kind:
            raise exc

    class Blocker(Pairs):
        def block_dedup(self, records):
            check("blocker")
            return [(0, 1), (1, 2)]

    def cmp(a, b):
        check("comparator")
        return 1.0

    def cls(scores):
        check("classifier")
        return (1.0, "match")

    def pre(s):
        check("preprocessor")
        return s

    vc.register_blocker("blk", Blocker())
    vc.register_comparator("cmp", cmp)
    vc.register_classifier("cls", cls)
    vc.register_preprocessor("pre", pre)
    p = pipeline()
    p.preprocess("name", ["custom:pre"])
    armed.append(True)
    with pytest.raises(type(exc)) as err:
        p.dedup(PEOPLE)
    assert err.value is exc
    armed.clear()
    assert [(m.left_id, m.right_id) for m in p.dedup(PEOPLE)] == [("a", "b"), ("b", "c")]


def test_registry_changes_while_pipelines_run_on_other_threads():
    """Runs on several threads while the main thread replaces and removes the entries
    they use: a run either fails as unregistered or uses one function throughout."""
    records = [rec(str(i), name=f"n{i % 7}", key="k") for i in range(40)]
    vc.register_comparator("flip", lambda a, b: 0.25)
    vc.register_preprocessor("flip", lambda s: s + "-a")
    stop = threading.Event()
    errors, seen = [], set()

    def run():
        p = vc.PyPipeline()
        p.preprocess("name", ["custom:flip"])
        p.block_exact("key")
        p.compare_custom("name", "flip")
        p.classify_threshold(0.0)
        try:
            while not stop.is_set():
                try:
                    results = p.dedup(records)
                except ValueError as e:
                    assert str(e) == "invalid configuration: unknown custom comparator: `flip`", e
                    continue
                scores = {m.scores[0] for m in results}
                assert len(results) == 40 * 39 // 2
                assert len(scores) == 1 and scores <= {0.25, 0.75}, scores
                seen.add(scores.pop())
                try:
                    texts = vc.preprocess_batch(["x", "y"] * 50, ["custom:flip"])
                except ValueError as e:
                    assert str(e) == "invalid configuration: unknown custom preprocessor: `flip`", e
                    continue
                assert set(texts) <= {"x-a", "x-b", "y-a", "y-b"}, set(texts)
        except BaseException as e:  # noqa: BLE001 - reported below
            errors.append(e)

    threads = [threading.Thread(target=run, daemon=True) for _ in range(4)]
    for t in threads:
        t.start()
    deadline = time.monotonic() + 60
    i = 0
    while i < 300 or (seen != {0.25, 0.75} and time.monotonic() < deadline):
        i += 1
        time.sleep(0.001)
        if i % 3 == 2:
            vc.unregister_comparator("flip")
            vc.unregister_preprocessor("flip")
        else:
            vc.register_comparator("flip", (lambda a, b: 0.25) if i % 2 else (lambda a, b: 0.75))
            vc.register_preprocessor("flip", (lambda s: s + "-a") if i % 2 else (lambda s: s + "-b"))
    stop.set()
    for t in threads:
        t.join(120)
        assert not t.is_alive(), "a run did not finish: deadlock?"
    assert not errors, errors[:3]
    assert seen == {0.25, 0.75}


sys.path.insert(0, os.path.dirname(__file__))
from fresh import assert_clean, assert_interrupted, run_fresh  # noqa: E402

# A pipeline over 400 records in one block (79800 pairs) whose custom components each
# sleep per call: minutes of work, far beyond the interrupt's budget.
SLOW_PIPELINE = """
def slow(value):
    def f(*args):
        time.sleep(0.002)
        return value
    return f
vc.register_blocker("all", type("All", (), {
    "block_dedup": lambda self, r: [(i, j) for i in range(len(r)) for j in range(i + 1, len(r))],
    "block_link": lambda self, l, r: []})())
vc.register_comparator("slow_cmp", slow(0.5))
vc.register_classifier("slow_cls", slow((0.5, "match")))
vc.register_preprocessor("slow_pre", slow("x"))
records = []
for i in range(400):
    r = vc.PyRecord(str(i))
    r.set_field("name", f"n{i}")
    records.append(r)
p = vc.PyPipeline()
p.block_custom("all")
p.compare_@CMP@
p.classify_@CLS@
@PRE@
"""


def slow_pipeline(cmp, cls, pre=""):
    return SLOW_PIPELINE.replace("@CMP@", cmp).replace("@CLS@", cls).replace("@PRE@", pre)


@pytest.mark.parametrize("setup", [
    slow_pipeline('custom("name", "slow_cmp")', "threshold(0.5)"),
    slow_pipeline('exact("name")', 'custom("slow_cls")'),
    slow_pipeline('exact("name")', "threshold(0.5)",
                  'p.preprocess("name", ["custom:slow_pre"])\nrecords = records * 100'),
], ids=["comparator", "classifier", "preprocessor"])
def test_ctrl_c_stops_a_run_with_slow_custom_components(setup):
    then = """
assert_idle()
q = vc.PyPipeline()
q.block_custom("all")
q.compare_custom("name", "slow_cmp")
q.classify_threshold(0.5)
assert len(q.dedup(records[:5])) == 10
"""
    assert_interrupted(setup, "p.dedup(records)", budget=1.0, then=then)


def test_custom_components_on_many_workers_with_other_threads_running():
    code = """
vc.cdist(["a"], ["b"], workers=16)  # the first workers value sizes the pool
import random
rng = random.Random(5)
records = []
for i in range(300):
    r = vc.PyRecord(str(i))
    r.set_field("key", rng.choice("abcd"))
    r.set_field("name", "".join(rng.choice("abcé") for _ in range(rng.randrange(1, 6))))
    records.append(r)

class Key:
    def block_dedup(self, rs):
        return [(i, j) for i in range(len(rs)) for j in range(i + 1, len(rs))
                if rs[i]["key"] == rs[j]["key"]]
    def block_link(self, left, right):
        return []

vc.register_blocker("key", Key())
vc.register_comparator("jw", vc.jaro_winkler)
vc.register_classifier("mean", lambda s: (s[0], "match" if s[0] >= 0.7 else "non_match"))
vc.register_preprocessor("up", str.upper)

def custom():
    p = vc.PyPipeline()
    p.preprocess("name", ["custom:up"])
    p.block_custom("key")
    p.compare_custom("name", "jw")
    p.classify_custom("mean")
    return p

def plain():
    p = vc.PyPipeline()
    p.preprocess("name", ["fold_case"])
    p.block_exact("key")
    p.compare_string("name", "jaro_winkler")
    p.classify_threshold(0.7)
    return p

def pairs(results):
    return sorted((m.left_id, m.right_id, m.scores[0]) for m in results)

expected = pairs(plain().dedup(records))
assert len(expected) > 100
got = pairs(custom().dedup(records))
assert [(a, b) for a, b, _ in got] == [(a, b) for a, b, _ in expected]

stop = threading.Event()
errors = []

def busy():  # other host threads keep running Python and module calls
    while not stop.is_set():
        sum(i * i for i in range(2000))
        vc.jaro_winkler("martha", "marhta")

def runs():
    try:
        p = custom()
        for _ in range(4):
            assert pairs(p.dedup(records)) == got
    except BaseException as e:
        errors.append(e)

others = [threading.Thread(target=busy, daemon=True) for _ in range(2)]
workers = [threading.Thread(target=runs, daemon=True) for _ in range(4)]
for t in others + workers:
    t.start()
for t in workers:
    t.join(120)
    assert not t.is_alive(), "a run did not finish"
stop.set()
for t in others:
    t.join(30)
assert not errors, errors[:3]
"""
    assert_clean(run_fresh(code, timeout=180))


def test_host_code_calling_back_into_the_module_never_deadlocks():
    code = """
vc.cdist(["a"], ["b"], workers=8)

def inner_pipeline():
    p = vc.PyPipeline()
    p.preprocess("name", ["custom:twice"])
    p.block_exact("name")
    p.compare_custom("name", "jw")
    p.classify_threshold(0.0)
    return p

def small_run(a, b):
    ra, rb = vc.PyRecord("a"), vc.PyRecord("b")
    ra.set_field("name", a)
    rb.set_field("name", a)
    return inner_pipeline().dedup([ra, rb])[0].scores[0]

vc.register_comparator("jw", vc.jaro_winkler)  # a module function itself
vc.register_preprocessor("twice", lambda s: vc.preprocess_batch([s], ["fold_case"])[0])
vc.register_comparator("nested", lambda a, b: small_run(a, b) * vc.jaro_winkler(a, b))
vc.register_blocker("cdist", type("B", (), {
    "block_dedup": lambda self, r: [(0, i) for i in range(1, len(r))
                                    if vc.cdist([r[0]["name"]], [r[i]["name"]])[0][0] > 0.0],
    "block_link": lambda self, l, r: []})())

records = []
for i in range(200):
    r = vc.PyRecord(str(i))
    r.set_field("name", f"name{i % 13}")
    records.append(r)

# For most workers the first host call is "nested", whose inner run enters again on the
# same thread before that first call has returned.
p = vc.PyPipeline()
p.block_custom("cdist")
p.compare_custom("name", "nested")
p.classify_threshold(0.0)
done = []
t = threading.Thread(target=lambda: done.append(p.dedup(records)), daemon=True)
t.start()
t.join(120)
assert not t.is_alive(), "deadlock"
results = done[0]
assert len(results) == 199
for m in results:
    a, b = records[int(m.left_id)].get_field("name"), records[int(m.right_id)].get_field("name")
    assert m.scores == [vc.jaro_winkler(a, b)], (m, a, b)
"""
    assert_clean(run_fresh(code, timeout=180))
