// Building blocks of the debug forms that appear inside messages:
//   DebugStruct("Period").field("length", "1").field("units", "Years").finish()
//       -> "Period { length: 1, units: Years }"
//   debug_tuple("Absolute", {"1.0"})        -> "Absolute(1.0)"
//   debug_optional(std::nullopt)            -> "None";  debug_optional("6M") -> "Some(6M)"
//   debug_list({"1Y", "2Y"})                -> "[1Y, 2Y]"
//   debug_string("a\"b")                    -> "\"a\\\"b\""
// Values are passed already in their own debug form; numbers use debug_float.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

class DebugStruct {
public:
    explicit DebugStruct(std::string_view name) : text_(name) {}
    DebugStruct& field(std::string_view name, std::string_view value_debug);
    std::string finish() const;

private:
    std::string text_;
    bool has_fields_ = false;
};

std::string debug_tuple(std::string_view name, std::initializer_list<std::string_view> fields_debug);
std::string debug_optional(const std::optional<std::string>& value_debug);
std::string debug_list(const std::vector<std::string>& items_debug);
// The text between double quotes, with backslash, quote and control characters escaped.
std::string debug_string(std::string_view text);

}  // namespace corvane
