// Bodies shared by host functions of one common shape.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "kit/boundary.hpp"
#include "kit/call.hpp"
#include "kit/convert.hpp"
#include "kit/function.hpp"
#include "vorlith/result.hpp"

namespace vorlith::py {

// One str parameter "s" in, one str out through the core function F.
template <std::string (*F)(std::string_view)>
PyObject* text_to_text(Call& c) {
    auto s = c.utf8("s");
    if (!s) return nullptr;
    return py_str(F(*s));
}

// The str parameters "a" and "b" bound and read by the extractor Get, then
// make(score(a, b)).
template <auto Get, class Score, class Make>
PyObject* pair_with(Call& c, Score&& score, Make&& make) {
    auto a = (c.*Get)("a");
    if (!a) return nullptr;
    auto b = (c.*Get)("b");
    if (!b) return nullptr;
    return make(score(*a, *b));
}

// a and b as UTF-8.
template <class Score, class Make>
PyObject* pair_result(Call& c, Score&& score, Make&& make) {
    return pair_with<&Call::utf8>(c, score, make);
}
template <class Score>
PyObject* pair_float(Call& c, Score&& score) {
    return pair_result(c, score, py_float);
}
template <class Score>
PyObject* pair_int(Call& c, Score&& score) {
    return pair_result(c, score, py_int);
}

// a and b as the code points each str holds, for core functions that take them so:
// nothing is converted.
template <class Score, class Make>
PyObject* units_pair_result(Call& c, Score&& score, Make&& make) {
    return pair_with<&Call::units>(c, score, make);
}

// A host function of the two str parameters "a" and "b" alone: Make{}(Score{}(a, b))
// over the code points each holds. The common call, two str of one byte per code point
// given by position, is read straight from the arguments (such a str is its own code
// points and holds no surrogate); every other call is bound by the signature, which
// also reports its errors, so both give the same answer.
template <class Score, class Make>
struct UnitsPair {
    static PyObject* body(Call& c) { return units_pair_result(c, Score{}, Make{}); }
    static PyObject* entry(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                           PyObject* kwnames) noexcept {
        if (nargs == 2 && kwnames == nullptr && one_byte_str(args[0]) && one_byte_str(args[1])) {
            return boundary([&]() -> PyObject* {
                return Make{}(Score{}(code_units_of(args[0]), code_units_of(args[1])));
            });
        }
        return fastcall<&body>(self, args, nargs, kwnames);
    }
    static constexpr Function function(const char* name, const char* doc) {
        return Function{name, doc, &entry, &SIGNATURE_OF<&body>};
    }

  private:
    static bool one_byte_str(PyObject* o) noexcept {
        return PyUnicode_Check(o) && PyUnicode_KIND(o) == PyUnicode_1BYTE_KIND;
    }
};

// The table entry of a UnitsPair host function `name`: the core function `core` over
// the two texts, its value made a host object by `make`.
#define VORLITH_UNITS_PAIR(name, doc, core, make)                                 \
    ::vorlith::py::UnitsPair<decltype([](auto a, auto b) { return core(a, b); }), \
                             decltype([](const auto& v) { return make(v); })>::function(#name, doc)

// A core Result as a host object: make(value), or the core error raised.
template <class T, class Make>
PyObject* value_or_raise(const Result<T>& r, Make&& make) {
    return r ? make(*r) : raise_error(r.error());
}

// Sets ValueError(message); false.
inline bool refuse(const char* message) {
    PyErr_SetString(PyExc_ValueError, message);
    return false;
}

// A register function of a host callable: the str parameter "name", the object
// parameter object_param, trial(object) (a new reference, or null with the trial's
// exception set, which propagates as it is), check(result) (false with an exception
// set), then insert(name, object) -> Status. Nothing is registered when a step fails.
template <class Trial, class Check, class Insert>
PyObject* register_checked(Call& c, const char* object_param, Trial&& trial, Check&& check,
                           Insert&& insert) {
    auto name = c.utf8("name");
    if (!name) return nullptr;
    PyObject* obj = c.object(object_param);
    Ref result = Ref::steal(trial(obj));
    if (!result || !check(result.get())) return nullptr;
    const Status s = insert(std::string(*name), obj);
    if (!s.ok()) return raise_error(s.error());
    return py_none();
}

}  // namespace vorlith::py
