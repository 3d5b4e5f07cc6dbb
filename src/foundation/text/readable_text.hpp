// Text from outside (a key, a name, a value that could not be read) as messages
// quote it: control characters and bytes that are no UTF-8 escaped (`\x00`, `\xff`),
// and so are the characters that break, reorder or hide part of a shown line (`\u0085`,
// `\u2028`, the bidirectional marks such as `\u200f`, the zero-width characters, the
// byte-order mark `\ufeff`, the tag characters `\U000e0001`...),
// and a text longer than a readable length cut, with its length said:
//   readable_text("SOFR")                  -> "SOFR"
//   readable_text("a\nb")                  -> "a\x0ab"
//   readable_text(<a million "x">)         -> "xxx…x... (1000000 characters)" (400 shown)
// Every message that quotes such a text quotes it through this one rule, so that no
// input makes a message longer than a few lines.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// Characters shown of a longer text: more than the identifiers and names of real
// books hold, so that two of them are never told apart only by their length.
inline constexpr std::size_t readable_length = 400;

std::string readable_text(std::string_view text);

// The same for a text of `length` characters whose first `readable_length` (or all,
// when fewer) are the UTF-8 text `head`, shown whole; for a caller that holds the text
// in another form and converts only its head.
std::string readable_text(std::string_view head, std::size_t length);

// The parts of the rule, for a caller that escapes in a form of its own (a JSON
// string): the characters of a UTF-8 text (a byte that starts none counts as one),
// its first `readable_length` characters, and what follows the head of a text of
// `length` characters ("... (N characters)" for a cut text, else nothing).
std::size_t text_length(std::string_view text);
std::string_view readable_head(std::string_view text);
std::string length_said(std::size_t length);

// Where `text` stops being well-formed UTF-8 (an overlong form, a surrogate, a value
// beyond U+10FFFF, a cut sequence): the offset of the first byte of the bad
// sequence; none for a whole text.
std::optional<std::size_t> invalid_utf8_at(std::string_view text);

}  // namespace corvane
