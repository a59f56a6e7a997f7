"""`vorlith dedup`, `link` and `evaluate`, run as `python -m vorlith` in a child process."""

from __future__ import annotations

import csv
import io
import json
import random
import re
import sys
from collections.abc import Callable
from pathlib import Path

import pytest

import vorlith._core as vc
from vorlith.linkage import (
    LEVELS,
    candidate_pairs,
    fit_and_score,
    fit_posterior,
    level,
    posterior_probabilities,
)
from vorlith.records import records_from_columns

from test_cli import run

PEOPLE = """id,first,surname,dob,city,entity,age
1,John,Smith,1980-01-02,Oslo,a,44
2,Jon,Smith,1980-01-02,Oslo,a,44
3,John,Smyth,1980-01-02,,a,45
4,Maria,Garcia,1975-05-06,Bergen,b,49
5,Marie,Garcia,1975-05-06,Bergen,b,49
6,Peter,Jones,1990-09-09,Oslo,c,34
7,Anna,Jones,1962-03-04,Bergen,d,62
8,Marta,Garcia,1951-11-12,Oslo,e,73
"""
RIGHT = """id,first,surname,dob,city
x1,Jonny,Smith,1980-01-02,Oslo
x2,Maria,Garsia,1975-05-06,Bergen
x3,Paul,Jones,1990-09-08,Oslo
"""
FLAGS = ["--block", "soundex:surname", "--block", "exact:dob", "--compare", "jaro_winkler:first",
         "--compare", "jaro_winkler:surname", "--compare", "exact:dob", "--compare",
         "exact:city"]  # fmt: skip


def read_csv(text: str) -> list[dict[str, str]]:
    return list(csv.DictReader(io.StringIO(text)))


@pytest.fixture
def data(tmp_path: Path) -> dict[str, str]:
    paths = {}
    for name, text in (("people", PEOPLE), ("right", RIGHT)):
        path = tmp_path / f"{name}.csv"
        path.write_text(text, encoding="utf-8")
        paths[name] = str(path)
    paths["dir"] = str(tmp_path)
    return paths


def pipeline_of(build: Callable[[vc.PyPipeline], None]) -> vc.PyPipeline:
    p = vc.PyPipeline()
    build(p)
    return p


def people_records() -> list[vc.PyRecord]:
    rows = read_csv(PEOPLE)
    columns = {k: [r[k] or None for r in rows] for k in rows[0]}
    return records_from_columns(columns, id_column="id")


def flag_pipeline(p: vc.PyPipeline) -> None:
    p.block_phonetic("surname", "soundex")
    p.block_exact("dob")
    p.compare_string("first", "jaro_winkler")
    p.compare_string("surname", "jaro_winkler")
    p.compare_exact("dob")
    p.compare_exact("city")


# --- flags and configuration ----------------------------------------------------------------


@pytest.mark.parametrize(
    ("flags", "build"),
    [
        (FLAGS + ["--classify", "threshold:0.85"],
         lambda p: (flag_pipeline(p), p.classify_threshold(0.85))),
        (FLAGS + ["--classify", "bands:0.9:0.6", "--cluster", "hierarchical:average:0.3"],
         lambda p: (flag_pipeline(p), p.classify_threshold_bands(0.9, 0.6),
                    p.cluster_hierarchical("average", 0.3))),
        (FLAGS + ["--classify", "fs-auto", "--cluster", "components"],
         lambda p: (flag_pipeline(p), p.classify_fellegi_sunter_auto(),
                    p.cluster_connected_components())),
        (["--block", "sorted:surname:5", "--block", "qgram:first:2,3", "--block", "trie:first",
          "--block", "lsh:surname:50,10", "--block", "numeric:age:2.5", "--block",
          "date:dob:month", "--block", "nysiis:surname", "--compare", "levenshtein:first",
          "--compare", "numeric:age:3", "--compare", "date:dob", "--compare", "metaphone:surname",
          "--classify", "threshold:0.5"],
         lambda p: (p.block_sorted_neighborhood("surname", 5), p.block_qgram("first", 2, 3),
                    p.block_trie("first"), p.block_lsh("surname", 50, 10),
                    p.block_numeric("age", 2.5), p.block_date("dob", "month"),
                    p.block_phonetic("surname", "nysiis"), p.compare_string("first", "levenshtein"),
                    p.compare_numeric("age", 3.0), p.compare_date("dob"),
                    p.compare_phonetic("surname", "metaphone"), p.classify_threshold(0.5))),
    ],
)  # fmt: skip
def test_flags_build_the_same_pipeline_as_the_builder(
    data: dict[str, str], flags: list[str], build: Callable[[vc.PyPipeline], None]
) -> None:
    saved = Path(data["dir"]) / "saved.json"
    res = run("dedup", data["people"], *flags, "--save-config", str(saved), "-q", "--pairs")
    assert res.returncode in (0, 1), res.stderr
    assert saved.read_text().strip() == pipeline_of(build).to_json()


