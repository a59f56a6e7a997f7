"""Pickling of every class of vorlith._core: a round trip per class (through pickle and
copy.deepcopy) that gives the same observable results, custom metrics and components
pickled by their registered names, and states that do not fit refused."""

import copy
import pickle
import pickletools
import subprocess
import sys

import pytest

import vorlith._core as vc

WORDS = ["apple", "apply", "ample", "maple", "applet", "happy", "pineapple", "grape"]


def rec(rid, **fields):
    r = vc.PyRecord(rid)
    for k, v in fields.items():
        r.set_field(k, v)
    return r


PEOPLE = [
    rec("1", name="John Smith", city="Boston"),
    rec("2", name="Jon Smith", city="Boston"),
    rec("3", name="Jane Doe", city="Austin"),
    rec("4", name="Jane Do", city="Austin"),
    rec("5", name="Bob Stone", city="Boston"),
]


def pipeline():
    p = vc.PyPipeline()
    p.preprocess_lowercase(["name"])
    p.preprocess("city", ["strip_punctuation"])
    p.block_exact("city")
    p.block_sorted_neighborhood("name", 3)
    p.compare_string("name", "jaro_winkler")
    p.compare_exact("city")
    p.classify_threshold_bands(0.8, 0.5)
    p.cluster_connected_components()
    p.with_profiling(True)
    return p


def tree_with_history(cls, metric):
    t = cls.build(WORDS, metric)
    t.insert("appel")
    t.remove(2)
    return t


def bk_probe(t):
    return (len(t), 2 in t, 8 in t, t.find_within("appel", 2), t.find_nearest("grapes", 3),
            t.insert("new"))


def vp_probe(t):
    return (len(t), 2 in t, t.find_within("appel", 0.4), t.find_nearest("grapes", 3), t.insert("x"))


def ngram_index():
    i = vc.PyNgramIndex.build(WORDS, 2)
    i.insert("appel")
    i.remove(0)
    return i


def minhash_index():
    i = vc.PyMinHashIndex.build(WORDS, 64, 16)
    i.insert("pineapples")
    i.remove(1)
    return i


def mmap_index(tmp_path):
    path = str(tmp_path / "words.idx")
    vc.PyMmapNgramIndex.build_and_save(WORDS, 3, path)
    return vc.PyMmapNgramIndex.open(path)


def bloom():
    f = vc.PyBloomFilter(100, 0.01)
    for w in WORDS:
        f.insert(w)
    return f


def incremental():
    c = vc.PyIncrementalCluster("jaro_winkler", 0.8)
    for w in WORDS:
        c.add_record(w)
    return c


def match_results():
    return vc.PyPipeline.from_json(pipeline().to_json()).dedup(PEOPLE)


# (class, make(tmp_path), probe(obj) -> what must be equal after the round trip)
CASES = [
    (vc.PyBkTree, lambda _: tree_with_history(vc.PyBkTree, "levenshtein"), bk_probe),
    (vc.PyVpTree, lambda _: tree_with_history(vc.PyVpTree, "jaro_winkler"), vp_probe),
    (vc.PyNgramIndex, lambda _: ngram_index(),
     lambda i: (len(i), 0 in i, i.search("appel", 1), i.search_top_k("apple", 3), i.insert("z"))),
    (vc.PyMmapNgramIndex, mmap_index,
     lambda i: (len(i), i.search("apple", 1), i.search_top_k("maple", 2), i.memory_usage())),
    (vc.PyMinHashIndex, lambda _: minhash_index(),
     lambda i: (len(i), i.query("pineapple", 0.3), i.query("apple", 0.1), i.insert("q"))),
    (vc.PyBloomFilter, lambda _: bloom(),
     lambda f: (len(f), [w in f for w in WORDS + ["kiwi", "melon"]], f.estimated_fp_rate(),
                f.memory_usage())),
    (vc.PyInvertedIndex, lambda _: vc.PyInvertedIndex.build(["a b c", "b c d", "x"], "ngram:2"),
     lambda i: (len(i), i.vocab_size(), i.search("b c", 1), i.search_top_k("c d", 2))),
    (vc.PyTfIdfMatcher, lambda _: vc.PyTfIdfMatcher.fit(["acme inc", "beta inc", "gamma llc"]),
     lambda m: (len(m), m.similarity("Acme Inc", "acme"), m.match_batch("beta", ["beta inc", "x"]))),
    (vc.PyCompositeScorer, lambda _: vc.PyCompositeScorer([("jaro", 1.0), ("jaccard", 1.0),
                                                           ("levenshtein", 1.0)]),
     lambda s: (s.similarity("martha", "marhta"), s.match_batch("apple", WORDS, 0.3, 3))),
    (vc.PyStreamingMatcher, lambda _: vc.PyStreamingMatcher("apple", "levenshtein", 0.5),
     lambda m: (m.score("apply"), m.score("zzz"), m.score_chunk(WORDS))),
    (vc.PyBoundedStreamingMatcher, lambda _: vc.PyBoundedStreamingMatcher("apple", buffer_size=2),
     lambda m: m.score_bounded(WORDS, 10)),
    (vc.PyEmResult, lambda _: vc.estimate_fellegi_sunter_params([[1.0, 0.9], [0.1, 0.0], [0.9, 1.0]]),
     lambda r: (r.m_probs, r.u_probs, r.p_match, r.iterations, r.converged)),
    (vc.PyRecord, lambda _: rec("r1", name="Zoë", empty=""),
     lambda r: (r.get_field("name"), r.get_field("empty"), r.get_field("other"))),
    (vc.PyMatchResult, lambda _: match_results()[0],
     lambda m: (m, repr(m), hash(m), m.scores)),
    (vc.PyPipeline, lambda _: pipeline(),
     lambda p: (p.to_json(), p.dedup(PEOPLE), p.dedup_cluster(PEOPLE), sorted(p.get_profiling_stats()))),
    (vc.PyIncrementalCluster, lambda _: incremental(),
     lambda c: (c.get_clusters(), c.cluster_count(), c.record_count(), c.add_record("apples"))),
]


