// PyPipeline's runs: the records are held with shared access, converted and the
// configuration resolved with the interpreter lock held only where host objects are
// touched; the engine runs with it released. A builder call on another thread while a
// run is in progress fails at once with RuntimeError (the run holds exclusive access).
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pipeline/held_records.hpp"
#include "pipeline/match_result.hpp"
#include "pipeline/pipeline.hpp"
#include "pipeline/record.hpp"
#include "vorlith/compare/pairs.hpp"
#include "vorlith/parallel/stop.hpp"
#include "vorlith/pipeline/assemble.hpp"

namespace vorlith::py {
namespace {

using pipeline::PipelineConfig;

using Clock = std::chrono::steady_clock;

// Records the time since start under stage when profiling.
class Profiler {
  public:
    // The table is cleared at construction, so it holds only this run's stages. A Profiler exists
    // only for dedup runs, so link and dedup_cluster leave the table as it was.
    Profiler(PipelineState& state, bool on) : state_(state), on_(on) { state_.profile.clear(); }
    void record(const char* stage, Clock::time_point start) {
        if (!on_) return;
        // steady_clock is monotonic, so a wall-clock change during a run cannot make a duration
        // negative.
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start);
        state_.profile.emplace_back(stage, static_cast<std::uint64_t>(ns.count()));
    }

  private:
    PipelineState& state_;
    bool on_;
};

enum class RunKind { Dedup, Link, Cluster };

// Dedup and Link fill pairs. Cluster fills groups, and on the estimated path it fills pairs as
// well.
struct RunOutput {
    std::vector<record::ClassifiedPair> pairs;
    cluster::Clusters groups;
};

// Sets ValueError with the core message and returns null. The callers below ignore that value and
// return nullopt.
PyObject* run_error(const pipeline::RunError& e) { return raise_value_error(e.message); }

// Converts the batches, resolves, and runs. Null with an exception set on failure.
std::optional<RunOutput> run(PipelineState& state, RunKind kind, const HeldRecords& left,
                             const HeldRecords* right, record::RecordBatch& left_batch,
                             record::RecordBatch& right_batch) {
    const bool dedup = kind == RunKind::Dedup;
    std::optional<Profiler> profiler;
    if (dedup) profiler.emplace(state, state.profiling);
    const PipelineConfig& config = state.config;

    auto start = Clock::now();
    auto chains = pipeline::parse_field_chains(config);
    if (auto* e = std::get_if<pipeline::RunError>(&chains)) {
        run_error(*e);
        return std::nullopt;
    }
    const auto& field_chains = std::get<pipeline::FieldChains>(chains);
    // The batches are written into the caller's objects because the results later read record ids
    // from them. The host records are only read here, under the shared access their holders took.
    detached([&] {
        left_batch = pipeline::convert_records(left.records(), config, field_chains);
        if (right != nullptr)
            right_batch = pipeline::convert_records(right->records(), config, field_chains);
    });
    if (profiler) profiler->record("preprocess", start);

    start = Clock::now();
    auto resolved =
        pipeline::resolve(config, kind == RunKind::Cluster, &pipeline::registered_components());
    if (auto* e = std::get_if<pipeline::RunError>(&resolved)) {
        run_error(*e);
        return std::nullopt;
    }
    auto& components = std::get<pipeline::Components>(resolved);
    RunOutput out;
    const auto& lb = left_batch;
    // For dedup and cluster there is no right set, so rb aliases the left batch and the engine
    // compares the batch with itself.
    const auto& rb = right != nullptr ? right_batch : left_batch;

    // Without an estimate, the built engine runs the whole job in one call. With one, blocking,
    // comparison and classification are run step by step below, so the parameters can be estimated
    // from this run's own comparisons.
    if (!components.estimate) {
        auto built = pipeline::build_pipeline(std::move(components));
        if (auto* e = std::get_if<pipeline::RunError>(&built)) {
            run_error(*e);
            return std::nullopt;
        }
        if (profiler) profiler->record("build", start);
        const auto& engine = std::get<pipeline::VorlithPipeline>(built);
        start = Clock::now();
        detached([&] {
            if (kind == RunKind::Link)
                out.pairs = engine.link(lb, rb);
            else if (kind == RunKind::Cluster)
                out.groups = engine.dedup_cluster(lb);
            else
                out.pairs = engine.dedup(lb);
        });
        // The whole engine call is timed as one "dedup_total" stage. Only the estimated path
        // records its steps separately.
        if (profiler) profiler->record("dedup_total", start);
        return out;
    }

