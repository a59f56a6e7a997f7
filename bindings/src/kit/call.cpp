/*
 * Binds the arguments of one host call to a Signature, then reads them out as C++ values. Both
 * constructors, the vectorcall form (a positional array plus a tuple of keyword names) and the
 * tuple/dict form, hand everything to bind(). bind() fills values_ with one object per parameter,
 * given or default, and sets one bit in given_mask_ for each given one. The typed readers find a
 * parameter through slot(), which costs least when a caller reads parameters in signature order.
 * On a failed conversion they prefix the pending exception with the parameter's name. A reader
 * that fails always returns an empty Got, with a host exception set.
 */
#include "kit/call.hpp"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace vorlith::py {

namespace {

// Picks "argument" or "arguments" for the TypeError texts below; for example, a maximum of 1 gives
// "argument".
const char* plural(std::size_t n) { return n == 1 ? "" : "s"; }

// Index of the parameter named key (identity first: keyword names are interned).
int find_param(const Signature& sig, PyObject* key) {
    const auto& ps = sig.params();
    for (std::size_t i = 0; i < ps.size(); ++i)
        if (ps[i].interned == key) return static_cast<int>(i);
    // The fallback compares by value, so a key that is equal but not interned still finds its
    // parameter.
    for (std::size_t i = 0; i < ps.size(); ++i)
        if (PyUnicode_Compare(ps[i].interned, key) == 0) return static_cast<int>(i);
    // A result of -1 is handled in bind the same way as a positional-only match: the keyword is
    // skipped first and reported later as unexpected.
    return -1;
}

// PyNumber_Index accepts any object with __index__. A negative value, or one above 2^64-1, makes
// PyLong_AsUnsignedLongLong set OverflowError.
Got<std::uint64_t> to_u64(PyObject* obj) {
    Ref index = Ref::steal(PyNumber_Index(obj));
    if (!index) return {};
    const unsigned long long v = PyLong_AsUnsignedLongLong(index.get());
    // The all-ones sentinel is also the valid value 2^64-1, so only PyErr_Occurred tells an error
    // apart from that value.
    if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return {};
    return static_cast<std::uint64_t>(v);
}

}  // namespace

// In a vectorcall the keyword values follow the positional ones in the same array, so kwvalues
// starts at args + nargs.
Call::Call(const Signature& sig, PyObject* self, PyObject* const* args, Py_ssize_t nargs,
           PyObject* kwnames)
    : sig_(sig), self_(self) {
    const std::size_t nkw = kwnames == nullptr ? 0 : static_cast<std::size_t>(PyTuple_GET_SIZE(kwnames));
    PyObject* const* names = nkw == 0 ? nullptr : &PyTuple_GET_ITEM(kwnames, 0);
    bound_ = bind(args, static_cast<std::size_t>(nargs), names, args + nargs, nkw);
}

// The dict's entries are flattened into parallel name and value vectors, borrowed from
// PyDict_Next. This lets both constructors share bind. The vectors only have to outlive the bind
// call, because bind copies the pointers into values_.
Call::Call(const Signature& sig, PyObject* self, PyObject* args, PyObject* kwargs)
    : sig_(sig), self_(self) {
    const std::size_t nargs = static_cast<std::size_t>(PyTuple_GET_SIZE(args));
    std::vector<PyObject*> names;
    std::vector<PyObject*> values;
    if (kwargs != nullptr) {
        Py_ssize_t pos = 0;
        PyObject* key;
        PyObject* value;
        while (PyDict_Next(kwargs, &pos, &key, &value)) {
            names.push_back(key);
            values.push_back(value);
        }
    }
    PyObject* const* positional = nargs == 0 ? nullptr : &PyTuple_GET_ITEM(args, 0);
    bound_ = bind(positional, nargs, names.data(), values.data(), names.size());
}

