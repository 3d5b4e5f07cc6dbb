// The texts of every record-reading failure, built in this one place so that the
// lists of expected names always come from the descriptions they name.
//
//   missing_field("quotes")                 "missing field `quotes`"
//   unknown_field("x", {"a", "b"})          "unknown field `x`, expected `a` or `b`"
//   unknown_variant("flat", {"Reject", "Flat"})
//                                           "unknown variant `flat`, expected `Reject` or `Flat`"
//   invalid_type(found_unsigned(5), "a string")
//                                           "invalid type: integer `5`, expected a string"
//   invalid_length(1, "struct FxPair with 2 elements")
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace corvane::records {

// Expectation words of the number readers.
inline constexpr std::string_view kind_f64 = "f64";
inline constexpr std::string_view kind_size = "usize";
inline constexpr std::string_view kind_u64 = "u64";

// What a 64-bit field (a seed) takes, said where an integer outside it is refused:
// "; give an integer from 0 to 2**64-1" for kind_u64, empty for other kinds.
std::string u64_range(std::string_view kind);

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string expected_names(std::span<const std::string_view> names);

std::string missing_field(std::string_view key);
std::string duplicate_field(std::string_view key);
std::string unknown_field(std::string_view key, std::span<const std::string_view> accepted);
// The notice of a key that a record which skips unknown keys passed over: "unknown
// field `variation_margins` of struct CsaTerms ignored; the nearest field is
// `variation_margin`", the nearest field named only for a near miss.
std::string skipped_field(std::string_view key, std::string_view record, std::span<const std::string_view> accepted);
// The name nearest to `key` by edits (letters compared without case) when it is a
// near miss: at most one edit in three letters of the key, and one for a shorter key.
std::optional<std::string_view> near_miss(std::string_view key, std::span<const std::string_view> names);
std::string unknown_variant(std::string_view name, std::span<const std::string_view> variants);
// unknown_variant for a currency code, then "; a currency code is written in capitals
// here: `USD`" for "usd": the record readers match names exactly, where the
// constructors take a code in any letter case.
std::string unknown_currency_code(std::string_view name, std::span<const std::string_view> codes);
// The variant equal to `name` but for letter case, or none.
std::optional<std::string_view> variant_ignoring_case(std::string_view name,
                                                      std::span<const std::string_view> variants);
std::string invalid_type(std::string_view found, std::string_view expected);
std::string invalid_value(std::string_view found, std::string_view expected);
std::string invalid_length(std::size_t length, std::string_view expected);
// "{expected} with N elements" ("with 1 element" for one), as in "struct FxPair
// with 2 elements".
std::string with_elements(std::string_view expected, std::size_t count);

// Renderings of an offending value inside "invalid type" and "invalid value".
std::string found_unsigned(std::uint64_t value);  // integer `5`
std::string found_signed(std::int64_t value);     // integer `-1`
std::string found_float(double value);            // floating point `48.0`
std::string found_bool(bool value);               // boolean `true`
std::string found_string(std::string_view text);  // string "a\"b"
inline constexpr std::string_view found_null = "null";
inline constexpr std::string_view found_sequence = "sequence";
inline constexpr std::string_view found_map = "map";
inline constexpr std::string_view found_unit_variant = "unit variant";

}  // namespace corvane::records
