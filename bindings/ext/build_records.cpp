// build_records: PyRecords from column lists in one call, the fast path of
// vorlith.records.records_from_columns. A value is taken as the host's text
// conversion would take it (str as it is, int and float by str(), None and NaN
// missing); a value of any other type, or a text that is not valid UTF-8, makes it
// return None so that the caller converts the table itself.
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "core_module.hpp"
#include "kit/kit.hpp"
#include "pipeline/record.hpp"
#include "vorlith/parallel/stop.hpp"

namespace vorlith::py {
namespace {

constexpr char kBuildRecordsDoc[] =
    "build_records(ids, columns)\n--\n\n"
    "One PyRecord per id, with a field per column of columns (a dict of column name to a\n"
    "list of values, one per id); ids is a list or tuple.\n\n"
    "str values are taken as they are and int and float values as str() gives them;\n"
    "None and NaN leave the field out. Returns None when a name, id or value is of any\n"
    "other type or is not valid text, and the caller converts the table itself.";

// Either text, missing (nullopt inside), or unusable (outer nullopt, no exception set).
using Converted = std::optional<std::optional<std::string>>;

Converted text_of(PyObject* v, bool is_id) {
    Ref owned;
    if (v == Py_None) {
        if (!is_id) return std::optional<std::string>{};
        owned = Ref::steal(PyObject_Str(v));
    } else if (PyFloat_Check(v)) {
        if (!is_id && std::isnan(PyFloat_AS_DOUBLE(v))) return std::optional<std::string>{};
        owned = Ref::steal(PyObject_Str(v));
    } else if (PyLong_Check(v) || (is_id && !PyUnicode_Check(v))) {
        owned = Ref::steal(PyObject_Str(v));
    } else if (!PyUnicode_Check(v)) {
        return std::nullopt;
    }
    PyObject* text = owned ? owned.get() : v;
    Py_ssize_t size = 0;
    const char* data = text != nullptr && PyUnicode_Check(text) ? PyUnicode_AsUTF8AndSize(text, &size)
                                                               : nullptr;
    if (data == nullptr) {
        PyErr_Clear();
        return std::nullopt;
    }
    return std::optional<std::string>(std::string(data, static_cast<std::size_t>(size)));
}

PyObject* build_records(Call& c) {
    Ref type = core_class("PyRecord");
    if (!type) return nullptr;
    PyObject* given = c.object("ids");
    if (!PyList_Check(given) && !PyTuple_Check(given)) {
        PyErr_SetString(PyExc_TypeError, "argument 'ids': expected a list");
        return nullptr;
    }
    Ref ids = Ref::steal(PySequence_Fast(given, ""));
    if (!ids) return nullptr;
    PyObject* columns = c.object("columns");
    if (!PyDict_Check(columns)) {
        PyErr_SetString(PyExc_TypeError, "argument 'columns': expected a dict");
        return nullptr;
    }
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(ids.get());
    std::vector<std::string> names;
    std::vector<Ref> lists;
    Py_ssize_t at = 0;
    PyObject* key = nullptr;
    PyObject* list = nullptr;
    while (PyDict_Next(columns, &at, &key, &list)) {
        Converted name = text_of(key, false);
        if (!name || !*name) return py_none();
        Ref fast = Ref::steal(PySequence_Fast(list, ""));
        if (!fast) {
            PyErr_Clear();
            return py_none();
        }
        if (PySequence_Fast_GET_SIZE(fast.get()) != n) return py_none();
        names.push_back(std::move(**name));
        lists.push_back(std::move(fast));
    }
    Ref out = Ref::steal(PyList_New(n));
    if (!out) return nullptr;
    auto* record_type = reinterpret_cast<PyTypeObject*>(type.get());
    // False when a value is not one the host's conversion would take as this one does.
    const bool usable = interruptible([&] {
        const parallel::Checkpoint stop;
        for (Py_ssize_t i = 0; i < n; ++i) {
            stop.check();
            Converted id = text_of(PySequence_Fast_GET_ITEM(ids.get(), i), true);
            if (!id || !*id) return false;
            record::Record r(std::move(**id));
            for (std::size_t k = 0; k < names.size(); ++k) {
                Converted value = text_of(PySequence_Fast_GET_ITEM(lists[k].get(), i), false);
                if (!value) return false;
                if (*value) r.set(names[k], record::FieldValue::text(std::move(**value)));
            }
            PyObject* made = RecordObject::wrap_as(record_type, std::move(r));
            if (made == nullptr) throw HostRaised{};
            PyList_SET_ITEM(out.get(), i, made);
        }
        return true;
    });
    if (!usable) return py_none();
    return out.release();
}

const Function kFunctions[] = {VORLITH_FUNCTION(build_records, kBuildRecordsDoc)};
const FunctionTable kTable("build_records", kFunctions);

}  // namespace
}  // namespace vorlith::py
