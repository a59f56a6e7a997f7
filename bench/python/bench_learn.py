"""Classifier training against scikit-learn on 1M comparison vectors of 5 features, as
ratios in one run, both on one core.

Ours takes lists of lists of floats and lists of bools (their conversion is inside the
timing); scikit-learn takes NumPy arrays. Our logistic regression is plain batch
gradient descent (learning rate 0.1, at most 1000 iterations, L2 0.01); scikit-learn's
uses L-BFGS with the matching penalty C = 1 / (N x 0.01). The bench says whether ours
reached its iteration cap. The decision trees have depth 5, min_samples_leaf 5 and
min_samples_split 10 on both sides; the bench reports whether the first split agrees.
"""

import json
import os
import time
import warnings

import numpy as np
from sklearn.linear_model import LogisticRegression
from sklearn.tree import DecisionTreeClassifier

import vorlith._core as vc
from benchlib import Table, best_of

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


def main():
    warnings.simplefilter("ignore", FutureWarning)  # scikit-learn's renaming of C
    x, y = comparison_vectors()
    vectors = x.tolist()
    labels = y.tolist()
    table = Table(f"Classifier training on {N} vectors of {FEATURES} features (seconds per call)",
                  "learn.csv")

    ours_t, (weights, bias, _) = best_of(lambda: vc.train_logistic_regression(vectors, labels), repeat=1)
    theirs_t, model = best_of(lambda: LogisticRegression(C=1.0 / (N * 0.01)).fit(x, y), repeat=1)
    table.add("train_logistic_regression", ours_t, {"sklearn LogisticRegression lbfgs": theirs_t})
    one_less = vc.train_logistic_regression(vectors, labels, max_iterations=MAX_ITERATIONS - 1)
    capped = one_less != (weights, bias, 0.5)
    print(f"logistic regression: {'all ' + str(MAX_ITERATIONS) if capped else 'fewer than ' + str(MAX_ITERATIONS)}"
          f" iterations ({ours_t / MAX_ITERATIONS * 1e3 if capped else float('nan'):.2f} ms per iteration);"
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
