// The synonym table of "synonym_expand:<json>": any JSON text parses or is refused with
// a message; a table that parses expands a text.
#include <cstdint>
#include <string>

#include "vorlith/preprocess/ops.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 8192) return 0;
    std::string text = "synonym_expand:";
    text.append(reinterpret_cast<const char*>(data), size);
    auto parsed = vorlith::preprocess::parse_operation(text);
    if (const auto* op = std::get_if<vorlith::preprocess::PreprocessOp>(&parsed)) {
        (void)vorlith::preprocess::apply_op("the quick brown fox st ave", *op);
    }
    return 0;
}