def test_config_file_and_flags_give_the_same_output(data: dict[str, str]) -> None:
    config = Path(data["dir"]) / "p.json"
    p = pipeline_of(flag_pipeline)
    p.classify_threshold(0.85)
    config.write_text(p.to_json())
    by_flags = run("dedup", data["people"], *FLAGS, "--classify", "threshold:0.85", "--pairs", "-q")
    by_file = run("dedup", data["people"], "--config", str(config), "--pairs", "-q")
    assert by_flags.returncode == 0 and by_flags.stdout == by_file.stdout


# --- what dedup and link find ----------------------------------------------------------------


@pytest.mark.parametrize(
    ("rule", "classify"),
    [
        ("threshold:0.8", lambda p: p.classify_threshold(0.8)),
        ("bands:0.9:0.7", lambda p: p.classify_threshold_bands(0.9, 0.7)),
        ("fs-auto", lambda p: p.classify_fellegi_sunter_auto()),
    ],
)
def test_pairs_agree_with_the_pipeline(
    data: dict[str, str], rule: str, classify: Callable[[vc.PyPipeline], None]
) -> None:
    p = pipeline_of(flag_pipeline)
    classify(p)
    expected = {(m.left_id, m.right_id): m for m in p.dedup(people_records())}
    res = run("dedup", data["people"], *FLAGS, "--classify", rule, "--pairs",
              "--include-possible", "-q")  # fmt: skip
    assert res.returncode == (0 if expected else 1), res.stderr
    rows = read_csv(res.stdout)
    got = {(r["left_id"], r["right_id"]): r for r in rows}
    assert set(got) == set(expected)
    for key, m in expected.items():
        assert got[key]["class"] == m.match_class
        assert float(got[key]["score"]) == pytest.approx(m.score, abs=1e-6)
    # One column per comparator, in the engine's run order (exact comparators first). The
    # automatic Fellegi-Sunter run of the engine keeps the order in which they were added.
    run_order = ["exact:dob", "exact:city", "jaro_winkler:first", "jaro_winkler:surname"]
    assert list(rows[0] if rows else {}) in ([], ["left_id", "right_id", "score", "class",
                                                  *run_order])  # fmt: skip
    added = ["jaro_winkler:first", "jaro_winkler:surname", "exact:dob", "exact:city"]
    engine_order = added if rule == "fs-auto" else run_order
    for key, m in expected.items():
        assert {c: float(got[key][c]) for c in run_order} == pytest.approx(
            dict(zip(engine_order, m.scores, strict=True)), abs=1e-6)


def test_posterior_rule_matches_the_library(data: dict[str, str]) -> None:
    saved = Path(data["dir"]) / "fs.json"
    res = run("dedup", data["people"], *FLAGS, "--classify", "fs-posterior:0.9", "--pairs",
              "--include-possible", "--save-config", str(saved), "-q")  # fmt: skip
    assert res.returncode in (0, 1), res.stderr
    p = pipeline_of(flag_pipeline)
    records, ids = people_records(), [str(i) for i in range(1, 9)]
    candidates = candidate_pairs(p, records)
    model = fit_posterior(p, records, ids, candidates)
    probs = posterior_probabilities(model, candidates, records, ids)
    expected = {(c.left_id, c.right_id): pr for c, pr in zip(candidates, probs) if pr >= 0.9}
    rows = read_csv(res.stdout)
    assert {(r["left_id"], r["right_id"]): float(r["score"]) for r in rows} == pytest.approx(
        expected, abs=1e-6)  # the score is the posterior, and no pair is "possible"
    assert all(r["class"] == "match" for r in rows)
    # The JSON format has no posterior rule: a plain Fellegi-Sunter classifier is saved.
    classifier = json.loads(saved.read_text())["classifier"]["FellegiSunter"]
    assert len(classifier["m_probs"]) == len(classifier["u_probs"]) == 4
    assert classifier["upper"] == classifier["lower"]


