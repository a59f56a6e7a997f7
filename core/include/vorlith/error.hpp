// The core's one error type. Every recoverable failure in the core is a value of
// VorlithError; nothing throws across a core interface. Texts are written only by
// to_text (error.cpp). A broken internal invariant is not a VorlithError: it throws
// InternalError through VORLITH_CHECK, which the host boundary turns into its fatal
// exception.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <variant>

namespace vorlith {

struct UnequalLength {
    std::uint64_t left;   // code points of the first string
    std::uint64_t right;  // code points of the second string
};
struct MissingField {
    std::string name;
};
struct TypeMismatch {
    std::string field;
    std::string expected;
    std::string got;
};
struct InvalidConfig {
    std::string message;
};
struct PipelineError {
    std::string message;
};
struct EmptyInput {
    std::string message;
};

struct VorlithError {
    std::variant<UnequalLength, MissingField, TypeMismatch, InvalidConfig, PipelineError,
                 EmptyInput>
        kind;

    template <class T>
    bool is() const noexcept {
        return std::holds_alternative<T>(kind);
    }
};

// The message the host sees for this error.
std::string to_text(const VorlithError& error);

inline VorlithError invalid_config(std::string message) {
    return VorlithError{InvalidConfig{std::move(message)}};
}
inline VorlithError empty_input(std::string message) {
    return VorlithError{EmptyInput{std::move(message)}};
}
inline VorlithError pipeline_error(std::string message) {
    return VorlithError{PipelineError{std::move(message)}};
}

// Thrown only for broken invariants and resources that cannot be had; never for
// bad input.
class InternalError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace vorlith

#define VORLITH_CHECK(cond, msg)                            \
    do {                                                    \
        if (!(cond)) throw ::vorlith::InternalError((msg)); \
    } while (false)
