// Bodies shared by host functions of one common shape.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "kit/boundary.hpp"
#include "kit/call.hpp"
#include "kit/convert.hpp"
#include "vorlith/result.hpp"

namespace vorlith::py {

// One str parameter "s" in, one str out through the core function F.
template <std::string (*F)(std::string_view)>
PyObject* text_to_text(Call& c) {
    auto s = c.utf8("s");
    if (!s) return nullptr;
    return py_str(F(*s));
}

// The str parameters "a" and "b" bound, then make(score(a, b)).
template <class Score, class Make>
PyObject* pair_result(Call& c, Score&& score, Make&& make) {
    auto a = c.utf8("a");
    if (!a) return nullptr;
    auto b = c.utf8("b");
    if (!b) return nullptr;
    return make(score(*a, *b));
}
template <class Score>
PyObject* pair_float(Call& c, Score&& score) {
    return pair_result(c, score, py_float);
}
template <class Score>
PyObject* pair_int(Call& c, Score&& score) {
    return pair_result(c, score, py_int);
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
