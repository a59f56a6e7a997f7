"""vorlith.dask on a LocalCluster of worker processes: deduplication, linkage (automatic
Fellegi-Sunter included), connected components and sparse matching give what the
single-machine PyPipeline and match_sparse give for the same rows."""

import random

import pytest

dask = pytest.importorskip("dask")
dd = pytest.importorskip("dask.dataframe")
distributed = pytest.importorskip("distributed")
pd = pytest.importorskip("pandas")

import vorlith._core as vc  # noqa: E402
from vorlith import match_sparse  # noqa: E402
from vorlith.records import records_from_columns, results_frame  # noqa: E402

vdask = pytest.importorskip("vorlith.dask")

FIRST = ["john", "jon", "jane", "joan", "mary", "marie", "peter", "pete", "anna", "ana"]
LAST = ["smith", "smyth", "doe", "dow", "brown", "braun", "stone", "stein"]
CITIES = ["Boston", "boston", "Austin", "Denver", None]


def people(n, seed):
    rng = random.Random(seed)
    rows = []
    for i in range(n):
        rows.append({
            "id": f"r{seed}-{i}",
            "name": f"{rng.choice(FIRST)} {rng.choice(LAST)}",
            "city": rng.choice(CITIES),
            "zip": str(rng.randint(1000, 1012)),
            "born": f"19{rng.randint(50, 52)}-0{rng.randint(1, 3)}-1{rng.randint(0, 2)}",
        })
    return pd.DataFrame(rows)


@pytest.fixture(scope="module")
def client():
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None, silence_logs=50) as cluster:
        with distributed.Client(cluster) as c:
            yield c


def key(frame):
    rows = [(r.left_id, r.right_id, r.match_class, round(r.score, 9),
             tuple(round(s, 9) for s in r.scores)) for r in frame.itertuples()]
    return sorted(rows)


def configure(kind):
    p = vc.PyPipeline()
    p.preprocess_lowercase(["city"])
    if kind == "exact":
        p.block_exact("city")
        p.block_phonetic("name", "soundex")
        p.compare_string("name", "jaro_winkler")
        p.compare_exact("city")
        p.classify_threshold_bands(0.85, 0.6)
    elif kind == "date_numeric":
        p.block_date("born", "month")
        p.block_numeric("zip", 3.0)
        p.compare_string("name", "levenshtein")
        p.compare_numeric("zip", 5.0)
        p.classify_weighted([0.7, 0.3], 0.8)
    else:  # automatic Fellegi-Sunter
        p.block_exact("zip")
        p.block_phonetic("name", "double_metaphone")
        p.compare_string("name", "jaro_winkler")
        p.compare_exact("city")
        p.compare_exact("born")
        p.classify_fellegi_sunter_auto()
    return p


@pytest.mark.parametrize("kind", ["exact", "date_numeric", "fs_auto"])
def test_dedup_equals_the_single_machine_run(client, kind):
    frame = people(160, 1)
    pipeline = configure(kind)
    expected = results_frame(pipeline.dedup(records_from_columns(frame, "id")))
    got = vdask.dedup(dd.from_pandas(frame, npartitions=3), pipeline, "id").compute()
    assert len(expected) > 20
    assert key(got) == key(expected)


@pytest.mark.parametrize("kind", ["exact", "date_numeric", "fs_auto"])
def test_link_equals_the_single_machine_run(client, kind):
    left, right = people(100, 2), people(80, 3)
    pipeline = configure(kind)
    expected = results_frame(pipeline.link(records_from_columns(left, "id"),
                                           records_from_columns(right, "id")))
    got = vdask.link(dd.from_pandas(left, npartitions=3), dd.from_pandas(right, npartitions=2),
                     pipeline, "id").compute()
    assert len(expected) > 20
    assert key(got) == key(expected)


def test_components_equal_dedup_cluster(client):
    frame = people(160, 4)
    pipeline = configure("exact")
    pipeline.cluster_connected_components()
    groups = pipeline.dedup_cluster(records_from_columns(frame, "id"))
    matches = vdask.dedup(dd.from_pandas(frame, npartitions=3), pipeline, "id")
    got = vdask.components(matches).compute()
    clusters = {}
    for row in got.itertuples():
        clusters.setdefault(row.cluster_id, set()).add(row.id)
    assert sorted(map(sorted, clusters.values())) == sorted(map(sorted, groups))
    assert all(cid == min(members) for cid, members in clusters.items())


def test_blockers_without_keys_are_refused_with_a_clear_error(client):
    frame = dd.from_pandas(people(10, 5), npartitions=2)
    for configure_blocker in (lambda p: p.block_sorted_neighborhood("name"),
                              lambda p: p.block_qgram("name"), lambda p: p.block_canopy("name")):
        p = vc.PyPipeline()
        configure_blocker(p)
        p.compare_string("name")
        p.classify_threshold(0.9)
        with pytest.raises(ValueError, match="cannot distribute the .* blocker on field 'name'"):
            vdask.dedup(frame, p, "id")


def test_a_configuration_that_cannot_run_fails_before_any_work(client):
    p = vc.PyPipeline()
    p.block_exact("city")
    p.compare_string("name", "no_such_metric")
    p.classify_threshold(0.9)
    with pytest.raises(ValueError, match="unknown metric"):
        vdask.dedup(dd.from_pandas(people(10, 6), npartitions=2), p, "id")


@pytest.mark.parametrize("make", [lambda q: dask.bag.from_sequence(q, npartitions=3),
                                  lambda q: dd.from_pandas(pd.Series(q), npartitions=3)],
                         ids=["bag", "series"])
def test_match_sparse_over_a_bag_or_series(client, make):
    queries = [f"{a} {b}" for a in FIRST for b in LAST[:4]]
    choices = [f"{a} {b}" for a in FIRST[::2] for b in LAST]
    coo = match_sparse(queries, choices, threshold=0.85, top_k=3).tocoo()
    expected = sorted(zip(coo.row.tolist(), coo.col.tolist(), coo.data.tolist()))
    got = vdask.match_sparse(make(queries), choices, threshold=0.85, top_k=3).compute()
    assert sorted(zip(got.query_index, got.choice_index, got.score.tolist())) == expected
    assert len(expected) > 10
