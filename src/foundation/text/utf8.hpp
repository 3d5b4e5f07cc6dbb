// UTF-8 encoding of one code point, shared by the JSON reader and the script lexer.
#pragma once

#include <string>

namespace corvane {

// Appends the UTF-8 bytes of `c` (one to four) to `out`.
void append_utf8(std::string& out, char32_t c);

}  // namespace corvane
