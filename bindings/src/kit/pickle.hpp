// Pickling of host classes. A class that can be pickled adds the two entries of
// VORLITH_PICKLE(state, restore) to its method table:
//   __reduce__($self)    (Class._from_state, (state,)), state made by State(self) under
//                        shared access: plain host values (bytes, str, numbers, tuples,
//                        lists, dicts), never objects of this module;
//   _from_state(state)   static: Restore(state), a new object of the class.
// The state is what the class's own encodings give (index file bytes, the pipeline
// document, constructor arguments and the values the object holds); host callables in
// it (custom metrics and components) are their registered names, so unpickling needs
// the same names registered in the receiving process. The reconstructor is reached
// through the class (getattr(Class, "_from_state")), so a pickle names no function of
// the module itself.
//
//   PyObject* tree_state(PyObject* self);      // new reference or null
//   PyObject* tree_restore(PyObject* state);   // new object or null
//   const Function kMethods[] = {..., VORLITH_PICKLE(tree_state, tree_restore)};
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "kit/access.hpp"
#include "kit/function.hpp"
#include "kit/ref.hpp"

namespace vorlith::py {

using StateFn = PyObject* (*)(PyObject* self);
using RestoreFn = PyObject* (*)(PyObject* state);

inline constexpr char kReduceDoc[] =
    "__reduce__($self)\n--\n\nReturn the state of the object for pickling.";
inline constexpr char kFromStateDoc[] =
    "_from_state(state)\n--\n\nRebuild an object from the state __reduce__ gave.";

// (getattr(type(self), "_from_state"), (state,)); steals state (which may be null with an
// exception set).
PyObject* reduce_value(PyObject* self, PyObject* state);

// The host exception for a state that does not have the expected shape.
PyObject* bad_state(const char* class_name);

template <StateFn State>
PyObject* reduce_body(Call& c) {
    return reduce_value(c.self(), State(c.self()));
}

template <RestoreFn Restore>
PyObject* from_state_body(Call& c) {
    PyObject* state = c.object("state");
    if (state == nullptr) return nullptr;
    return Restore(state);
}

// The two method-table entries of a picklable class.
#define VORLITH_PICKLE(state, restore)                                                  \
    ::vorlith::py::Function{"__reduce__", ::vorlith::py::kReduceDoc,                    \
                            &::vorlith::py::fastcall<&::vorlith::py::reduce_body<state>>, \
                            &::vorlith::py::SIGNATURE_OF<&::vorlith::py::reduce_body<state>>}, \
        ::vorlith::py::Function {                                                       \
        "_from_state", ::vorlith::py::kFromStateDoc,                                    \
            &::vorlith::py::fastcall<&::vorlith::py::from_state_body<restore>>,         \
            &::vorlith::py::SIGNATURE_OF<&::vorlith::py::from_state_body<restore>>, METH_STATIC \
    }

// The state of a Boxed<T> class made by f(const T&) under shared access to self.
template <class Object, class F>
PyObject* shared_state(PyObject* self, F&& f) {
    SharedAccess access(Object::of(self)->gate, self);
    if (!access) return nullptr;
    return f(Object::of(self)->get());
}

}  // namespace vorlith::py
