"""Repeated calls, on success and on every error path, leak neither references nor memory."""

import atexit
import gc
import os
import shutil
import sys
import tempfile
import tracemalloc

import pytest

import vorlith._core as vc
import vorlith._ext as vx
import vorlith._testkit as tk

A = "kitten-" + "é" * 5
B = "sitting-" + "ж" * 70

# (function, args, kwargs, expected exception or None)
CALLS = [
    (vc.levenshtein, (A, B), {}, None),
    (vc.levenshtein_similarity, (A, B), {}, None),
    (vc.damerau_levenshtein, (A, B), {}, None),
    (vc.damerau_levenshtein_similarity, (A, B), {}, None),
    (vc.hamming, (A, A), {}, None),
    (vc.hamming, (A, B), {}, ValueError),
    (vc.hamming_similarity, (A, B), {}, ValueError),
    (vc.weighted_levenshtein, (A, B), {"transpose_cost": 0.5}, None),
    (vc.weighted_levenshtein_similarity, (A, B), {}, None),
    (vc.levenshtein_threshold, (A, B, 3), {}, None),
    (vc.damerau_levenshtein_threshold, (A, B, 300), {}, None),
    (vc.levenshtein, (A, 5), {}, TypeError),
    (vc.levenshtein, (A,), {}, TypeError),
    (vc.levenshtein, (A, B), {"x": 1}, TypeError),
    (vc.levenshtein, ("\ud800", B), {}, UnicodeEncodeError),
    (vc.levenshtein_threshold, (A, B, -1), {}, OverflowError),
    (vc.weighted_levenshtein, (A, B), {"insert_cost": "x"}, TypeError),
    (vc.soundex, (A,), {}, None),
    (vc.double_metaphone, (A,), {}, None),
    (vc.beider_morse, (B,), {"ashkenazi": True}, None),
    (vc.beider_morse, (B,), {"ashkenazi": 1}, TypeError),
    (vc.daitch_mokotoff, (A,), {}, None),
    (vc.mra_compare, (A, B), {}, None),
    (vc.detect_language, (5,), {}, TypeError),
    (vc.jaro_winkler, (A, B), {"prefix_weight": 0.2}, None),
    (vc.cosine, (A, B), {}, None),
    (vc.cosine, (A, B), {"n": 0}, ValueError),
    (vc.ngram_similarity, (A, B, 0), {}, ValueError),
    (vc.token_set_ratio, (A, B), {}, None),
    (vc.partial_ratio, (A, B), {}, None),
    (vc.lcs_similarity, (A, B), {}, None),
    (vc.smith_waterman, (A, B), {"gap_penalty": -2}, None),
    (vc.smith_waterman, (A, B), {"gap_penalty": "x"}, TypeError),
    (vc.levenshtein_align, (A, B), {}, None),
    (vc.smart_tokenize_ngram, ("東京都 " + A,), {}, None),
    (vc.smart_tokenize_ngram_batch, ([A, "東京都", ""],), {"n": 3}, None),
    (vc.whitespace_tokenize_batch, ([A, 1],), {}, TypeError),
    (tk.convert, (A,), {"items": [A, B] * 10, "maybe": 3}, None),
    (tk.convert, (A,), {"items": [A, 1]}, TypeError),
    (tk.raise_internal, ("boom",), {}, tk.fatal_error_type()),
    (tk.throw_foreign, ("int",), {}, tk.fatal_error_type()),
]