def test_posterior_model_on_the_person_example() -> None:
    """The estimate separates matches from non-matches on a table with a known truth."""
    path = Path(__file__).parents[2] / "examples" / "persons.csv"
    rows = list(csv.DictReader(path.open(encoding="utf-8")))[:1500]
    columns = {k: [r[k] or None for r in rows] for k in rows[0]}
    del columns["entity_id"]
    records = records_from_columns(columns, id_column="id")
    ids = [r["id"] for r in rows]
    entity = {r["id"]: r["entity_id"] for r in rows}
    p = vc.PyPipeline.from_json(path.with_name("persons.json").read_text())
    candidates = candidate_pairs(p, records)
    model = fit_posterior(p, records, ids, candidates)
    probs = posterior_probabilities(model, candidates, records, ids)
    true = {(c.left_id, c.right_id) for c in candidates if entity[c.left_id] == entity[c.right_id]}
    found = {(c.left_id, c.right_id) for c, pr in zip(candidates, probs) if pr >= 0.9}
    assert len(found & true) >= 0.9 * len(true) and len(found - true) <= 0.05 * len(found)
    for m, u in zip(model.m, model.u):  # matches agree far more often than random pairs
        assert m[3] > u[3]
    assert 0 < model.p_match < model.p_candidates < 1
    assert [level(x) for x in (1.0, LEVELS[1], 0.85, 0.5, float("nan"))] == [3, 2, 1, 0, 0]


@pytest.mark.parametrize("em_records", [10_000, 400])  # every record, or a sample
def test_posterior_model_is_the_same_without_numpy(monkeypatch, em_records) -> None:
    """The array path (NumPy) and the plain one count the same patterns and pairs."""
    path = Path(__file__).parents[2] / "examples" / "persons.csv"
    rows = list(csv.DictReader(path.open(encoding="utf-8")))[:800]
    columns = {k: [r[k] or None for r in rows] for k in rows[0] if k != "entity_id"}
    records, ids = records_from_columns(columns, id_column="id"), columns["id"]
    p = vc.PyPipeline.from_json(path.with_name("persons.json").read_text())
    candidates = candidate_pairs(p, records)
    with_numpy = fit_and_score(p, records, ids, candidates, em_records=em_records)
    monkeypatch.setitem(sys.modules, "numpy", None)
    plain = fit_and_score(p, records, ids, candidates, em_records=em_records)
    assert isinstance(with_numpy[1], list) and len(with_numpy[1]) == len(candidates)
    assert plain[1] == pytest.approx(with_numpy[1], abs=1e-9)
    for got, want in ((plain[0].m, with_numpy[0].m), (plain[0].u, with_numpy[0].u)):
        assert sum(got, []) == pytest.approx(sum(want, []), abs=1e-9)
    assert plain[0].p_match == pytest.approx(with_numpy[0].p_match, rel=1e-9)


@pytest.mark.parametrize("classifier", [
    {"Threshold": {"threshold": 0.7}},
    {"ThresholdBands": {"upper": 0.9, "lower": 0.6}},
    {"Weighted": {"weights": [0.5, 2.0, 1.5], "threshold": 1.0}},  # fewer weights than scores
    {"WeightedBands": {"weights": [1.0, 1.0, 1.0, 1.0], "upper": 2.5, "lower": 1.0}},
    {"FellegiSunter": {"m_probs": [0.9, 0.8, 0.95], "u_probs": [0.1, 0.05, 0.0], "upper": 3.0,
                       "lower": -1.0}},
    {"FellegiSunterAuto": {"max_iterations": 50, "convergence_threshold": 1e-6,
                           "initial_p_match": 0.1}},
])  # fmt: skip
def test_classification_is_the_same_without_numpy(monkeypatch, classifier) -> None:
    """The command-line tool's classes and scores, read from one array or per candidate."""
    from vorlith import _cli_link

    path = Path(__file__).parents[2] / "examples" / "persons.csv"
    rows = list(csv.DictReader(path.open(encoding="utf-8")))[:600]
    columns = {k: [r[k] or None for r in rows] for k in rows[0] if k != "entity_id"}
    p = vc.PyPipeline.from_json(path.with_name("persons.json").read_text())
    candidates = candidate_pairs(p, records_from_columns(columns, id_column="id"))
    config = dict(json.loads(p.to_json()), classifier=classifier)
    rule = _cli_link.Classify()
    with_numpy = _cli_link.classify(config, rule, candidates, None, None, p)  # type: ignore[arg-type]
    monkeypatch.setitem(sys.modules, "numpy", None)
    plain = _cli_link.classify(config, rule, candidates, None, None, p)  # type: ignore[arg-type]
    assert len(plain.scores) == len(candidates) > 100
    assert [repr(x) for x in with_numpy.scores] == [repr(x) for x in plain.scores]  # bit for bit
    assert with_numpy.classes == plain.classes and len(set(plain.classes)) > 1
    assert (with_numpy.description, with_numpy.m_u) == (plain.description, plain.m_u)


