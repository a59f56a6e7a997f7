"""PyPipeline and PyMatchResult: configuration, runs, failures, results, access rule."""

import pickle
import subprocess
import sys
import threading
import time

import pytest

import vorlith
import vorlith._core as vc


def rec(rid, **fields):
    r = vc.PyRecord(rid)
    for k, v in fields.items():
        r.set_field(k, v)
    return r


def name_pipeline(threshold=0.8):
    p = vc.PyPipeline()
    p.block_exact("city")
    p.compare_string("name")
    p.classify_threshold(threshold)
    return p


PEOPLE = [
    rec("a", name="anna", city="oslo"),
    rec("b", name="anna", city="oslo"),
    rec("c", name="anne", city="oslo"),
    rec("d", name="bob", city="rome"),
]


def test_dedup_returns_match_results_in_candidate_order():
    results = name_pipeline(0.85).dedup(PEOPLE)
    assert [(m.left_id, m.right_id, m.match_class) for m in results] == [
        ("a", "b", "match"), ("a", "c", "match"), ("b", "c", "match")]
    assert results[0].score == 1.0 and results[0].scores == [1.0]


@pytest.mark.parametrize(("configure", "message"), [
    (lambda p: p.block_phonetic("name", "nope"), "unknown phonetic algorithm: nope"),
    (lambda p: p.compare_string("name", "nope"), "invalid configuration: Unknown metric"),
    (lambda p: p.block_date("dob", "week"), "unknown date resolution: week. Expected: year, month, day"),
    (lambda p: p.preprocess("name", ["nope"]), "nope"),
    (lambda p: p.compare_custom("name", "mine"), "invalid configuration: unknown custom comparator: `mine`"),
])
def test_bad_names_fail_at_run_time_and_configuration_is_kept(configure, message):
    p = name_pipeline()
    configure(p)
    with pytest.raises(ValueError) as err:
        p.dedup(PEOPLE)
    assert message.lower() in str(err.value).lower()
    before = p.to_json() if "custom" not in message else None
    with pytest.raises(ValueError):
        p.dedup(PEOPLE)
    if before is not None:
        assert p.to_json() == before


@pytest.mark.parametrize(("configure", "message"), [
    (lambda p: None, "at least one blocking strategy is required"),
    (lambda p: p.block_exact("city"), "at least one field comparator is required"),
    (lambda p: (p.block_exact("city"), p.compare_exact("name")), "a classifier is required"),
])
def test_builder_checks(configure, message):
    p = vc.PyPipeline()
    configure(p)
    with pytest.raises(ValueError, match="^pipeline error: " + message + "$"):
        p.dedup([])


def test_empty_inputs():
    assert name_pipeline().dedup([]) == []
    assert name_pipeline().dedup_cluster([]) == []
    assert name_pipeline().link([], PEOPLE) == []
    auto = vc.PyPipeline()
    auto.classify_fellegi_sunter_auto()
    assert auto.dedup([]) == []


def test_linkage_name_checked_only_by_dedup_cluster():
    p = name_pipeline()
    p.cluster_hierarchical("median")
    assert len(p.dedup(PEOPLE)) == 3
    with pytest.raises(ValueError, match=r"^unknown linkage: median\. Expected: single, complete, average$"):
        p.dedup_cluster(PEOPLE)


def test_dedup_cluster_choices():
    chain = [rec("x", n="a", k="1"), rec("y", n="a", k="1"), rec("z", n="a", k="1")]
    p = vc.PyPipeline()
    p.block_exact("k")
    p.compare_exact("n")
    p.classify_threshold(0.5)
    assert p.dedup_cluster(chain) == [["x", "y"], ["x", "z"], ["y", "z"]]
    p.cluster_connected_components()
    assert p.dedup_cluster(chain) == [["x", "y", "z"]]
    p.cluster_hierarchical("complete", 0.5)
    assert sorted(p.dedup_cluster(chain)[0]) == ["x", "y", "z"]


def test_replacing_and_appending_configuration():
    p = name_pipeline(0.0)
    p.classify_threshold(2.0)  # replaces: nothing can match
    assert p.dedup(PEOPLE) == []
    p.classify_threshold(0.0)
    p.block_exact("name")  # adds a blocker: d pairs with nobody still
    assert len(p.dedup(PEOPLE)) == 3
    p.preprocess("name", ["fold_case"])
    p.preprocess("name", [])
    assert '"name": []' in p.to_json()


