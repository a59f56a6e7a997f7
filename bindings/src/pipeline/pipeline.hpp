// PyPipeline's object: the stored configuration, the profiling flag and the profiling
// table. Its methods live in builders.cpp (configuration and the method table), runs.cpp
// (dedup, link, dedup_cluster) and config.cpp (to_json, from_json); every method takes
// exclusive access to the pipeline.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "kit/kit.hpp"
#include "vorlith/pipeline/config.hpp"

namespace vorlith::py {

struct PipelineState {
    pipeline::PipelineConfig config;
    bool profiling = false;
    std::vector<std::pair<std::string, std::uint64_t>> profile;  // in recording order
};
using PipelineObject = Boxed<PipelineState>;

extern const char kDedupDoc[];
PyObject* dedup(Call& c);
extern const char kLinkDoc[];
PyObject* link(Call& c);
extern const char kDedupClusterDoc[];
PyObject* dedup_cluster(Call& c);
extern const char kToJsonDoc[];
PyObject* to_json(Call& c);
extern const char kFromJsonDoc[];
PyObject* from_json(Call& c);
PyObject* pipeline_state(PyObject* self);
PyObject* pipeline_restore(PyObject* state);

}  // namespace vorlith::py
