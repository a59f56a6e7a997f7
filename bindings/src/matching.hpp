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

// The tuple of r, whose index points into candidates. A candidate that is a str itself
// is returned as the object the caller passed (equal to a new one, without decoding it
// again); an instance of a subclass becomes a plain str as before. The tuple holds a
// str, a float and an int, none of which can be part of a cycle, so the cyclic
// collector is told to leave it alone (as it would itself decide at its first pass):
// a long result list otherwise brings on full collections that walk every object of
// the program, the caller's candidate list included.
inline PyObject* match_tuple(const StrList& candidates, const metrics::MatchResult& r) {
    const auto at = static_cast<std::size_t>(r.index);
    PyObject* item = candidates.item(at);
    Ref text = PyUnicode_CheckExact(item) ? Ref::borrow(item) : Ref::steal(py_str(candidates[at]));
    if (!text) return nullptr;
    Ref score = Ref::steal(py_float(r.score));
    if (!score) return nullptr;
    Ref index = Ref::steal(py_int(r.index));
    if (!index) return nullptr;
    PyObject* tuple = PyTuple_New(3);
    if (tuple == nullptr) return nullptr;
    PyTuple_SET_ITEM(tuple, 0, text.release());
    PyTuple_SET_ITEM(tuple, 1, score.release());
    PyTuple_SET_ITEM(tuple, 2, index.release());
    PyObject_GC_UnTrack(tuple);
    return tuple;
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