def test_numeric_and_date_fields_are_typed_for_every_component():
    rs = [rec("1", age="30", dob="2020-01-05"), rec("2", age="30", dob="2020-01-05"),
          rec("3", age="x", dob="2020-01-06"), rec("4", age="x", dob="2021-01-06")]
    p = vc.PyPipeline()
    p.block_exact("age")
    p.compare_numeric("age")
    p.classify_threshold(0.0)
    # 30 parses (no text to block on); x stays text and is blocked as text.
    assert [(m.left_id, m.right_id, m.scores) for m in p.dedup(rs)] == [("3", "4", [0.0])]
    q = vc.PyPipeline()
    q.block_exact("dob")
    q.compare_date("dob")
    q.classify_threshold(0.0)
    assert q.dedup(rs) == []
    q.block_date("dob", "month")
    assert [(m.left_id, m.right_id, m.scores) for m in q.dedup(rs)] == [
        ("1", "2", [1.0]), ("1", "3", [0.7]), ("2", "3", [0.7])]


def test_lowercase_and_operations():
    rs = [rec("1", n="  ANNA "), rec("2", n="anna")]
    p = vc.PyPipeline()
    p.block_sorted_neighborhood("n")
    p.compare_exact("n")
    p.classify_threshold(1.0)
    assert p.dedup(rs) == []
    p.preprocess("n", ["normalize_whitespace"])
    p.preprocess_lowercase(["n"])
    assert len(p.dedup(rs)) == 1


def test_link_ids_come_from_their_sides():
    p = name_pipeline(0.9)
    res = p.link([rec("L1", name="anna", city="oslo")], [rec("R1", name="anna", city="oslo"),
                                                          rec("R2", name="bob", city="oslo")])
    assert [(m.left_id, m.right_id) for m in res] == [("L1", "R1")]


def test_fellegi_sunter_auto_and_profiling():
    p = vc.PyPipeline()
    p.block_exact("city")
    p.compare_exact("name")
    p.compare_string("name")
    p.classify_fellegi_sunter_auto()
    assert p.get_profiling_stats() == {}
    p.with_profiling(True)
    p.dedup(PEOPLE)
    assert list(p.get_profiling_stats()) == ["preprocess", "blocking", "comparison", "classification"]
    q = name_pipeline()
    q.with_profiling(True)
    q.dedup(PEOPLE)
    stats = q.get_profiling_stats()
    assert list(stats) == ["preprocess", "build", "dedup_total"]
    assert all(isinstance(v, int) and v >= 0 for v in stats.values())
    q.link(PEOPLE, PEOPLE)
    assert q.get_profiling_stats() == stats
    q.with_profiling(False)
    q.dedup(PEOPLE)
    assert q.get_profiling_stats() == {}


@pytest.mark.parametrize(("call", "exc", "text"), [
    (lambda p: p.dedup([1]), TypeError, "argument 'records'"),
    (lambda p: p.dedup("ab"), TypeError, "argument 'records'"),
    (lambda p: p.link(PEOPLE, [None]), TypeError, "argument 'right'"),
    (lambda p: p.block_qgram("n", -1), OverflowError, "negative"),
    (lambda p: p.block_exact(5), TypeError, "argument 'field'"),
    (lambda p: p.preprocess_lowercase("name"), TypeError, "argument 'fields'"),
    (lambda p: p.classify_weighted("ab", 0.5), TypeError, "argument 'weights'"),
    (lambda p: vc.PyPipeline.from_json(b"{}"), TypeError, "argument 'json'"),
])
def test_argument_errors(call, exc, text):
    with pytest.raises(exc, match=text):
        call(name_pipeline())


def test_signatures():
    assert vc.PyPipeline.block_qgram.__text_signature__ == "($self, field, q=3, threshold=1)"
    assert vc.PyPipeline.block_canopy.__text_signature__ == (
        '($self, field, t_tight=0.9, t_loose=0.5, metric="jaro_winkler")')
    assert vc.PyPipeline.from_json.__text_signature__ == "(json)"
    assert vc.PyPipeline.dedup.__doc__.endswith("Run deduplication on a list of records.")
    assert vc.PyPipeline.__doc__.endswith("The main pipeline class exposed to Python.")
    assert vc.PyMatchResult.__doc__ == "A match result from the pipeline."


# ---- PyMatchResult ----

def one_result(name2="anna"):
    p = vc.PyPipeline()
    p.block_exact("k")
    p.compare_exact("k")
    p.compare_string("n")
    p.classify_threshold(0.0)
    return p.dedup([rec("a", k="1", n="anna"), rec("b", k="1", n=name2)])[0]


