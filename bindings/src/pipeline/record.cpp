// The host class PyRecord.
#include "pipeline/record.hpp"

#include <string>

namespace vorlith::py {
namespace {

constexpr char kRecordDoc[] =
    "PyRecord(id)\n--\n\n"
    "The Python-visible record for pipeline usage.";

PyObject* record_new(Call& c) {
    auto id = c.utf8("id");
    if (!id) return nullptr;
    return RecordObject::wrap(record::Record(std::string(*id)));
}

constexpr char kGetFieldDoc[] = "get_field($self, name)\n--\n\n";
PyObject* get_field(Call& c) {
    auto name = c.utf8("name");
    if (!name) return nullptr;
    SharedAccess access(RecordObject::of(c.self())->gate, c.self());
    if (!access) return nullptr;
    const auto text = RecordObject::of(c.self())->get().get_text(*name);
    if (!text) return py_none();
    return py_str(*text);
}

constexpr char kSetFieldDoc[] = "set_field($self, name, value)\n--\n\n";
PyObject* set_field(Call& c) {
    auto name = c.utf8("name");
    if (!name) return nullptr;
    auto value = c.utf8("value");
    if (!value) return nullptr;
    ExclusiveAccess access(RecordObject::of(c.self())->gate, c.self());
    if (!access) return nullptr;
    RecordObject::of(c.self())->get().set(std::string(*name),
                                          record::FieldValue::text(std::string(*value)));
    return py_none();
}

const Function kRecordMethods[] = {
    VORLITH_METHOD(get_field, kGetFieldDoc),
    VORLITH_METHOD(set_field, kSetFieldDoc),
};
const ClassTable kRecordClass(ClassDef{"PyRecord", kRecordDoc, kRecordMethods,
                                       VORLITH_CONSTRUCTOR(record_new),
                                       VORLITH_BOXED(record::Record)});

}  // namespace
}  // namespace vorlith::py
