// What the functions of vorlith._ext take from vorlith._core: the module itself (its
// process-wide state, its functions) and its classes, whose objects they read and make.
#pragma once

#include <string>

#include "kit/kit.hpp"

namespace vorlith::py {

// vorlith._core, or null with an exception set.
inline Ref core_module() { return Ref::steal(PyImport_ImportModule("vorlith._core")); }

// The class vorlith._core.<name>, or null with an exception set.
inline Ref core_class(const char* name) {
    Ref core = core_module();
    if (!core) return Ref();
    Ref type = Ref::steal(PyObject_GetAttrString(core.get(), name));
    if (type && !PyType_Check(type.get())) {
        raise_internal((std::string("vorlith._core.") + name + " is not a class").c_str());
        return Ref();
    }
    return type;
}

}  // namespace vorlith::py
