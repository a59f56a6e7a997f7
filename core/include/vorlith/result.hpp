// Result<T>: a value or a VorlithError. The core's fallible operations return it.
#pragma once

#include <utility>
#include <variant>

#include "vorlith/error.hpp"

namespace vorlith {

// Holds exactly one alternative, the value at index 0 or the error at index 1, and ok() only tests
// that index. Both constructors are implicit, so a function may return a plain T or a
// VorlithError.
template <class T>
class [[nodiscard]] Result {
  public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(VorlithError error) : v_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const noexcept { return v_.index() == 0; }
    explicit operator bool() const noexcept { return ok(); }

    // The accessors go through std::get, which throws std::bad_variant_access when the other
    // alternative is held: test ok() before value(), *, -> or error().
    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const VorlithError& error() const& { return std::get<1>(v_); }
    VorlithError&& error() && { return std::get<1>(std::move(v_)); }

  private:
    std::variant<T, VorlithError> v_;
};

using Status = Result<std::monostate>;

// Status carries only std::monostate on success.
inline Status ok_status() { return Status(std::monostate{}); }

}  // namespace vorlith
