/*
 * Builds the __reduce__ tuple from a class's _from_state and a state, and turns a wrongly shaped
 * state into ValueError.
 */
#include "kit/pickle.hpp"

namespace vorlith::py {

PyObject* reduce_value(PyObject* self, PyObject* state) {
    Ref held = Ref::steal(state);
    if (!held) return nullptr;
    Ref restore = Ref::steal(PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(self)),
                                                    "_from_state"));
    if (!restore) return nullptr;
    return Py_BuildValue("(O(O))", restore.get(), held.get());
}

PyObject* bad_state(const char* class_name) {
    // Other errors, such as MemoryError, pass through; TypeError, ValueError, OverflowError or no
    // error become ValueError.
    if (PyErr_Occurred() && !PyErr_ExceptionMatches(PyExc_TypeError) &&
        !PyErr_ExceptionMatches(PyExc_ValueError) && !PyErr_ExceptionMatches(PyExc_OverflowError))
        return nullptr;
    PyErr_Format(PyExc_ValueError, "not a pickled state of %s", class_name);
    return nullptr;
}

}  // namespace vorlith::py
