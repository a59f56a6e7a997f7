// The level runs of vorlith.linkage: a pipeline's candidate pairs as record positions
// and level codes, handed over as arrays, with nothing made per pair but integers (no
// score list, no result object).
//
// candidate_levels holds every candidate. level_slots and level_pairs hold none: for a
// deduplication whose blockers all group records by key, the first walks the groups and
// keeps one 16-bit code per pair, the second walks them again and keeps the pairs of the
// codes asked for, so a run of hundreds of millions of candidates needs two bytes per
// candidate.
//
// The pipeline is resolved here, where the registries of vorlith._core are not seen: a
// pipeline that names a host-registered component (a metric, or a custom step of an
// operation chain) gives None, and the caller takes the pipeline's own run instead.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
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

constexpr char kLevelSlotsDoc[] =
    "level_slots(pipeline, bounds, records)\n--\n\n"
    "The level codes of a deduplication's candidates, without holding the candidates.\n\n"
    "Every blocker must group records by key (exact, phonetic and date blocking). Returns\n"
    "a uint16 array with one slot per pair of every blocker, blockers in order: the code\n"
    "of the pair's scores (as candidate_levels codes them), or 65535 for a pair an earlier\n"
    "blocker proposed. The candidates in slot order are the run's candidates in its order.\n\n"
    "Returns None when a blocker does not group records by key, the codes do not fit in\n"
    "16 bits, or the pipeline names a host-registered component.";

constexpr char kLevelPairsDoc[] =
    "level_pairs(pipeline, records, slots, keep)\n--\n\n"
    "The candidates of a deduplication whose slot holds one of the codes to keep.\n\n"
    "slots is what level_slots gave for this pipeline and these records, and keep an\n"
    "iterable of codes. Returns an int64 array of shape (pairs, 2) of the record\n"
    "positions of those candidates, in slot order. ValueError when slots does not belong\n"
    "to this run.";

using pipeline::PipelineConfig;

// A level run of one pipeline over held records: the pipeline's configuration resolved
// with its classifier set aside (one registered by the host, or estimated, does not
// stand in the way), and the records converted. Empty when a component needs the
// registries of vorlith._core.
class LevelRun {
  public:
    // False with an exception set.
    bool start(Call& c, const char* records_name, const char* right_name) {
        Ref pipeline_type = core_class("PyPipeline");
        Ref record_type = core_class("PyRecord");
        if (!pipeline_type || !record_type) return false;
        self_ = c.object("pipeline");
        if (!PyObject_TypeCheck(self_, reinterpret_cast<PyTypeObject*>(pipeline_type.get()))) {
            PyErr_SetString(PyExc_TypeError, "argument 'pipeline': expected a PyPipeline");
            return false;
        }
        access_.emplace(PipelineObject::of(self_)->gate, self_);
        if (!*access_) return false;
        auto* type = reinterpret_cast<PyTypeObject*>(record_type.get());
        if (!left_.take(c.object(records_name), records_name, type)) return false;
        link_ = right_name != nullptr && c.object(right_name) != Py_None;
        if (link_ && !right_.take(c.object(right_name), right_name, type)) return false;
        resolve();
        return true;
    }

    // Whether the pipeline runs here (else the caller returns None).
    bool ready() const noexcept { return engine_.has_value(); }
    const pipeline::VorlithPipeline& engine() const { return *engine_; }
    bool link() const noexcept { return link_; }

    // The converted records (to be called without the interpreter lock).
    record::RecordBatch left_batch() const { return convert(left_); }
    record::RecordBatch right_batch() const { return convert(right_); }
    // The left records with only the fields the blockers read: enough to walk the blocks.
    record::RecordBatch blocked_batch() const {
        const std::vector<std::string> fields = pipeline::blocker_fields(config_);
        return pipeline::convert_records(left_.records(), config_, chains_, fields);
    }

  private:
    void resolve() {
        config_ = PipelineObject::of(self_)->get().config;
        config_.classifier = pipeline::classifier_config::Threshold{0.0};
        auto chains = pipeline::parse_field_chains(config_);
        if (std::holds_alternative<pipeline::RunError>(chains)) return;
        chains_ = std::get<pipeline::FieldChains>(std::move(chains));
        for (const auto& [field, chain] : chains_)
            for (const auto& step : chain)
                if (std::holds_alternative<preprocess::op::Custom>(step)) return;
        auto resolved = pipeline::resolve(config_, false, nullptr);
        if (std::holds_alternative<pipeline::RunError>(resolved)) return;
        auto built = pipeline::build_pipeline(std::get<pipeline::Components>(std::move(resolved)));
        if (std::holds_alternative<pipeline::RunError>(built)) return;
        engine_.emplace(std::get<pipeline::VorlithPipeline>(std::move(built)));
    }

    record::RecordBatch convert(const HeldRecords& held) const {
        return pipeline::convert_records(held.records(), config_, chains_);
    }

    PyObject* self_ = nullptr;
    std::optional<ExclusiveAccess> access_;
    HeldRecords left_;
    HeldRecords right_;
    bool link_ = false;
    PipelineConfig config_;
    pipeline::FieldChains chains_;
    std::optional<pipeline::VorlithPipeline> engine_;
};

