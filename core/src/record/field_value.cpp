#include "vorlith/record/field_value.hpp"

#include <array>
#include <charconv>
#include <cmath>

namespace vorlith::record {

std::string float_text_form(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    // Fixed notation with no precision given is the shortest fixed form that reads back
    // to v; the largest double needs 309 integer digits.
    std::array<char, 400> buf{};
    auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed);
    return std::string(buf.data(), r.ptr);
}

std::string FieldValue::text_form() const {
    switch (kind()) {
        case FieldKind::Text: return std::get<0>(v_);
        case FieldKind::Integer: return std::to_string(std::get<1>(v_));
        case FieldKind::Float: return float_text_form(std::get<2>(v_));
        case FieldKind::Date: return std::get<3>(v_).text;
        case FieldKind::Null: break;
    }
    return "NULL";
}

}  // namespace vorlith::record
