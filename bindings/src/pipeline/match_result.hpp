// PyMatchResult: one kept pair of a pipeline run, with read-only attributes left_id,
// right_id, score, match_class and scores; equality within 1e-10, a hash stable across
// processes (SipHash-1-3 with zero keys over the ids, the score's bits and the class).
//
// A run may keep millions of pairs, so its results are built as one list in one pass:
// each object is a single allocation (the scores of up to kInlineScores comparators
// stored inside it), and a record's id becomes one str shared by all its results. The
// pass holds the interpreter lock and stops at Ctrl-C.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "kit/kit.hpp"
#include "vorlith/record/pairs.hpp"
#include "vorlith/record/record.hpp"

namespace vorlith::py {

// Scores kept inside the object; wider results keep theirs in one extra allocation.
constexpr std::size_t kInlineScores = 6;

// The instance layout of PyMatchResult. vorlith._ext reads the results of a run through
// it (both modules are built from these sources together), taking the class from
// vorlith._core: TYPE is set in _core only.
struct MatchResultObject {
    PyObject_HEAD
    PyObject* left_id;   // owned str
    PyObject* right_id;  // owned str
    double score;
    record::MatchClass match_class;
    std::size_t count;   // number of scores
    double* scores;      // inline_scores, or an owned array when count > kInlineScores
    double inline_scores[kInlineScores];

    static PyTypeObject* TYPE;
    static MatchResultObject* of(PyObject* self) noexcept {
        return reinterpret_cast<MatchResultObject*>(self);
    }
    std::span<const double> score_list() const noexcept { return {scores, count}; }

    static void dealloc(PyObject* self) {
        PyTypeObject* type = Py_TYPE(self);
        MatchResultObject* m = of(self);
        Py_XDECREF(m->left_id);
        Py_XDECREF(m->right_id);
        if (m->scores != m->inline_scores) delete[] m->scores;
        type->tp_free(self);
        Py_DECREF(type);
    }
};

struct MatchResultValue {
    std::string left_id;
    std::string right_id;
    double score = 0.0;
    std::string match_class;
    std::vector<double> scores;
};

// A new PyMatchResult holding v; null with an exception set (an unknown class name
// raises ValueError).
PyObject* wrap_match_result(const MatchResultValue& v);

// The str of every record id of a batch, made at its first use and then shared.
class IdStrings {
  public:
    explicit IdStrings(const record::RecordBatch& batch) : batch_(batch), made_(batch.size()) {}
    // A borrowed reference, or null with an exception set.
    PyObject* at(std::uint64_t position);

  private:
    const record::RecordBatch& batch_;
    std::vector<Ref> made_;
};

// The list of PyMatchResults of the kept pairs, in order (left ids from left, right ids
// from right). Null with an exception set; KeyboardInterrupt when interrupted.
PyObject* match_result_list(std::span<const record::ClassifiedPair> pairs, IdStrings& left,
                            IdStrings& right);

}  // namespace vorlith::py
