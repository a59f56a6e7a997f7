/*
 * Turns any error into a one-line message. It visits the error's variant and formats the fields of
 * whichever alternative it holds, with a prefix naming the kind.
 */
#include "vorlith/error.hpp"

#include <type_traits>

namespace vorlith {

std::string to_text(const VorlithError& error) {
    return std::visit(
        [](const auto& e) -> std::string {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, UnequalLength>) {
                // E.g. lengths 3 and 5 give "strings must have equal length: got 3 and 5".
                return "strings must have equal length: got " + std::to_string(e.left) +
                       " and " + std::to_string(e.right);
            } else if constexpr (std::is_same_v<E, MissingField>) {
                return "missing field: " + e.name;
            } else if constexpr (std::is_same_v<E, TypeMismatch>) {
                return "type mismatch for field `" + e.field + "`: expected " + e.expected +
                       ", got " + e.got;
            } else if constexpr (std::is_same_v<E, InvalidConfig>) {
                return "invalid configuration: " + e.message;
            } else if constexpr (std::is_same_v<E, PipelineError>) {
                return "pipeline error: " + e.message;
            } else {
                // Any alternative not matched above must be EmptyInput, so a new alternative added
                // without its own branch fails to compile instead of being reported as empty
                // input.
                static_assert(std::is_same_v<E, EmptyInput>);
                return "empty input: " + e.message;
            }
        },
        error.kind);
}

}  // namespace vorlith