def test_row_sums_are_pythons_sums_bit_for_bit() -> None:
    np = pytest.importorskip("numpy")
    from vorlith._cli_link import _python_sums

    rng = random.Random(5)
    odd = [0.0, -0.0, 1e308, -1e308, 1e-300, 0.1, 0.7, 3.0, float("inf"), float("-inf"),
           float("nan"), 1e16, 1.0, -1e16]  # fmt: skip
    rows = [[rng.choice(odd) if rng.random() < 0.5 else rng.uniform(-2, 2) for _ in range(6)]
            for _ in range(3000)]  # fmt: skip
    rows += [[0.1] * 6, [1e16, 1.0, -1e16, 0.0, 0.0, 0.0], [-0.0] * 6]
    got = _python_sums([np.array(col) for col in zip(*rows, strict=True)], len(rows))
    assert [repr(x) for x in got.tolist()] == [repr(sum(r)) for r in rows]


def test_dedup_writes_rows_with_cluster_ids_and_a_summary(data: dict[str, str]) -> None:
    res = run("dedup", data["people"], *FLAGS, "--classify", "threshold:0.7")
    assert res.returncode == 0, res.stderr
    rows = read_csv(res.stdout)
    assert [r["id"] for r in rows] == [str(i) for i in range(1, 9)]
    assert rows[0]["city"] == "Oslo" and rows[2]["city"] == ""  # input rows as they were
    ids = [r["cluster_id"] for r in rows]
    assert ids[0] == ids[1] == ids[2] and ids[3] == ids[4]
    assert len(set(ids)) == len(ids) - 3  # everyone else alone
    summary = res.stderr.splitlines()
    assert re.match(r"vorlith dedup: 8 records, \d+ candidate pairs \(reduction ratio 0\.\d+\), "
                    r"\d+ matches, 2 clusters$", summary[0])  # fmt: skip
    assert summary[1].startswith("time: reading ")


def test_dedup_reads_standard_input(data: dict[str, str]) -> None:
    res = run("dedup", "-", *FLAGS, "--classify", "threshold:0.8", "-q", stdin=PEOPLE)
    assert res.returncode == 0 and res.stdout == run(
        "dedup", data["people"], *FLAGS, "--classify", "threshold:0.8", "-q").stdout


def test_link_best_keeps_one_right_record_per_left(data: dict[str, str]) -> None:
    common = [data["people"], data["right"], "--block", "exact:city", "--compare",
              "jaro_winkler:first", "--compare", "jaro_winkler:surname", "--classify",
              "threshold:0", "-q"]  # fmt: skip
    every = read_csv(run("link", *common).stdout)
    best = read_csv(run("link", *common, "--best").stdout)
    assert len({r["left_id"] for r in every}) == len(best) < len(every)
    for r in best:
        top = max(float(e["score"]) for e in every if e["left_id"] == r["left_id"])
        assert float(r["score"]) == top
    assert {(r["left_id"], r["right_id"]) for r in best} >= {("1", "x1"), ("4", "x2")}


# --- evaluate --------------------------------------------------------------------------------

# True entities {1,2,3}, {4,5}: true pairs 1-2, 1-3, 2-3, 4-5. Predicted 1-2, 4-5, 6-7:
# precision 2/3, recall 2/4. Candidates add 2-3 and 7-8: pairs completeness 3/4, and of the
# 28 pairs of 8 records 5 are candidates. B-cubed over the 8 records: predicted clusters
# {1,2}, {4,5}, {6,7}; precision 1 for 1-5, 0.5 for 6 and 7, 1 for 3 and 8 -> 7/8;
# recall 2/3, 2/3, 1/3 for 1-3, 1 for the rest -> (5/3 + 5) / 8.
EVAL_PAIRS = """left_id,right_id,score,class
1,2,0.9,match
4,5,0.9,match
7,6,0.8,match
2,3,0.5,non_match
7,8,0.1,non_match
"""