# Catalogue, batch matching, scorers and the array-oriented functions.
WORDS = [A, B, "Robert", "Rupert", ""] * 4
TFIDF = vc.PyTfIdfMatcher.fit(WORDS)
COMPOSITE = vc.PyCompositeScorer.preset("name_matching")
STREAMING = vc.PyStreamingMatcher(A, threshold=0.1)
BOUNDED = vc.PyBoundedStreamingMatcher(A, buffer_size=2)
CALLS += [
    (vc.cdist, (WORDS, WORDS), {"scorer": "levenshtein"}, None),
    (vc.cdist, (WORDS, WORDS), {"scorer": "nope"}, ValueError),
    (vc.match_best, (A, WORDS), {"threshold": 0.5}, None),
    (vc.match_batch, (A, WORDS), {"limit": 3}, None),
    (vc.match_batch, (A, WORDS), {"workers": -1}, OverflowError),
    (vc.explain, (A, B), {}, None),
    (vc.phonetic_hybrid, (A, B), {}, None),
    (vc.phonetic_hybrid, (A, B), {"phonetic": "nope"}, ValueError),
    (vc.monge_elkan, (A, B), {"inner_metric": "jaro"}, None),
    (vc.get_max_string_length, (), {}, None),
    (vc.list_custom_metrics, (), {}, None),
    (vc.unregister_metric, ("never",), {}, None),
    (vc.register_metric, ("jaro", lambda a, b: 0.5), {}, ValueError),
    (vc.PyTfIdfMatcher.fit, (WORDS,), {}, None),
    (TFIDF.match_batch, (A, WORDS), {}, None),
    (vc.PyCompositeScorer, ([("jaro", 1.0), ("lcs", 2.0)],), {}, None),
    (vc.PyCompositeScorer, ([],), {}, ValueError),
    (COMPOSITE.match_batch, (A, WORDS), {"limit": 2}, None),
    (COMPOSITE.match_best, (A, WORDS), {}, None),
    (STREAMING.score_chunk, (WORDS,), {}, None),
    (BOUNDED.score_bounded, (WORDS,), {"offset": 5}, None),
    (vc.PyTfIdfMatcher, (), {}, TypeError),
    (TFIDF.similarity, (A, B), {}, None),
    (TFIDF.similarity, (A, 5), {}, TypeError),
    (TFIDF.__len__, (), {}, None),
    (COMPOSITE.similarity, (A, B), {}, None),
    (vc.PyCompositeScorer.preset, ("general_purpose",), {}, None),
    (vc.PyCompositeScorer.preset, ("nope",), {}, ValueError),
    (STREAMING.score, (B,), {}, None),
    (vc.PyStreamingMatcher, (A,), {"scorer": "nope"}, ValueError),
    (vc.PyBoundedStreamingMatcher, (A,), {"buffer_size": -1}, OverflowError),
    (BOUNDED.score_bounded, ([A, 1],), {}, TypeError),
    (vc.cdist_arrow, (WORDS, WORDS), {}, None),
    (vc.match_best_arrow, (A, WORDS), {}, None),
    (vc.match_batch_arrow, (A, WORDS), {"limit": 2}, None),
    (vc.pairwise_similarity, (WORDS, WORDS), {}, None),
    (vc.pairwise_similarity, (WORDS, WORDS[1:]), {}, ValueError),
    (vc.phonetic_batch_arrow, (WORDS,), {"algorithm": "nysiis"}, None),
    (vc.phonetic_batch_arrow, (WORDS,), {"algorithm": "mra"}, ValueError),
]

# Records and Fellegi-Sunter estimation.
RECORD = vc.PyRecord("r1")
RECORD.set_field("name", B)
EM = vc.estimate_fellegi_sunter_params([[1.0, 0.0], [0.0, 1.0], [1.0, 1.0]])
CALLS += [
    (vc.PyRecord, (A,), {}, None),
    (vc.PyRecord, (5,), {}, TypeError),
    (RECORD.get_field, ("name",), {}, None),
    (RECORD.get_field, ("absent",), {}, None),
    (RECORD.set_field, ("city", A), {}, None),
    (RECORD.set_field, ("city", 5), {}, TypeError),
    (vc.estimate_fellegi_sunter_params, ([[1.0, 0.4], [0.5, 0.9]],), {"max_iterations": 5}, None),
    (vc.estimate_fellegi_sunter_params, ([[1.0, "x"]],), {}, TypeError),
    (getattr, (EM, "m_probs"), {}, None),
    (getattr, (EM, "converged"), {}, None),
    (vc.PyEmResult, (), {}, TypeError),
]

