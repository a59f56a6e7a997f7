/*
 * Converts host sequences into vectors of doubles for the core, as either one flat list or a list
 * of rows. fast_sequence rejects str and non-sequences, then materializes the items with
 * PySequence_Fast. fill turns each item into a double, and float_rows_of repeats both steps for
 * each row with the row's index. Error messages carry the item's position but no parameter name,
 * which the caller prefixes.
 */
#include "pipeline/floats.hpp"

#include "kit/ref.hpp"

namespace vorlith::py {

namespace {

// The items of a sequence that is not a str, or null with TypeError set.
PyObject* fast_sequence(PyObject* seq, const char* what) {
    if (PyUnicode_Check(seq) || !PySequence_Check(seq)) {
        PyErr_Format(PyExc_TypeError, "must be %s, not %.100s", what, Py_TYPE(seq)->tp_name);
        return nullptr;
    }
    return PySequence_Fast(seq, what);
}

// Fills out from the items of fast; item_prefix names the sequence in messages.
bool fill(PyObject* fast, std::vector<double>& out, Py_ssize_t row) {
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(fast);
    PyObject** items = PySequence_Fast_ITEMS(fast);
    // The vector is sized once up front. On failure it is left partly filled, and both callers
    // discard it.
    out.resize(static_cast<std::size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
        const double v = PyFloat_AsDouble(items[i]);
        // PyFloat_AsDouble returns -1.0 both on error and for a real -1.0, so the pending
        // exception decides which case this is. Without this check, a genuine -1.0 would be
        // rejected.
        if (v == -1.0 && PyErr_Occurred()) {
            // Only TypeError is reworded with the item's position. Other failures, such as
            // OverflowError from an int too large for a double, pass through unchanged.
            if (!PyErr_ExceptionMatches(PyExc_TypeError)) return false;
            PyErr_Clear();
            // row is -1 for a flat list. A row index selects the two-level message instead: row 2,
            // item 3 gives "item 2[3] must be a real number, not …".
            if (row < 0) {
                PyErr_Format(PyExc_TypeError, "item %zd must be a real number, not %.100s", i,
                             Py_TYPE(items[i])->tp_name);
            } else {
                PyErr_Format(PyExc_TypeError, "item %zd[%zd] must be a real number, not %.100s",
                             row, i, Py_TYPE(items[i])->tp_name);
            }
            return false;
        }
        out[static_cast<std::size_t>(i)] = v;
    }
    return true;
}

}  // namespace

std::optional<std::vector<double>> float_list_of(PyObject* seq) {
    Ref fast = Ref::steal(fast_sequence(seq, "a sequence of float"));
    if (!fast) return std::nullopt;
    std::vector<double> out;
    if (!fill(fast.get(), out, -1)) return std::nullopt;
    return out;
}

std::optional<std::vector<std::vector<double>>> float_rows_of(PyObject* seq) {
    Ref fast = Ref::steal(fast_sequence(seq, "a sequence of sequences of float"));
    if (!fast) return std::nullopt;
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(fast.get());
    PyObject** items = PySequence_Fast_ITEMS(fast.get());
    // All rows are allocated before conversion, so fill can write each row in place by index.
    std::vector<std::vector<double>> rows(static_cast<std::size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* item = items[i];
        // Each row is checked here rather than in fast_sequence, so the message can name the row's
        // index.
        if (PyUnicode_Check(item) || !PySequence_Check(item)) {
            PyErr_Format(PyExc_TypeError, "item %zd must be a sequence of float, not %.100s", i,
                         Py_TYPE(item)->tp_name);
            return std::nullopt;
        }
        Ref row = Ref::steal(PySequence_Fast(item, "must be a sequence of float"));
        if (!row) return std::nullopt;
        if (!fill(row.get(), rows[static_cast<std::size_t>(i)], i)) return std::nullopt;
    }
    return rows;
}

}  // namespace vorlith::py
