/*
 * Words the messages for records that do not fit their expected shape. The found_ functions
 * describe the value that was met, with_elements and expected_names describe what was wanted, and
 * the invalid_ and unknown_ functions join such pieces into one sentence. Everything returns a new
 * string and keeps no state.
 */
#include "core/errors/record_messages.hpp"

#include <cmath>

#include "core/text/debug_text.hpp"
#include "core/text/float_text.hpp"

namespace corvane::records {

// One name gives `a`, two give `a` or `b`, three give one of `a`, `b`, `c`. An empty list would
// leave a bare "one of ", so unknown_field and unknown_variant test for that before calling.
std::string expected_names(std::span<const std::string_view> names) {
    auto quoted = [](std::string_view name) { return "`" + std::string(name) + "`"; };
    if (names.size() == 1) return quoted(names[0]);
    if (names.size() == 2) return quoted(names[0]) + " or " + quoted(names[1]);
    std::string text = "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += ", ";
        text += quoted(names[i]);
    }
    return text;
}

std::string missing_field(std::string_view key) { return "missing field `" + std::string(key) + "`"; }

std::string duplicate_field(std::string_view key) { return "duplicate field `" + std::string(key) + "`"; }

// Key "x" with accepted "a" and "b" gives: unknown field `x`, expected `a` or `b`.
std::string unknown_field(std::string_view key, std::span<const std::string_view> accepted) {
    std::string text = "unknown field `" + std::string(key) + "`, ";
    if (accepted.empty()) return text + "there are no fields";
    return text + "expected " + expected_names(accepted);
}

std::string unknown_variant(std::string_view name, std::span<const std::string_view> variants) {
    std::string text = "unknown variant `" + std::string(name) + "`, ";
    if (variants.empty()) return text + "there are no variants";
    return text + "expected " + expected_names(variants);
}

// Both parts go in as they are, so the caller brings any quoting: found_bool(true) and "a string"
// give: invalid type: boolean `true`, expected a string.
std::string invalid_type(std::string_view found, std::string_view expected) {
    return "invalid type: " + std::string(found) + ", expected " + std::string(expected);
}

std::string invalid_value(std::string_view found, std::string_view expected) {
    return "invalid value: " + std::string(found) + ", expected " + std::string(expected);
}

std::string invalid_length(std::size_t length, std::string_view expected) {
    return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}

// Only a count of 1 takes the singular: "a list" gives "a list with 0 elements", "a list with 1
// element". The result can serve as the expected part of invalid_length.
std::string with_elements(std::string_view expected, std::size_t count) {
    return std::string(expected) + " with " + std::to_string(count) + (count == 1 ? " element" : " elements");
}

std::string found_unsigned(std::uint64_t value) { return "integer `" + std::to_string(value) + "`"; }
// Worded just as the unsigned form; the separate function keeps negative values intact, while
// found_unsigned covers those above the signed maximum.
std::string found_signed(std::int64_t value) { return "integer `" + std::to_string(value) + "`"; }
std::string found_float(double value) {
    // JSON number layout ("48.0", "1e21"); the non-finite values only reach here from
    // Python data and keep their debug names.
    return "floating point `" + (std::isfinite(value) ? json_number(value) : debug_float(value)) + "`";
}
std::string found_bool(bool value) { return value ? "boolean `true`" : "boolean `false`"; }
// Unlike the numbers, the text gets no backquotes here; how it is delimited is left to
// debug_string.
std::string found_string(std::string_view text) { return "string " + debug_string(text); }

}  // namespace corvane::records
