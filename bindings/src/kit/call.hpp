// Call: the arguments of one host call bound to the parameters of its Signature, and
// the extractors that convert them. Binding reports missing, surplus, duplicated and
// unknown arguments with the interpreter's own wording, naming the callable.
// Extractors return Got<T>, which is empty only when a host exception is set:
//   - a str parameter takes only str (its UTF-8 form, valid for the call, not copied);
//   - a list-of-str parameter takes any sequence but a str, copied into owned text;
//   - integers are unsigned 64-bit unless named otherwise; negatives and values past
//     the range raise the interpreter's own OverflowError, unprefixed;
//   - floats take any real number (int, float, objects with __float__);
//   - opt_* extractors give an empty optional for an omitted argument and for an
//     explicit None; a None given where the default is not None is a TypeError.
// Other conversion failures raise TypeError "argument '{name}': ...".
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "kit/convert.hpp"
#include "kit/signature.hpp"

namespace vorlith::py {

template <class T>
class Got {
  public:
    Got() = default;  // failure: a host exception is set
    Got(T value) : v_(std::move(value)) {}
    explicit operator bool() const noexcept { return v_.has_value(); }
    T& operator*() & { return *v_; }
    T&& operator*() && { return std::move(*v_); }
    T* operator->() { return &*v_; }

  private:
    std::optional<T> v_;
};

class Call {
  public:
    // Vectorcall form: args[0..nargs) positional, then one value per name in kwnames.
    Call(const Signature& sig, PyObject* self, PyObject* const* args, Py_ssize_t nargs,
         PyObject* kwnames);
    // Classic form (constructors): a tuple and an optional dict.
    Call(const Signature& sig, PyObject* self, PyObject* args, PyObject* kwargs);

    // False with TypeError set when the arguments do not fit the signature.
    bool bound() const noexcept { return bound_; }
    const Signature& signature() const noexcept { return sig_; }
    PyObject* self() const noexcept { return self_; }

    // The argument given for name, or its default (borrowed for the call).
    PyObject* object(const char* name);
    // Whether the caller passed name (by position or keyword) with a value other than None.
    bool given(const char* name);

    Got<std::string_view> utf8(const char* name);
    Got<std::optional<std::string_view>> opt_utf8(const char* name);
    // A str's code points as it holds them (see units_of).
    Got<text::CodeUnits> units(const char* name);
    Got<std::uint64_t> u64(const char* name);
    Got<std::optional<std::uint64_t>> opt_u64(const char* name);
    Got<std::int64_t> i64(const char* name);
    Got<double> f64(const char* name);
    // For a parameter whose text signature shows the default as "...": fallback when
    // the caller did not pass it, else the given number.
    Got<double> f64_or(const char* name, double fallback);
    Got<std::optional<double>> opt_f64(const char* name);
    Got<bool> boolean(const char* name);
    // with_units: the list also views each str's code points (StrList::units).
    Got<StrList> str_list(const char* name, bool with_units = false);
    Got<std::optional<StrList>> opt_str_list(const char* name);

  private:
    bool bind(PyObject* const* args, std::size_t nargs, PyObject* const* kwnames,
              PyObject* const* kwvalues, std::size_t nkw);
    int slot(const char* name);
    // Slot value or nullptr for "omitted or None" when the default is None.
    PyObject* optional_object(const char* name, int& index);

    const Signature& sig_;
    PyObject* self_;
    // Borrowed; only the first params().size() entries are ever set or read.
    std::array<PyObject*, Signature::kMaxParams> values_;
    std::size_t next_slot_ = 0;     // extractors usually ask in signature order
    std::uint32_t given_mask_ = 0;  // bit i: parameter i was passed by the caller
    bool bound_ = false;
};

}  // namespace vorlith::py
