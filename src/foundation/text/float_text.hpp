// Decimal texts of doubles as they appear in messages, representations and JSON.
// Every form writes the shortest digits that read back to the same double; they
// differ only in layout:
//   plain_float    "1000000", "0.035", "0.0000000001", "-0"   never an exponent
//   message_float  "1000000", "0.035", "1e-5", "1.5e16", "-0"   exponent below 1e-4 / from 1e16
//   decimal_float  "1000000", "0.035", "0.00001", "1e-300", "-0" exponent only past 20 characters
//   debug_float    "10.0", "0.035", "1e-5", "1.5e16", "-0.0"    exponent below 1e-4 / from 1e16
//   json_number    "1.0", "0.03", "1e-7", "1e16", "null"        exponent below 1e-5 / from 1e16
// Non-finite values are "NaN", "inf", "-inf" (JSON: "null").
// Every number a message quotes is written by message_float, so that no input, however
// large or small, makes a message run to hundreds of digits; representations that
// must read back positionally use plain_float. A rule's own text that writes its
// number in plain decimals ("..., got -0.00001") uses decimal_float: the plain digits
// unless they would run past 20 characters (1e-300, 1.2345678901234568e-5), so that
// no such text runs long either.
// Reading goes the other way: decimal_value reads a literal the caller has checked.
// Both directions ignore the process locale, so that "0.5" is one half whatever
// LC_NUMERIC a host program set.
#pragma once

#include <string>
#include <string_view>

namespace corvane {

std::string plain_float(double value);
std::string message_float(double value);
// The same layout with the digits rounded to `significant` (1 to 17), for a figure
// whose last digits say nothing (a residual, a rate in percent).
std::string message_float(double value, int significant);
std::string decimal_float(double value);
std::string debug_float(double value);
std::string json_number(double value);

// The double nearest to an unsigned decimal literal of the form
// digits [. digits] [(e|E) [+|-] digits], which the caller has validated; a value
// too large for a double is infinity and one too small is zero.
double decimal_value(std::string_view literal);

}  // namespace corvane
