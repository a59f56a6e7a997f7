// PyInit__ext: the module vorlith._ext, the compiled functions that stand beside
// vorlith._core, built from the same core with the same binding kit. Its functions
// register their tables themselves (kit/function.hpp), in the order of kOrder. Like
// _core it installs the exit hook for its own native threads, and nothing else runs
// at import.
#include <cstring>
#include <vector>

#include "kit/kit.hpp"

namespace vorlith::py {
namespace {

constexpr const char* kOrder[] = {"match_sparse", "em_step", "match_table", "build_records",
                                "candidate_levels", "level_slots", "level_pairs"};

int exec_ext(PyObject* module) {
    return boundary([&]() -> int {
        static std::vector<PyMethodDef> defs;
        if (defs.empty()) {
            for (const char* name : kOrder)
                for (const FunctionTable* table : FunctionTable::all())
                    for (const Function& f : table->functions()) {
                        if (std::strcmp(f.name, name) != 0) continue;
                        if (!prepare(f)) return -1;
                        defs.push_back(method_def(f));
                    }
            defs.push_back(PyMethodDef{nullptr, nullptr, 0, nullptr});
        }
        if (fatal_error_type() == nullptr || !install_exit_hook()) return -1;
        return PyModule_AddFunctions(module, defs.data());
    });
}

PyModuleDef_Slot SLOTS[] = {
    {Py_mod_exec, reinterpret_cast<void*>(&exec_ext)},
    {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_NOT_SUPPORTED},
    {0, nullptr},
};

PyModuleDef MODULE_DEF = {
    PyModuleDef_HEAD_INIT, "_ext", nullptr, 0, nullptr, SLOTS, nullptr, nullptr, nullptr,
};

}  // namespace
}  // namespace vorlith::py

PyMODINIT_FUNC PyInit__ext(void) { return PyModuleDef_Init(&vorlith::py::MODULE_DEF); }
