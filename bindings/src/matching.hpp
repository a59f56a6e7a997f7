// What the host functions and classes that match a query against candidates share: the
// (matched_string, score, index) tuples they return, and the scorer argument resolved
// to a catalogue metric.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "kit/kit.hpp"
#include "vorlith/metrics/batch.hpp"

namespace vorlith::py {

inline PyObject* match_tuple(std::string_view candidate, double score, std::uint64_t index) {
    Ref text = Ref::steal(py_str(candidate));
    if (!text) return nullptr;
    return Py_BuildValue("(OdK)", text.get(), score, static_cast<unsigned long long>(index));
}

// The tuple of r, whose index points into candidates.
inline PyObject* match_tuple(const StrList& candidates, const metrics::MatchResult& r) {
    return match_tuple(candidates[static_cast<std::size_t>(r.index)], r.score, r.index);
}

inline PyObject* match_list(const StrList& candidates,
                            const std::vector<metrics::MatchResult>& results) {
    return py_list(results,
                   [&](const metrics::MatchResult& r) { return match_tuple(candidates, r); });
}

// The metric named by the call's "scorer" argument; ValueError for an unknown name.
inline std::optional<metrics::Metric> resolve_scorer(Call& c) {
    auto scorer = c.utf8("scorer");
    if (!scorer) return std::nullopt;
    auto m = metrics::metric_from_name(*scorer);
    if (!m) {
        raise_error(m.error());
        return std::nullopt;
    }
    return std::move(m).value();
}

}  // namespace vorlith::py
