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

}  // namespace vorlith::py