def test_match_result_text_and_attributes():
    m = one_result("anne")
    assert repr(m) == str(m)
    assert repr(m) == (f"MatchResult(left_id='a', right_id='b', score={m.score:.4f}, "
                       f"match_class='match', scores=[1.0, {m.scores[1]!r}])")
    with pytest.raises(AttributeError):
        m.score = 1.0
    assert m == one_result("anne") and not (m != one_result("anne"))
    assert m != one_result("anna") and m != "x" and not (m == "x")
    with pytest.raises(TypeError):
        _ = m < m


def test_match_result_hash_is_siphash13_with_zero_keys():
    m = one_result()
    import struct
    data = (m.left_id.encode() + b"\xff" + m.right_id.encode() + b"\xff" +
            struct.pack("<d", m.score) + m.match_class.encode() + b"\xff")
    code = f"import sys; print(hash({data!r}))"
    out = subprocess.run([sys.executable, "-c", code], env={"PYTHONHASHSEED": "0"},
                         capture_output=True, text=True, timeout=60)
    assert hash(m) == int(out.stdout)
    assert hash(m) == hash(one_result())


# ---- JSON ----

def test_json_layout_of_a_new_pipeline():
    assert vc.PyPipeline().to_json() == (
        '{\n  "blockers": [],\n  "comparators": [],\n  "classifier": null,\n  "cluster": "None",\n'
        '  "preprocess_lowercase": [],\n  "preprocess_ops": {},\n  "numeric_fields": [],\n'
        '  "date_fields": []\n}')


def test_json_round_trip_and_failures():
    p = name_pipeline()
    p.compare_numeric("age", 2.5)
    p.block_numeric("age")
    p.classify_fellegi_sunter_auto()
    p.cluster_hierarchical("average", 0.3)
    text = p.to_json()
    assert '"convergence_threshold": 1e-6' in text
    assert text.count('"age"') == 3
    q = vc.PyPipeline.from_json(text)
    assert q.to_json() == text and q.get_profiling_stats() == {}
    p.classify_threshold(float("inf"))
    with pytest.raises(ValueError, match="line"):
        vc.PyPipeline.from_json(p.to_json())
    with pytest.raises(ValueError, match="missing field `cluster`"):
        vc.PyPipeline.from_json(text.replace('"cluster"', '"clusterx"'))
    with pytest.raises(ValueError, match="line 1, column"):
        vc.PyPipeline.from_json("{")
    p.block_custom("mine")
    p.compare_custom("f", "mine")
    with pytest.raises(ValueError, match=r"^the enum variant PyBlockerConfig::Custom cannot be serialized$"):
        p.to_json()
    r = vc.PyPipeline()
    r.compare_string("f", "my_custom_metric")
    loaded = vc.PyPipeline.from_json(r.to_json())
    loaded.block_exact("f")
    loaded.classify_threshold(0.5)
    with pytest.raises(ValueError):
        loaded.dedup([rec("1", f="x")])


# ---- access rule ----

def slow_run():
    records = [rec(str(i), n="name%d" % (i % 50), k="k") for i in range(2500)]
    p = vc.PyPipeline()
    p.block_exact("k")
    p.compare_string("n", "levenshtein")
    p.classify_threshold(2.0)
    return p, records


def first_conflict(run, probe, attempts=20):
    """Runs run() on a thread and calls probe() until it raises RuntimeError while the
    run is in progress; returns (message, seconds the failing probe took) or None."""
    for _ in range(attempts):
        t = threading.Thread(target=run)
        t.start()
        try:
            while t.is_alive():
                start = time.monotonic()
                try:
                    probe()
                except RuntimeError as e:
                    return str(e), time.monotonic() - start
                time.sleep(0.001)
        finally:
            t.join(60)
    return None


def test_builder_call_during_a_run_fails_at_once():
    p, records = slow_run()
    conflict = first_conflict(lambda: p.dedup(records), lambda: p.classify_threshold(2.0))
    assert conflict, "no builder call overlapped a run"
    assert "in use by another thread" in conflict[0] and conflict[1] < 1.0


def test_records_are_read_shared_during_a_run():
    p, records = slow_run()

    def probe():
        assert records[0].get_field("n") == "name0"
        records[1].set_field("n", "name1")

    assert first_conflict(lambda: p.dedup(records), probe)


# ---- table helpers ----

