#include "kit/boundary.hpp"

#include <string>

#include "kit/ref.hpp"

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

PyObject* raise_value_error(std::string_view text) {
    // Sized, not a C string: a caller's name quoted in the text may hold a NUL.
    Ref message = Ref::steal(
        PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace"));
    if (!message) return nullptr;
    PyErr_SetObject(PyExc_ValueError, message.get());
    return nullptr;
}

PyObject* raise_error(const VorlithError& error) { return raise_value_error(to_text(error)); }

}  // namespace vorlith::py
