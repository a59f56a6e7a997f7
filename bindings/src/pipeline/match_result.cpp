// The host class PyMatchResult.
#include "pipeline/match_result.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <new>
#include <string_view>

#include "vorlith/parallel/stop.hpp"
#include "kit/pickle.hpp"
#include "vorlith/pipeline/match_hash.hpp"

namespace vorlith::py {

PyTypeObject* MatchResultObject::TYPE = nullptr;

namespace {

// A new object; the ids are borrowed references (the object takes its own).
PyObject* make(PyObject* left_id, PyObject* right_id, double score, record::MatchClass c,
               std::span<const double> scores) {
    // Score lists longer than kInlineScores go to a heap array allocated before the object, which
    // is why a failed tp_alloc must free it. Shorter lists use the buffer inside the object and
    // allocate nothing.
    double* heap = scores.size() > kInlineScores ? new double[scores.size()] : nullptr;
    PyObject* self = MatchResultObject::TYPE->tp_alloc(MatchResultObject::TYPE, 0);
    if (self == nullptr) {
        delete[] heap;
        return nullptr;
    }
    MatchResultObject* m = MatchResultObject::of(self);
    // The object keeps its own references to both ids, so callers keep ownership of the ids they
    // pass.
    m->left_id = Py_NewRef(left_id);
    m->right_id = Py_NewRef(right_id);
    m->score = score;
    m->match_class = c;
    m->count = scores.size();
    // scores points at one of the two buffers. count and scores are what the copy below, the repr
    // and the comparison read.
    m->scores = heap != nullptr ? heap : m->inline_scores;
    std::copy(scores.begin(), scores.end(), m->scores);
    return self;
}

constexpr char kMatchResultDoc[] = "A match result from the pipeline.";

const MatchResultObject& value_of(PyObject* self) { return *MatchResultObject::of(self); }

// The UTF-8 text of an id (ids are made from UTF-8 text, so this cannot fail).
std::string_view utf8_of(PyObject* s) {
    Py_ssize_t size = 0;
    // On an encoding failure, the error is cleared and an empty view is returned, so repr, compare
    // and hash never leave an exception pending.
    const char* data = PyUnicode_AsUTF8AndSize(s, &size);
    if (data == nullptr) {
        PyErr_Clear();
        return {};
    }
    return {data, static_cast<std::size_t>(size)};
}

PyObject* get_left_id(PyObject* self) { return Py_NewRef(value_of(self).left_id); }
PyObject* get_right_id(PyObject* self) { return Py_NewRef(value_of(self).right_id); }
PyObject* get_score(PyObject* self) { return py_float(value_of(self).score); }
PyObject* get_match_class(PyObject* self) {
    return py_str(record::match_class_str(value_of(self).match_class));
}
PyObject* get_scores(PyObject* self) {
    return py_list(value_of(self).score_list(), [](double v) { return py_float(v); });
}

// Shortest text that reads back to v, with at least one digit after the point.
std::string shortest(double v) {
    char buf[64];
    // Without a precision, to_chars gives the shortest form that reads back exactly. For example,
    // 1.0 comes out as "1" and gets ".0", 1e+20 already has an exponent and stays as is, and inf
    // and nan get no suffix.
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    std::string s(buf, res.ptr);
    if (std::isfinite(v) && s.find_first_of(".e") == std::string::npos) s += ".0";
    return s;
}

std::string text_of(const MatchResultObject& m) {
    char score[64];
    // The main score is rounded to four places (0.87654 prints as 0.8765), while each entry of
    // scores keeps its shortest exact form.
    std::snprintf(score, sizeof score, "%.4f", m.score);
    std::string scores = "[";
    for (std::size_t i = 0; i < m.count; ++i) {
        if (i != 0) scores += ", ";
        scores += shortest(m.scores[i]);
    }
    scores += "]";
    return "MatchResult(left_id='" + std::string(utf8_of(m.left_id)) + "', right_id='" +
           std::string(utf8_of(m.right_id)) + "', score=" + score + ", match_class='" +
           record::match_class_str(m.match_class) + "', scores=" + scores + ")";
}

PyObject* match_result_repr(PyObject* self) {
    return boundary([&]() -> PyObject* { return py_str(text_of(value_of(self))); });
}

// Uses an absolute tolerance: values that differ by less than 1e-10 count as equal.
bool close(double a, double b) { return std::fabs(a - b) < 1e-10; }

bool equal(const MatchResultObject& a, const MatchResultObject& b) {
    // Ids compare by UTF-8 text, so two distinct str objects with the same text are equal. The
    // per-score loop runs only after the counts match.
    if (utf8_of(a.left_id) != utf8_of(b.left_id) || utf8_of(a.right_id) != utf8_of(b.right_id) ||
        a.match_class != b.match_class || a.count != b.count || !close(a.score, b.score))
        return false;
    for (std::size_t i = 0; i < a.count; ++i)
        if (!close(a.scores[i], b.scores[i])) return false;
    return true;
}

PyObject* match_result_richcompare(PyObject* self, PyObject* other, int op) {
    // Ordering operators and objects of other types get NotImplemented, so Python tries the
    // reflected operation and otherwise falls back to identity for ==.
    if ((op != Py_EQ && op != Py_NE) || !PyObject_TypeCheck(other, MatchResultObject::TYPE))
        Py_RETURN_NOTIMPLEMENTED;
    const bool eq = equal(value_of(self), value_of(other));
    return py_bool(op == Py_EQ ? eq : !eq);
}

Py_hash_t match_result_hash(PyObject* self) {
    const MatchResultObject& m = value_of(self);
    // The hash covers both ids, the score and the match class name, but not the individual scores.
    const auto h = static_cast<std::int64_t>(
        pipeline::match_hash(utf8_of(m.left_id), utf8_of(m.right_id), m.score,
                             record::match_class_str(m.match_class)));
    // CPython reserves -1 as the error return of a hash function, so a hash of -1 is mapped to -2.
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
// Pickled as (left_id, right_id, score, match_class, scores).
PyObject* match_result_state(PyObject* self) {
    const MatchResultObject* m = MatchResultObject::of(self);
    Ref scores = Ref::steal(py_list(m->score_list(), [](double v) { return py_float(v); }));
    if (!scores) return nullptr;
    // match_class is stored as its text name, which match_result_restore reads back through
    // match_class_from_str.
    const std::string c = record::match_class_str(m->match_class);
    return Py_BuildValue("(OOds#O)", m->left_id, m->right_id, m->score, c.data(),
                         static_cast<Py_ssize_t>(c.size()), scores.get());
}

PyObject* match_result_restore(PyObject* state) {
    PyObject* left = nullptr;
    PyObject* right = nullptr;
    double score = 0.0;
    const char* name = nullptr;
    PyObject* list = nullptr;
    record::MatchClass c{};
    // The state must be (str, str, float, str, list), and the class name must be one that
    // match_class_from_str recognizes. Anything else is reported as a bad state.
    if (!PyTuple_Check(state) ||
        !PyArg_ParseTuple(state, "O!O!dsO!", &PyUnicode_Type, &left, &PyUnicode_Type, &right, &score,
                          &name, &PyList_Type, &list) ||
        !record::match_class_from_str(name, c))
        return bad_state("PyMatchResult");
    std::vector<double> scores;
    // Only float objects are accepted as scores, so an int in the list rejects the state.
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list); ++i) {
        PyObject* item = PyList_GET_ITEM(list, i);
        if (!PyFloat_Check(item)) return bad_state("PyMatchResult");
        scores.push_back(PyFloat_AS_DOUBLE(item));
    }
    // The parsed ids are borrowed from the state tuple, and make takes its own references to them.
    return make(left, right, score, c, scores);
}

const Function kMatchResultMethods[] = {VORLITH_PICKLE(match_result_state, match_result_restore)};

const ClassTable kMatchResultClass(ClassDef{"PyMatchResult", kMatchResultDoc, kMatchResultMethods, nullptr, nullptr,
                                            sizeof(MatchResultObject), &MatchResultObject::dealloc,
                                            &MatchResultObject::TYPE, nullptr, kGetters, kSlots});

}  // namespace

