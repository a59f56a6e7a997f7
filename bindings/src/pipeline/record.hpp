// PyRecord, the host's record: an id and string fields, held as a core Record whose
// values are all Text. get_field takes shared access, set_field exclusive access, so a
// run that reads records (holding shared access without the interpreter lock) makes a
// concurrent set_field fail with RuntimeError instead of racing.
#pragma once

#include "kit/kit.hpp"
#include "kit/pickle.hpp"
#include "vorlith/record/record.hpp"

namespace vorlith::py {

using RecordObject = Boxed<record::Record>;

// Whether obj is a PyRecord.
inline bool is_record(PyObject* obj) noexcept {
    return RecordObject::TYPE != nullptr && PyObject_TypeCheck(obj, RecordObject::TYPE);
}

}  // namespace vorlith::py