# Clustering and training, on success and on each kind of failure.
TRIPLES = [(0, 1, 0.9), (1, 2, 0.8), (3, 4, 0.95), (2, 3, 0.1)]
VECTORS = [[0.1 * j, 1.0 - 0.1 * j] for j in range(10)]
MATCHES = [j > 4 for j in range(10)]
CALLS += [
    (vc.dbscan_cluster, (5, TRIPLES, 0.5, 1), {}, None),
    (vc.dbscan_cluster, (2**40, TRIPLES, 0.5, 1), {}, ValueError),
    (vc.dbscan_cluster, (5, TRIPLES + [(0, 1)], 0.5, 1), {}, TypeError),
    (vc.optics_cluster, (5, TRIPLES, 2, 0.5), {}, None),
    (vc.optics_cluster, (5, TRIPLES, 0, 0.5), {}, ValueError),
    (vc.silhouette_score, (5, TRIPLES, [0, 0, 0, 1, 1]), {}, None),
    (vc.davies_bouldin_index, (5, TRIPLES, [0, 0, 0, 1, 1]), {}, None),
    (vc.davies_bouldin_index, (5, TRIPLES, [0, "x"]), {}, TypeError),
    (vc.train_logistic_regression, (VECTORS, MATCHES), {"max_iterations": 20}, None),
    (vc.train_logistic_regression, (VECTORS + [[0.5]], MATCHES + [True]), {}, ValueError),
    (vc.train_logistic_regression, (VECTORS, MATCHES[1:]), {}, ValueError),
    (vc.train_decision_tree, (VECTORS, MATCHES), {"min_samples_split": 2, "min_samples_leaf": 1}, None),
    (vc.train_decision_tree, (VECTORS, [1] * 10), {}, TypeError),
]
INCREMENTAL = vc.PyIncrementalCluster()
for word in WORDS:
    INCREMENTAL.add_record(word)
CALLS += [
    (vc.PyIncrementalCluster, ("jaro", 0.9), {}, None),
    (vc.PyIncrementalCluster, ("nope",), {}, ValueError),
    (INCREMENTAL.get_clusters, (), {}, None),
    (INCREMENTAL.cluster_count, (), {}, None),
    (INCREMENTAL.record_count, (), {}, None),
    (INCREMENTAL.add_record, (5,), {}, TypeError),
]

# The pipeline: builder calls, runs, results and JSON, on success and on failure.
PIPE_RECORDS = []
for k, name in enumerate(WORDS):
    PIPE_RECORD = vc.PyRecord(str(k))
    PIPE_RECORD.set_field("name", name)
    PIPE_RECORD.set_field("key", "k")
    PIPE_RECORDS.append(PIPE_RECORD)
PIPE = vc.PyPipeline()
PIPE.block_exact("key")
PIPE.compare_string("name")
PIPE.classify_threshold(0.0)
BAD_PIPE = vc.PyPipeline()
BAD_PIPE.block_phonetic("name", "nope")
MATCH = PIPE.dedup(PIPE_RECORDS)[0]
CALLS += [
    (PIPE.dedup, (PIPE_RECORDS,), {}, None),
    (PIPE.link, (PIPE_RECORDS, PIPE_RECORDS), {}, None),
    (PIPE.dedup_cluster, (PIPE_RECORDS,), {}, None),
    (PIPE.dedup, ([1],), {}, TypeError),
    (BAD_PIPE.dedup, (PIPE_RECORDS,), {}, ValueError),
    (vc.PyPipeline().dedup, (PIPE_RECORDS,), {}, ValueError),
    (PIPE.to_json, (), {}, None),
    (vc.PyPipeline.from_json, (PIPE.to_json(),), {}, None),
    (vc.PyPipeline.from_json, ("{",), {}, ValueError),
    (vc.PyPipeline().block_qgram, ("name",), {"q": -2}, OverflowError),
    (vc.PyPipeline().preprocess, ("name", ["fold_case"]), {}, None),
    (vc.PyPipeline().cluster_hierarchical, ("average",), {"threshold": 0.2}, None),
    (vc.PyPipeline().classify_weighted, ([0.5, "x"], 0.5), {}, TypeError),
    (repr, (MATCH,), {}, None),
    (hash, (MATCH,), {}, None),
    (getattr, (MATCH, "scores"), {}, None),
]


