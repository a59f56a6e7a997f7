#include "kit/numpy.hpp"

#define NPY_NO_DEPRECATED_API NPY_2_0_API_VERSION
#define PY_ARRAY_UNIQUE_SYMBOL VORLITH_ARRAY_API
#include <numpy/arrayobject.h>

#include <memory>
#include <thread>

#include "kit/boundary.hpp"
#include "kit/gil.hpp"
#include "kit/ref.hpp"
#include "vorlith/parallel/thread.hpp"

namespace vorlith::py {

namespace {

constexpr const char* kNoNumpy = "Failed to access NumPy array API capsule";

// Imports NumPy on a helper thread while this one waits without the lock. The host
// runs signal handlers on the main thread only, so Ctrl-C cannot land inside NumPy's
// own initialisation (which, once interrupted, refuses every later attempt); it is
// raised when this call returns. Null with the import's exception set on failure.
Ref import_numpy_aside() {
    Ref module;
    Ref error;
    std::thread helper = parallel::spawn_thread([&] {
        HostEntry entry;
        if (!entry) return;
        module = Ref::steal(PyImport_ImportModule("numpy"));
        if (!module) error = Ref::steal(PyErr_GetRaisedException());
    });
    PyThreadState* ts = PyEval_SaveThread();
    helper.join();
    detail::reattach(ts);
    if (error) {
        PyErr_SetRaisedException(error.release());
    } else if (!module) {
        raise_internal("the interpreter is shutting down");
    }
    return module;
}

// Loads the array API unless it is loaded. A NumPy that cannot be imported raises the
// fatal exception; any other failure of the import propagates as it is.
bool numpy_ready() {
    if (PyArray_API != nullptr) return true;
    Ref name = Ref::steal(PyUnicode_FromString("numpy._core._multiarray_umath"));
    if (!name) return false;
    Ref loaded = Ref::steal(PyImport_GetModule(name.get()));
    if (!loaded) {
        if (PyErr_Occurred()) return false;
        if (!import_numpy_aside()) {
            if (PyErr_ExceptionMatches(PyExc_ImportError)) raise_internal(kNoNumpy);
            return false;
        }
    }
    if (_import_array() < 0) {
        PyArray_API = nullptr;
        if (PyErr_ExceptionMatches(PyExc_ImportError) ||
            PyErr_ExceptionMatches(PyExc_AttributeError))
            raise_internal(kNoNumpy);
        return false;
    }
    return true;
}

constexpr const char* kBufferCapsule = "vorlith.owned_buffer";

void free_buffer(PyObject* capsule) {
    delete static_cast<OwnedBuffer*>(PyCapsule_GetPointer(capsule, kBufferCapsule));
}

int type_number(Element element) noexcept {
    switch (element) {
        case Element::Float32:
            return NPY_FLOAT32;
        case Element::Float64:
            return NPY_FLOAT64;
        case Element::Int32:
            return NPY_INT32;
        case Element::Int64:
            return NPY_INT64;
        case Element::UInt64:
            return NPY_UINT64;
        case Element::UInt16:
            return NPY_UINT16;
    }
    return NPY_NOTYPE;
}

}  // namespace

PyObject* owned_array(OwnedBuffer&& data) {
    if (!numpy_ready()) return nullptr;
    auto owned = std::make_unique<OwnedBuffer>(std::move(data));
    npy_intp flat[1] = {static_cast<npy_intp>(owned->size())};
    // An empty buffer may have no storage; NumPy then allocates its own (empty) one.
    Ref array = Ref::steal(PyArray_SimpleNewFromData(
        1, flat, type_number(owned->element()), owned->size() == 0 ? nullptr : owned->data()));
    if (!array) return nullptr;
    Ref capsule = Ref::steal(PyCapsule_New(owned.get(), kBufferCapsule, &free_buffer));
    if (!capsule) return nullptr;
    owned.release();  // the capsule frees the buffer now
    if (PyArray_SetBaseObject(reinterpret_cast<PyArrayObject*>(array.get()), capsule.release()) < 0)
        return nullptr;
    return array.release();
}

PyObject* float64_matrix(OwnedBuffer&& data, std::size_t rows, std::size_t cols) {
    if (data.element() != Element::Float64) {
        PyErr_SetString(PyExc_SystemError, "float64_matrix() takes a float64 buffer");
        return nullptr;
    }
    return owned_matrix(std::move(data), rows, cols);
}

PyObject* owned_matrix(OwnedBuffer&& data, std::size_t rows, std::size_t cols) {
    Ref array = Ref::steal(owned_array(std::move(data)));
    if (!array) return nullptr;
    npy_intp shape[2] = {static_cast<npy_intp>(rows), static_cast<npy_intp>(cols)};
    PyArray_Dims dims{shape, 2};
    PyObject* matrix =
        PyArray_Newshape(reinterpret_cast<PyArrayObject*>(array.get()), &dims, NPY_CORDER);
    if (matrix == nullptr) {
        // Keep the host's text, as ValueError.
        Ref text;
        if (PyObject* exc = PyErr_GetRaisedException()) {
            Ref owned_exc = Ref::steal(exc);
            text = Ref::steal(PyObject_Str(exc));
        }
        if (text) PyErr_SetObject(PyExc_ValueError, text.get());
        return nullptr;
    }
    return matrix;
}

}  // namespace vorlith::py
