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
    "(left_positions, right_positions, codes), three int64 arrays with one entry per\n"
    "candidate in the run's order: the positions of its records in left and right (in\n"
    "left for a deduplication) and the code of its scores. A score's level is the number\n"
    "of bounds it reaches (NaN reaches none), and len(bounds) + 1 when the field is\n"
    "missing from either record; the code is the sum of level * (len(bounds) + 2) ** k\n"
    "over the comparators k in run order. No pair is classified or rejected.\n\n"
    "Returns None when the pipeline names a host-registered component, or its codes\n"
    "would not fit in 63 bits: the pipeline's own runs serve those.";

using pipeline::PipelineConfig;

PyObject* int64_array(std::vector<std::int64_t>&& values) {
    return owned_array(OwnedBuffer::adopt(std::move(values)));
}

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
    std::vector<std::int64_t> lefts, rights, codes;
    detached([&] {
        const record::RecordBatch lb =
            pipeline::convert_records(left.records(), config, field_chains);
        Result<pipeline::LevelCodes> coded =
            link ? engine.link_levels(lb, pipeline::convert_records(right.records(), config,
                                                                    field_chains),
                                      *bounds)
                 : engine.dedup_levels(lb, *bounds);
        if (!coded.ok()) {
            fits = false;
            return;
        }
        const pipeline::LevelCodes& out = coded.value();
        lefts.reserve(out.pairs.size());
        rights.reserve(out.pairs.size());
        for (const auto& p : out.pairs) {
            lefts.push_back(static_cast<std::int64_t>(p.left));
            rights.push_back(static_cast<std::int64_t>(p.right));
        }
        codes.assign(out.codes.begin(), out.codes.end());
    });
    if (!fits) return py_none();
    Ref a = Ref::steal(int64_array(std::move(lefts)));
    if (!a) return nullptr;
    Ref b = Ref::steal(int64_array(std::move(rights)));
    if (!b) return nullptr;
    Ref k = Ref::steal(int64_array(std::move(codes)));
    if (!k) return nullptr;
    return PyTuple_Pack(3, a.get(), b.get(), k.get());
}

const Function kFunctions[] = {VORLITH_FUNCTION(candidate_levels, kCandidateLevelsDoc)};
const FunctionTable kTable("candidate_levels", kFunctions);

}  // namespace
}  // namespace vorlith::py
