// PyPipeline's JSON document: to_json and the static from_json.
#include <string>

#include "kit/pickle.hpp"
#include "pipeline/pipeline.hpp"

namespace vorlith::py {

// The text before the "--" line is the signature CPython reads into __text_signature__, and the
// rest is the docstring.
extern const char kToJsonDoc[] =
    "to_json($self)\n--\n\nSerialize the pipeline configuration to a JSON string.";
PyObject* to_json(Call& c) {
    // Exclusive access to the pipeline's gate is held for the whole serialization, so no other
    // thread can change the config while it is written. When the gate is already taken, the guard
    // is false and the call returns null.
    ExclusiveAccess access(PipelineObject::of(c.self())->gate, c.self());
    if (!access) return nullptr;
    auto doc = pipeline::to_json(PipelineObject::of(c.self())->get().config);
    // Serialization can fail with a ConfigError, which reaches the caller as ValueError with the
    // same message.
    if (auto* e = std::get_if<pipeline::ConfigError>(&doc)) return raise_value_error(e->message);
    return py_str(std::get<std::string>(doc));
}

extern const char kFromJsonDoc[] =
    "from_json(json)\n--\n\nDeserialize a pipeline from a JSON string.";
// Builds a new pipeline instead of changing one: only the config of the fresh PipelineState is
// set, so the profiling flag and table start at their defaults.
PyObject* from_json(Call& c) {
    auto json = c.utf8("json");
    if (!json) return nullptr;
    auto config = pipeline::from_json(*json);
    if (auto* e = std::get_if<pipeline::ConfigError>(&config)) return raise_value_error(e->message);
    PipelineState state;
    state.config = std::get<pipeline::PipelineConfig>(std::move(config));
    return PipelineObject::wrap(std::move(state));
}

// Pickled as (document, profiling flag, profiling table); the document names custom
// blockers, comparators and classifiers by their registered names.
PyObject* pipeline_state(PyObject* self) {
    ExclusiveAccess access(PipelineObject::of(self)->gate, self);
    if (!access) return nullptr;
    const PipelineState& state = PipelineObject::of(self)->get();
    // ByName writes each custom blocker, comparator and classifier as its registered name, and the
    // ByName read in pipeline_restore must resolve those names again.
    auto doc = pipeline::to_json(state.config, pipeline::CustomEntries::ByName);
    if (auto* e = std::get_if<pipeline::ConfigError>(&doc)) return raise_value_error(e->message);
    const std::string& text = std::get<std::string>(doc);
    // Each profiling entry becomes a (name, nanoseconds) tuple. The Ref owns the list, and the "O"
    // below takes its own reference, so the list is released by the Ref once the state tuple
    // exists.
    Ref profile = Ref::steal(py_list(state.profile, [](const auto& entry) {
        return Py_BuildValue("(s#K)", entry.first.data(), static_cast<Py_ssize_t>(entry.first.size()),
                             static_cast<unsigned long long>(entry.second));
    }));
    if (!profile) return nullptr;
    return Py_BuildValue("(s#OO)", text.data(), static_cast<Py_ssize_t>(text.size()),
                         state.profiling ? Py_True : Py_False, profile.get());
}

PyObject* pipeline_restore(PyObject* state) {
    const char* text = nullptr;
    Py_ssize_t len = 0;
    int profiling = 0;
    PyObject* profile = nullptr;
    // The state must be a tuple shaped (str, any object read for its truth, list or list
    // subclass); any other shape is reported as a bad state.
    if (!PyTuple_Check(state) ||
        !PyArg_ParseTuple(state, "s#pO!", &text, &len, &profiling, &PyList_Type, &profile))
        return bad_state("PyPipeline");
    auto config = pipeline::from_json(std::string_view(text, static_cast<std::size_t>(len)),
                                      pipeline::CustomEntries::ByName);
    if (auto* e = std::get_if<pipeline::ConfigError>(&config)) return raise_value_error(e->message);
    PipelineState restored;
    restored.config = std::get<pipeline::PipelineConfig>(std::move(config));
    restored.profiling = profiling != 0;
    // Entries are read back in order as (str, unsigned int) tuples. One malformed entry rejects
    // the whole state, and nothing is wrapped until every entry has been copied.
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(profile); ++i) {
        const char* name = nullptr;
        Py_ssize_t name_len = 0;
        unsigned long long nanos = 0;
        PyObject* entry = PyList_GET_ITEM(profile, i);
        if (!PyTuple_Check(entry) || !PyArg_ParseTuple(entry, "s#K", &name, &name_len, &nanos))
            return bad_state("PyPipeline");
        restored.profile.emplace_back(std::string(name, static_cast<std::size_t>(name_len)), nanos);
    }
    return PipelineObject::wrap(std::move(restored));
}

}  // namespace vorlith::py
