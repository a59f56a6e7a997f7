// Operation strings: parsing never crashes, and whatever parses applies to a text,
// succeeding or failing with an error value.
#include <cstdint>
#include <string_view>

#include "fuzz_input.hpp"
#include "vorlith/preprocess/ops.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4096) return 0;
    const auto parts = vorlith::fuzz::split(data, size, 2);
    auto parsed = vorlith::preprocess::parse_operation(parts[0]);
    if (const auto* op = std::get_if<vorlith::preprocess::PreprocessOp>(&parsed)) {
        (void)vorlith::preprocess::apply_op(parts[1], *op);
        (void)vorlith::preprocess::apply_op("Dr. José  O'Brien-Smith, Jr. 123 Main St", *op);
    }
    return 0;
}
