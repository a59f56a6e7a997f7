"""Training the logistic-regression and decision-tree classifiers from the host."""

import json
import random

import pytest

import vorlith._core as vc

LEAF_HALF = '{"root":{"Leaf":{"prediction":true,"probability":0.5}},"match_threshold":0.5}'
ONE_SPLIT = ('{"root":{"Split":{"feature_index":0,"threshold":0.5,'
             '"left":{"Leaf":{"prediction":false,"probability":0.0}},'
             '"right":{"Leaf":{"prediction":true,"probability":1.0}}}},"match_threshold":0.5}')


@pytest.mark.parametrize(("vectors", "labels", "kwargs", "expected"), [
    ([[0.9], [0.1]], [True, False], {}, LEAF_HALF),
    ([[0.9], [0.1]], [True, False], {"max_depth": 0, "min_samples_split": 2, "min_samples_leaf": 1},
     LEAF_HALF),
    ([[0.9], [0.1]], [True, False], {"min_samples_split": 2, "min_samples_leaf": 1}, ONE_SPLIT),
    ([], [], {"match_threshold": 2}, '{"root":{"Leaf":{"prediction":false,"probability":0.0}},'
                                     '"match_threshold":2.0}'),
    ([[0.1, 0.1], [0.9, 0.9]], [False, True], {"min_samples_split": 2, "min_samples_leaf": 1},
     ONE_SPLIT),
])
def test_decision_tree_table(vectors, labels, kwargs, expected):
    assert vc.train_decision_tree(vectors, labels, **kwargs) == expected


def test_decision_tree_json_reads_back():
    rng = random.Random(3)
    vectors = [[rng.random() for _ in range(3)] for _ in range(300)]
    labels = [v[0] + 0.3 * v[1] > 0.6 for v in vectors]
    text = vc.train_decision_tree(vectors, labels, max_depth=4)
    tree = json.loads(text)
    assert list(tree) == ["root", "match_threshold"]
    assert "Split" in tree["root"]
    assert " " not in text


def test_deep_tree_does_not_exhaust_the_stack():
    vectors = [[float(j)] for j in range(3000)]
    labels = [j % 2 == 1 for j in range(3000)]
    text = vc.train_decision_tree(vectors, labels, max_depth=10**9, min_samples_leaf=1,
                                  min_samples_split=2)
    assert text.count("Leaf") > 1000


@pytest.mark.parametrize(("kwargs", "expected"), [
    ({"max_iterations": 0, "threshold": 0.7}, ([0.0, 0.0], 0.0, 0.7)),
])
def test_logistic_without_iterations(kwargs, expected):
    assert vc.train_logistic_regression([[1.0, 2.0], [0.0, 1.0, 3.0]], [True, False], **kwargs) == expected


def test_logistic_one_step():
    weights, bias, threshold = vc.train_logistic_regression(
        [[1.0], [0.0]], [True, False], learning_rate=0.1, max_iterations=1, regularization=0)
    assert weights == [pytest.approx(0.025)] and bias == 0.0 and threshold == 0.5


def test_logistic_separates_a_separable_set():
    rng = random.Random(7)
    vectors, labels = [], []
    while len(vectors) < 300:
        a, b = rng.random(), rng.random()
        if abs(a + b - 1.0) < 0.2:
            continue
        vectors.append([a, b])
        labels.append(a + b > 1.0)
    weights, bias, _ = vc.train_logistic_regression(vectors, labels, learning_rate=1.0,
                                                    max_iterations=5000, regularization=0.0)
    for v, y in zip(vectors, labels, strict=True):
        assert (bias + weights[0] * v[0] + weights[1] * v[1] > 0) == y


@pytest.mark.parametrize("train", [vc.train_logistic_regression, vc.train_decision_tree])
@pytest.mark.parametrize(("vectors", "labels", "exc", "text"), [
    ([[1.0], [0.0]], [True], ValueError, "invalid configuration: vectors and labels must have same length"),
    ([[1.0, 2.0], [1.0, 2.0, 3.0], [1.0]], [True, False, True], ValueError,
     "invalid configuration: vector 2 has 1 values, fewer than the 2 of the first vector"),
    ([[1.0]], [1], TypeError, "argument 'labels': item 0: must be bool, not int"),
    ([[1.0], ["x"]], [True, False], TypeError, "argument 'vectors': item 1: "),
    ([1.0], [True], TypeError, "argument 'vectors': item 0: "),
    ("ab", [True], TypeError, "argument 'vectors': "),
])
def test_training_errors(train, vectors, labels, exc, text):
    with pytest.raises(exc) as info:
        train(vectors, labels)
    assert str(info.value).startswith(text), str(info.value)


def test_logistic_empty_set():
    with pytest.raises(ValueError, match="^empty input: need at least one training example$"):
        vc.train_logistic_regression([], [])


def test_negative_counts_overflow():
    with pytest.raises(OverflowError):
        vc.train_decision_tree([[1.0]], [True], max_depth=-1)
    with pytest.raises(OverflowError):
        vc.train_logistic_regression([[1.0]], [True], max_iterations=-1)


def test_ctrl_c_stops_long_logistic_training():
    # Training keeps the interpreter lock, so a real SIGINT interrupts it. A NaN makes
    # every step NaN, so training never stops by itself.
    fresh = pytest.importorskip("fresh")
    setup = "vectors = [[0.1, 0.9], [0.8, float('nan')]] * 30000\nlabels = [False, True] * 30000"
    call = "vc.train_logistic_regression(vectors, labels, max_iterations=10**12)"
    then = ("assert_idle()\n"
            "assert vc.train_logistic_regression([[1.0], [0.0]], [True, False], max_iterations=1, "
            "regularization=0.0)[0] == [0.025]")
    fresh.assert_interrupted(setup, call, via="signal", budget=1.0, then=then)
