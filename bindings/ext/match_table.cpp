// match_table: the ids and scores of a run's PyMatchResults in bulk, for array work on
// millions of pairs (vorlith.linkage turns the scores into levels with NumPy). Reading
// them one attribute at a time makes a list per pair; this reads the objects' fields
// directly, with the interpreter lock held, and stops on Ctrl-C.
#include <algorithm>
#include <cstddef>
#include <vector>

#include "kit/kit.hpp"
#include "kit/numpy.hpp"
#include "pipeline/match_result.hpp"
#include "vorlith/parallel/stop.hpp"

namespace vorlith::py {
namespace {

constexpr char kMatchTableDoc[] =
    "match_table(results)\n--\n\n"
    "The ids and scores of pipeline match results, for array work.\n\n"
    "Returns (left_ids, right_ids, scores): two lists of str and a float64 array of shape\n"
    "(len(results), number of scores) whose row i holds results[i].scores. Every result\n"
    "must have the same number of scores.";

// vorlith._core.PyMatchResult, or null with an exception set.
Ref match_result_type() {
    Ref core = Ref::steal(PyImport_ImportModule("vorlith._core"));
    if (!core) return Ref();
    return Ref::steal(PyObject_GetAttrString(core.get(), "PyMatchResult"));
}

PyObject* match_table(Call& c) {
    Ref type = match_result_type();
    if (!type) return nullptr;
    PyObject* given = c.object("results");
    Ref fast = Ref::steal(PyUnicode_Check(given) ? nullptr : PySequence_Fast(given, ""));
    if (!fast) {
        PyErr_SetString(PyExc_TypeError, "argument 'results': expected a sequence of PyMatchResult");
        return nullptr;
    }
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(fast.get());
    PyObject** items = PySequence_Fast_ITEMS(fast.get());
    auto* match_type = reinterpret_cast<PyTypeObject*>(type.get());
    std::size_t width = 0;
    for (Py_ssize_t i = 0; i < n; ++i) {
        if (!PyObject_TypeCheck(items[i], match_type)) {
            PyErr_SetString(PyExc_TypeError,
                            "argument 'results': expected a sequence of PyMatchResult");
            return nullptr;
        }
        const std::size_t count = MatchResultObject::of(items[i])->count;
        if (i == 0) width = count;
        if (count != width) {
            PyErr_SetString(PyExc_ValueError, "results have different numbers of scores");
            return nullptr;
        }
    }
    Ref left = Ref::steal(PyList_New(n));
    Ref right = Ref::steal(PyList_New(n));
    if (!left || !right) return nullptr;
    std::vector<double> scores(static_cast<std::size_t>(n) * width);
    interruptible([&] {
        const parallel::Checkpoint stop;
        for (Py_ssize_t i = 0; i < n; ++i) {
            stop.check();
            const MatchResultObject* m = MatchResultObject::of(items[i]);
            PyList_SET_ITEM(left.get(), i, Py_NewRef(m->left_id));
            PyList_SET_ITEM(right.get(), i, Py_NewRef(m->right_id));
            std::copy(m->scores, m->scores + width, scores.begin() + static_cast<std::ptrdiff_t>(i * width));
        }
    });
    Ref matrix = Ref::steal(float64_matrix(OwnedBuffer::adopt(std::move(scores)),
                                           static_cast<std::size_t>(n), width));
    if (!matrix) return nullptr;
    return PyTuple_Pack(3, left.get(), right.get(), matrix.get());
}

const Function kFunctions[] = {VORLITH_FUNCTION(match_table, kMatchTableDoc)};
const FunctionTable kTable("match_table", kFunctions);

}  // namespace
}  // namespace vorlith::py
