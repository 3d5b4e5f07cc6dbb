/*
 * Text helpers that EnumClass falls back on when a Traits struct brings no matcher or failure text
 * of its own.
 */
#include "enums/enum_class.hpp"

namespace corvane::py {

namespace {
// Does not depend on the locale; the bytes of non-ASCII characters pass unchanged.
constexpr char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
    // Keeps b[i] in range below and stops a prefix from matching.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

std::string enum_failure_message(std::string_view class_name, std::string_view text, const std::string_view* names,
                                 std::size_t count) {
    std::string message = "invalid ";
    message += class_name;
    message += " '";
    message += readable_text(text);
    message += "' (expected one of: ";
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) message += ", ";
        message += names[i];
    }
    message += ")";
    return message;
}

}  // namespace corvane::py