def test_records_from_a_mapping_of_columns():
    cols = {"id": [1, 2, 3], "name": ["Anna", None, "Bob"], "age": [30, 41.5, float("nan")]}
    rs = vorlith.records_from_columns(cols, id_column="id")
    assert [r.get_field("name") for r in rs] == ["Anna", None, "Bob"]
    assert [r.get_field("age") for r in rs] == ["30", "41.5", None]
    assert vc.PyRecord is type(rs[0])
    only = vorlith.records_from_columns(cols, "id", fields=["name"])
    assert only[0].get_field("age") is None
    with pytest.raises(KeyError):
        vorlith.records_from_columns(cols, "nope")


@pytest.mark.parametrize("column", [
    ["Anna", None, "  x ", ""],           # text, as it is
    [1, True, 2.5, float("nan")],         # str() of numbers; NaN is missing
    ["a", 1, None, -0.0],
    ["é東😀", "a\x00b", "0", "nan"],
])
def test_records_in_one_call_equal_the_records_built_value_by_value(column):
    from vorlith._ext import build_records

    ids = ["r1", 2, 3.5, None]
    fast = build_records(ids, {"f": column, 7: column[::-1]})
    assert fast is not None
    slow = []
    for k, rid in enumerate(ids):
        r = vc.PyRecord(str(rid))
        for name, values in (("f", column), ("7", column[::-1])):
            v = values[k]
            if v is not None and not (isinstance(v, float) and v != v):
                r.set_field(name, v if isinstance(v, str) else str(v))
        slow.append(r)
    assert [pickle.dumps(r) for r in fast] == [pickle.dumps(r) for r in slow]


@pytest.mark.parametrize("odd", [b"bytes", object(), "\ud800", [1]])
def test_records_from_columns_converts_other_values_itself(odd):
    from vorlith._ext import build_records

    cols = {"id": ["1", "2"], "v": ["a", odd]}
    assert build_records(cols["id"], {"v": cols["v"]}) is None
    if odd == "\ud800":
        with pytest.raises(UnicodeEncodeError):
            vorlith.records_from_columns(cols, "id")
        return
    rs = vorlith.records_from_columns(cols, "id")
    assert [r.get_field("v") for r in rs] == ["a", str(odd)]


def test_match_table_reads_ids_and_scores_of_results():
    from vorlith._ext import match_table

    rs = vorlith.records_from_columns({"id": ["a", "b", "c"], "k": ["x", "x", "x"],
                                       "n": ["anna", "anne", "bob"]}, "id")
    p = vc.PyPipeline()
    p.block_exact("k")
    p.compare_string("n")
    p.compare_exact("k")
    p.classify_threshold(0.0)
    results = p.dedup(rs)
    left, right, scores = match_table(results)
    assert left == [m.left_id for m in results] and right == [m.right_id for m in results]
    assert scores.tolist() == [list(m.scores) for m in results]
    assert scores.shape == (len(results), 2)
    empty = match_table([])
    assert empty[0] == [] and empty[2].shape == (0, 0)
    with pytest.raises(TypeError, match="PyMatchResult"):
        match_table([results[0], "x"])
    positions = {"a": 0, "b": 1, "c": 2}
    lpos, rpos, _ = match_table(results, positions, positions)
    assert lpos.dtype == "int64" and lpos.tolist() == [positions[m.left_id] for m in results]
    assert rpos.tolist() == [positions[m.right_id] for m in results]
    # Equal ids held by other str objects (a result read back) give the same values.
    maker, (state,) = results[0].__reduce__()
    copy = maker(("".join(["a"]), "".join(["b"]), *state[2:]))
    assert match_table([results[0], copy], positions)[0].tolist() == [0, 0]
    with pytest.raises(KeyError):
        match_table(results, {"a": 0})
    with pytest.raises(TypeError):
        match_table(results, positions, {"a": "x", "b": "y", "c": "z"})
    narrower = maker((*state[:4], [0.5]))
    with pytest.raises(ValueError, match="different numbers of scores"):
        match_table([results[0], narrower])


def test_frames_with_pandas():
    pd = pytest.importorskip("pandas")
    df = pd.DataFrame({"id": ["1", "2", "3"], "name": ["anna", "anna", pd.NA], "city": ["x", "x", "x"]})
    p = vc.PyPipeline()
    p.block_exact("city")
    p.compare_exact("name")
    p.classify_threshold(1.0)
    rs = vorlith.records_from_columns(df, "id")
    frame = vorlith.results_frame(p.dedup(rs))
    assert list(frame.columns) == ["left_id", "right_id", "score", "match_class", "scores"]
    assert frame.shape == (1, 5)
    p.cluster_connected_components()
    clusters = vorlith.results_frame(p.dedup_cluster(rs))
    assert clusters.values.tolist() == [[0, "1"], [0, "2"]]


