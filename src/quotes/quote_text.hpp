// Text readers shared by the quote identifier grammar: the plain split of an
// identifier into pieces and the decimal number reader used for strikes, coupons
// and other numeric pieces.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/errors/result.hpp"

namespace corvane {

// Splits at every occurrence of `separator` (a whole, possibly multi-byte,
// character; never empty). Empty pieces are kept (leading, trailing and doubled
// separators each give one), nothing is trimmed; an empty text gives one empty piece.
std::vector<std::string> split_identifier(std::string_view text, std::string_view separator);
inline std::vector<std::string> split_identifier(std::string_view text, char separator) {
    return split_identifier(text, std::string_view(&separator, 1));
}
// The same pieces as views into `text`, which must outlive them.
std::vector<std::string_view> split_identifier_views(std::string_view text, std::string_view separator);
// The same views written to `out` without allocating: returns the number of pieces,
// of which only the first out.size() are written when there are more.
std::size_t split_identifier_views(std::string_view text, char separator, std::span<std::string_view> out);

// Reads a decimal floating-point number: optional sign, then digits with an
// optional point and exponent, or inf / infinity / nan in any letter case.
// Out-of-range values round to infinity or zero as the decimal value dictates.
// Failure is an InvalidValue error whose message is the reason alone:
// "cannot parse float from empty string" or "invalid float literal".
Result<double> parse_float_literal(std::string_view text);

}  // namespace corvane
