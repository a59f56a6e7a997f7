// Argument converters of the clustering and training functions: similarity triples,
// integer labels, boolean labels and comparison vectors, taken from any sequence but
// a text or byte string. Conversion failures raise the interpreter's TypeError or OverflowError,
// prefixed "argument '{name}': item {i}: ..."; a comparison vector shorter than the
// first is the core's ValueError.
#pragma once

#include <cstdint>
#include <vector>

#include "kit/kit.hpp"
#include "vorlith/classify/training_set.hpp"
#include "vorlith/cluster/density.hpp"

namespace vorlith::py {

// (int, int, float) tuples; indices unsigned 64-bit, similarity any real number.
Got<std::vector<cluster::SimilarityTriple>> similarity_list(Call& c, const char* name);

// Signed 32-bit integers.
Got<std::vector<std::int32_t>> label_list(Call& c, const char* name);

// bool only (ints are refused), as 1 for True and 0 for False.
Got<std::vector<std::uint8_t>> bool_list(Call& c, const char* name);

// Sequences of real numbers, checked and stored by classify::TrainingSet.
Got<classify::TrainingSet> training_vectors(Call& c, const char* name);

}  // namespace vorlith::py
