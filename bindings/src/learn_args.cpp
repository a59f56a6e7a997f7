/*
 * Converts sequence arguments of a Call into core vectors. items_of turns any sequence that is not
 * a text or byte string into a fast sequence, and item_list walks it with a per-item converter
 * that writes into a vector sized up front. On failure, fail_arg and fail_item prefix the pending
 * exception with the argument name and item index. similarity_list, label_list and bool_list are
 * item_list with their own converters, while training_vectors walks a nested sequence row by row
 * into a TrainingSet, which checks each row.
 */
#include "learn_args.hpp"

#include <string>

namespace vorlith::py {
namespace {

// The items of a sequence argument as a fast sequence, or null with TypeError set.
// Text and byte strings are refused: they are sequences, but never of these items.
Ref items_of(PyObject* seq, const char* what) {
    // Text and byte strings pass PySequence_Check, so they have to be refused explicitly before
    // the generic check.
    if (PyUnicode_Check(seq) || PyBytes_Check(seq) || PyByteArray_Check(seq) ||
        !PySequence_Check(seq)) {
        PyErr_Format(PyExc_TypeError, "must be a sequence of %s, not %.100s", what,
                     Py_TYPE(seq)->tp_name);
        return Ref();
    }
    // PySequence_Fast yields a list or tuple whose items can be indexed directly. A null result,
    // with its exception set, becomes an empty Ref.
    return Ref::steal(PySequence_Fast(seq, "must be a sequence"));
}

// Prefixes the pending error with the argument and item, and returns failure.
template <class T>
Got<T> fail_item(const char* name, Py_ssize_t item) {
    // For name "labels" and item 3, a message "must be bool, not int" becomes "argument 'labels':
    // item 3: must be bool, not int".
    const std::string prefix =
        "argument '" + std::string(name) + "': item " + std::to_string(item) + ": ";
    prefix_pending_error(prefix.c_str());
    return {};
}

template <class T>
Got<T> fail_arg(const char* name) {
    const std::string prefix = "argument '" + std::string(name) + "': ";
    prefix_pending_error(prefix.c_str());
    return {};
}

bool to_index(PyObject* obj, std::uint64_t& out) {
    if (PyLong_CheckExact(obj)) {
        out = PyLong_AsUnsignedLongLong(obj);
    } else {
        Ref index = Ref::steal(PyNumber_Index(obj));
        if (!index) return false;
        out = PyLong_AsUnsignedLongLong(index.get());
    }
    // All-ones is also a legal value (2**64 - 1), so it means failure only when an exception is
    // pending.
    return !(out == static_cast<std::uint64_t>(-1) && PyErr_Occurred());
}

bool to_real(PyObject* obj, double& out) {
    // An exact float takes the unchecked fast path. Other objects go through PyFloat_AsDouble,
    // which also accepts ints.
    out = PyFloat_CheckExact(obj) ? PyFloat_AS_DOUBLE(obj) : PyFloat_AsDouble(obj);
    // A real -1.0 is legal input, so only -1.0 with a pending exception counts as failure.
    return !(out == -1.0 && PyErr_Occurred());
}

}  // namespace

namespace {

// The items of a sequence argument converted one by one: convert(item, out) returns
// false with an exception set on failure.
template <class T, class Convert>
Got<std::vector<T>> item_list(Call& c, const char* name, const char* what, Convert convert) {
    using Out = std::vector<T>;
    PyObject* arg = c.object(name);
    if (arg == nullptr) return {};
    Ref fast = items_of(arg, what);
    if (!fast) return fail_arg<Out>(name);
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(fast.get());
    PyObject** items = PySequence_Fast_ITEMS(fast.get());
    Out out(static_cast<std::size_t>(n));
    for (Py_ssize_t k = 0; k < n; ++k) {
        if (!convert(items[k], out[static_cast<std::size_t>(k)])) return fail_item<Out>(name, k);
    }
    return out;
}

}  // namespace

Got<std::vector<cluster::SimilarityTriple>> similarity_list(Call& c, const char* name) {
    return item_list<cluster::SimilarityTriple>(
        c, name, "(int, int, float) tuples", [](PyObject* t, cluster::SimilarityTriple& s) {
            // Only a tuple of exactly three items is accepted, so a list [1, 2, 0.5] or a pair is
            // refused.
            if (!PyTuple_Check(t) || PyTuple_GET_SIZE(t) != 3) {
                PyErr_Format(PyExc_TypeError, "must be a tuple of (int, int, float), not %.100s",
                             Py_TYPE(t)->tp_name);
                return false;
            }
            // Evaluation stops at the first field that fails. The error prefix names the item but
            // not which field of it failed.
            return to_index(PyTuple_GET_ITEM(t, 0), s.i) && to_index(PyTuple_GET_ITEM(t, 1), s.j) &&
                   to_real(PyTuple_GET_ITEM(t, 2), s.similarity);
        });
}

Got<std::vector<std::int32_t>> label_list(Call& c, const char* name) {
    return item_list<std::int32_t>(c, name, "int", [](PyObject* item, std::int32_t& label) {
        int overflow = 0;
        // 2**40 fits a long long, so the overflow flag stays 0, but it is above INT32_MAX and is
        // refused below. A non-integer item leaves the TypeError that this call raises.
        const long long v = PyLong_AsLongLongAndOverflow(item, &overflow);
        if (v == -1 && PyErr_Occurred()) return false;
        if (overflow != 0 || v < INT32_MIN || v > INT32_MAX) {
            PyErr_SetString(PyExc_OverflowError, "label does not fit in a signed 32-bit integer");
            return false;
        }
        label = static_cast<std::int32_t>(v);
        return true;
    });
}

Got<std::vector<std::uint8_t>> bool_list(Call& c, const char* name) {
    return item_list<std::uint8_t>(c, name, "bool", [](PyObject* item, std::uint8_t& label) {
        // Only the two bool singletons pass, so 1 and 0 are refused even though they compare equal
        // to True and False.
        if (!PyBool_Check(item)) {
            PyErr_Format(PyExc_TypeError, "must be bool, not %.100s", Py_TYPE(item)->tp_name);
            return false;
        }
        label = item == Py_True ? 1 : 0;
        return true;
    });
}

Got<classify::TrainingSet> training_vectors(Call& c, const char* name) {
    using Out = classify::TrainingSet;
    PyObject* arg = c.object(name);
    if (arg == nullptr) return {};
    Ref fast = items_of(arg, "sequences of float");
    if (!fast) return fail_arg<Out>(name);
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(fast.get());
    PyObject** items = PySequence_Fast_ITEMS(fast.get());
    Out out;
    std::vector<double> row;
    for (Py_ssize_t k = 0; k < n; ++k) {
        Ref inner = items_of(items[k], "float");
        if (!inner) return fail_item<Out>(name, k);
        const Py_ssize_t m = PySequence_Fast_GET_SIZE(inner.get());
        PyObject** values = PySequence_Fast_ITEMS(inner.get());
        // One row buffer is reused for every item and resized to that item's length before its
        // values are written.
        row.resize(static_cast<std::size_t>(m));
        for (Py_ssize_t v = 0; v < m; ++v) {
            if (!to_real(values[v], row[static_cast<std::size_t>(v)])) return fail_item<Out>(name, k);
        }
        // Reserves only once the first row's width is known, sizing the set for n rows of that
        // width.
        if (k == 0) out.reserve(static_cast<std::size_t>(n), row.size());
        // add checks each row against the set. Its core error goes through raise_error without the
        // item prefix.
        if (auto ok = out.add(row); !ok) {
            raise_error(ok.error());
            return {};
        }
    }
    return out;
}

}  // namespace vorlith::py
