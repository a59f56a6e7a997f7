// PyPipeline's JSON document: to_json and the static from_json.
#include <string>

#include "pipeline/pipeline.hpp"

namespace vorlith::py {

extern const char kToJsonDoc[] =
    "to_json($self)\n--\n\nSerialize the pipeline configuration to a JSON string.";
PyObject* to_json(Call& c) {
    ExclusiveAccess access(PipelineObject::of(c.self())->gate, c.self());
    if (!access) return nullptr;
    auto doc = pipeline::to_json(PipelineObject::of(c.self())->get().config);
    if (auto* e = std::get_if<pipeline::ConfigError>(&doc)) return raise_value_error(e->message);
    return py_str(std::get<std::string>(doc));
}

extern const char kFromJsonDoc[] =
    "from_json(json)\n--\n\nDeserialize a pipeline from a JSON string.";
PyObject* from_json(Call& c) {
    auto json = c.utf8("json");
    if (!json) return nullptr;
    auto config = pipeline::from_json(*json);
    if (auto* e = std::get_if<pipeline::ConfigError>(&config)) return raise_value_error(e->message);
    PipelineState state;
    state.config = std::get<pipeline::PipelineConfig>(std::move(config));
    return PipelineObject::wrap(std::move(state));
}

}  // namespace vorlith::py