# The registries and custom components. Entries are registered and removed within each
# call, so that no other test sees them.
class LeakBlocker:
    def block_dedup(self, records):
        return [(0, 1), (1, 2), (0, 99), (2, 1), (2, 7)]

    def block_link(self, left, right):
        if len(left) > 100:
            raise ValueError("refused")
        return [(1, 0), (0, -1)] if left else []


LEAK_BLOCKER = LeakBlocker()
CUSTOM_PIPE = vc.PyPipeline()
CUSTOM_PIPE.preprocess("name", ["custom:leak_pre", "fold_case"])
CUSTOM_PIPE.block_custom("leak_blk")
CUSTOM_PIPE.compare_custom("name", "leak_cmp")
CUSTOM_PIPE.compare_custom("key", "leak_cmp")
CUSTOM_PIPE.classify_custom("leak_cls")


def leak_cmp(a, b):
    if a == b == "ROBERT":
        raise ValueError("same")
    return len(a) / (len(a) + len(b) + 1)


def leak_cls(scores):
    return (sum(scores), "match" if scores[0] > 0.1 else "maybe")


def leak_pre(s):
    return s if "ж" in s else s.upper()


def custom_components_round_trip():
    try:
        vc.register_blocker("leak_blk", LEAK_BLOCKER)
        vc.register_comparator("leak_cmp", leak_cmp)
        vc.register_classifier("leak_cls", leak_cls)
        vc.register_preprocessor("leak_pre", leak_pre)
        vc.register_tokenizer("leak_tok", str.split)
        CUSTOM_PIPE.dedup(PIPE_RECORDS[:8])
        CUSTOM_PIPE.link(PIPE_RECORDS[:3], PIPE_RECORDS[:2])
        vc.list_custom_blockers()
    finally:
        vc.unregister_blocker("leak_blk")
        vc.unregister_comparator("leak_cmp")
        vc.unregister_classifier("leak_cls")
        vc.unregister_preprocessor("leak_pre")
        vc.unregister_tokenizer("leak_tok")


def raise_in_trial(*_):
    raise KeyError("trial")


CALLS += [
    (custom_components_round_trip, (), {}, None),
    (CUSTOM_PIPE.dedup, (PIPE_RECORDS,), {}, ValueError),  # nothing registered
    (vc.register_comparator, ("leak_cmp", lambda a, b: "x"), {}, ValueError),
    (vc.register_classifier, ("", leak_cls), {}, ValueError),
    (vc.register_classifier, ("leak_cls", lambda scores: (0.5, "MATCH")), {}, ValueError),
    (vc.register_blocker, ("leak_blk", LeakBlocker), {}, TypeError),
    (vc.register_preprocessor, ("leak_pre", raise_in_trial), {}, KeyError),
    (vc.register_tokenizer, ("leak_tok", lambda s: "abc"), {}, ValueError),
    (vc.unregister_blocker, ("never",), {}, None),
    (vc.list_custom_comparators, (), {}, None),
]


