// Host classes that own one core value each. A class is a ClassDef: its doc (which
// starts with "PyName(params)\n--\n\n" when it has a constructor, so that the
// constructor's text signature is that text), its methods as Function entries (text
// signatures with $self for instance methods, without for static ones), an optional
// constructor body, __len__ and read-only attributes (Getter). Every object carries an
// AccessGate; methods take SharedAccess or ExclusiveAccess for the whole call.
//
//   using Matcher = Boxed<core::Matcher>;
//   PyObject* similarity(Call& c) { auto* m = Matcher::of(c.self()); ... }
//   const Function kMethods[] = {VORLITH_METHOD(similarity, kDoc), VORLITH_STATIC(fit, kFitDoc)};
//   const ClassTable kClass({"PyMatcher", kClassDoc, kMethods, nullptr, ...});
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <new>
#include <optional>
#include <span>
#include <utility>

#include "kit/access.hpp"
#include "kit/function.hpp"
#include "kit/ref.hpp"

namespace vorlith::py {

// The object layout of a class owning a core value of type T.
template <class T>
struct Boxed {
    PyObject_HEAD
    AccessGate gate;
    std::optional<T> value;

    static PyTypeObject* TYPE;  // set when the class is created (one interpreter)

    static Boxed* of(PyObject* self) noexcept { return reinterpret_cast<Boxed*>(self); }
    T& get() noexcept { return *value; }

    // A new object of the class holding v.
    static PyObject* wrap(T v) { return wrap_as(TYPE, std::move(v)); }

    // The same for the class given: another module built with the kit makes objects of
    // a class that this one created.
    static PyObject* wrap_as(PyTypeObject* type, T v) {
        PyObject* self = type->tp_alloc(type, 0);
        if (self == nullptr) return nullptr;
        Boxed* b = of(self);
        new (&b->gate) AccessGate();
        new (&b->value) std::optional<T>(std::move(v));
        return self;
    }

    static void dealloc(PyObject* self) {
        PyTypeObject* type = Py_TYPE(self);
        Boxed* b = of(self);
        b->value.~optional<T>();
        b->gate.~AccessGate();
        type->tp_free(self);
        Py_DECREF(type);
    }
};
template <class T>
PyTypeObject* Boxed<T>::TYPE = nullptr;

#define VORLITH_METHOD(body, doc)                                                  \
    ::vorlith::py::Function {                                                      \
        #body, doc, &::vorlith::py::fastcall<&body>, &::vorlith::py::SIGNATURE_OF<&body> \
    }
#define VORLITH_STATIC(body, doc)                                                  \
    ::vorlith::py::Function {                                                      \
        #body, doc, &::vorlith::py::fastcall<&body>, &::vorlith::py::SIGNATURE_OF<&body>, \
            METH_STATIC                                                            \
    }

// The constructor trampoline: binds (args, kwargs) by the signature at the head of the
// class doc; the body returns the new object (c.self() is the type).
template <Body F>
PyObject* construct(PyTypeObject* type, PyObject* args, PyObject* kwargs) noexcept {
    return boundary([&]() -> PyObject* {
        Call call(SIGNATURE_OF<F>, reinterpret_cast<PyObject*>(type), args, kwargs);
        if (!call.bound()) return nullptr;
        return F(call);
    });
}

// A read-only attribute: get(self) returns a new reference or null with an exception set.
struct Getter {
    const char* name;
    PyObject* (*get)(PyObject* self);
};

struct ClassDef {
    const char* name;                   // the registered name, also __name__
    const char* doc;                    // class docstring, constructor signature first
    std::span<const Function> methods;  // instance and static methods
    newfunc constructor;                // construct<&body>, or null: no constructor
    Signature* constructor_signature;   // SIGNATURE_OF<&body>, or null
    Py_ssize_t basicsize;               // sizeof(Boxed<T>)
    destructor dealloc;                 // &Boxed<T>::dealloc
    PyTypeObject** type_slot;           // &Boxed<T>::TYPE
    lenfunc length = nullptr;           // __len__, or null
    std::span<const Getter> getters{};  // read-only attributes
    std::span<const PyType_Slot> slots{};  // further type slots (repr, hash, comparison)
};

#define VORLITH_CONSTRUCTOR(body) &::vorlith::py::construct<&body>, &::vorlith::py::SIGNATURE_OF<&body>
#define VORLITH_BOXED(T) \
    sizeof(::vorlith::py::Boxed<T>), &::vorlith::py::Boxed<T>::dealloc, &::vorlith::py::Boxed<T>::TYPE

// A class of a host-area file; constructing one adds it to the list the module
// registers from (in the module's order).
class ClassTable {
  public:
    explicit ClassTable(ClassDef def);
    const ClassDef& def() const noexcept { return def_; }
    static std::span<const ClassTable* const> all();

  private:
    ClassDef def_;
};

// Creates the class's type for module (parsing every signature); null with an
// exception set on failure.
PyObject* create_class(PyObject* module, const ClassDef& def);

}  // namespace vorlith::py
