// The field text of every record of a batch, read once per blocker run.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorlith/record/record.hpp"

namespace vorlith::blocking::detail {

struct FieldTexts {
    // Per position: the Text of the field (lower-cased when asked), or nothing when the
    // field is absent or not Text. Views point into the batch or into storage.
    std::vector<std::optional<std::string_view>> text;
    // Owned lower-cased texts; a deque, so that views stay valid as it grows.
    std::deque<std::string> storage;

    std::size_t size() const noexcept { return text.size(); }
};

// lower: full Unicode lower-casing, giving well-formed UTF-8 (invalid sequences become
// U+FFFD); texts that are already lower-case ASCII are not copied.
FieldTexts field_texts(const record::RecordBatch& batch, std::string_view field, bool lower);

}  // namespace vorlith::blocking::detail
