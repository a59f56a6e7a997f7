// FieldValue: the value of one field of a record, a closed union of five alternatives
// whose order (the tag order) is fixed: Text, Integer, Float, Date, Null. Comparators
// branch on the tag and the text form (text_form) is what host code receives for a value.
// Text and Date hold owned UTF-8 strings (a Date exactly as the caller wrote it).
// Plain value type: copies are independent, a const value may be read from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace vorlith::record {

enum class FieldKind : std::uint8_t {
    Text = 0,
    Integer = 1,
    Float = 2,
    Date = 3,
    Null = 4,
};

class FieldValue {
  public:
    // Null.
    FieldValue() noexcept = default;

    static FieldValue text(std::string s) {
        return FieldValue(Payload(std::in_place_index<0>, std::move(s)));
    }
    static FieldValue integer(std::int64_t v) noexcept {
        return FieldValue(Payload(std::in_place_index<1>, v));
    }
    static FieldValue floating(double v) noexcept {
        return FieldValue(Payload(std::in_place_index<2>, v));
    }
    static FieldValue date(std::string s) {
        return FieldValue(Payload(std::in_place_index<3>, DateText{std::move(s)}));
    }
    static FieldValue null() noexcept { return FieldValue(); }

    FieldKind kind() const noexcept { return static_cast<FieldKind>(v_.index()); }
    bool is_text() const noexcept { return v_.index() == 0; }
    bool is_null() const noexcept { return v_.index() == 4; }

    // The string of a Text value; nullptr for every other alternative.
    const std::string* text_if() const noexcept { return std::get_if<0>(&v_); }
    // The string of a Text or a Date value; nullptr for every other alternative.
    const std::string* text_or_date_if() const noexcept {
        if (const auto* t = std::get_if<0>(&v_)) return t;
        if (const auto* d = std::get_if<3>(&v_)) return &d->text;
        return nullptr;
    }
    // The payloads; nullptr unless the value holds that alternative.
    const std::int64_t* integer_if() const noexcept { return std::get_if<1>(&v_); }
    const double* float_if() const noexcept { return std::get_if<2>(&v_); }
    const std::string* date_if() const noexcept {
        const auto* d = std::get_if<3>(&v_);
        return d != nullptr ? &d->text : nullptr;
    }

    // The text form: Text and Date as stored; Integer in decimal; Float as the shortest
    // decimal that reads back to the same value, never in exponent form and without a
    // fractional part for whole numbers (2.0 -> "2", 0.25 -> "0.25"); Null as "NULL".
    std::string text_form() const;

    friend bool operator==(const FieldValue&, const FieldValue&) = default;

  private:
    struct DateText {
        std::string text;
        friend bool operator==(const DateText&, const DateText&) = default;
    };
    using Payload = std::variant<std::string, std::int64_t, double, DateText, std::monostate>;

    explicit FieldValue(Payload p) noexcept : v_(std::move(p)) {}

    Payload v_{std::in_place_index<4>};
};

// The text form of a Float alone (see FieldValue::text_form).
std::string float_text_form(double v);

}  // namespace vorlith::record
