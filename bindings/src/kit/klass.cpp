/*
 * Turns a ClassDef into a heap type through PyType_FromModuleAndSpec. Each ClassTable registers
 * itself, in construction order, in a process-wide list that ClassTable::all exposes. create_class
 * prepares each method, parses the constructor signature once, and then assembles the method,
 * getset and slot tables. CPython keeps pointers into those tables and into the qualified name, so
 * they are held in static deques. The new type is written to the def's type slot for
 * Boxed<T>::wrap.
 */
#include "kit/klass.hpp"

#include <deque>
#include <string>
#include <vector>

namespace vorlith::py {

namespace {

// Built on first use, so ClassTable globals of other files can register during static
// initialisation in any order.
std::vector<const ClassTable*>& tables() {
    static std::vector<const ClassTable*> all;
    return all;
}

// Method tables handed to CPython must live as long as the types.
std::deque<std::vector<PyMethodDef>>& method_storage() {
    static std::deque<std::vector<PyMethodDef>> storage;
    return storage;
}

// Getset tables handed to CPython must live as long as the types.
std::deque<std::vector<PyGetSetDef>>& getset_storage() {
    static std::deque<std::vector<PyGetSetDef>> storage;
    return storage;
}

// The C getter of a Getter: the closure is the Getter itself.
PyObject* get_attribute(PyObject* self, void* closure) {
    // The pointer is the Getter's address inside def.getters, so that array must outlive the type.
    const auto* g = static_cast<const Getter*>(closure);
    return boundary([&]() -> PyObject* { return g->get(self); });
}

PyObject* no_constructor(PyTypeObject* type, PyObject*, PyObject*) {
    Ref name = Ref::steal(PyType_GetName(type));
    if (!name) return nullptr;
    PyErr_Format(PyExc_TypeError, "No constructor defined for %U", name.get());
    return nullptr;
}

}  // namespace

ClassTable::ClassTable(ClassDef def) : def_(def) { tables().push_back(this); }

std::span<const ClassTable* const> ClassTable::all() { return tables(); }

PyObject* create_class(PyObject* module, const ClassDef& def) {
    std::vector<PyMethodDef> methods;
    for (const Function& f : def.methods) {
        // Returns before anything is stored, so a failing method leaves no table behind.
        if (!prepare(f)) return nullptr;
        methods.push_back(method_def(f));
    }
    methods.push_back(PyMethodDef{nullptr, nullptr, 0, nullptr});
    // An empty name means the signature is not parsed yet; resetting it on a mismatch below lets a
    // later call parse again.
    if (def.constructor_signature != nullptr && def.constructor_signature->name().empty()) {
        if (!def.constructor_signature->parse(def.doc)) return nullptr;
        if (def.constructor_signature->name() != def.name) {
            PyErr_Format(PyExc_SystemError, "constructor signature of %s names %s", def.name,
                         def.constructor_signature->name().c_str());
            *def.constructor_signature = Signature{};
            return nullptr;
        }
    }
    // Deque growth never moves earlier elements, so pointers already handed to CPython stay valid.
    auto& stored = method_storage().emplace_back(std::move(methods));
    std::vector<PyType_Slot> slots = {
        {Py_tp_doc, const_cast<char*>(def.doc)},
        {Py_tp_dealloc, reinterpret_cast<void*>(def.dealloc)},
        {Py_tp_methods, stored.data()},
        {Py_tp_new, reinterpret_cast<void*>(def.constructor != nullptr ? def.constructor
                                                                       : &no_constructor)},
    };
    if (!def.getters.empty()) {
        std::vector<PyGetSetDef> getset;
        for (const Getter& g : def.getters)
            getset.push_back(PyGetSetDef{g.name, &get_attribute, nullptr, nullptr,
                                         const_cast<Getter*>(&g)});
        getset.push_back(PyGetSetDef{nullptr, nullptr, nullptr, nullptr, nullptr});
        auto& table = getset_storage().emplace_back(std::move(getset));
        slots.push_back({Py_tp_getset, table.data()});
    }
    if (def.length != nullptr) {
        slots.push_back({Py_sq_length, reinterpret_cast<void*>(def.length)});
        // The same function answers len() through both the sequence and the mapping protocols.
        slots.push_back({Py_mp_length, reinterpret_cast<void*>(def.length)});
    }
    for (const PyType_Slot& extra : def.slots) slots.push_back(extra);
    slots.push_back({0, nullptr});
    // The qualified name makes __module__ "vorlith._core" and __name__ the class name.
    static std::deque<std::string> names;
    const std::string& qualified = names.emplace_back(std::string("vorlith._core.") + def.name);
    // Item size 0 makes objects fixed-size; the immutable flag stops assignment to the type's
    // attributes.
    PyType_Spec spec = {qualified.c_str(), static_cast<int>(def.basicsize), 0,
                        Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, slots.data()};
    PyObject* type = PyType_FromModuleAndSpec(module, &spec, nullptr);
    if (type == nullptr) return nullptr;
    *def.type_slot = reinterpret_cast<PyTypeObject*>(type);
    return type;
}

}  // namespace vorlith::py
