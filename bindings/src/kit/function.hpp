// Host functions and methods as tables of {signature text, body}. One template
// trampoline adapts each body to METH_FASTCALL | METH_KEYWORDS: it binds the
// arguments by the parsed signature and runs the body inside boundary().
//
//   constexpr char kLevenshteinDoc[] = "levenshtein(a, b)\n--\n\nCompute ...";
//   PyObject* levenshtein(Call& c) { ... }
//   const Function kFunctions[] = {VORLITH_FUNCTION(levenshtein, kLevenshteinDoc)};
//   const FunctionTable kTable("metrics", kFunctions);   // self-registers
//
// The module registers every table entry in its own fixed order (module.cpp).
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <span>

#include "kit/boundary.hpp"
#include "kit/call.hpp"
#include "kit/signature.hpp"

namespace vorlith::py {

using Body = PyObject* (*)(Call&);

// The parsed signature of each body (set once at module initialisation).
template <Body F>
inline Signature SIGNATURE_OF{};

template <Body F>
PyObject* fastcall(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                   PyObject* kwnames) noexcept {
    return boundary([&]() -> PyObject* {
        Call call(SIGNATURE_OF<F>, self, args, nargs, kwnames);
        if (!call.bound()) return nullptr;
        return F(call);
    });
}

struct Function {
    const char* name;
    const char* doc;
    PyCFunctionFastWithKeywords trampoline;
    Signature* signature;
    int extra_flags = 0;  // METH_STATIC for static methods
};

#define VORLITH_FUNCTION(body, doc) \
    ::vorlith::py::Function { #body, doc, &::vorlith::py::fastcall<&body>, &::vorlith::py::SIGNATURE_OF<&body> }

// A host-area file's functions; constructing one adds it to the list the module
// registers from. Defined at namespace scope with static storage.
class FunctionTable {
  public:
    FunctionTable(const char* area, std::span<const Function> functions);
    const char* area() const noexcept { return area_; }
    std::span<const Function> functions() const noexcept { return functions_; }

    static std::span<const FunctionTable* const> all();

  private:
    const char* area_;
    std::span<const Function> functions_;
};

// Parses the signature of f and checks that its name is f.name; on failure sets a
// host exception and returns false.
bool prepare(const Function& f);

// A PyMethodDef for f (prepare() must have succeeded).
PyMethodDef method_def(const Function& f);

}  // namespace vorlith::py