@pytest.mark.parametrize("truth_kind", ["entities", "pairs"])
def test_evaluate_figures_on_a_hand_made_truth(data: dict[str, str], truth_kind: str) -> None:
    pairs = Path(data["dir"]) / "pairs.csv"
    pairs.write_text(EVAL_PAIRS)
    if truth_kind == "entities":
        truth = ["--truth", data["people"], "--entity-column", "entity"]
        entities = True
    else:
        true_pairs = Path(data["dir"]) / "truth.csv"
        true_pairs.write_text("a,b\n2,1\n1,3\n3,2\n5,4\n")
        truth = ["--truth", str(true_pairs), "--records", "8"]
        entities = False
    res = run("evaluate", str(pairs), *truth, "--json")
    assert res.returncode == 0, res.stderr
    got = json.loads(res.stdout)
    assert got["precision"] == pytest.approx(2 / 3) and got["recall"] == pytest.approx(0.5)
    assert got["f1"] == pytest.approx(4 / 7)
    assert got["pairs_completeness"] == pytest.approx(0.75)
    assert got["reduction_ratio"] == pytest.approx(1 - 5 / 28)
    if entities:  # every record known: the B-cubed figures of all eight
        assert got["bcubed_precision"] == pytest.approx(7 / 8)
        assert got["bcubed_recall"] == pytest.approx((5 / 3 + 5) / 8)
    text = run("evaluate", str(pairs), *truth)
    assert "precision 0.6667  recall 0.5000  F1 0.5714" in text.stdout


def test_evaluate_clusters_from_dedup_output(data: dict[str, str]) -> None:
    out = Path(data["dir"]) / "rows.csv"
    res = run("dedup", data["people"], *FLAGS, "--classify", "threshold:0.7", "-o", str(out), "-q")
    assert res.returncode == 0
    got = json.loads(run("evaluate", str(out), "--truth", data["people"], "--entity-column",
                         "entity", "--json").stdout)  # fmt: skip
    assert got["precision"] == 1.0 and got["recall"] == 1.0
    assert got["bcubed_precision"] == 1.0 and got["bcubed_recall"] == 1.0


# --- report ----------------------------------------------------------------------------------


@pytest.mark.parametrize("rule", ["fs-posterior", "threshold:0.8"])
def test_report_holds_every_chart(data: dict[str, str], rule: str) -> None:
    page = Path(data["dir"]) / "report.html"
    res = run("dedup", data["people"], *FLAGS, "--classify", rule, "--report", str(page), "-q")
    assert res.returncode in (0, 1), res.stderr
    html = page.read_text()
    for chart in ("chart-scores", "chart-comparators", "chart-blockers", "chart-clusters"):
        assert re.search(f'<svg id="{chart}"[^>]*>.*?<rect class="bar"', html, re.S), chart
    assert "<script" not in html and "http://" not in html.replace(
        'xmlns="http://www.w3.org/2000/svg"', "")  # fmt: skip
    assert "soundex" in html.lower() or "Phonetic:surname" in html


# --- bad input -------------------------------------------------------------------------------


def test_bad_input_gives_one_line_and_status_2(data: dict[str, str]) -> None:
    d = Path(data["dir"])
    (d / "dup.csv").write_text("id,name\n1,a\n1,b\n")
    (d / "ragged.csv").write_text("id,name\n1,a\n2\n")
    (d / "bad.json").write_text("{not json")
    (d / "latin1.csv").write_bytes(b"id,name\n1,Jos\xe9\n")
    people, rule = data["people"], ["--classify", "threshold:0.8"]
    cases = [
        (["dedup", people, "--block", "exact:nothere", "--compare", "exact:dob", *rule],
         "field 'nothere' is not a column"),
        (["dedup", people, "--block", "blurb:surname", "--compare", "exact:dob", *rule],
         "unknown kind 'blurb'"),
        (["dedup", people, "--block", "exact:dob", "--compare", "nometric:first", *rule],
         "nometric"),
        (["dedup", people, "--block", "exact:dob", "--compare", "exact:dob", "--classify", "x:1"],
         "unknown rule 'x'"),
        (["dedup", people, "--block", "exact:dob", "--compare", "exact:dob"], "no classification"),
        (["dedup", people, "--config", str(d / "bad.json")], "not a pipeline configuration"),
        (["dedup", people, "--config", people], "not a pipeline configuration"),
        (["dedup", people, "--config", str(d / "none.json")], "No such file"),
        (["dedup", people, "--id-column", "nope", *FLAGS, *rule], "no id column 'nope'"),
        (["dedup", str(d / "dup.csv"), "--block", "exact:name", "--compare", "exact:name", *rule],
         "id '1' appears twice"),
        (["dedup", str(d / "ragged.csv"), "--block", "exact:name", "--compare", "exact:name",
          *rule], "line 3 has 1 fields"),
        (["dedup", str(d / "latin1.csv"), "--block", "exact:name", "--compare", "exact:name",
          *rule], "not valid UTF-8"),
        (["link", "-", "-", *FLAGS, *rule], "cannot both be standard input"),
        (["evaluate", people, "--truth", people], "neither pairs"),
        (["evaluate", people, "--truth", people, "--entity-column", "x"], "neither pairs"),
        (["dedup", people, *FLAGS, "--cluster", "hierarchical:median:0.5", *rule],
         "unknown linkage 'median'"),
    ]  # fmt: skip
    for args, message in cases:
        res = run(*args)
        assert res.returncode == 2, (args, res.stderr)
        assert res.stdout == "" and len(res.stderr.splitlines()) == 1, (args, res.stderr)
        assert message in res.stderr, (args, res.stderr)
        assert "Traceback" not in res.stderr


