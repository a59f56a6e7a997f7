// em_step: the sums of one EM step over some comparison vectors, so that an estimation
// whose vectors are spread over several processes adds the parts' sums and takes the
// M-step itself (vorlith.dask). Runs on the calling thread with the interpreter lock
// held; stops on Ctrl-C.
#include <cstdint>
#include <optional>
#include <vector>

#include "float_sequence.hpp"
#include "kit/kit.hpp"
#include "vorlith/learn/em.hpp"

namespace vorlith::py {
namespace {

// Converts the host arguments into plain vectors, checks any counts against the number of vectors,
// hands everything to learn::em_step_sums inside interruptible, and packs the sums into a tuple of
// an unsigned integer, a float and two float lists. kFunctions and kTable register em_step under
// the table name "em".
constexpr char kEmStepDoc[] =
    "em_step(vectors, m_probs, u_probs, p_match, counts=None)\n--\n\n"
    "The sums of one Fellegi-Sunter EM step over these comparison vectors.\n\n"
    "Returns (n, s, a, b): the number of vectors, the sum of their match weights, and per\n"
    "field the sums of the weights and of one minus the weights over the vectors that\n"
    "agree on it. Added over parts of the vectors they give the step's M-step:\n"
    "p = s / n, m_k = a_k / s, u_k = b_k / (n - s), clamped to [1e-6, 0.999999].\n"
    "counts (one per vector) makes each vector stand for that many: a table of the\n"
    "distinct agreement patterns with their counts gives the sums of all the vectors.";

PyObject* em_step(Call& c) {
    // Any error from PySequence_Fast is replaced by this TypeError, so the message always names
    // 'vectors'.
    Ref rows = Ref::steal(PySequence_Fast(c.object("vectors"), ""));
    if (!rows) {
        PyErr_SetString(PyExc_TypeError, "argument 'vectors': expected a sequence of sequences");
        return nullptr;
    }
    std::vector<std::vector<double>> vectors;
    vectors.reserve(static_cast<std::size_t>(PySequence_Fast_GET_SIZE(rows.get())));
    for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(rows.get()); ++i) {
        // floats_of has already set a TypeError naming 'vectors' when a row is not a float
        // sequence.
        auto row = floats_of(PySequence_Fast_GET_ITEM(rows.get(), i), "vectors");
        if (!row) return nullptr;
        vectors.push_back(std::move(*row));
    }
    auto m = floats_of(c.object("m_probs"), "m_probs");
    if (!m) return nullptr;
    auto u = floats_of(c.object("u_probs"), "u_probs");
    if (!u) return nullptr;
    auto p = c.f64("p_match");
    if (!p) return nullptr;
    std::vector<std::uint64_t> counts;
    if (PyObject* given = c.object("counts"); given != Py_None) {
        // Text and byte objects are refused before PySequence_Fast, which would otherwise iterate
        // them as characters or small integers.
        const bool bytes = PyUnicode_Check(given) || PyBytes_Check(given) || PyByteArray_Check(given);
        Ref fast = Ref::steal(bytes ? nullptr : PySequence_Fast(given, ""));
        if (!fast) {
            PyErr_SetString(PyExc_TypeError, "argument 'counts': expected a sequence of int");
            return nullptr;
        }
        for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(fast.get()); ++i) {
            // On error this returns the all-ones value, so PyErr_Occurred tells a real 2^64-1
            // apart from a negative, non-int or too-large count.
            const unsigned long long v = PyLong_AsUnsignedLongLong(PySequence_Fast_GET_ITEM(fast.get(), i));
            if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return nullptr;
            counts.push_back(v);
        }
        if (counts.size() != vectors.size()) {
            PyErr_SetString(PyExc_ValueError, "counts must have one entry per vector");
            return nullptr;
        }
    }
    const learn::EmSums sums =
        interruptible([&] { return learn::em_step_sums(vectors, *m, *u, *p, counts); });
    // Both lists are built before either is checked, so if one fails the other is still released
    // by its Ref.
    Ref a = Ref::steal(py_list(sums.a, [](double v) { return py_float(v); }));
    Ref b = Ref::steal(py_list(sums.b, [](double v) { return py_float(v); }));
    if (!a || !b) return nullptr;
    // "O" adds a reference for the tuple, and the Refs a and b drop their own on return.
    return Py_BuildValue("(KdOO)", static_cast<unsigned long long>(sums.n), sums.s, a.get(), b.get());
}

const Function kFunctions[] = {VORLITH_FUNCTION(em_step, kEmStepDoc)};
const FunctionTable kTable("em", kFunctions);

}  // namespace
}  // namespace vorlith::py