PyObject* wrap_match_result(const MatchResultValue& v) {
    record::MatchClass c{};
    // The class name is checked before any host object is made, so an unknown name allocates
    // nothing.
    if (!record::match_class_from_str(v.match_class, c))
        return raise_value_error("unknown match class: " + v.match_class);
    Ref left = Ref::steal(py_str(v.left_id));
    if (!left) return nullptr;
    Ref right = Ref::steal(py_str(v.right_id));
    if (!right) return nullptr;
    return make(left.get(), right.get(), v.score, c, v.scores);
}

// Ids are made on first use and cached by batch position, so every pair that refers to the same
// record shares one str object. The cached reference is returned borrowed.
PyObject* IdStrings::at(std::uint64_t position) {
    Ref& s = made_[position];
    // If py_str fails, the slot stays empty and null is returned, so a later call for that
    // position tries again.
    if (!s) s = Ref::steal(py_str(batch_[position].id));
    return s.get();
}

PyObject* match_result_list(std::span<const record::ClassifiedPair> pairs, IdStrings& left,
                            IdStrings& right) {
    return interruptible([&]() -> PyObject* {
        // The list is created at full size, and its slots are filled by index below.
        Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(pairs.size())));
        if (!list) return nullptr;
        const parallel::Checkpoint stop;
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            // The checkpoint is checked once per pair, so a stop request ends the build before the
            // next result is made.
            stop.check();
            const record::ClassifiedPair& p = pairs[i];
            PyObject* l = left.at(p.left);
            // On any early return, the list's unfilled slots are still null, which releasing a
            // list from PyList_New allows.
            if (l == nullptr) return nullptr;
            PyObject* r = right.at(p.right);
            if (r == nullptr) return nullptr;
            PyObject* item = make(l, r, p.score, p.match_class, p.scores);
            if (item == nullptr) return nullptr;
            // PyList_SET_ITEM steals the new reference returned by make, so item needs no release
            // here.
            PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item);
        }
        return list.release();
    });
}

}  // namespace vorlith::py
