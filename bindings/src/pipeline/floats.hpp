// Host sequences of real numbers as core lists of doubles. A list parameter takes any
// sequence but a str; a number is anything the interpreter can turn into a float (int,
// float, objects with __float__). On failure a TypeError (or the conversion's own
// exception) is set whose text follows "argument '{name}': " — the caller adds that
// prefix with prefix_pending_error — and nothing is returned.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <optional>
#include <vector>

namespace vorlith::py {

std::optional<std::vector<double>> float_list_of(PyObject* seq);

std::optional<std::vector<std::vector<double>>> float_rows_of(PyObject* seq);

}  // namespace vorlith::py
