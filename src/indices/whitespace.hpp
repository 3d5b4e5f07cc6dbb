// Trimming of Unicode white space at both ends of a UTF-8 text, as the currency,
// FX pair and market-index parsers do before matching.
#pragma once

#include <string_view>

namespace corvane {

std::string_view trim_whitespace(std::string_view text);

}  // namespace corvane