// Pairs as an (n, 2) int64 array over their own storage (positions are below 2^63).
PyObject* pair_array(blocking::Pairs&& pairs) {
    const std::size_t n = pairs.size();
    return owned_matrix(OwnedBuffer::adopt_fields<std::int64_t>(std::move(pairs)), n, 2);
}

PyObject* candidate_levels(Call& c) {
    auto bounds = floats_of(c.object("bounds"), "bounds");
    if (!bounds) return nullptr;
    LevelRun run;
    if (!run.start(c, "left", "right")) return nullptr;
    if (!run.ready()) return py_none();
    std::optional<pipeline::LevelCodes> coded;
    detached([&] {
        const record::RecordBatch lb = run.left_batch();
        Result<pipeline::LevelCodes> out = run.link()
                                               ? run.engine().link_levels(lb, run.right_batch(), *bounds)
                                               : run.engine().dedup_levels(lb, *bounds);
        if (out.ok()) coded.emplace(std::move(out).value());
    });
    if (!coded) return py_none();  // the codes would not fit
    Ref pairs = Ref::steal(pair_array(std::move(coded->pairs)));
    if (!pairs) return nullptr;
    Ref codes = Ref::steal(owned_array(OwnedBuffer::adopt_as<std::int64_t>(std::move(coded->codes))));
    if (!codes) return nullptr;
    return PyTuple_Pack(2, pairs.get(), codes.get());
}

PyObject* level_slots(Call& c) {
    auto bounds = floats_of(c.object("bounds"), "bounds");
    if (!bounds) return nullptr;
    LevelRun run;
    if (!run.start(c, "records", nullptr)) return nullptr;
    if (!run.ready()) return py_none();
    std::optional<std::vector<std::uint16_t>> slots;
    detached([&] {
        auto out = run.engine().dedup_level_slots(run.left_batch(), *bounds);
        if (out.ok()) slots.emplace(std::move(out).value());
    });
    if (!slots) return py_none();
    return owned_array(OwnedBuffer::adopt(std::move(*slots)));
}

// The codes of keep as a table indexed by code. False with TypeError set.
bool keep_table(PyObject* given, std::vector<std::uint8_t>& keep) {
    Ref fast = Ref::steal(PyUnicode_Check(given) || PyBytes_Check(given)
                              ? nullptr
                              : PySequence_Fast(given, ""));
    if (!fast) {
        PyErr_SetString(PyExc_TypeError, "argument 'keep': expected an iterable of int");
        return false;
    }
    keep.assign(std::size_t{1} << 16, 0);
    for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(fast.get()); ++i) {
        PyObject* item = PySequence_Fast_GET_ITEM(fast.get(), i);
        if (!PyLong_Check(item)) {
            PyErr_SetString(PyExc_TypeError, "argument 'keep': expected an iterable of int");
            return false;
        }
        int overflow = 0;
        const long long code = PyLong_AsLongLongAndOverflow(item, &overflow);
        // A code no slot can hold keeps nothing.
        if (overflow == 0 && code >= 0 && code < static_cast<long long>(keep.size()))
            keep[static_cast<std::size_t>(code)] = 1;
    }
    return true;
}

PyObject* level_pairs(Call& c) {
    std::vector<std::uint8_t> keep;
    if (!keep_table(c.object("keep"), keep)) return nullptr;
    PyObject* given = c.object("slots");
    Py_buffer view;
    if (PyUnicode_Check(given) || PyObject_GetBuffer(given, &view, PyBUF_C_CONTIGUOUS | PyBUF_FORMAT) != 0) {
        PyErr_Clear();
        PyErr_SetString(PyExc_TypeError, "argument 'slots': expected a uint16 array");
        return nullptr;
    }
    struct Release {
        Py_buffer* v;
        ~Release() { PyBuffer_Release(v); }
    } release{&view};
    const std::string_view format = view.format != nullptr ? view.format : "B";
    if (view.itemsize != 2 || (format != "H" && format != "=H" && format != "<H")) {
        PyErr_SetString(PyExc_TypeError, "argument 'slots': expected a uint16 array");
        return nullptr;
    }
    const std::span<const std::uint16_t> slots(static_cast<const std::uint16_t*>(view.buf),
                                               static_cast<std::size_t>(view.len / 2));
    LevelRun run;
    if (!run.start(c, "records", nullptr)) return nullptr;
    if (!run.ready()) {
        PyErr_SetString(PyExc_ValueError, "the level slots are not those of this run");
        return nullptr;
    }
    std::optional<blocking::Pairs> kept;
    detached([&] {
        auto out = run.engine().dedup_kept_pairs(run.blocked_batch(), slots, keep);
        if (out.ok()) kept.emplace(std::move(out).value());
    });
    if (!kept) {
        PyErr_SetString(PyExc_ValueError, "the level slots are not those of this run");
        return nullptr;
    }
    return pair_array(std::move(*kept));
}

const Function kFunctions[] = {VORLITH_FUNCTION(candidate_levels, kCandidateLevelsDoc),
                               VORLITH_FUNCTION(level_slots, kLevelSlotsDoc),
                               VORLITH_FUNCTION(level_pairs, kLevelPairsDoc)};
const FunctionTable kTable("level_runs", kFunctions);

}  // namespace
}  // namespace vorlith::py