bool Call::bind(PyObject* const* args, std::size_t nargs, PyObject* const* kwnames,
                PyObject* const* kwvalues, std::size_t nkw) {
    const auto& ps = sig_.params();
    // This is the fast path. With no keywords and a positional count inside the signature's range,
    // no name lookup or error reporting is needed.
    if (nkw == 0 && nargs >= sig_.min_positional() && nargs <= sig_.max_positional()) {
        // The common call: positional arguments only, all required ones present.
        for (std::size_t i = 0; i < nargs; ++i) values_[i] = args[i];
        for (std::size_t i = nargs; i < ps.size(); ++i) values_[i] = ps[i].default_;
        // There is one bit per positional argument; for example, 3 arguments give 0b111. The
        // 32-or-more case avoids shifting a 32-bit unsigned by its full width.
        given_mask_ = nargs >= 32 ? ~0u : (1u << nargs) - 1;
        return true;
    }
    // The pointer points into sig_'s display string, so it stays valid for as long as the
    // signature lives.
    const char* fname = sig_.display().c_str();
    const std::size_t maxargs = ps.size();
    // Clearing the slots lets a later null test mean "not supplied by the caller".
    std::fill_n(values_.begin(), maxargs, nullptr);
    // For example, a 3-parameter signature called with 2 positional and 2 keyword arguments fails
    // here with "takes at most 3 arguments (4 given)". The word "keyword " is added only when no
    // positional argument was given.
    if (nargs + nkw > maxargs) {
        PyErr_Format(PyExc_TypeError, "%s takes at most %zu %sargument%s (%zu given)", fname,
                     maxargs, nargs == 0 ? "keyword " : "", plural(maxargs), nargs + nkw);
        return false;
    }
    if (nargs > sig_.max_positional()) {
        const std::size_t maxpos = sig_.max_positional();
        if (maxpos == 0) {
            PyErr_Format(PyExc_TypeError, "%s takes no positional arguments", fname);
        } else {
            PyErr_Format(PyExc_TypeError, "%s takes %s %zu positional argument%s (%zu given)",
                         fname, sig_.min_positional() < maxpos ? "at most" : "exactly", maxpos,
                         plural(maxpos), nargs);
        }
        return false;
    }
    for (std::size_t i = 0; i < nargs; ++i) values_[i] = args[i];
    std::size_t matched = 0;
    for (std::size_t k = 0; k < nkw; ++k) {
        if (!PyUnicode_Check(kwnames[k])) {
            PyErr_SetString(PyExc_TypeError, "keywords must be strings");
            return false;
        }
        const int i = find_param(sig_, kwnames[k]);
        // Unknown names and names of positional-only parameters are not counted in matched. They
        // are reported only after the missing-argument check, so a missing required argument wins
        // over an unexpected keyword.
        if (i < 0 || ps[static_cast<std::size_t>(i)].kind == ParamKind::PositionalOnly) continue;
        const auto ui = static_cast<std::size_t>(i);
        // A keyword that names a slot already filled by position is a conflict, even when the two
        // values are the same object.
        if (ui < nargs) {
            PyErr_Format(PyExc_TypeError, "argument for %s given by name ('%s') and position (%zu)",
                         fname, ps[ui].name.c_str(), ui + 1);
            return false;
        }
        values_[ui] = kwvalues[k];
        ++matched;
    }
    // Only parameters after the positional ones can still be empty, so the scan starts at nargs.
    for (std::size_t i = nargs; i < ps.size(); ++i) {
        if (values_[i] != nullptr || !ps[i].required()) continue;
        if (ps[i].kind == ParamKind::KeywordOnly) {
            PyErr_Format(PyExc_TypeError, "%s missing required keyword-only argument '%s'", fname,
                         ps[i].name.c_str());
        } else if (ps[i].kind == ParamKind::PositionalOnly) {
            // A missing positional-only parameter can't be named by keyword, so its error is
            // stated as a positional count.
            PyErr_Format(PyExc_TypeError, "%s takes %s %zu positional argument%s (%zu given)",
                         fname, sig_.min_positional() < sig_.max_positional() ? "at least" : "exactly",
                         sig_.min_positional(), plural(sig_.min_positional()), nargs);
        } else {
            PyErr_Format(PyExc_TypeError, "%s missing required argument '%s' (pos %zu)", fname,
                         ps[i].name.c_str(), i + 1);
        }
        return false;
    }
    // The keywords are scanned a second time only when some of them went unmatched, in order to
    // name the first one that did.
    if (matched < nkw) {
        for (std::size_t k = 0; k < nkw; ++k) {
            const int i = find_param(sig_, kwnames[k]);
            if (i < 0 || ps[static_cast<std::size_t>(i)].kind == ParamKind::PositionalOnly) {
                PyErr_Format(PyExc_TypeError, "%s got an unexpected keyword argument '%U'", fname,
                             kwnames[k]);
                return false;
            }
        }
    }
    // Defaults are filled last, so that every error above leaves given_mask_ untouched.
    for (std::size_t i = 0; i < ps.size(); ++i) {
        if (values_[i] == nullptr) {
            values_[i] = ps[i].default_;
        } else {
            given_mask_ |= 1u << i;
        }
    }
    return true;
}

