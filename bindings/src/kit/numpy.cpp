#include "kit/numpy.hpp"

#define NPY_NO_DEPRECATED_API NPY_2_0_API_VERSION
#define PY_ARRAY_UNIQUE_SYMBOL VORLITH_ARRAY_API
#include <numpy/arrayobject.h>

#include <memory>

#include "kit/boundary.hpp"
#include "kit/ref.hpp"

namespace vorlith::py {

namespace {

// Loads the array API unless it is loaded; raises the fatal exception otherwise.
bool numpy_ready() {
    if (PyArray_API != nullptr) return true;
    if (_import_array() < 0) {
        PyArray_API = nullptr;
        raise_internal("Failed to access NumPy array API capsule");
        return false;
    }
    return true;
}

constexpr const char* kBufferCapsule = "vorlith.float64_buffer";

void free_buffer(PyObject* capsule) {
    delete static_cast<Float64Buffer*>(PyCapsule_GetPointer(capsule, kBufferCapsule));
}

}  // namespace

PyObject* float64_matrix(Float64Buffer&& data, std::size_t rows, std::size_t cols) {
    if (!numpy_ready()) return nullptr;
    auto owned = std::make_unique<Float64Buffer>(std::move(data));
    npy_intp flat[1] = {static_cast<npy_intp>(owned->size())};
    Ref array = Ref::steal(PyArray_SimpleNewFromData(
        1, flat, NPY_FLOAT64, owned->size() == 0 ? nullptr : owned->data()));
    if (!array) return nullptr;
    Ref capsule = Ref::steal(PyCapsule_New(owned.get(), kBufferCapsule, &free_buffer));
    if (!capsule) return nullptr;
    owned.release();  // the capsule frees the buffer now
    if (PyArray_SetBaseObject(reinterpret_cast<PyArrayObject*>(array.get()), capsule.release()) < 0)
        return nullptr;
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
