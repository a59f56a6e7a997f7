// NumPy, loaded at the first call that returns an array (never at import). When it
// cannot be imported, that call fails with the fatal exception carrying "Failed to
// access NumPy array API capsule"; any other exception of the import propagates as
// it is. Everything else keeps working and a later call tries
// again; the import runs on a helper thread, so Ctrl-C never breaks NumPy's own
// initialisation.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>

namespace vorlith::py {

// Contiguous float64 values together with whatever container owns them, with the type
// of that container erased: an array built over the values keeps the container alive
// until the array itself goes.
class Float64Buffer {
  public:
    // Takes over values, any container with contiguous double storage (data(), size()).
    template <class Container>
        requires(!std::is_lvalue_reference_v<Container>)
    static Float64Buffer adopt(Container&& values) {
        auto* held = new Container(std::move(values));
        return Float64Buffer(held->data(), held->size(), held,
                             [](void* p) { delete static_cast<Container*>(p); });
    }

    double* data() const noexcept { return data_; }
    std::size_t size() const noexcept { return size_; }

  private:
    Float64Buffer(double* data, std::size_t size, void* owner, void (*release)(void*))
        : data_(data), size_(size), owner_(owner, release) {}

    double* data_;
    std::size_t size_;
    std::unique_ptr<void, void (*)(void*)> owner_;
};

// A 2-D float64 array of shape (rows, cols) over the buffer, row-major, without
// copying: the array owns the buffer from here on. Null with an exception set on
// failure.
PyObject* float64_matrix(Float64Buffer&& data, std::size_t rows, std::size_t cols);

}  // namespace vorlith::py