# ---- Ctrl-C ----

LONG_RUN = """
records = []
for i in range(3000):
    r = vc.PyRecord(str(i))
    r.set_field("k", "k")
    r.set_field("n", "ab" * 300 + str(i))
    records.append(r)
p = vc.PyPipeline()
p.block_exact("k")
p.compare_string("n", "gotoh")
p.classify_threshold(0.5)
"""

# Cheap comparisons of millions of pairs: the time goes to blocking, the estimation
# and the classification, which run outside the comparison pool.
LONG_ESTIMATED_RUN = """
records = []
for i in range(2000):
    r = vc.PyRecord(str(i))
    r.set_field("k", "k")
    r.set_field("n", str(i % 50))
    r.set_field("c", str(i % 3))
    records.append(r)
p = vc.PyPipeline()
p.block_exact("k")
p.block_exact("c")
p.compare_exact("n")
p.compare_exact("c")
p.classify_fellegi_sunter_auto(max_iterations=1000000, convergence_threshold=0.0)
"""


@pytest.mark.parametrize("setup", [LONG_RUN, LONG_ESTIMATED_RUN], ids=["compare", "estimate"])
@pytest.mark.parametrize("call", ["p.dedup(records)", "p.link(records, records)",
                                  "p.dedup_cluster(records)"])
def test_ctrl_c_stops_a_long_run(setup, call):
    fresh = pytest.importorskip("fresh", reason="the interrupt helpers are not on this branch yet")
    fresh.assert_interrupted(setup, call, budget=1.0, then="assert p.to_json()")


# Cheap runs that keep every pair: much of the time goes to building the results, which
# holds the interpreter lock, so only a signal (Ctrl-C) can reach it.
MANY_RESULTS = """
records = []
for i in range(1500):
    r = vc.PyRecord(str(i))
    r.set_field("k", "k")
    records.append(r)
p = vc.PyPipeline()
p.block_exact("k")
p.compare_exact("k")
p.classify_threshold(0.0)
def again(run):
    while True:
        run()
"""


@pytest.mark.parametrize("call", ["again(lambda: p.dedup(records))",
                                  "again(lambda: p.link(records, records))",
                                  "again(lambda: p.dedup_cluster(records))"])
def test_ctrl_c_stops_building_many_results(call):
    fresh = pytest.importorskip("fresh", reason="the interrupt helpers are not on this branch yet")
    fresh.assert_interrupted(MANY_RESULTS, call, via="signal", budget=1.0,
                             then="assert_idle()\nassert len(p.dedup(records[:3])) == 3")


def test_results_of_many_comparators_keep_every_score():
    p = vc.PyPipeline()
    p.block_exact("k")
    p.compare_exact("k")
    metrics = ["levenshtein", "jaro", "jaro_winkler", "hamming", "lcs", "ngram_similarity", "cosine"]
    for metric in metrics:
        p.compare_string("n", metric)
    records = [rec("a", k="1", n="anna"), rec("b", k="1", n="anne"), rec("c", k="1", n="anna")]
    p.classify_threshold(0.0)
    results = p.dedup(records)
    assert [(m.left_id, m.right_id) for m in results] == [("a", "b"), ("a", "c"), ("b", "c")]
    for m in results:
        assert len(m.scores) == 8 and m.scores[0] == 1.0
        assert all(0.0 <= s <= 1.0 for s in m.scores)
    assert results[1].scores == [1.0] * 8
    again = p.dedup(records)
    assert results == again and [hash(m) for m in results] == [hash(m) for m in again]
    assert repr(results[1]) == ("MatchResult(left_id='a', right_id='c', score=1.0000, "
                                "match_class='match', scores=[" + ", ".join(["1.0"] * 8) + "])")


def numeric_result(left_age, right_age, max_diff=10.0):
    p = vc.PyPipeline()
    p.block_exact("k")
    p.compare_exact("k")
    p.compare_numeric("age", max_diff)
    p.classify_threshold(0.0)
    return p.dedup([rec("a", k="1", age=left_age), rec("b", k="1", age=right_age)])[0]


def test_match_result_score_prints_four_digits():
    m = numeric_result("1", "3")  # mean of [1.0, 0.8]
    assert "score=0.9000," in repr(m) and "scores=[1.0, 0.8]" in repr(m)


def test_equal_results_may_hash_differently_below_the_tolerance():
    a, b = numeric_result("0", "0", 1.0), numeric_result("0", "1e-12", 1.0)
    assert a.score != b.score and a == b
    assert hash(a) != hash(b)
