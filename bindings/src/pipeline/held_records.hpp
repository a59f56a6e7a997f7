// The PyRecords a run reads, each held with a reference and shared access until the run
// ends, so that set_field on another thread fails instead of racing with the run.
#pragma once

#include <span>
#include <vector>

#include "kit/kit.hpp"
#include "pipeline/record.hpp"

namespace vorlith::py {

// The PyRecords of a run argument, each held with a reference and shared access until
// the run ends.
class HeldRecords {
  public:
    HeldRecords() = default;
    HeldRecords(const HeldRecords&) = delete;
    HeldRecords& operator=(const HeldRecords&) = delete;
    ~HeldRecords() {
        for (PyObject* r : objects_) {
            RecordObject::of(r)->gate.release_shared();
            Py_DECREF(r);
        }
    }

    // False with TypeError or RuntimeError set. type: the class PyRecord.
    bool take(PyObject* seq, const char* name, PyTypeObject* type) {
        if (PyUnicode_Check(seq) || !PySequence_Check(seq)) {
            PyErr_Format(PyExc_TypeError, "argument '%s': must be a list of PyRecord, not %.100s",
                         name, Py_TYPE(seq)->tp_name);
            return false;
        }
        Ref fast = Ref::steal(PySequence_Fast(seq, "must be a list of PyRecord"));
        if (!fast) return false;
        const Py_ssize_t n = PySequence_Fast_GET_SIZE(fast.get());
        PyObject** items = PySequence_Fast_ITEMS(fast.get());
        for (Py_ssize_t i = 0; i < n; ++i)
            if (!PyObject_TypeCheck(items[i], type)) {
                PyErr_Format(PyExc_TypeError,
                             "argument '%s': item %zd must be a PyRecord, not %.100s", name, i,
                             Py_TYPE(items[i])->tp_name);
                return false;
            }
        objects_.reserve(static_cast<std::size_t>(n));
        records_.reserve(static_cast<std::size_t>(n));
        for (Py_ssize_t i = 0; i < n; ++i) {
            RecordObject* r = RecordObject::of(items[i]);
            if (!r->gate.try_shared()) {
                raise_access_conflict(items[i]);
                return false;
            }
            objects_.push_back(Py_NewRef(items[i]));
            records_.push_back(&r->get());
        }
        return true;
    }

    std::span<const record::Record* const> records() const noexcept { return records_; }

  private:
    std::vector<PyObject*> objects_;
    std::vector<const record::Record*> records_;
};

}  // namespace vorlith::py