def test_the_table_covers_every_class():
    classes = {name for name in dir(vc) if isinstance(getattr(vc, name), type)
               and getattr(vc, name).__module__ == "vorlith._core" and name.startswith("Py")}
    assert classes == {cls.__name__ for cls, _, _ in CASES}


@pytest.mark.parametrize("cls, make, probe", CASES, ids=[c[0].__name__ for c in CASES])
@pytest.mark.parametrize("how", ["pickle", "protocol2", "deepcopy"])
def test_round_trip_gives_the_same_results(cls, make, probe, how, tmp_path):
    obj = make(tmp_path)
    before = pickle.dumps(obj)
    if how == "pickle":
        back = pickle.loads(before)
    elif how == "protocol2":
        back = pickle.loads(pickle.dumps(obj, protocol=2))
    else:
        back = copy.deepcopy(obj)
    assert type(back) is cls and back is not obj
    assert probe(back) == probe(make(tmp_path))
    # the state is the object's own: pickling the copy gives the same bytes
    if cls not in (vc.PyBkTree, vc.PyVpTree, vc.PyNgramIndex, vc.PyMinHashIndex, vc.PyTfIdfMatcher,
                   vc.PyRecord):  # hash-ordered parts may come in another order
        assert pickle.dumps(make(tmp_path)) == before


def test_pickles_name_only_classes_of_the_module():
    p = pipeline()
    names = [arg for op, arg, _ in pickletools.genops(pickle.dumps([p, bloom(), rec("x")]))
             if op.name in ("SHORT_BINUNICODE", "BINUNICODE") and isinstance(arg, str)]
    assert "vorlith._core" in names
    assert "_from_state" in names
    assert not any(n.startswith("restore") for n in names)


def test_a_pickle_needs_no_file(tmp_path):
    index = mmap_index(tmp_path)
    data = pickle.dumps(index)
    (tmp_path / "words.idx").unlink()
    assert pickle.loads(data).search("apple", 1) == index.search("apple", 1)


def test_a_pickle_loads_in_a_fresh_process(tmp_path):
    path = tmp_path / "p.pkl"
    path.write_bytes(pickle.dumps([pipeline(), PEOPLE, vc.PyBkTree.build(WORDS, "levenshtein")]))
    out = subprocess.run(
        [sys.executable, "-c",
         "import pickle, sys; p, people, t = pickle.load(open(sys.argv[1], 'rb'));"
         "print(len(p.dedup(people)), t.find_nearest('appel', 1)[0][0])", str(path)],
        capture_output=True, text=True, check=True)
    assert out.stdout.split() == [str(len(pipeline().dedup(PEOPLE))), "apple"]


@pytest.fixture
def custom_metric():
    vc.register_metric("first_letter", lambda a, b: 1.0 if a[:1] == b[:1] else 0.0)
    yield "first_letter"
    vc.unregister_metric("first_letter")


