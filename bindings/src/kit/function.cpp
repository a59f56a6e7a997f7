/*
 * Collects each FunctionTable into a process-wide list as it is constructed, and turns a Function
 * entry into a host method definition once prepare has parsed its signature text and checked the
 * name.
 */
#include "kit/function.hpp"

#include <cstring>
#include <vector>

namespace vorlith::py {

namespace {
// A function-local static, so tables built during the static initialisation of other files find
// the list already made.
std::vector<const FunctionTable*>& tables() {
    static std::vector<const FunctionTable*> all;  // filled during static initialisation
    return all;
}
}  // namespace

FunctionTable::FunctionTable(const char* area, std::span<const Function> functions)
    : area_(area), functions_(functions) {
    tables().push_back(this);
}

std::span<const FunctionTable* const> FunctionTable::all() { return tables(); }

bool prepare(const Function& f) {
    if (!f.signature->name().empty()) return true;  // already parsed in this process
    if (!f.signature->parse(f.doc)) return false;
    if (f.signature->name() != f.name) {
        PyErr_Format(PyExc_SystemError, "text signature of %s names %s", f.name,
                     f.signature->name().c_str());
        *f.signature = Signature{};
        // An empty name again makes the next prepare reparse instead of passing the early check.
        return false;
    }
    return true;
}

PyMethodDef method_def(const Function& f) {
    PyMethodDef def{};
    def.ml_name = f.name;
    def.ml_meth = reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f.trampoline));
    def.ml_flags = METH_FASTCALL | METH_KEYWORDS | f.extra_flags;
    def.ml_doc = f.doc;
    return def;
}

}  // namespace vorlith::py
