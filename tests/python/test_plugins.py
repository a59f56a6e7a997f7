"""Registries of custom blockers, comparators, classifiers, preprocessors and tokenizers:
the host functions, their trial calls, the adapters' conversions and fallbacks, and
custom components inside pipelines and operation chains."""

import inspect
import random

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
