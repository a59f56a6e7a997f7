// Shared or exclusive access of one host object for the whole of a method call. A
// method that only reads its object takes SharedAccess, one that changes it
// ExclusiveAccess; a conflicting call still running on the same object (possible
// only from another host thread while the first runs without the interpreter lock)
// makes the new call fail at once with RuntimeError. Nothing ever waits.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "vorlith/parallel/access_gate.hpp"

namespace vorlith::py {

using parallel::AccessGate;

// Sets RuntimeError naming the object's type; returns nullptr.
inline PyObject* raise_access_conflict(PyObject* self) {
    PyObject* name = PyType_GetName(Py_TYPE(self));
    if (name == nullptr) return nullptr;
    PyErr_Format(PyExc_RuntimeError,
                 "%U object is in use by another thread; concurrent access refused", name);
    Py_DECREF(name);
    return nullptr;
}

class SharedAccess {
  public:
    SharedAccess(AccessGate& gate, PyObject* self) : gate_(gate), ok_(gate.try_shared()) {
        if (!ok_) raise_access_conflict(self);
    }
    ~SharedAccess() {
        if (ok_) gate_.release_shared();
    }
    SharedAccess(const SharedAccess&) = delete;
    SharedAccess& operator=(const SharedAccess&) = delete;
    explicit operator bool() const noexcept { return ok_; }

  private:
    AccessGate& gate_;
    bool ok_;
};

class ExclusiveAccess {
  public:
    ExclusiveAccess(AccessGate& gate, PyObject* self) : gate_(gate), ok_(gate.try_exclusive()) {
        if (!ok_) raise_access_conflict(self);
    }
    ~ExclusiveAccess() {
        if (ok_) gate_.release_exclusive();
    }
    ExclusiveAccess(const ExclusiveAccess&) = delete;
    ExclusiveAccess& operator=(const ExclusiveAccess&) = delete;
    explicit operator bool() const noexcept { return ok_; }

  private:
    AccessGate& gate_;
    bool ok_;
};

}  // namespace vorlith::py
