// Phonetic algorithm names as the host passes them, shared by every host function that
// takes an algorithm name (the hybrid metric, the pipeline builders).
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <optional>
#include <string_view>

#include "vorlith/phonetic/algorithm.hpp"

namespace vorlith::py {

// The algorithm a name selects (exact, case-sensitive); otherwise raises ValueError
// "unknown phonetic algorithm: {name}" and returns nothing.
std::optional<phonetic::PhoneticAlgorithm> parse_phonetic_algorithm(std::string_view name);

}  // namespace vorlith::py
