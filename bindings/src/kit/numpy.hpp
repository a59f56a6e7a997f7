// NumPy, loaded at the first call that returns an array (never at import). When it
// cannot be imported, that call fails with the fatal exception carrying "Failed to
// access NumPy array API capsule"; any other exception of the import propagates as
// it is. Everything else keeps working and a later call tries
// again; the import runs on a helper thread, so Ctrl-C never breaks NumPy's own
// initialisation.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstddef>
#include <vector>

#include "vorlith/metrics/batch.hpp"

namespace vorlith::py {

// A 2-D float64 array of shape (rows, cols) over data, row-major, without copying:
// the array owns the buffer from here on. Null with an exception set on failure.
PyObject* float64_matrix(metrics::ScoreMatrix&& data, std::size_t rows, std::size_t cols);

}  // namespace vorlith::py
