// The edge between host calls and the core: every entry point runs inside
// boundary(), so that no C++ exception ever unwinds into the interpreter. A core
// VorlithError becomes ValueError with its text; a broken invariant or a failed
// resource becomes the fatal exception, which derives from BaseException so that
// `except Exception` does not swallow it. Work stopped by the host (kit/gil.hpp)
// returns the host exception that stopped it.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <exception>
#include <new>
#include <string_view>
#include <utility>

#include "kit/gil.hpp"
#include "vorlith/error.hpp"

namespace vorlith::py {

// The process-wide fatal exception type (created on first use; borrowed reference).
PyObject* fatal_error_type();

// Sets the fatal exception with msg (a generic text when null); returns nullptr.
PyObject* raise_internal(const char* msg) noexcept;

// Sets ValueError with text, all of it (embedded NULs included); returns nullptr.
PyObject* raise_value_error(std::string_view text);

// Sets ValueError with the error's text; returns nullptr.
PyObject* raise_error(const VorlithError& error);

template <class F>
auto boundary(F&& f) noexcept -> decltype(f()) {
    using R = decltype(f());
    try {
        return std::forward<F>(f)();
    } catch (const HostRaised&) {
        // Stopped work: its host exception (KeyboardInterrupt, ...) is set.
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::exception& e) {
        raise_internal(e.what());
    } catch (...) {
        raise_internal(nullptr);
    }
    if constexpr (std::is_pointer_v<R>) {
        return nullptr;
    } else {
        return R(-1);
    }
}

}  // namespace vorlith::py