namespace {
// Compares a std::string with a C string without measuring either; they are equal only when both
// end at the same character.
inline bool same_name(const std::string& param, const char* name) noexcept {
    const char* p = param.c_str();
    while (*p != '\0' && *p == *name) {
        ++p;
        ++name;
    }
    return *p == *name;
}
}  // namespace

// The cursor next_slot_ makes reads in signature order constant-time. For example, reading
// "strings" and then "n" hits the first test both times. A lookup out of order falls back to
// index_of and moves the cursor past the parameter it found.
int Call::slot(const char* name) {
    const auto& ps = sig_.params();
    if (next_slot_ < ps.size() && same_name(ps[next_slot_].name, name))
        return static_cast<int>(next_slot_++);
    const int i = sig_.index_of(name);
    if (i >= 0) next_slot_ = static_cast<std::size_t>(i) + 1;
    // A name the signature lacks is a mistake in the binding code, not in the caller, hence
    // SystemError rather than TypeError.
    if (i < 0) {
        PyErr_Format(PyExc_SystemError, "%s has no parameter '%s'", sig_.display().c_str(), name);
    }
    return i;
}

PyObject* Call::object(const char* name) {
    const int i = slot(name);
    return i < 0 ? nullptr : values_[static_cast<std::size_t>(i)];
}

// True only for an argument the caller passed that is not None. It uses index_of, not slot, so it
// leaves the read cursor where it was.
bool Call::given(const char* name) {
    const int i = sig_.index_of(name);
    if (i < 0) return false;
    const auto ui = static_cast<std::size_t>(i);
    return (given_mask_ >> ui & 1u) != 0 && values_[ui] != Py_None;
}

// Returns null in two cases: when lookup failed (index < 0), and when None was given or defaulted
// for a parameter whose default is None. Callers tell the two apart by index. A None passed for a
// parameter with a non-None default is returned as the object itself.
PyObject* Call::optional_object(const char* name, int& index) {
    index = slot(name);
    if (index < 0) return nullptr;
    const auto ui = static_cast<std::size_t>(index);
    PyObject* v = values_[ui];
    const PyObject* def = sig_.params()[ui].default_;
    if (v == Py_None && def == Py_None) return nullptr;
    return v;
}

namespace {

// For example, this gives "argument 'n': " for the prefix of an error.
std::string arg_prefix(const Signature& sig, int index) {
    return "argument '" + sig.params()[static_cast<std::size_t>(index)].name + "': ";
}

}  // namespace

// Hands the parameter's prefix to prefix_pending_error for the exception the failed conversion
// set, then returns an empty Got from the enclosing reader.
#define VORLITH_FAIL_ARG(index)                                              \
    do {                                                                     \
        prefix_pending_error(arg_prefix(sig_, (index)).c_str());             \
        return {};                                                           \
    } while (false)

Got<std::string_view> Call::utf8(const char* name) {
    const int i = slot(name);
    if (i < 0) return {};
    auto s = utf8_of(values_[static_cast<std::size_t>(i)]);
    if (!s) VORLITH_FAIL_ARG(i);
    return *s;
}

Got<text::CodeUnits> Call::units(const char* name) {
    const int i = slot(name);
    if (i < 0) return {};
    text::CodeUnits u;
    if (!units_of(values_[static_cast<std::size_t>(i)], u)) VORLITH_FAIL_ARG(i);
    return u;
}

Got<std::optional<std::string_view>> Call::opt_utf8(const char* name) {
    int i = 0;
    PyObject* v = optional_object(name, i);
    if (i < 0) return {};
    if (v == nullptr) return std::optional<std::string_view>();
    auto s = utf8_of(v);
    if (!s) VORLITH_FAIL_ARG(i);
    return std::optional<std::string_view>(*s);
}