# Indexes (their mutating methods only where the object does not grow).
BK_TREE = vc.PyBkTree.build(WORDS, "levenshtein")
VP_TREE = vc.PyVpTree.build(WORDS, "jaro_winkler")
VP_TREE.insert(A)
INDEX_DIR = tempfile.mkdtemp(prefix="vorlith_leaks_")
atexit.register(shutil.rmtree, INDEX_DIR, True)
BK_FILE = os.path.join(INDEX_DIR, "bk.bin")
VP_FILE = os.path.join(INDEX_DIR, "vp.bin")
BK_TREE.save(BK_FILE)
VP_TREE.save(VP_FILE)
CALLS += [
    (vc.PyBkTree.build, (WORDS, "damerau_levenshtein"), {}, None),
    (vc.PyBkTree.build, (WORDS, "jaro"), {}, ValueError),
    (vc.PyBkTree.build, (WORDS, "nope"), {}, ValueError),
    (BK_TREE.find_within, (A, 3), {}, None),
    (BK_TREE.find_nearest, (B, 4), {}, None),
    (BK_TREE.find_within, (A, -1), {}, OverflowError),
    (BK_TREE.remove, (999,), {}, None),
    (BK_TREE.__contains__, (3,), {}, None),
    (BK_TREE.__contains__, ("x",), {}, TypeError),
    (BK_TREE.__len__, (), {}, None),
    (BK_TREE.memory_usage_human, (), {}, None),
    (BK_TREE.save, (BK_FILE,), {}, None),
    (vc.PyBkTree.load, (BK_FILE,), {}, None),
    (vc.PyBkTree.load, (VP_FILE,), {}, ValueError),
    (vc.PyBkTree.load, (os.path.join(INDEX_DIR, "missing"),), {}, ValueError),
    (vc.PyVpTree.build, (WORDS, "monge_elkan"), {}, None),
    (VP_TREE.find_within, (A, 0.5), {}, None),
    (VP_TREE.find_nearest, (B, 4), {}, None),
    (VP_TREE.memory_usage, (), {}, None),
    (vc.PyVpTree.load, (VP_FILE,), {}, None),
    (vc.PyVpTree.load, (BK_FILE,), {}, ValueError),
]
NGRAM = vc.PyNgramIndex.build(WORDS, 2)
NGRAM_FILE = os.path.join(INDEX_DIR, "ngram.bin")
NGRAM.save(NGRAM_FILE)
MMAP_FILE = os.path.join(INDEX_DIR, "mmap.idx")
vc.PyMmapNgramIndex.build_and_save(WORDS, 2, MMAP_FILE)
MMAP = vc.PyMmapNgramIndex.open(MMAP_FILE)
INVERTED = vc.PyInvertedIndex.build(WORDS, "ngram:2")
CALLS += [
    (vc.PyNgramIndex.build, (WORDS, 3), {}, None),
    (NGRAM.search, (A, 1), {}, None),
    (NGRAM.search_top_k, (B, 3), {}, None),
    (NGRAM.remove, (999,), {}, None),
    (vc.PyNgramIndex.load, (NGRAM_FILE,), {}, None),
    (vc.PyNgramIndex.load, (BK_FILE,), {}, ValueError),
    (vc.PyInvertedIndex.build, (WORDS,), {}, None),
    (vc.PyInvertedIndex.build, (WORDS, "ngram:0"), {}, ValueError),
    (INVERTED.search, (A, 1), {}, None),
    (INVERTED.search_top_k, (B, 2), {}, None),
    (vc.PyMmapNgramIndex.open, (MMAP_FILE,), {}, None),
    (vc.PyMmapNgramIndex.open, (BK_FILE,), {}, ValueError),
    (MMAP.search, (A, 1), {}, None),
    (MMAP.search_top_k, (B, 2), {}, None),
    (MMAP.memory_usage_human, (), {}, None),
]

