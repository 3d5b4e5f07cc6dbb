// Character classes of the script lexer and of the printed form of tokens, over
// Unicode scalar values: white space, letters, letters-or-numbers, and the
// characters that the printed form of a text escapes. Also the UTF-8 decoding
// and encoding the lexer needs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "foundation/text/utf8.hpp"

namespace corvane {

// Unicode White_Space property.
bool is_unicode_white_space(char32_t c);
// Unicode Alphabetic property.
bool is_unicode_alphabetic(char32_t c);
// Alphabetic, or a general category of Number (Nd, Nl, No).
bool is_unicode_alphanumeric(char32_t c);
// Characters written as \u{...} in the printed form of a text: grapheme extenders,
// controls, format characters, surrogates, private use, unassigned, line and
// paragraph separators, and spaces other than U+0020.
bool is_debug_escaped(char32_t c);

// Decodes UTF-8; every ill-formed byte sequence becomes U+FFFD.
std::vector<char32_t> decode_utf8(std::string_view text);

}  // namespace corvane
