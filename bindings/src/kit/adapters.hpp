// Bodies shared by host functions of one common shape.
#pragma once

#include <string>
#include <string_view>

#include "kit/call.hpp"
#include "kit/convert.hpp"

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

}  // namespace vorlith::py
