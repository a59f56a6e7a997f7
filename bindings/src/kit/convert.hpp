// Conversions between host objects and core values, both ways. Argument-side
// converters set a host exception and return false/empty on failure; the caller
// (Call) adds the parameter name. Result builders return a new reference or null
// with an exception set.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kit/ref.hpp"
#include "vorlith/memory/large_block.hpp"
#include "vorlith/text/code_units.hpp"

namespace vorlith::py {

// A host list of str held for the length of a call: a strong reference to every item
// and a view of its UTF-8 form. Host strings are immutable and each keeps its UTF-8
// form for its life, so the views stay valid and unchanged even if the caller's list is
// changed meanwhile — the same guarantee a copy would give, without copying. Create and
// destroy with the interpreter lock held; the views may be read without it. On request
// it also views each str's own fixed-width code points (1, 2 or 4 bytes each), which a
// str holds for its whole life, so the core can read them without decoding.
class StrList {
  public:
    StrList() = default;
    StrList(StrList&& o) noexcept
        : views_(std::move(o.views_)),
          units_(std::move(o.units_)),
          owned_(std::move(o.owned_)),
          ascii_(o.ascii_) {}
    StrList& operator=(StrList&& o) noexcept {
        std::swap(views_, o.views_);
        std::swap(units_, o.units_);
        std::swap(owned_, o.owned_);
        std::swap(ascii_, o.ascii_);
        return *this;
    }
    StrList(const StrList&) = delete;
    StrList& operator=(const StrList&) = delete;
    ~StrList() {
        // Each item is a separate object, and a long list touches them all: the header a
        // few items ahead is fetched while this one is released.
        const std::size_t n = owned_.size();
        for (std::size_t i = 0; i < n; ++i) {
            if (i + kAhead < n) __builtin_prefetch(owned_[i + kAhead], 1);
            Py_DECREF(owned_[i]);
        }
    }

    std::span<const std::string_view> views() const noexcept { return views_; }
    // Empty unless asked for by from_host, or when every item is ASCII (its UTF-8 form is
    // then its code points); else units()[i] holds the code points of views()[i].
    std::span<const text::CodeUnits> units() const noexcept { return units_; }
    // Whether every item is known to be ASCII (only tracked when units were asked for).
    bool ascii() const noexcept { return ascii_; }
    std::size_t size() const noexcept { return views_.size(); }
    // The host object of item i (borrowed: alive as long as this list).
    PyObject* item(std::size_t i) const noexcept { return owned_[i]; }
    std::string_view operator[](std::size_t i) const noexcept { return views_[i]; }

    // Converts a sequence of str (not a str itself). On failure sets TypeError whose
    // text follows "argument '{name}': " (the caller adds that prefix) or passes a
    // UnicodeEncodeError through, and returns nothing.
    static std::optional<StrList> from_host(PyObject* seq, bool with_units = false);

  private:
    // How many items ahead the loops over every item fetch the next object's header.
    static constexpr std::size_t kAhead = 16;

    // A long list's arrays are made anew for every call: large ones get huge pages.
    template <class T>
    using Array = std::vector<T, memory::UninitializedAllocator<T>>;

    Array<std::string_view> views_;
    Array<text::CodeUnits> units_;
    Array<PyObject*> owned_;  // strong references
    bool ascii_ = false;
};

// The UTF-8 form of a str, valid while the str lives; nothing (TypeError or
// UnicodeEncodeError set) otherwise.
std::optional<std::string_view> utf8_of(PyObject* obj);

// The code points a str holds (valid while it lives).
inline text::CodeUnits code_units_of(PyObject* str) noexcept {
    return text::CodeUnits{PyUnicode_DATA(str), static_cast<std::size_t>(PyUnicode_GET_LENGTH(str)),
                           static_cast<std::uint8_t>(PyUnicode_KIND(str))};
}

// units_of for what is not a str of one byte per code point.
bool wide_units_of(PyObject* obj, text::CodeUnits& out);

// The code points of a str as it holds them (valid while it lives), with nothing
// converted; false (TypeError or UnicodeEncodeError set) for what is not str and for a
// str with a lone surrogate, which no text of the core may hold.
inline bool units_of(PyObject* obj, text::CodeUnits& out) {
    if (PyUnicode_Check(obj) && PyUnicode_KIND(obj) == PyUnicode_1BYTE_KIND) [[likely]] {
        out = code_units_of(obj);
        return true;
    }
    return wide_units_of(obj, out);
}

// Result builders.
inline PyObject* py_float(double v) { return PyFloat_FromDouble(v); }
inline PyObject* py_int(std::uint64_t v) { return PyLong_FromUnsignedLongLong(v); }
inline PyObject* py_bool(bool v) { return Py_NewRef(v ? Py_True : Py_False); }
inline PyObject* py_none() { return Py_NewRef(Py_None); }
inline PyObject* py_str(std::string_view s) {
    return PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "replace");
}

// A new list of make(items[i]) for every i; on the first failed item the list is
// dropped and null returned.
template <class Range, class Make>
PyObject* py_list(const Range& items, Make&& make) {
    Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(std::size(items))));
    if (!list) return nullptr;
    Py_ssize_t i = 0;
    for (const auto& item : items) {
        PyObject* v = make(item);
        if (v == nullptr) return nullptr;
        PyList_SET_ITEM(list.get(), i++, v);
    }
    return list.release();
}

inline PyObject* py_str_list(const std::vector<std::string>& items) {
    return py_list(items, [](const std::string& s) { return py_str(s); });
}

// Replaces the pending exception by one of the same type whose text is prefix + its
// text. UnicodeEncodeError is left as it is.
void prefix_pending_error(const char* prefix);

}  // namespace vorlith::py
