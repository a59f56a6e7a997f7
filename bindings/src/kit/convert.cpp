#include "kit/convert.hpp"


namespace vorlith::py {

std::optional<std::string_view> utf8_of(PyObject* obj) {
    if (PyUnicode_CheckExact(obj) && PyUnicode_IS_COMPACT_ASCII(obj)) {
        // ASCII text is its own UTF-8 form.
        return std::string_view(static_cast<const char*>(PyUnicode_DATA(obj)),
                                static_cast<std::size_t>(PyUnicode_GET_LENGTH(obj)));
    }
    if (!PyUnicode_Check(obj)) {
        PyErr_Format(PyExc_TypeError, "must be str, not %.100s", Py_TYPE(obj)->tp_name);
        return std::nullopt;
    }
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(obj, &size);
    if (data == nullptr) return std::nullopt;  // lone surrogates: UnicodeEncodeError
    return std::string_view(data, static_cast<std::size_t>(size));
}

namespace {
template <class T>
bool has_surrogate(const void* data, std::size_t n) noexcept {
    const T* p = static_cast<const T*>(data);
    bool found = false;
    for (std::size_t i = 0; i < n; ++i) found |= (p[i] & 0xFFFFF800u) == 0xD800u;
    return found;
}
}  // namespace

bool wide_units_of(PyObject* obj, text::CodeUnits& out) {
    if (!PyUnicode_Check(obj)) {
        PyErr_Format(PyExc_TypeError, "must be str, not %.100s", Py_TYPE(obj)->tp_name);
        return false;
    }
    out = code_units_of(obj);
    const bool surrogate = out.width == 2   ? has_surrogate<std::uint16_t>(out.data, out.size)
                           : out.width == 4 ? has_surrogate<std::uint32_t>(out.data, out.size)
                                            : false;
    if (surrogate) {
        // The interpreter's own error, as for every other str parameter.
        Py_ssize_t size = 0;
        if (PyUnicode_AsUTF8AndSize(obj, &size) == nullptr) return false;
    }
    return true;
}

std::optional<StrList> StrList::from_host(PyObject* seq, bool with_units) {
    if (PyUnicode_Check(seq) || !PySequence_Check(seq)) {
        PyErr_Format(PyExc_TypeError, "must be a sequence of str, not %.100s",
                     Py_TYPE(seq)->tp_name);
        return std::nullopt;
    }
    Ref fast = Ref::steal(PySequence_Fast(seq, "must be a sequence of str"));
    if (!fast) return std::nullopt;
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(fast.get());
    PyObject** items = PySequence_Fast_ITEMS(fast.get());
    StrList out;
    out.views_.reserve(static_cast<std::size_t>(n));
    out.owned_.reserve(static_cast<std::size_t>(n));
    // The code units are listed from the first item that is not ASCII on, the ones
    // before it taken from their UTF-8 form; an all-ASCII list needs none.
    bool listing_units = false;
    for (Py_ssize_t i = 0; i < n; ++i) {
        // The items are separate objects: the header a few items ahead is fetched while
        // this one is read.
        if (i + static_cast<Py_ssize_t>(kAhead) < n) __builtin_prefetch(items[i + kAhead], 1);
        PyObject* item = items[i];
        if (!PyUnicode_Check(item)) {
            PyErr_Format(PyExc_TypeError, "item %zd must be str, not %.100s", i,
                         Py_TYPE(item)->tp_name);
            return std::nullopt;
        }
        std::optional<std::string_view> text;
        const bool ascii = PyUnicode_IS_COMPACT_ASCII(item);
        if (ascii) {
            // The common case, without a call: ASCII text is its own UTF-8 form.
            text = std::string_view(static_cast<const char*>(PyUnicode_DATA(item)),
                                    static_cast<std::size_t>(PyUnicode_GET_LENGTH(item)));
        } else {
            text = utf8_of(item);
            if (!text) return std::nullopt;
        }
        out.owned_.push_back(Py_NewRef(item));
        out.views_.push_back(*text);
        if (with_units && !ascii && !listing_units) {
            listing_units = true;
            out.units_.reserve(static_cast<std::size_t>(n));
            for (const std::string_view v : std::span(out.views_).first(out.views_.size() - 1))
                out.units_.push_back(text::CodeUnits{v.data(), v.size(), 1});
        }
        if (listing_units) out.units_.push_back(code_units_of(item));
    }
    out.ascii_ = with_units && !listing_units;
    return out;
}

void prefix_pending_error(const char* prefix) {
    PyObject* exc = PyErr_GetRaisedException();
    if (exc == nullptr) return;
    if (PyErr_GivenExceptionMatches(exc, PyExc_UnicodeEncodeError)) {
        PyErr_SetRaisedException(exc);
        return;
    }
    Ref owned = Ref::steal(exc);
    Ref text = Ref::steal(PyObject_Str(exc));
    if (!text) return;  // the new exception from str() stands
    PyErr_Format(reinterpret_cast<PyObject*>(Py_TYPE(exc)), "%s%U", prefix, text.get());
}

}  // namespace vorlith::py
