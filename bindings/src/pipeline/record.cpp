// The host class PyRecord.
#include "pipeline/record.hpp"

#include <string>

namespace vorlith::py {
namespace {

// The text before "--" is the signature that Python's introspection reads as the constructor's
// parameter list; the rest is the class docstring.
constexpr char kRecordDoc[] =
    "PyRecord(id)\n--\n\n"
    "The Python-visible record for pipeline usage.";

// Makes a record with the given id and no fields. A null from utf8 means the argument was missing
// or not a str, and its exception is already set.
PyObject* record_new(Call& c) {
    auto id = c.utf8("id");
    if (!id) return nullptr;
    return RecordObject::wrap(record::Record(std::string(*id)));
}

constexpr char kGetFieldDoc[] = "get_field($self, name)\n--\n\n";
PyObject* get_field(Call& c) {
    auto name = c.utf8("name");
    if (!name) return nullptr;
    // get_field only reads, so shared access is enough. If the gate cannot be taken, null comes
    // back with an exception set.
    SharedAccess access(RecordObject::of(c.self())->gate, c.self());
    if (!access) return nullptr;
    const auto text = RecordObject::of(c.self())->get().get_text(*name);
    // A name with no text stored under it gives None rather than an error.
    if (!text) return py_none();
    return py_str(*text);
}

constexpr char kSetFieldDoc[] = "set_field($self, name, value)\n--\n\n";
PyObject* set_field(Call& c) {
    auto name = c.utf8("name");
    if (!name) return nullptr;
    auto value = c.utf8("value");
    if (!value) return nullptr;
    // Exclusive access fails while any reader holds the record, including a run that is converting
    // it.
    ExclusiveAccess access(RecordObject::of(c.self())->gate, c.self());
    if (!access) return nullptr;
    // The value is always stored as Text, so the record keeps holding only text values.
    RecordObject::of(c.self())->get().set(std::string(*name),
                                          record::FieldValue::text(std::string(*value)));
    return py_none();
}

// Pickled as (id, {name: value}).
PyObject* record_state(PyObject* self) {
    // The lambda returns a new state tuple or null. Its reference to the fields dict is released
    // on return, after Py_BuildValue has taken its own.
    return shared_state<RecordObject>(self, [](const record::Record& r) -> PyObject* {
        Ref fields = Ref::steal(PyDict_New());
        if (!fields) return nullptr;
        for (const auto& [name, value] : r.fields) {
            const std::string* text = value.text_if();
            if (text == nullptr) continue;  // a PyRecord holds text only
            Ref key = Ref::steal(py_str(name));
            Ref item = Ref::steal(py_str(*text));
            // PyDict_SetItem does not steal references, so key and item are released by their Refs
            // on every exit, including the failing ones.
            if (!key || !item || PyDict_SetItem(fields.get(), key.get(), item.get()) < 0) return nullptr;
        }
        // "s#" passes the id with its explicit length, so an id that holds NUL bytes round-trips
        // intact. Example: id "a1" with name="Ann" gives ("a1", {"name": "Ann"}).
        return Py_BuildValue("(s#O)", r.id.data(), static_cast<Py_ssize_t>(r.id.size()), fields.get());
    });
}

PyObject* record_restore(PyObject* state) {
    const char* id = nullptr;
    Py_ssize_t id_len = 0;
    PyObject* fields = nullptr;
    // The state must be a tuple of a str and a dict (or dict subclass). Anything else, or a wrong
    // item count, is reported through bad_state.
    if (!PyTuple_Check(state) || !PyArg_ParseTuple(state, "s#O!", &id, &id_len, &PyDict_Type, &fields))
        return bad_state("PyRecord");
    record::Record r(std::string(id, static_cast<std::size_t>(id_len)));
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    Py_ssize_t pos = 0;
    // PyDict_Next yields borrowed key and value references, and the dict must not change while it
    // is being walked.
    while (PyDict_Next(fields, &pos, &key, &value)) {
        Py_ssize_t klen = 0, vlen = 0;
        const char* k = PyUnicode_Check(key) ? PyUnicode_AsUTF8AndSize(key, &klen) : nullptr;
        // v is only computed once k succeeded. A non-str key, a non-str value or a failed encoding
        // therefore all end at the single null check below.
        const char* v = k != nullptr && PyUnicode_Check(value) ? PyUnicode_AsUTF8AndSize(value, &vlen) : nullptr;
        if (v == nullptr) return bad_state("PyRecord");
        r.set(std::string(k, static_cast<std::size_t>(klen)),
              record::FieldValue::text(std::string(v, static_cast<std::size_t>(vlen))));
    }
    return RecordObject::wrap(std::move(r));
}

// record_state and record_restore are a pair: restore parses exactly the (id, dict) tuple that
// state builds.
const Function kRecordMethods[] = {
    VORLITH_METHOD(get_field, kGetFieldDoc),
    VORLITH_METHOD(set_field, kSetFieldDoc),
    VORLITH_PICKLE(record_state, record_restore),
};
const ClassTable kRecordClass(ClassDef{"PyRecord", kRecordDoc, kRecordMethods,
                                       VORLITH_CONSTRUCTOR(record_new),
                                       VORLITH_BOXED(record::Record)});

}  // namespace
}  // namespace vorlith::py
