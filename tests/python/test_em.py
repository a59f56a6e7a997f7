"""estimate_fellegi_sunter_params and PyEmResult."""

import inspect
import math
import random

import pytest

import vorlith._core as vc


def test_signature_and_docs():
    sig = inspect.signature(vc.estimate_fellegi_sunter_params)
    assert str(sig) == "(vectors, max_iterations=100, convergence_threshold=1e-06, initial_p_match=0.1)"
    assert vc.estimate_fellegi_sunter_params.__doc__ == (
        "Estimate Fellegi-Sunter m/u probabilities from comparison vectors using EM.")
    assert vc.PyEmResult.__doc__ == "Result of EM estimation of Fellegi-Sunter parameters."


def test_no_vectors():
    r = vc.estimate_fellegi_sunter_params([])
    assert (r.m_probs, r.u_probs, r.p_match, r.iterations, r.converged) == ([], [], 0.1, 0, True)
    assert isinstance(r.iterations, int) and isinstance(r.converged, bool)


def test_zero_iterations_return_the_start():
    r = vc.estimate_fellegi_sunter_params([[1.0, 0.0, 0.2], [0.0]], max_iterations=0,
                                          initial_p_match=0.3)
    assert r.m_probs == [0.9, 0.9, 0.9]
    assert r.u_probs == [0.1, 0.1, 0.1]
    assert (r.p_match, r.iterations, r.converged) == (0.3, 0, False)


def test_cut_off_at_one_half():
    # Every weight stays at p after one iteration, so m_k is the share of agreeing vectors.
    r = vc.estimate_fellegi_sunter_params([[0.5, 0.4999], [0.5, 0.4999], [float("nan"), 0.7],
                                           [0, 0.7]], max_iterations=1)
    assert r.m_probs == pytest.approx([0.5, 0.5])


def test_all_agreeing_vectors_clamp():
    r = vc.estimate_fellegi_sunter_params([(1, 1.0)] * 10, max_iterations=1)
    assert r.m_probs == [0.999999, 0.999999]
    assert r.u_probs == [0.999999, 0.999999]


def test_recovers_known_parameters():
    rng = random.Random(3)
    m, u, p = [0.95, 0.85, 0.9], [0.05, 0.2, 0.1], 0.3
    vectors = []
    for _ in range(8000):
        match = rng.random() < p
        vectors.append([1.0 if rng.random() < (mk if match else uk) else 0.0 for mk, uk in zip(m, u)])
    r = vc.estimate_fellegi_sunter_params(vectors, convergence_threshold=1e-7, max_iterations=300)
    assert r.converged and 1 <= r.iterations < 300
    assert r.p_match == pytest.approx(p, abs=0.03)
    assert r.m_probs == pytest.approx(m, abs=0.04)
    assert r.u_probs == pytest.approx(u, abs=0.04)
    assert all(1e-6 <= x <= 0.999999 for x in r.m_probs + r.u_probs)


def test_out_of_range_start_propagates_nan_and_never_converges():
    r = vc.estimate_fellegi_sunter_params([[1.0], [0.0]], max_iterations=5, initial_p_match=2.0)
    assert math.isnan(r.p_match)
    assert (r.iterations, r.converged) == (5, False)


def test_any_sequences_and_real_numbers_are_accepted():
    r = vc.estimate_fellegi_sunter_params(((1, True), [0.0, 0]), max_iterations=3)
    assert len(r.m_probs) == 2


@pytest.mark.parametrize(("kwargs", "exc", "message"), [
    ({"vectors": "ab"}, TypeError, "argument 'vectors': must be a sequence of sequences of float, not str"),
    ({"vectors": 5}, TypeError, "argument 'vectors': must be a sequence of sequences of float, not int"),
    ({"vectors": [[1.0], "ab"]}, TypeError, "argument 'vectors': item 1 must be a sequence of float, not str"),
    ({"vectors": [[1.0, None]]}, TypeError, "argument 'vectors': item 0[1] must be a real number, not NoneType"),
    ({"vectors": [], "max_iterations": -1}, OverflowError, None),
    ({"vectors": [], "max_iterations": 1.5}, TypeError, None),
    ({"vectors": [], "initial_p_match": "x"}, TypeError, None),
    ({"vectors": [], "convergence_threshold": None}, TypeError, None),
])
def test_argument_errors(kwargs, exc, message):
    with pytest.raises(exc) as e:
        vc.estimate_fellegi_sunter_params(**kwargs)
    if message is not None:
        assert str(e.value) == message


def test_result_is_read_only_and_has_no_constructor():
    r = vc.estimate_fellegi_sunter_params([[1.0]])
    for name in ("m_probs", "u_probs", "p_match", "iterations", "converged"):
        with pytest.raises(AttributeError):
            setattr(r, name, 1)
    with pytest.raises(TypeError, match="No constructor defined for PyEmResult"):
        vc.PyEmResult()
    # Each read builds a new list: changing it leaves the result as it was.
    r.m_probs.append(5.0)
    assert len(r.m_probs) == 1


@pytest.mark.parametrize("via", ["thread", "signal"])
def test_ctrl_c_stops_a_long_estimation(via):
    # The estimation releases the interpreter lock, so a thread can interrupt it too.
    fresh = pytest.importorskip("fresh", reason="the interrupt helpers are not on this branch yet")
    setup = "vectors = [[1.0, 0.0, 1.0], [0.0, 1.0, 0.0], [1.0, 1.0, 0.0]] * 50000"
    call = ("vc.estimate_fellegi_sunter_params(vectors, max_iterations=10**12, "
            "convergence_threshold=0.0)")
    then = "assert_idle()\nassert vc.estimate_fellegi_sunter_params(vectors[:3]).m_probs"
    fresh.assert_interrupted(setup, call, via=via, budget=1.0, then=then)
