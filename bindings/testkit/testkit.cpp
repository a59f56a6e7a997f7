// vorlith._testkit: reaches the binding kit's paths that the real module cannot
// show on demand — the fatal-error boundary, argument conversion of every kind, and
// the access gate under real host threads. Used by the tests only.
#include <chrono>
#include <cstdint>
#include <new>
#include <string_view>
#include <thread>
#include <vector>

#include "kit/kit.hpp"
#include "kit/numpy.hpp"

namespace vorlith::py {
namespace {

constexpr char kRaiseInternalDoc[] =
    "raise_internal(message=None)\n--\n\nBreak an invariant inside a call.";
// Reaches the kit's fatal-error boundary on demand: the check below always fails, with the given
// message or an empty one when message is None.
PyObject* raise_internal(Call& c) {
    // An empty outer result means the conversion failed; each early return of nullptr passes that
    // failure on, as every kit function here does. The inner optional is empty when the argument
    // is None.
    auto message = c.opt_utf8("message");
    if (!message) return nullptr;
    VORLITH_CHECK(false, message->has_value() ? std::string(**message) : std::string());
    return nullptr;
}

constexpr char kThrowForeignDoc[] =
    "throw_foreign(kind)\n--\n\nThrow a non-standard exception (\"int\") or bad_alloc.";
PyObject* throw_foreign(Call& c) {
    auto kind = c.utf8("kind");
    if (!kind) return nullptr;
    // Only the exact text "bad_alloc" picks std::bad_alloc; any other kind throws the int 42,
    // which derives from no standard exception.
    if (*kind == "bad_alloc") throw std::bad_alloc();
    throw 42;
}

constexpr char kFatalErrorTypeDoc[] =
    "fatal_error_type()\n--\n\nThe exception type of broken invariants.";
// Py_NewRef returns a new strong reference, so the caller owns one and the kit's own type keeps
// its reference.
PyObject* fatal_error_type(Call&) { return Py_NewRef(::vorlith::py::fatal_error_type()); }

constexpr char kConvertDoc[] =
    "convert(text, count=2, ratio=0.5, flag=False, items=None, maybe=None, *, label=\"x\")\n"
    "--\n\nReturn every argument as converted by the kit.";
PyObject* convert(Call& c) {
    auto text = c.utf8("text");
    if (!text) return nullptr;
    auto count = c.u64("count");
    if (!count) return nullptr;
    auto ratio = c.f64("ratio");
    if (!ratio) return nullptr;
    auto flag = c.boolean("flag");
    if (!flag) return nullptr;
    auto items = c.opt_str_list("items");
    if (!items) return nullptr;
    auto maybe = c.opt_u64("maybe");
    if (!maybe) return nullptr;
    auto label = c.utf8("label");
    if (!label) return nullptr;
    // Ref::steal takes over the new reference, whether it is a fresh list of str built from the
    // views or None. A null result means building failed.
    Ref py_items = Ref::steal(items->has_value()
                                  ? py_list((*items)->views(), [](std::string_view s) { return py_str(s); })
                                  : py_none());
    if (!py_items) return nullptr;
    // The same pattern as items: an int when maybe was given, otherwise None.
    Ref py_maybe = Ref::steal(maybe->has_value() ? py_int(**maybe) : py_none());
    if (!py_maybe) return nullptr;
    // s# passes an explicit length, so texts holding NUL bytes survive whole. O takes its own
    // reference, so py_items and py_maybe still release theirs when they go out of scope. flag
    // becomes the True or False singleton.
    return Py_BuildValue("(s#KdOOOs#)", text->data(), static_cast<Py_ssize_t>(text->size()),
                         static_cast<unsigned long long>(*count), *ratio,
                         *flag ? Py_True : Py_False, py_items.get(), py_maybe.get(),
                         label->data(), static_cast<Py_ssize_t>(label->size()));
}

constexpr char kUnknownParameterDoc[] =
    "unknown_parameter(a)\n--\n\nAsk the call for a parameter it does not have.";
PyObject* unknown_parameter(Call& c) {
    // The signature declares only a, so asking for b exercises how Call treats a name it was never
    // given.
    auto b = c.utf8("b");
    if (!b) return nullptr;
    return py_none();
}

constexpr char kMatrixDoc[] =
    "matrix(rows, cols)\n--\n\nA rows x cols float64 array holding 0, 1, 2, ... row-major.";
PyObject* matrix(Call& c) {
    auto rows = c.u64("rows");
    if (!rows) return nullptr;
    auto cols = c.u64("cols");
    if (!cols) return nullptr;
    // Values are laid out row-major. For rows 2 and cols 3 the buffer holds 0..5, with row 1 being
    // 3, 4, 5. Zero in either dimension gives an empty buffer.
    std::vector<double> data(*rows * *cols);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<double>(i);
    // adopt takes the vector by move, so the returned array owns the data.
    return float64_matrix(OwnedBuffer::adopt(std::move(data)), *rows, *cols);
}

constexpr char kVectorDoc[] =
    "vector(count, dtype)\n--\n\n"
    "0, 1, ..., count - 1 as an array of dtype (float32, float64, int32, int64, uint64 or\n"
    "uint32, the last read as int32); another dtype asks float64_matrix for a 1 x count\n"
    "matrix of float32.";
// Builds count values 0, 1, ..., count - 1, each cast to T. For example, count 3 gives {0, 1, 2}.
// Count 0 gives an empty vector.
template <class T>
std::vector<T> counting(std::uint64_t count) {
    std::vector<T> values(count);
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<T>(i);
    return values;
}
PyObject* vector(Call& c) {
    auto count = c.u64("count");
    if (!count) return nullptr;
    auto dtype = c.utf8("dtype");
    if (!dtype) return nullptr;
    if (*dtype == "float32") return owned_array(OwnedBuffer::adopt(counting<float>(*count)));
    if (*dtype == "float64") return owned_array(OwnedBuffer::adopt(counting<double>(*count)));
    if (*dtype == "int32") return owned_array(OwnedBuffer::adopt(counting<std::int32_t>(*count)));
    if (*dtype == "int64") return owned_array(OwnedBuffer::adopt(counting<std::int64_t>(*count)));
    if (*dtype == "uint64")
        return owned_array(OwnedBuffer::adopt(counting<std::uint64_t>(*count)));
    if (*dtype == "uint32")
        return owned_array(OwnedBuffer::adopt_as<std::int32_t>(counting<std::uint32_t>(*count)));
    // Any other text, such as "int8", lands here: float32 values passed to float64_matrix with
    // shape 1 x count.
    return float64_matrix(OwnedBuffer::adopt(counting<float>(*count)), 1, *count);
}

const Function kFunctions[] = {
    VORLITH_FUNCTION(matrix, kMatrixDoc),
    VORLITH_FUNCTION(vector, kVectorDoc),
    VORLITH_FUNCTION(raise_internal, kRaiseInternalDoc),
    VORLITH_FUNCTION(throw_foreign, kThrowForeignDoc),
    VORLITH_FUNCTION(fatal_error_type, kFatalErrorTypeDoc),
    VORLITH_FUNCTION(convert, kConvertDoc),
    VORLITH_FUNCTION(unknown_parameter, kUnknownParameterDoc),
};
// exec_testkit turns these entries into methods by walking FunctionTable::all().
const FunctionTable kTable("testkit", kFunctions);

// Holds shared or exclusive access of obj's gate for seconds without the interpreter
// lock; RuntimeError when the access conflicts with a call still running on obj.
PyObject* hold_gate(AccessGate& gate, PyObject* obj, double seconds, bool exclusive) {
    // Captures seconds by value, so the lambda does not depend on this frame while it runs
    // detached.
    auto sleep = [seconds] {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    };
    if (exclusive) {
        ExclusiveAccess access(gate, obj);
        // A falsy access means the gate refused because of a conflicting call. The access object
        // lives to the end of its block, so the gate stays held for the whole sleep.
        if (!access) return nullptr;
        detached(sleep);
    } else {
        SharedAccess access(gate, obj);
        if (!access) return nullptr;
        detached(sleep);
    }
    return py_none();
}

constexpr char kHoldAccessDoc[] =
    "hold_access(obj, seconds, exclusive=False)\n--\n\n"
    "Hold shared (or exclusive) access of an object of a vorlith._core class for the given\n"
    "seconds without the interpreter lock, as a long-running method of the object would.";
PyObject* hold_access(Call& c) {
    // The prefix test below reads the type name of obj directly.
    PyObject* obj = c.object("obj");
    auto seconds = c.f64("seconds");
    if (!seconds) return nullptr;
    auto exclusive = c.boolean("exclusive");
    if (!exclusive) return nullptr;
    const std::string_view type_name = Py_TYPE(obj)->tp_name;
    // 14 is the length of "vorlith._core.". A shorter type name yields the whole name from substr,
    // which cannot match.
    if (type_name.substr(0, 14) != "vorlith._core.") {
        PyErr_SetString(PyExc_TypeError,
                        "argument 'obj': must be an object of a vorlith._core class");
        return nullptr;
    }
    // Every class of the module lays its gate out at the same place, whatever it owns.
    return hold_gate(Boxed<char>::of(obj)->gate, obj, *seconds, *exclusive);
}

const Function kAccessFunctions[] = {VORLITH_FUNCTION(hold_access, kHoldAccessDoc)};
const FunctionTable kAccessTable("testkit_access", kAccessFunctions);

// Guarded: an object whose methods hold shared or exclusive access while they sleep
// without the interpreter lock, so two host threads can collide on it.
struct GuardedObject {
    // PyObject_HEAD comes first, so a PyObject* of this type can be cast to GuardedObject* to
    // reach gate.
    PyObject_HEAD
    AccessGate gate;
};

PyObject* hold(PyObject* self, PyObject* arg, bool exclusive) {
    return boundary([&]() -> PyObject* {
        // PyFloat_AsDouble returns -1.0 with an error set on failure. Because -1.0 is also a valid
        // value, PyErr_Occurred tells the two apart.
        const double seconds = PyFloat_AsDouble(arg);
        if (seconds == -1.0 && PyErr_Occurred()) return nullptr;
        return hold_gate(reinterpret_cast<GuardedObject*>(self)->gate, self, seconds, exclusive);
    });
}

PyObject* guarded_read(PyObject* self, PyObject* arg) { return hold(self, arg, false); }
PyObject* guarded_write(PyObject* self, PyObject* arg) { return hold(self, arg, true); }

PyObject* guarded_new(PyTypeObject* type, PyObject*, PyObject*) {
    PyObject* self = type->tp_alloc(type, 0);
    // tp_alloc returns raw zeroed memory, so placement new is what constructs the gate. On
    // allocation failure, nullptr is passed on.
    if (self != nullptr) new (&reinterpret_cast<GuardedObject*>(self)->gate) AccessGate();
    return self;
}

void guarded_dealloc(PyObject* self) {
    // The type is read before tp_free, since self must not be touched afterwards. Instances of a
    // heap type hold a reference to it, which is dropped last.
    PyTypeObject* type = Py_TYPE(self);
    type->tp_free(self);
    Py_DECREF(type);
}

// METH_O hands the single positional argument, the seconds, to the method as arg.
PyMethodDef GUARDED_METHODS[] = {
    {"read", guarded_read, METH_O, "Hold shared access for the given seconds."},
    {"write", guarded_write, METH_O, "Hold exclusive access for the given seconds."},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot GUARDED_SLOTS[] = {
    {Py_tp_new, reinterpret_cast<void*>(&guarded_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(&guarded_dealloc)},
    {Py_tp_methods, GUARDED_METHODS},
    {0, nullptr},
};

// Instances are sizeof(GuardedObject) bytes with no per-item part.
PyType_Spec GUARDED_SPEC = {"vorlith._testkit.Guarded", sizeof(GuardedObject), 0,
                            Py_TPFLAGS_DEFAULT, GUARDED_SLOTS};

int exec_testkit(PyObject* module) {
    // Static because PyModule_AddFunctions keeps pointers into the array. Later executions reuse
    // the filled array instead of rebuilding it.
    static std::vector<PyMethodDef> defs;
    if (defs.empty()) {
        for (const FunctionTable* table : FunctionTable::all())
            for (const Function& f : table->functions()) {
                if (!prepare(f)) return -1;
                defs.push_back(method_def(f));
            }
        // The all-null entry ends the list for PyModule_AddFunctions.
        defs.push_back(PyMethodDef{nullptr, nullptr, 0, nullptr});
    }
    if (PyModule_AddFunctions(module, defs.data()) < 0) return -1;
    // Creates a heap type tied to this module; Ref releases the creation reference on every return
    // path.
    Ref type = Ref::steal(PyType_FromModuleAndSpec(module, &GUARDED_SPEC, nullptr));
    if (!type) return -1;
    // PyModule_AddObjectRef does not steal, so the module and Ref each hold a reference until type
    // goes out of scope.
    return PyModule_AddObjectRef(module, "Guarded", type.get());
}

// Declares that the module cannot be loaded in more than one interpreter.
PyModuleDef_Slot SLOTS[] = {
    {Py_mod_exec, reinterpret_cast<void*>(&exec_testkit)},
    {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_NOT_SUPPORTED},
    {0, nullptr},
};

// m_size 0 means no per-module state; setup happens in the Py_mod_exec slot.
PyModuleDef MODULE_DEF = {
    PyModuleDef_HEAD_INIT, "_testkit", nullptr, 0, nullptr, SLOTS, nullptr, nullptr, nullptr,
};

}  // namespace
}  // namespace vorlith::py

// Multi-phase initialisation: PyModuleDef_Init only returns the definition, and exec_testkit runs
// later against the created module.
PyMODINIT_FUNC PyInit__testkit(void) { return PyModuleDef_Init(&vorlith::py::MODULE_DEF); }
