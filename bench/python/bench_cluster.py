"""Density clustering against scikit-learn on a sparse precomputed-distance graph, and
the cluster-quality scores on labelled items, as ratios in one run.

The graph has 100k nodes and about 1M edges: groups of 40 nodes with dense similar
pairs inside and a few weak pairs across. Both sides run on one core. Ours takes the
(i, j, similarity) list (its conversion is inside the timing); scikit-learn takes a
CSR matrix of distances 1 - similarity with metric="precomputed". Our min_samples
counts neighbours, scikit-learn's counts the point itself too, so theirs is ours + 1;
with that the definitions coincide and the bench prints how far the labels agree.
Peak memory of the quality scores is measured in a fresh process.
"""

import os
import subprocess
import sys
import tempfile
import time

import numpy as np
from scipy import sparse
from sklearn.cluster import DBSCAN, OPTICS

import vorlith._core as vc
from benchlib import Table, best_of

NODES = 100_000
GROUP = 40
MIN_SIMILARITY = 0.7
MIN_SAMPLES = 4


def graph(nodes=NODES, seed=16):
    """Distinct unordered pairs (no self pairs) with similarities away from the cut."""
    rng = np.random.default_rng(seed)
    inner = nodes * 11
    a = rng.integers(0, nodes, inner)
    b = (a // GROUP) * GROUP + rng.integers(0, GROUP, inner)
    b = np.minimum(b, nodes - 1)
    s_inner = rng.uniform(0.45, 0.99, inner)
    cross = nodes
    c = rng.integers(0, nodes, cross)
    d = rng.integers(0, nodes, cross)
    s_cross = rng.uniform(0.0, 0.6, cross)
    i = np.concatenate([a, c])
    j = np.concatenate([b, d])
    s = np.round(np.concatenate([s_inner, s_cross]), 3)
    s[np.abs(s - MIN_SIMILARITY) < 0.002] += 0.01
    keep = i != j
    lo, hi, s = np.minimum(i, j)[keep], np.maximum(i, j)[keep], s[keep]
    _, first = np.unique(lo * nodes + hi, return_index=True)
    return lo[first], hi[first], s[first]


def agreement(ours, theirs):
    ours, theirs = np.asarray(ours), np.asarray(theirs)
    return float(np.mean(ours == theirs))


PEAK = """
import sys, time
sys.path.insert(0, {path!r})
import numpy as np
from bench_cluster import graph
lo, hi, s = graph({nodes})
triples = list(zip(lo.tolist(), hi.tolist(), s.tolist()))
labels = np.load({labels!r}).tolist()
import vorlith._core as vc
def status(key):
    with open("/proc/self/status") as f:
        return next(int(line.split()[1]) for line in f if line.startswith(key))
with open("/proc/self/clear_refs", "w") as f:
    f.write("5")  # restart the peak resident set from the current one
base = status("VmRSS:")
t0 = time.perf_counter()
value = vc.{fn}({nodes}, triples, labels)
elapsed = time.perf_counter() - t0
peak = status("VmHWM:")
print(elapsed, peak - base, value, sum(1 for l in labels if l >= 0), len(triples))
"""


def quality(fn, labels_file):
    code = PEAK.format(path=os.path.dirname(os.path.abspath(__file__)), nodes=NODES, fn=fn,
                       labels=labels_file)
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
    elapsed, kib, value, labelled, triples = out.stdout.split()
    return float(elapsed), int(kib), float(value), int(labelled), int(triples)


def main():
    os.environ.setdefault("OMP_NUM_THREADS", "1")
    lo, hi, s = graph()
    triples = list(zip(lo.tolist(), hi.tolist(), s.tolist()))
    d = 1.0 - s
    matrix = sparse.csr_matrix((np.concatenate([d, d]), (np.concatenate([lo, hi]), np.concatenate([hi, lo]))),
                               shape=(NODES, NODES))
    print(f"graph: {NODES} nodes, {len(triples)} edges")
    table = Table("Density clustering (seconds per call, one core)", "cluster.csv")

    ours_t, (_, _, ours_labels) = best_of(
        lambda: vc.dbscan_cluster(NODES, triples, MIN_SIMILARITY, MIN_SAMPLES))
    theirs_t, model = best_of(lambda: DBSCAN(eps=1.0 - MIN_SIMILARITY, min_samples=MIN_SAMPLES + 1,
                                           metric="precomputed", n_jobs=1).fit(matrix))
    table.add(f"dbscan_cluster {NODES} nodes", ours_t, {"sklearn DBSCAN precomputed": theirs_t})
    print(f"DBSCAN labels equal to scikit-learn's: {agreement(ours_labels, model.labels_):.2%} "
          f"({len(set(ours_labels)) - (-1 in ours_labels)} clusters)")

    # scikit-learn's OPTICS visits the points one by one in Python: it runs on a
    # prefix of the graph, and ours on the same prefix and on the whole graph.
    sub = int(os.environ.get("OPTICS_NODES", "20000"))
    keep = hi < sub
    sub_triples = [t for t in triples if t[1] < sub]
    sub_matrix = matrix[:sub, :sub]
    extract = MIN_SIMILARITY
    ours_t, (ours_clusters, _) = best_of(lambda: vc.optics_cluster(sub, sub_triples, MIN_SAMPLES, extract))
    theirs_t, model = best_of(lambda: OPTICS(min_samples=MIN_SAMPLES + 1, max_eps=np.inf, metric="precomputed",
                                           cluster_method="dbscan", eps=1.0 - extract, n_jobs=1).fit(sub_matrix),
                            repeat=1)
    table.add(f"optics_cluster {sub} nodes, {int(keep.sum())} edges", ours_t,
              {"sklearn OPTICS precomputed": theirs_t})
    labels = np.full(sub, -1)
    for c, members in enumerate(ours_clusters):
        labels[members] = c
    print(f"OPTICS labels equal to scikit-learn's: {agreement(labels, model.labels_):.2%}")
    whole_t, _ = best_of(lambda: vc.optics_cluster(NODES, triples, MIN_SAMPLES, extract), repeat=1)
    print(f"optics_cluster on the whole graph ({NODES} nodes): {whole_t:.3f} s")
    table.show()

    print("\nCluster quality on the DBSCAN labels (fresh process each; memory is the growth of")
    print("the peak resident set during the call)")
    with tempfile.TemporaryDirectory() as tmp:
        labels_file = os.path.join(tmp, "labels.npy")
        np.save(labels_file, np.asarray(ours_labels))
        for fn in ("silhouette_score", "davies_bouldin_index"):
            elapsed, kib, value, labelled, edges = quality(fn, labels_file)
            print(f"{fn:<22} {elapsed:8.3f} s  peak +{kib / 1024:7.1f} MiB  value {value:.4f}  "
                  f"({labelled} labelled of {NODES} items, {edges} pairs)")


if __name__ == "__main__":
    main()