    // Fellegi-Sunter with parameters estimated from this run's comparisons.
    detached([&] {
        auto t = Clock::now();
        const blocking::Pairs pairs = kind == RunKind::Link
                                          ? pipeline::block_link_all(components.blockers, lb, rb)
                                          : pipeline::block_dedup_all(components.blockers, lb);
        if (profiler) profiler->record("blocking", t);
        t = Clock::now();
        std::vector<const compare::FieldComparator*> comparators;
        for (const auto& cp : components.comparators) comparators.push_back(cp.get());
        // One score per comparator for each blocked pair. Its rows line up with pairs, which
        // keep_matches_estimated relies on.
        const auto matrix = compare::compare_pairs(lb, rb, pairs, comparators, nullptr);
        if (profiler) profiler->record("comparison", t);
        t = Clock::now();
        out.pairs = pipeline::keep_matches_estimated(matrix, pairs, *components.estimate);
        if (profiler) profiler->record("classification", t);
        // Clusters are formed over the lb.size() left positions, from the pairs kept by
        // estimation.
        if (kind == RunKind::Cluster)
            out.groups = pipeline::cluster_matches(components.cluster, lb.size(), out.pairs);
    });
    return out;
}

PyObject* match_results(const std::vector<record::ClassifiedPair>& pairs,
                        const record::RecordBatch& left, const record::RecordBatch& right) {
    // When both sides are the same batch, one IdStrings serves both, so a record appearing on
    // either side gets the same str object.
    IdStrings left_ids(left);
    if (&left == &right) return match_result_list(pairs, left_ids, left_ids);
    IdStrings right_ids(right);
    return match_result_list(pairs, left_ids, right_ids);
}

// The groups as lists of record ids; interruptible like the results of the other runs.
PyObject* group_lists(const cluster::Clusters& groups, const record::RecordBatch& batch) {
    IdStrings ids(batch);
    // stop.check() runs once per group. On Ctrl-C the pass stops and interruptible turns it into
    // KeyboardInterrupt.
    return interruptible([&]() -> PyObject* {
        const parallel::Checkpoint stop;
        return py_list(groups, [&](const std::vector<std::uint64_t>& group) {
            stop.check();
            return py_list(group, [&](std::uint64_t position) -> PyObject* {
                PyObject* id = ids.at(position);
                // at() returns a borrowed reference, so a new one is taken for the inner list to
                // own.
                return id != nullptr ? Py_NewRef(id) : nullptr;
            });
        });
    });
}

}  // namespace

extern const char kDedupDoc[] =
    "dedup($self, records)\n--\n\nRun deduplication on a list of records.";
PyObject* dedup(Call& c) {
    // Exclusive access to the pipeline makes a concurrent builder call or run on another thread
    // fail at once instead of changing the configuration mid-run.
    ExclusiveAccess access(PipelineObject::of(c.self())->gate, c.self());
    if (!access) return nullptr;
    HeldRecords held;
    // take checks that every item is a PyRecord and holds them with shared access until held goes
    // out of scope, after the results are built.
    if (!held.take(c.object("records"), "records", RecordObject::TYPE)) return nullptr;
    record::RecordBatch batch, unused;
    auto out = run(PipelineObject::of(c.self())->get(), RunKind::Dedup, held, nullptr, batch, unused);
    if (!out) return nullptr;
    // The same batch is passed twice, so match_results builds a single id cache.
    return match_results(out->pairs, batch, batch);
}

extern const char kLinkDoc[] =
    "link($self, left, right)\n--\n\nRun linkage between two sets of records.";
PyObject* link(Call& c) {
    ExclusiveAccess access(PipelineObject::of(c.self())->gate, c.self());
    if (!access) return nullptr;
    HeldRecords left, right;
    if (!left.take(c.object("left"), "left", RecordObject::TYPE)) return nullptr;
    if (!right.take(c.object("right"), "right", RecordObject::TYPE)) return nullptr;
    record::RecordBatch lb, rb;
    // Each side is converted into its own batch. Left positions in the pairs index lb and right
    // positions index rb.
    auto out = run(PipelineObject::of(c.self())->get(), RunKind::Link, left, &right, lb, rb);
    if (!out) return nullptr;
    return match_results(out->pairs, lb, rb);
}

extern const char kDedupClusterDoc[] =
    "dedup_cluster($self, records)\n--\n\nRun dedup and cluster, returning groups of record IDs.";
PyObject* dedup_cluster(Call& c) {
    ExclusiveAccess access(PipelineObject::of(c.self())->gate, c.self());
    if (!access) return nullptr;
    HeldRecords held;
    if (!held.take(c.object("records"), "records", RecordObject::TYPE)) return nullptr;
    record::RecordBatch batch, unused;
    auto out = run(PipelineObject::of(c.self())->get(), RunKind::Cluster, held, nullptr, batch, unused);
    if (!out) return nullptr;
    // Each group becomes a list of its records' ids, looked up by position in the single batch.
    return group_lists(out->groups, batch);
}

}  // namespace vorlith::py
