"""Classifier training against scikit-learn on 1M comparison vectors of 5 features, as
ratios in one run.

Ours takes lists of lists of floats and lists of bools (their conversion is inside the
timing); scikit-learn takes NumPy arrays. Our logistic regression is plain batch
gradient descent (learning rate 0.1, at most 1000 iterations, L2 0.01) whose pass runs
on the worker pool (every core; a second row times it in a fresh process whose pool has
one worker); scikit-learn's uses L-BFGS with the matching penalty C = 1 / (N x 0.01).
The bench reports the iterations ours used. The decision trees (one core each) have
depth 5, min_samples_leaf 5 and min_samples_split 10 on both sides; the bench reports
whether the first split agrees.
"""

import json
import os
import subprocess
import sys
import time
import warnings

import numpy as np
from sklearn.linear_model import LogisticRegression
from sklearn.tree import DecisionTreeClassifier

import vorlith._core as vc
from benchlib import Table, best_interleaved, best_of

N = int(os.environ.get("LEARN_ROWS", "1000000"))
FEATURES = 5
MAX_ITERATIONS = 1000


def comparison_vectors(n=N, seed=30):
    """Scores in [0, 1] per field: matches mostly high, non-matches mostly low."""
    rng = np.random.default_rng(seed)
    y = rng.random(n) < 0.3
    base = np.where(y[:, None], rng.beta(5, 2, (n, FEATURES)), rng.beta(2, 5, (n, FEATURES)))
    x = np.round(base, 3)
    return x, y


def iterations_used(vectors, labels, model):
    """The number of passes training stopped after: the fewest max_iterations that give
    the same model (it is MAX_ITERATIONS when the cap was reached)."""
    def same(m):
        return vc.train_logistic_regression(vectors, labels, max_iterations=m) == model
    if not same(MAX_ITERATIONS - 1):
        return MAX_ITERATIONS
    lo, hi = 0, MAX_ITERATIONS - 1  # same(hi) holds
    while hi - lo > 1:
        mid = (lo + hi) // 2
        lo, hi = (lo, mid) if same(mid) else (mid, hi)
    return hi


ONE_WORKER = """
import sys, time
sys.path.insert(0, {path!r})
import vorlith._core as vc
vc.match_best("a", ["a"], workers=1)  # the first request sizes the pool
from bench_learn import comparison_vectors
x, y = comparison_vectors()
vectors, labels = x.tolist(), y.tolist()
t0 = time.perf_counter()
vc.train_logistic_regression(vectors, labels)
print(time.perf_counter() - t0)
"""


def one_worker_seconds():
    code = ONE_WORKER.format(path=os.path.dirname(os.path.abspath(__file__)))
    out = subprocess.run([sys.executable, "-c", code], check=True, capture_output=True, text=True)
    return float(out.stdout.split()[-1])


def main():
    warnings.simplefilter("ignore", FutureWarning)  # scikit-learn's renaming of C
    x, y = comparison_vectors()
    vectors = x.tolist()
    labels = y.tolist()
    table = Table(f"Classifier training on {N} vectors of {FEATURES} features (seconds per call)",
                  "learn.csv")

    # Taken in turn, twice each: a slow spell of the shared machine falls on both alike.
    times = best_interleaved({"ours": lambda: vc.train_logistic_regression(vectors, labels),
                              "theirs": lambda: LogisticRegression(C=1.0 / (N * 0.01)).fit(x, y)}, rounds=2)
    ours_t, theirs_t = times["ours"], times["theirs"]
    weights, bias, _ = vc.train_logistic_regression(vectors, labels, max_iterations=MAX_ITERATIONS)
    model = LogisticRegression(C=1.0 / (N * 0.01)).fit(x, y)
    table.add("train_logistic_regression", ours_t, {"sklearn LogisticRegression lbfgs": theirs_t})
    table.add("train_logistic_regression, one worker", one_worker_seconds(),
              {"sklearn LogisticRegression lbfgs": theirs_t})
    used = iterations_used(vectors, labels, (weights, bias, 0.5))
    print(f"logistic regression: {used} gradient-descent iterations of at most {MAX_ITERATIONS}"
          f" ({ours_t / max(used, 1) * 1e3:.2f} ms per iteration, list conversion included);"
          f" scikit-learn: {int(model.n_iter_[0])} L-BFGS iterations")
    ours_pred = (x @ np.asarray(weights) + bias) > 0
    print(f"logistic predictions equal to scikit-learn's: {np.mean(ours_pred == model.predict(x)):.2%}")

    ours_t, text = best_of(lambda: vc.train_decision_tree(vectors, labels), repeat=1)
    theirs_t, tree = best_of(lambda: DecisionTreeClassifier(max_depth=5, min_samples_leaf=5,
                                                          min_samples_split=10).fit(x, y), repeat=1)
    table.add("train_decision_tree depth 5", ours_t, {"sklearn DecisionTreeClassifier": theirs_t})
    root = json.loads(text)["root"].get("Split", {})
    print(f"first split: ours feature {root.get('feature_index')} at {root.get('threshold')}, "
          f"scikit-learn feature {tree.tree_.feature[0]} at {tree.tree_.threshold[0]:.6g}")
    table.show()


if __name__ == "__main__":
    main()