MINHASH = vc.PyMinHashIndex.build(WORDS, num_hashes=32, num_bands=8)
MINHASH.remove(1)
MH_FILE = os.path.join(INDEX_DIR, "mh.bin")
MINHASH.save(MH_FILE)
BLOOM = vc.PyBloomFilter(100, 0.01)
CALLS += [
    (vc.PyMinHashIndex.build, (WORDS,), {"num_hashes": 16, "num_bands": 4}, None),
    (vc.PyMinHashIndex.build, (WORDS,), {"num_bands": 0}, ValueError),
    (vc.PyMinHashIndex.build, (WORDS,), {"shingle_size": 0}, ValueError),
    (MINHASH.query, (A,), {"threshold": 0.0}, None),
    (MINHASH.query, (B, "x"), {}, TypeError),
    (MINHASH.remove, (1,), {}, None),
    (MINHASH.__len__, (), {}, None),
    (MINHASH.memory_usage_human, (), {}, None),
    (MINHASH.save, (MH_FILE,), {}, None),
    (vc.PyMinHashIndex.load, (MH_FILE,), {}, None),
    (vc.PyMinHashIndex.load, (BK_FILE,), {}, ValueError),
    (vc.PyBloomFilter, (1000, 0.01), {}, None),
    (vc.PyBloomFilter, (0,), {}, ValueError),
    (vc.PyBloomFilter, (10, 1.0), {}, ValueError),
    (BLOOM.insert, (A,), {}, None),
    (BLOOM.contains, (B,), {}, None),
    (BLOOM.__contains__, (A,), {}, None),
    (BLOOM.__contains__, (5,), {}, TypeError),
    (BLOOM.memory_usage, (), {}, None),
    (BLOOM.estimated_fp_rate, (), {}, None),
]

# The remaining methods of the linkage, learning and index classes. Calls that make an
# object grow work on a fresh one each time.
def builder_round_trip():
    p = vc.PyPipeline()
    p.preprocess_lowercase(["name"])
    p.block_sorted_neighborhood("name", 2)
    p.block_qgram("name", 2, 1)
    p.block_lsh("name", 8, 4)
    p.block_canopy("name", 0.9, 0.5, "jaro")
    p.block_numeric("age", 2.0)
    p.block_trie("name", 2, 10)
    p.block_date("dob", "month")
    p.compare_exact("key")
    p.compare_numeric("age", 3.0)
    p.compare_date("dob")
    p.compare_phonetic("name", "nysiis")
    p.classify_weighted_bands([0.2] * 4, 0.8, 0.2)
    p.classify_threshold_bands(0.8, 0.2)
    p.classify_fellegi_sunter([0.9] * 4, [0.1] * 4, 1.0, -1.0)
    p.with_profiling(True)
    p.dedup(PIPE_RECORDS[:6])
    p.get_profiling_stats()
    return vc.PyPipeline.from_json(p.to_json())


def growing_indexes():
    bk = vc.PyBkTree.build(WORDS[:4], "levenshtein")
    bk.remove(bk.insert(A))
    vp = vc.PyVpTree.build(WORDS[:4], "jaro")
    vp.remove(vp.insert(B))
    vp.rebuild()
    ngram = vc.PyNgramIndex.build(WORDS[:4], 2)
    ngram.remove(ngram.insert(A))
    minhash = vc.PyMinHashIndex.build(WORDS[:4], num_hashes=8, num_bands=2)
    minhash.remove(minhash.insert(B))
    cluster = vc.PyIncrementalCluster("jaro", 0.5)
    for word in WORDS[:5]:
        cluster.add_record(word)


