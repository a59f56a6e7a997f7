#include "kit/boundary.hpp"

#include <string>

namespace vorlith::py {

namespace {
constexpr const char* kGenericFatal = "internal error in vorlith (no further detail)";
PyObject* FATAL_ERROR_TYPE = nullptr;  // one per process; the module is single-interpreter
}  // namespace

PyObject* fatal_error_type() {
    if (FATAL_ERROR_TYPE == nullptr) {
        FATAL_ERROR_TYPE = PyErr_NewExceptionWithDoc(
            "vorlith.InternalError",
            "A broken internal invariant or a resource that could not be had.",
            PyExc_BaseException, nullptr);
    }
    return FATAL_ERROR_TYPE;
}

PyObject* raise_internal(const char* msg) noexcept {
    if (PyErr_Occurred()) PyErr_Clear();  // a half-set error must not be chained in
    PyObject* type = fatal_error_type();
    if (type == nullptr) return nullptr;  // creating the type failed: that error stands
    PyErr_SetString(type, (msg != nullptr && *msg != '\0') ? msg : kGenericFatal);
    return nullptr;
}

PyObject* raise_error(const VorlithError& error) {
    const std::string text = to_text(error);
    PyErr_SetString(PyExc_ValueError, text.c_str());
    return nullptr;
}

}  // namespace vorlith::py