Got<std::uint64_t> Call::u64(const char* name) {
    const int i = slot(name);
    if (i < 0) return {};
    auto v = to_u64(values_[static_cast<std::size_t>(i)]);
    if (!v) {
        // OverflowError keeps its own text without the argument prefix; for example, this happens
        // for -1 or 2^64. Other failures get the prefix, such as the TypeError for a str.
        if (PyErr_ExceptionMatches(PyExc_OverflowError)) return {};
        VORLITH_FAIL_ARG(i);
    }
    return v;
}

Got<std::optional<std::uint64_t>> Call::opt_u64(const char* name) {
    int i = 0;
    PyObject* obj = optional_object(name, i);
    if (i < 0) return {};
    if (obj == nullptr) return std::optional<std::uint64_t>();
    auto v = to_u64(obj);
    if (!v) {
        if (PyErr_ExceptionMatches(PyExc_OverflowError)) return {};
        VORLITH_FAIL_ARG(i);
    }
    return std::optional<std::uint64_t>(*v);
}

Got<std::int64_t> Call::i64(const char* name) {
    const int i = slot(name);
    if (i < 0) return {};
    Ref index = Ref::steal(PyNumber_Index(values_[static_cast<std::size_t>(i)]));
    if (!index) VORLITH_FAIL_ARG(i);
    const long long v = PyLong_AsLongLong(index.get());
    // As in u64, an out-of-range value returns unprefixed, while a non-integer object is prefixed.
    if (v == -1 && PyErr_Occurred()) return {};
    return static_cast<std::int64_t>(v);
}

Got<double> Call::f64(const char* name) {
    const int i = slot(name);
    if (i < 0) return {};
    const double v = PyFloat_AsDouble(values_[static_cast<std::size_t>(i)]);
    // A result of -1.0 is both a valid value and the error sentinel, so PyErr_Occurred decides
    // which it is.
    if (v == -1.0 && PyErr_Occurred()) VORLITH_FAIL_ARG(i);
    return v;
}

Got<double> Call::f64_or(const char* name, double fallback) {
    const int i = slot(name);
    if (i < 0) return {};
    const auto ui = static_cast<std::size_t>(i);
    // When the caller did not pass the argument, fallback is returned whatever the signature's
    // default is. A None that was passed still goes to PyFloat_AsDouble and fails.
    if ((given_mask_ >> ui & 1u) == 0) return fallback;
    const double v = PyFloat_AsDouble(values_[ui]);
    if (v == -1.0 && PyErr_Occurred()) VORLITH_FAIL_ARG(i);
    return v;
}

Got<std::optional<double>> Call::opt_f64(const char* name) {
    int i = 0;
    PyObject* obj = optional_object(name, i);
    if (i < 0) return {};
    if (obj == nullptr) return std::optional<double>();
    const double v = PyFloat_AsDouble(obj);
    if (v == -1.0 && PyErr_Occurred()) VORLITH_FAIL_ARG(i);
    return std::optional<double>(v);
}

Got<bool> Call::boolean(const char* name) {
    const int i = slot(name);
    if (i < 0) return {};
    // Any object is accepted; this fails only when the object's truth test raises.
    const int v = PyObject_IsTrue(values_[static_cast<std::size_t>(i)]);
    if (v < 0) VORLITH_FAIL_ARG(i);
    return v == 1;
}

Got<StrList> Call::str_list(const char* name, bool with_units) {
    const int i = slot(name);
    if (i < 0) return {};
    // with_units is passed straight through to StrList::from_host.
    auto list = StrList::from_host(values_[static_cast<std::size_t>(i)], with_units);
    if (!list) VORLITH_FAIL_ARG(i);
    return std::move(*list);
}

Got<std::optional<StrList>> Call::opt_str_list(const char* name) {
    int i = 0;
    PyObject* obj = optional_object(name, i);
    if (i < 0) return {};
    if (obj == nullptr) return std::optional<StrList>();
    // Called without with_units, so the optional list is always built with from_host's default.
    auto list = StrList::from_host(obj);
    if (!list) VORLITH_FAIL_ARG(i);
    return std::optional<StrList>(std::move(*list));
}

#undef VORLITH_FAIL_ARG

}  // namespace vorlith::py