HIER_PIPE = vc.PyPipeline.from_json(PIPE.to_json())
HIER_PIPE.cluster_hierarchical("average", 0.3)
AUTO_PIPE = vc.PyPipeline.from_json(PIPE.to_json())
AUTO_PIPE.classify_fellegi_sunter_auto(max_iterations=5)
CALLS += [
    (builder_round_trip, (), {}, None),
    (growing_indexes, (), {}, None),
    (HIER_PIPE.dedup_cluster, (PIPE_RECORDS,), {}, None),
    (AUTO_PIPE.dedup, (PIPE_RECORDS,), {}, None),
    (AUTO_PIPE.link, (PIPE_RECORDS[:5], PIPE_RECORDS), {}, None),
    (AUTO_PIPE.dedup, ([PIPE_RECORDS[0], None],), {}, TypeError),
    (vc.PyPipeline().block_date, ("dob", "week"), {}, None),
    (vc.PyPipeline().cluster_hierarchical, ("median",), {}, None),
    (vc.PyPipeline().classify_fellegi_sunter, ([0.5], [0.5, 0.1], 1.0, 0.0), {}, None),
    (vc.PyPipeline().classify_fellegi_sunter_auto, (), {"max_iterations": -1}, OverflowError),
    (vc.PyPipeline().with_profiling, ("yes",), {}, TypeError),
    (vc.PyPipeline.from_json, ('{"blockers":[{"Exact":{"field":1}}]}',), {}, ValueError),
    (PIPE.get_profiling_stats, (), {}, None),
    (MATCH.__eq__, (MATCH,), {}, None),
    (getattr, (MATCH, "left_id"), {}, None),
    (getattr, (MATCH, "match_class"), {}, None),
    (getattr, (EM, "u_probs"), {}, None),
    (getattr, (EM, "p_match"), {}, None),
    (getattr, (EM, "iterations"), {}, None),
    (VP_TREE.remove, (10**6,), {}, None),
    (VP_TREE.__contains__, (1,), {}, None),
    (VP_TREE.__len__, (), {}, None),
    (VP_TREE.find_within, (A, "x"), {}, TypeError),
    (VP_TREE.memory_usage_human, (), {}, None),
    (VP_TREE.save, (VP_FILE,), {}, None),
    (VP_TREE.save, (os.path.join(INDEX_DIR, "no", "such", "dir"),), {}, ValueError),
    (BK_TREE.memory_usage, (), {}, None),
    (BK_TREE.find_nearest, (B, -1), {}, OverflowError),
    (NGRAM.__contains__, (1,), {}, None),
    (NGRAM.__len__, (), {}, None),
    (NGRAM.memory_usage, (), {}, None),
    (NGRAM.memory_usage_human, (), {}, None),
    (NGRAM.save, (NGRAM_FILE,), {}, None),
    (NGRAM.search, (A, -1), {}, OverflowError),
    (vc.PyNgramIndex.load, (os.path.join(INDEX_DIR, "missing"),), {}, ValueError),
    (vc.PyMmapNgramIndex.build_and_save, (WORDS, 2, os.path.join(INDEX_DIR, "again.idx")), {}, None),
    (vc.PyMmapNgramIndex.build_and_save, (WORDS, 2, os.path.join(INDEX_DIR, "no", "x.idx")), {}, ValueError),
    (vc.PyMmapNgramIndex.build_and_save, (WORDS, -1, MMAP_FILE), {}, OverflowError),
    (vc.PyMmapNgramIndex.open, (os.path.join(INDEX_DIR, "missing"),), {}, ValueError),
    (MMAP.__len__, (), {}, None),
    (MMAP.memory_usage, (), {}, None),
    (MMAP.search, (A, "x"), {}, TypeError),
    (INVERTED.vocab_size, (), {}, None),
    (INVERTED.__len__, (), {}, None),
    (MINHASH.memory_usage, (), {}, None),
    (vc.PyMinHashIndex.load, (os.path.join(INDEX_DIR, "missing"),), {}, ValueError),
    (BLOOM.__len__, (), {}, None),
]


def call(fn, args, kwargs, exc):
    if exc is None:
        fn(*args, **kwargs)
    else:
        try:
            fn(*args, **kwargs)
        except exc:
            pass


@pytest.mark.parametrize(("fn", "args", "kwargs", "exc"), CALLS,
                         ids=[f"{getattr(c[0], '__name__', 'call')}-{i}" for i, c in enumerate(CALLS)])