def test_custom_metrics_pickle_by_registered_name(custom_metric):
    objects = [
        vc.PyVpTree.build(WORDS, custom_metric),
        vc.PyCompositeScorer([(custom_metric, 1.0), ("jaro", 1.0)]),
        vc.PyStreamingMatcher("apple", custom_metric),
        vc.PyBoundedStreamingMatcher("apple", custom_metric),
        vc.PyIncrementalCluster(custom_metric, 0.5),
    ]
    data = [pickle.dumps(o) for o in objects]
    assert b"first_letter" in data[0]
    tree, scorer, streaming, bounded, clusterer = [pickle.loads(d) for d in data]
    assert tree.find_nearest("axe", 2) == objects[0].find_nearest("axe", 2)
    assert scorer.similarity("apple", "angle") == objects[1].similarity("apple", "angle")
    assert streaming.score("axe") == 1.0 and bounded.score_bounded(["axe"]) == [("axe", 1.0, 0)]
    assert clusterer.add_record("x") == (0, True, None)
    # the file format still refuses custom metrics
    with pytest.raises(ValueError, match="Metric::Custom cannot be serialized"):
        objects[0].save("/nonexistent/never-written")
    # where the name is not registered, unpickling fails and says which metric is missing
    vc.unregister_metric(custom_metric)
    for d in data:
        with pytest.raises(ValueError, match="unknown metric: `first_letter`"):
            pickle.loads(d)
    vc.register_metric(custom_metric, lambda a, b: 0.0)  # the name now means this callable
    assert pickle.loads(data[2]).score("axe") == 0.0


def test_custom_components_pickle_by_registered_name():
    class Everything:
        def block_dedup(self, records):
            return [(i, j) for i in range(len(records)) for j in range(i + 1, len(records))]

        def block_link(self, left, right):
            return [(i, j) for i in range(len(left)) for j in range(len(right))]

    vc.register_blocker("all_pairs", Everything())
    vc.register_comparator("same_len", lambda a, b: 1.0 if len(a) == len(b) else 0.0)
    vc.register_classifier("always", lambda scores: (sum(scores), "match"))
    try:
        p = vc.PyPipeline()
        p.block_exact("city")
        p.block_custom("all_pairs")
        p.compare_custom("name", "same_len")
        p.compare_exact("city")
        p.classify_custom("always")
        with pytest.raises(ValueError, match="cannot be serialized"):
            p.to_json()  # the saved document still refuses them
        back = pickle.loads(pickle.dumps(p))
        assert back.dedup(PEOPLE) == p.dedup(PEOPLE) and len(p.dedup(PEOPLE)) == 10
        data = pickle.dumps(p)
    finally:
        for kind in ("blocker", "comparator", "classifier"):
            getattr(vc, "unregister_" + kind)({"blocker": "all_pairs", "comparator": "same_len",
                                                "classifier": "always"}[kind])
    back = pickle.loads(data)  # names are resolved when the pipeline runs
    with pytest.raises(ValueError, match="all_pairs"):
        back.dedup(PEOPLE)


def test_a_pipeline_with_non_finite_numbers_round_trips():
    # A saved document writes them as null, which does not read back; a pickle keeps them.
    p = vc.PyPipeline()
    p.block_exact("city")
    p.compare_numeric("age", float("inf"))
    p.compare_exact("city")
    p.classify_threshold(float("-inf"))
    p.cluster_hierarchical("single", float("nan"))
    assert p.to_json().count("null") == 3
    back = pickle.loads(pickle.dumps(p))
    assert back.to_json() == p.to_json() and back.__reduce__() == p.__reduce__()
    people = [rec(str(i), city="Boston", age=str(a)) for i, a in enumerate([30, 31, 90])]
    assert back.dedup(people) == p.dedup(people) and len(p.dedup(people)) == 3


@pytest.mark.parametrize("cls", [c[0] for c in CASES], ids=[c[0].__name__ for c in CASES])
def test_states_that_do_not_fit_are_refused(cls):
    for bad in [None, 3, "x", (1, 2, 3, 4, 5, 6, 7), [("x", "y")]]:
        with pytest.raises(ValueError):
            cls._from_state(bad)


def test_corrupt_index_state_is_an_error_not_a_crash():
    state = vc.PyBkTree.build(WORDS, "levenshtein").__reduce__()[1][0]
    for cut in range(0, len(state), 7):
        with pytest.raises(ValueError, match="deserialization failed"):
            vc.PyBkTree._from_state(state[:cut])
    with pytest.raises(ValueError):
        vc.PyBloomFilter._from_state((64, 3, 0, b"\0" * 16))  # 64 bits need one word