def test_latin1_input_with_errors_replace(data: dict[str, str]) -> None:
    path = Path(data["dir"]) / "latin1.csv"
    path.write_bytes(b"id,name\n1,Jos\xe9\n2,Jose\n")
    res = run("dedup", str(path), "--block", "exact:id2", "--compare", "exact:name",
              "--classify", "threshold:0.5", "--errors", "replace", "-q")  # fmt: skip
    assert res.returncode == 2 and "id2" in res.stderr
    res = run("dedup", str(path), "--block", "qgram:name:2", "--compare", "jaro:name",
              "--classify", "threshold:0.5", "--errors", "replace", "-q")  # fmt: skip
    assert res.returncode == 0 and "Jos\ufffd" in res.stdout


def test_parquet_input_reads_like_csv(data: dict[str, str]) -> None:
    pq = pytest.importorskip("pyarrow.parquet")
    pa = pytest.importorskip("pyarrow")
    rows = read_csv(PEOPLE)
    table = pa.table({k: [r[k] or None for r in rows] for k in rows[0]})
    path = Path(data["dir"]) / "people.parquet"
    pq.write_table(table, path)
    args = [*FLAGS, "--classify", "threshold:0.7", "--pairs", "-q"]
    by_parquet = run("dedup", str(path), *args)
    assert by_parquet.returncode == 0, by_parquet.stderr
    assert by_parquet.stdout == run("dedup", data["people"], *args).stdout
    (Path(data["dir"]) / "fake.parquet").write_text(PEOPLE)
    bad = run("dedup", str(Path(data["dir"]) / "fake.parquet"), *args)
    assert bad.returncode == 2 and "not a readable Parquet file" in bad.stderr
    assert len(bad.stderr.splitlines()) == 1


@pytest.mark.parametrize("command", ["dedup", "link", "evaluate"])
def test_help(command: str) -> None:
    res = run(command, "--help")
    assert res.returncode == 0 and res.stdout.startswith(f"usage: vorlith {command}")
    if command != "evaluate":  # what --save-config can keep of the posterior rule
        assert "plain Fellegi-Sunter" in res.stdout and "fs-posterior" in res.stdout


@pytest.mark.parametrize("how", ["components", "hierarchical:single:0.3",
                                 "hierarchical:complete:0.3", "hierarchical:average:0.25"])
def test_clusters_agree_with_the_pipeline(data: dict[str, str], how: str) -> None:
    p = pipeline_of(flag_pipeline)
    p.classify_threshold(0.5)
    kind, _, rest = how.partition(":")
    if kind == "components":
        p.cluster_connected_components()
    else:
        linkage, threshold = rest.split(":")
        p.cluster_hierarchical(linkage, float(threshold))
    expected = {frozenset(g) for g in p.dedup_cluster(people_records())}
    res = run("dedup", data["people"], *FLAGS, "--classify", "threshold:0.5", "--cluster", how,
              "-q")  # fmt: skip
    groups: dict[str, set[str]] = {}
    for r in read_csv(res.stdout):
        groups.setdefault(r["cluster_id"], set()).add(r["id"])
    assert {frozenset(g) for g in groups.values() if len(g) > 1} == expected
