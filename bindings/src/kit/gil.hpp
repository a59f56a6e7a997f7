// Releasing and re-taking the interpreter lock.
//
// detached(work): runs work with the lock released; work must not touch any host
// object (no PyObject*, no Ref). The lock is taken back before it returns or throws.
// Attached: held by a pool worker around one call of a host callable.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <utility>

namespace vorlith::py {

template <class F>
decltype(auto) detached(F&& work) {
    struct Reattach {
        PyThreadState* ts;
        ~Reattach() { PyEval_RestoreThread(ts); }
    } guard{PyEval_SaveThread()};
    return std::forward<F>(work)();
}

struct Attached {
    PyGILState_STATE state = PyGILState_Ensure();
    Attached() = default;
    Attached(const Attached&) = delete;
    Attached& operator=(const Attached&) = delete;
    ~Attached() { PyGILState_Release(state); }
};

}  // namespace vorlith::py
