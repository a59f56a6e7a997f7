// NumPy, loaded at the first call that returns an array (never at import). When it
// cannot be imported, that call fails with the fatal exception carrying "Failed to
// access NumPy array API capsule"; any other exception of the import propagates as
// it is. Everything else keeps working and a later call tries
// again; the import runs on a helper thread, so Ctrl-C never breaks NumPy's own
// initialisation.
//
// Arrays are made over buffers the caller hands over (OwnedBuffer), never copied: the
// array keeps the buffer's container alive until the array itself goes.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>

namespace vorlith::py {

// The element types an array can be made of.
enum class Element { Float32, Float64, Int32, Int64, UInt64, UInt16 };

template <class T>
constexpr Element element_of() noexcept {
    if constexpr (std::is_same_v<T, float>) return Element::Float32;
    else if constexpr (std::is_same_v<T, double>) return Element::Float64;
    else if constexpr (std::is_same_v<T, std::int32_t>) return Element::Int32;
    else if constexpr (std::is_same_v<T, std::int64_t>) return Element::Int64;
    else if constexpr (std::is_same_v<T, std::uint16_t>) return Element::UInt16;
    else {
        static_assert(std::is_same_v<T, std::uint64_t>, "no array element type for T");
        return Element::UInt64;
    }
}

// Contiguous values of one element type together with whatever container owns them,
// with the type of that container erased.
class OwnedBuffer {
  public:
    // Takes over values, any container with contiguous storage (data(), size()) of an
    // element type above.
    template <class Container>
        requires(!std::is_lvalue_reference_v<Container>)
    static OwnedBuffer adopt(Container&& values) {
        return adopt_as<typename Container::value_type>(std::move(values));
    }

    // Takes over values and reads them as T: for a value type of T's size and alignment
    // whose values all read the same as T (uint32 values below 2^31 read as int32).
    template <class T, class Container>
        requires(!std::is_lvalue_reference_v<Container>)
    static OwnedBuffer adopt_as(Container&& values) {
        using Value = typename Container::value_type;
        static_assert(std::is_integral_v<Value> == std::is_integral_v<T> &&
                          sizeof(Value) == sizeof(T) && alignof(Value) == alignof(T),
                      "the values must have the layout of T");
        return hold<T>(std::move(values), 1);
    }

    // Takes over values of a struct made of nothing but fields of type T (no padding)
    // and reads each as that many consecutive Ts.
    template <class T, class Container>
        requires(!std::is_lvalue_reference_v<Container>)
    static OwnedBuffer adopt_fields(Container&& values) {
        using Value = typename Container::value_type;
        static_assert(std::is_trivially_copyable_v<Value> && sizeof(Value) % sizeof(T) == 0 &&
                          alignof(Value) == alignof(T) && std::has_unique_object_representations_v<Value>,
                      "the values must be made of T fields");
        return hold<T>(std::move(values), sizeof(Value) / sizeof(T));
    }

    void* data() const noexcept { return data_; }
    std::size_t size() const noexcept { return size_; }
    Element element() const noexcept { return element_; }

  private:
    // The container, moved to the heap, read as per_value Ts for each of its values.
    template <class T, class Container>
    static OwnedBuffer hold(Container&& values, std::size_t per_value) {
        auto* held = new Container(std::move(values));
        return OwnedBuffer(held->data(), held->size() * per_value, element_of<T>(), held,
                           [](void* p) { delete static_cast<Container*>(p); });
    }

    OwnedBuffer(void* data, std::size_t size, Element element, void* owner,
                void (*release)(void*))
        : data_(data), size_(size), element_(element), owner_(owner, release) {}

    void* data_;
    std::size_t size_;
    Element element_;
    std::unique_ptr<void, void (*)(void*)> owner_;
};

// A writeable 1-D array over the buffer, without copying: the array owns the buffer
// from here on. Null with an exception set on failure (the buffer is then freed).
PyObject* owned_array(OwnedBuffer&& data);

// A 2-D array of shape (rows, cols) over the buffer, row-major, without copying
// (rows * cols must be its size). Null with an exception set on failure.
PyObject* owned_matrix(OwnedBuffer&& data, std::size_t rows, std::size_t cols);

// owned_matrix of a float64 buffer (SystemError for any other).
PyObject* float64_matrix(OwnedBuffer&& data, std::size_t rows, std::size_t cols);

}  // namespace vorlith::py
