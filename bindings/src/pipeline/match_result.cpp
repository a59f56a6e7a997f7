// The host class PyMatchResult.
#include "pipeline/match_result.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "vorlith/pipeline/match_hash.hpp"

namespace vorlith::py {
namespace {

using MatchResultObject = Boxed<MatchResultValue>;

constexpr char kMatchResultDoc[] = "A match result from the pipeline.";

const MatchResultValue& value_of(PyObject* self) { return MatchResultObject::of(self)->get(); }

PyObject* get_left_id(PyObject* self) { return py_str(value_of(self).left_id); }
PyObject* get_right_id(PyObject* self) { return py_str(value_of(self).right_id); }
PyObject* get_score(PyObject* self) { return py_float(value_of(self).score); }
PyObject* get_match_class(PyObject* self) { return py_str(value_of(self).match_class); }
PyObject* get_scores(PyObject* self) {
    return py_list(value_of(self).scores, [](double v) { return py_float(v); });
}

// Shortest text that reads back to v, with at least one digit after the point.
std::string shortest(double v) {
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    std::string s(buf, res.ptr);
    if (std::isfinite(v) && s.find_first_of(".e") == std::string::npos) s += ".0";
    return s;
}

std::string text_of(const MatchResultValue& m) {
    char score[64];
    std::snprintf(score, sizeof score, "%.4f", m.score);
    std::string scores = "[";
    for (std::size_t i = 0; i < m.scores.size(); ++i) {
        if (i != 0) scores += ", ";
        scores += shortest(m.scores[i]);
    }
    scores += "]";
    return "MatchResult(left_id='" + m.left_id + "', right_id='" + m.right_id +
           "', score=" + score + ", match_class='" + m.match_class + "', scores=" + scores + ")";
}

PyObject* match_result_repr(PyObject* self) {
    return boundary([&]() -> PyObject* { return py_str(text_of(value_of(self))); });
}

bool close(double a, double b) { return std::fabs(a - b) < 1e-10; }

bool equal(const MatchResultValue& a, const MatchResultValue& b) {
    if (a.left_id != b.left_id || a.right_id != b.right_id || a.match_class != b.match_class ||
        a.scores.size() != b.scores.size() || !close(a.score, b.score))
        return false;
    for (std::size_t i = 0; i < a.scores.size(); ++i)
        if (!close(a.scores[i], b.scores[i])) return false;
    return true;
}

PyObject* match_result_richcompare(PyObject* self, PyObject* other, int op) {
    if ((op != Py_EQ && op != Py_NE) || !PyObject_TypeCheck(other, MatchResultObject::TYPE))
        Py_RETURN_NOTIMPLEMENTED;
    const bool eq = equal(value_of(self), value_of(other));
    return py_bool(op == Py_EQ ? eq : !eq);
}

Py_hash_t match_result_hash(PyObject* self) {
    const MatchResultValue& m = value_of(self);
    const auto h = static_cast<std::int64_t>(
        pipeline::match_hash(m.left_id, m.right_id, m.score, m.match_class));
    return h == -1 ? -2 : static_cast<Py_hash_t>(h);
}

const Getter kGetters[] = {
    {"left_id", &get_left_id},         {"right_id", &get_right_id}, {"score", &get_score},
    {"match_class", &get_match_class}, {"scores", &get_scores},
};
const PyType_Slot kSlots[] = {
    {Py_tp_repr, reinterpret_cast<void*>(&match_result_repr)},
    {Py_tp_str, reinterpret_cast<void*>(&match_result_repr)},
    {Py_tp_richcompare, reinterpret_cast<void*>(&match_result_richcompare)},
    {Py_tp_hash, reinterpret_cast<void*>(&match_result_hash)},
};
const ClassTable kMatchResultClass(ClassDef{"PyMatchResult", kMatchResultDoc, {}, nullptr, nullptr,
                                            VORLITH_BOXED(MatchResultValue), nullptr, kGetters,
                                            kSlots});

}  // namespace

PyObject* wrap_match_result(MatchResultValue v) { return MatchResultObject::wrap(std::move(v)); }

}  // namespace vorlith::py
