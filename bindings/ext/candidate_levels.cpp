// candidate_levels: every candidate pair of a pipeline's run as arrays of record
// positions and level codes, the input of vorlith.linkage's pattern counts. Nothing is
// made per pair but three integers: no score list, no result object. The pipeline is
// resolved here, where the registries of vorlith._core are not seen: a pipeline that
// names a host-registered component (a metric, or a custom step of an operation chain)
// gives None, and the caller takes the pipeline's own run instead.
#include <cstdint>
#include <optional>
#include <vector>

#include "core_module.hpp"
#include "float_sequence.hpp"
#include "kit/kit.hpp"
#include "kit/numpy.hpp"
#include "pipeline/held_records.hpp"
#include "pipeline/pipeline.hpp"
#include "vorlith/pipeline/assemble.hpp"

namespace vorlith::py {
namespace {

constexpr char kCandidateLevelsDoc[] =
    "candidate_levels(pipeline, bounds, left, right=None)\n--\n\n"
    "Every candidate pair of the pipeline's blockers, compared, as level codes.\n\n"
    "A deduplication of left, or with right a linkage of left to right. Returns\n"
    "(pairs, codes): an int64 array of shape (candidates, 2) whose row i holds the\n"
    "positions of candidate i's records in left and right (both in left for a\n"
    "deduplication), in the run's order, and an int64 array of their codes. A score's\n"
    "level is the number of bounds it reaches (NaN reaches none), and len(bounds) + 1\n"
    "when the field is missing from either record; the code is the sum of\n"
    "level * (len(bounds) + 2) ** k over the comparators k in run order. No pair is\n"
    "classified or rejected.\n\n"
    "Returns None when the pipeline names a host-registered component, or its codes\n"
    "would not fit in 63 bits: the pipeline's own runs serve those.";

using pipeline::PipelineConfig;

PyObject* candidate_levels(Call& c) {
    Ref pipeline_type = core_class("PyPipeline");
    Ref record_type = core_class("PyRecord");
    if (!pipeline_type || !record_type) return nullptr;
    PyObject* self = c.object("pipeline");
    if (!PyObject_TypeCheck(self, reinterpret_cast<PyTypeObject*>(pipeline_type.get()))) {
        PyErr_SetString(PyExc_TypeError, "argument 'pipeline': expected a PyPipeline");
        return nullptr;
    }
    auto bounds = floats_of(c.object("bounds"), "bounds");
    if (!bounds) return nullptr;
    ExclusiveAccess access(PipelineObject::of(self)->gate, self);
    if (!access) return nullptr;
    auto* type = reinterpret_cast<PyTypeObject*>(record_type.get());
    HeldRecords left;
    HeldRecords right;
    const bool link = c.object("right") != Py_None;
    if (!left.take(c.object("left"), "left", type)) return nullptr;
    if (link && !right.take(c.object("right"), "right", type)) return nullptr;

    // Only blockers and comparators take part; the classifier is set aside, so that one
    // registered by the host (or estimated) does not stand in the way.
    PipelineConfig config = PipelineObject::of(self)->get().config;
    config.classifier = pipeline::classifier_config::Threshold{0.0};
    auto chains = pipeline::parse_field_chains(config);
    if (std::holds_alternative<pipeline::RunError>(chains)) return py_none();
    const auto& field_chains = std::get<pipeline::FieldChains>(chains);
    for (const auto& [field, chain] : field_chains)
        for (const auto& step : chain)
            if (std::holds_alternative<preprocess::op::Custom>(step)) return py_none();
    auto resolved = pipeline::resolve(config, false, nullptr);
    if (std::holds_alternative<pipeline::RunError>(resolved)) return py_none();
    auto built = pipeline::build_pipeline(std::get<pipeline::Components>(std::move(resolved)));
    if (std::holds_alternative<pipeline::RunError>(built)) return py_none();
    const auto& engine = std::get<pipeline::VorlithPipeline>(built);

    bool fits = true;
    std::optional<pipeline::LevelCodes> coded;
    detached([&] {
        const record::RecordBatch lb =
            pipeline::convert_records(left.records(), config, field_chains);
        Result<pipeline::LevelCodes> out =
            link ? engine.link_levels(lb, pipeline::convert_records(right.records(), config,
                                                                    field_chains),
                                      *bounds)
                 : engine.dedup_levels(lb, *bounds);
        if (out.ok())
            coded.emplace(std::move(out).value());
        else
            fits = false;
    });
    if (!fits) return py_none();
    // Both arrays over the engine's own storage: the pairs as rows of two positions, the
    // codes as they are (every position and code is below 2^63).
    const std::size_t n = coded->pairs.size();
    Ref pairs = Ref::steal(
        owned_matrix(OwnedBuffer::adopt_fields<std::int64_t>(std::move(coded->pairs)), n, 2));
    if (!pairs) return nullptr;
    Ref codes = Ref::steal(owned_array(OwnedBuffer::adopt_as<std::int64_t>(std::move(coded->codes))));
    if (!codes) return nullptr;
    return PyTuple_Pack(2, pairs.get(), codes.get());
}

const Function kFunctions[] = {VORLITH_FUNCTION(candidate_levels, kCandidateLevelsDoc)};
const FunctionTable kTable("candidate_levels", kFunctions);

}  // namespace
}  // namespace vorlith::py