def test_no_growth(fn, args, kwargs, exc):
    for _ in range(200):
        call(fn, args, kwargs, exc)
    refs = [sys.getrefcount(x) for x in args]
    gc.collect()
    tracemalloc.start()
    try:
        for _ in range(2000):
            call(fn, args, kwargs, exc)
        gc.collect()
        first, _ = tracemalloc.get_traced_memory()
        for _ in range(20000):
            call(fn, args, kwargs, exc)
        gc.collect()
        second, _ = tracemalloc.get_traced_memory()
    finally:
        tracemalloc.stop()
    assert [sys.getrefcount(x) for x in args] == refs
    assert second - first < 16 * 1024, (first, second)


def test_total_references_are_stable():
    if not hasattr(sys, "gettotalrefcount"):
        pytest.skip("needs a debug build of the interpreter")
    for fn, args, kwargs, exc in CALLS:
        call(fn, args, kwargs, exc)
        before = sys.gettotalrefcount()
        for _ in range(1000):
            call(fn, args, kwargs, exc)
        assert sys.gettotalrefcount() - before < 50, fn.__name__


# Under AddressSanitizer freed memory waits in a quarantine, so the resident set grows
# by design; its own allocator checks use-after-free and overflows instead.
UNDER_ASAN = "libasan" in os.environ.get("LD_PRELOAD", "")
resident_set_checks = pytest.mark.skipif(UNDER_ASAN, reason="the sanitizer's quarantine holds freed memory")


def resident_kib():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * 4


@resident_set_checks
def test_native_memory_does_not_grow():
    """C++ allocations are invisible to tracemalloc: watch the resident set instead."""
    for fn, args, kwargs, exc in CALLS:
        for _ in range(300):
            call(fn, args, kwargs, exc)
    before = resident_kib()
    for fn, args, kwargs, exc in CALLS:
        for _ in range(3000):
            call(fn, args, kwargs, exc)
    gc.collect()
    assert resident_kib() - before < 8 * 1024


def every_function_call():
    """For every host function: one call that succeeds and one whose first argument has
    the wrong type."""
    from callargs import STATEFUL, good_arguments

    for name, fn in sorted([*vars(vc).items(), *vars(vx).items()], key=lambda item: item[0]):
        if not callable(fn) or isinstance(fn, type) or name in STATEFUL:
            continue
        good = good_arguments(name, fn)
        yield fn, (), good, None
        if good:
            first = next(iter(good))
            yield fn, (), {**good, first: object()}, TypeError


EVERY = list(every_function_call())


@pytest.mark.parametrize(("fn", "args", "kwargs", "exc"), EVERY,
                         ids=[f"{c[0].__name__}-{'error' if c[3] else 'ok'}" for c in EVERY])
def test_every_function_in_a_long_loop(fn, args, kwargs, exc):
    values = list(kwargs.values())
    for _ in range(100):
        call(fn, args, kwargs, exc)
    refs = [sys.getrefcount(v) for v in values]
    gc.collect()
    tracemalloc.start()
    try:
        for _ in range(500):
            call(fn, args, kwargs, exc)
        gc.collect()
        first, _ = tracemalloc.get_traced_memory()
        for _ in range(3000):
            call(fn, args, kwargs, exc)
        gc.collect()
        second, _ = tracemalloc.get_traced_memory()
    finally:
        tracemalloc.stop()
    assert [sys.getrefcount(v) for v in values] == refs
    assert second - first < 16 * 1024, (first, second)


@resident_set_checks
def test_every_function_keeps_the_resident_set_flat():
    for fn, args, kwargs, exc in EVERY:
        for _ in range(200):
            call(fn, args, kwargs, exc)
    before = resident_kib()
    for fn, args, kwargs, exc in EVERY:
        for _ in range(2000):
            call(fn, args, kwargs, exc)
    gc.collect()
    assert resident_kib() - before < 8 * 1024
