// estimate_fellegi_sunter_params and its result class PyEmResult. The vectors are
// converted with the interpreter lock held; the estimation then runs on the calling
// thread with the lock released and stops at Ctrl-C.
#include <optional>
#include <utility>
#include <vector>

#include "kit/kit.hpp"
#include "kit/pickle.hpp"
#include "pipeline/em_args.hpp"
#include "pipeline/floats.hpp"
#include "vorlith/learn/em.hpp"

namespace vorlith::py {
namespace {

using EmResultObject = Boxed<learn::EmResult>;

constexpr char kEmResultDoc[] = "Result of EM estimation of Fellegi-Sunter parameters.";

// Borrows the EmResult stored inside the host object, so the reference is only usable while self
// is alive.
const learn::EmResult& em_of(PyObject* self) { return EmResultObject::of(self)->get(); }

PyObject* float_list(const std::vector<double>& values) {
    return py_list(values, [](double v) { return py_float(v); });
}

// Each getter converts on every access and builds a new host object from the stored values.
PyObject* get_m_probs(PyObject* self) { return float_list(em_of(self).m_probs); }
PyObject* get_u_probs(PyObject* self) { return float_list(em_of(self).u_probs); }
PyObject* get_p_match(PyObject* self) { return py_float(em_of(self).p_match); }
PyObject* get_iterations(PyObject* self) { return py_int(em_of(self).iterations); }
PyObject* get_converged(PyObject* self) { return py_bool(em_of(self).converged); }

const Getter kEmResultGetters[] = {
    {"m_probs", &get_m_probs},       {"u_probs", &get_u_probs},
    {"p_match", &get_p_match},       {"iterations", &get_iterations},
    {"converged", &get_converged},
};
// Pickled as (m_probs, u_probs, p_match, iterations, converged).
PyObject* em_state(PyObject* self) {
    // Both lists are built first and owned by Refs. The "O" conversions take their own references,
    // so the Refs drop theirs when the function returns, whether or not the tuple was built.
    Ref m = Ref::steal(get_m_probs(self));
    Ref u = Ref::steal(get_u_probs(self));
    if (!m || !u) return nullptr;
    const learn::EmResult& r = em_of(self);
    // iterations is widened to unsigned long long to match the "K" code, and converged is passed
    // as the bool singleton.
    return Py_BuildValue("(OOdKO)", m.get(), u.get(), r.p_match,
                         static_cast<unsigned long long>(r.iterations), r.converged ? Py_True : Py_False);
}

// Accepts only a list (or subclass) whose items are float objects, so an int among the stored
// probabilities rejects the state. An empty list gives an empty vector.
std::optional<std::vector<double>> float_list_of(PyObject* list) {
    if (!PyList_Check(list)) return std::nullopt;
    std::vector<double> out;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list); ++i) {
        PyObject* item = PyList_GET_ITEM(list, i);
        if (!PyFloat_Check(item)) return std::nullopt;
        out.push_back(PyFloat_AS_DOUBLE(item));
    }
    return out;
}

PyObject* em_restore(PyObject* state) {
    PyObject* m = nullptr;
    PyObject* u = nullptr;
    learn::EmResult r;
    unsigned long long iterations = 0;
    int converged = 0;
    // p_match is parsed straight into the result. The two probability objects are taken as any
    // object here and checked only below.
    if (!PyTuple_Check(state) ||
        !PyArg_ParseTuple(state, "OOdKp", &m, &u, &r.p_match, &iterations, &converged))
        return bad_state("PyEmResult");
    auto m_probs = float_list_of(m);
    auto u_probs = float_list_of(u);
    // If either probability list is malformed, the whole state is rejected and no result is
    // wrapped.
    if (!m_probs || !u_probs) return bad_state("PyEmResult");
    r.m_probs = std::move(*m_probs);
    r.u_probs = std::move(*u_probs);
    r.iterations = iterations;
    r.converged = converged != 0;
    return EmResultObject::wrap(std::move(r));
}

const Function kEmResultMethods[] = {VORLITH_PICKLE(em_state, em_restore)};

const ClassTable kEmResultClass(ClassDef{"PyEmResult", kEmResultDoc, kEmResultMethods, nullptr, nullptr,
                                         VORLITH_BOXED(learn::EmResult), nullptr,
                                         kEmResultGetters});

constexpr char kEstimateDoc[] =
    "estimate_fellegi_sunter_params(vectors, max_iterations=100, convergence_threshold=1e-6, "
    "initial_p_match=0.1)\n--\n\n"
    "Estimate Fellegi-Sunter m/u probabilities from comparison vectors using EM.";
// Arguments are converted in order, vectors first, so a bad vectors argument is reported before
// any EM setting is read.
PyObject* estimate_fellegi_sunter_params(Call& c) {
    auto vectors = float_rows_of(c.object("vectors"));
    if (!vectors) {
        // float_rows_of leaves a message without the parameter name, such as "item 2[0] must be a
        // real number, not str". This call turns it into "argument 'vectors': item 2[0] …".
        prefix_pending_error("argument 'vectors': ");
        return nullptr;
    }
    const auto config = em_config_of(c);
    if (!config) return nullptr;
    // The lambda captures vectors and config by reference. It can do so because detached runs it
    // on this thread and returns its result directly.
    learn::EmResult estimate =
        detached([&] { return learn::estimate_fellegi_sunter(*vectors, *config); });
    return EmResultObject::wrap(std::move(estimate));
}

const Function kFunctions[] = {
    VORLITH_FUNCTION(estimate_fellegi_sunter_params, kEstimateDoc),
};
const FunctionTable kTable("pipeline", kFunctions);

}  // namespace
}  // namespace vorlith::py
