// match_table: the ids and scores of a run's PyMatchResults in bulk, for array work on
// millions of pairs (vorlith.linkage turns the scores into levels with NumPy). Reading
// them one attribute at a time makes a list per pair; this reads the objects' fields
// directly, with the interpreter lock held, and stops on Ctrl-C.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core_module.hpp"
#include "kit/kit.hpp"
#include "kit/numpy.hpp"
#include "pipeline/match_result.hpp"
#include "vorlith/parallel/stop.hpp"

namespace vorlith::py {
namespace {

constexpr char kMatchTableDoc[] =
    "match_table(results, left=None, right=None)\n--\n\n"
    "The ids and scores of pipeline match results, for array work.\n\n"
    "Returns (left_ids, right_ids, scores): two lists of str and a float64 array of shape\n"
    "(len(results), number of scores) whose row i holds results[i].scores. Every result\n"
    "must have the same number of scores. With left (right), a dict from id to int, the\n"
    "left (right) ids come back as an int64 array of their values (KeyError for an id\n"
    "it lacks).";

// The int values of ids under a dict. The results of one run share one str per record,
// so each distinct str object is looked up in the dict once.
class IdValues {
  public:
    explicit IdValues(PyObject* dict) : dict_(dict) {}

    // False with an exception set (KeyError, or the int conversion's error).
    bool get(PyObject* id, std::int64_t& out) {
        if (id == last_) {
            out = last_value_;
            return true;
        }
        auto [it, fresh] = seen_.try_emplace(id, 0);
        if (fresh) {
            PyObject* value = PyDict_GetItemWithError(dict_, id);
            if (value == nullptr) {
                seen_.erase(it);
                if (!PyErr_Occurred()) PyErr_SetObject(PyExc_KeyError, id);
                return false;
            }
            const long long v = PyLong_AsLongLong(value);
            if (v == -1 && PyErr_Occurred()) {
                seen_.erase(it);
                return false;
            }
            it->second = v;
        }
        last_ = id;
        last_value_ = out = it->second;
        return true;
    }

  private:
    PyObject* dict_;
    std::unordered_map<PyObject*, std::int64_t> seen_;
    PyObject* last_ = nullptr;
    std::int64_t last_value_ = 0;
};

// One side's ids: a list of str, or with a dict the values of the ids.
class IdColumn {
  public:
    // Null dict: a list. False with an exception set.
    bool start(PyObject* dict, Py_ssize_t n, const char* name) {
        if (dict == Py_None) {
            list_ = Ref::steal(PyList_New(n));
            return static_cast<bool>(list_);
        }
        if (!PyDict_Check(dict)) {
            PyErr_Format(PyExc_TypeError, "argument '%s': expected a dict or None", name);
            return false;
        }
        values_.emplace(dict);
        ints_.resize(static_cast<std::size_t>(n));
        return true;
    }

    bool put(Py_ssize_t i, PyObject* id) {
        if (!values_) {
            PyList_SET_ITEM(list_.get(), i, Py_NewRef(id));
            return true;
        }
        return values_->get(id, ints_[static_cast<std::size_t>(i)]);
    }

    PyObject* finish() {
        if (!values_) return list_.release();
        return owned_array(OwnedBuffer::adopt(std::move(ints_)));
    }

  private:
    Ref list_;
    std::optional<IdValues> values_;
    std::vector<std::int64_t> ints_;
};

PyObject* match_table(Call& c) {
    Ref type = core_class("PyMatchResult");
    if (!type) return nullptr;
    PyObject* given = c.object("results");
    Ref fast = Ref::steal(PyUnicode_Check(given) ? nullptr : PySequence_Fast(given, ""));
    if (!fast) {
        PyErr_SetString(PyExc_TypeError, "argument 'results': expected a sequence of PyMatchResult");
        return nullptr;
    }
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(fast.get());
    PyObject** items = PySequence_Fast_ITEMS(fast.get());
    auto* match_type = reinterpret_cast<PyTypeObject*>(type.get());
    std::size_t width = 0;
    for (Py_ssize_t i = 0; i < n; ++i) {
        if (!PyObject_TypeCheck(items[i], match_type)) {
            PyErr_SetString(PyExc_TypeError,
                            "argument 'results': expected a sequence of PyMatchResult");
            return nullptr;
        }
        const std::size_t count = MatchResultObject::of(items[i])->count;
        if (i == 0) width = count;
        if (count != width) {
            PyErr_SetString(PyExc_ValueError, "results have different numbers of scores");
            return nullptr;
        }
    }
    IdColumn left;
    IdColumn right;
    if (!left.start(c.object("left"), n, "left") || !right.start(c.object("right"), n, "right"))
        return nullptr;
    std::vector<double> scores(static_cast<std::size_t>(n) * width);
    const bool filled = interruptible([&] {
        const parallel::Checkpoint stop;
        for (Py_ssize_t i = 0; i < n; ++i) {
            stop.check();
            const MatchResultObject* m = MatchResultObject::of(items[i]);
            if (!left.put(i, m->left_id) || !right.put(i, m->right_id)) return false;
            std::copy(m->scores, m->scores + width, scores.begin() + static_cast<std::ptrdiff_t>(i * width));
        }
        return true;
    });
    if (!filled) return nullptr;
    Ref left_ids = Ref::steal(left.finish());
    if (!left_ids) return nullptr;
    Ref right_ids = Ref::steal(right.finish());
    if (!right_ids) return nullptr;
    Ref matrix = Ref::steal(float64_matrix(OwnedBuffer::adopt(std::move(scores)),
                                           static_cast<std::size_t>(n), width));
    if (!matrix) return nullptr;
    return PyTuple_Pack(3, left_ids.get(), right_ids.get(), matrix.get());
}

const Function kFunctions[] = {VORLITH_FUNCTION(match_table, kMatchTableDoc)};
const FunctionTable kTable("match_table", kFunctions);

}  // namespace
}  // namespace vorlith::py
