/*
 * Converts a parsed JSON number to a double or to message text by switching on kind, which tells
 * which one of the three value fields holds the number.
 */
#include "foundation/json/json_number.hpp"

#include "foundation/errors/record_messages.hpp"

namespace corvane::json {

double Number::to_double() const {
    switch (kind) {
        case Kind::Unsigned: return static_cast<double>(unsigned_value);
        case Kind::Signed: return static_cast<double>(signed_value);
        case Kind::Float: return float_value;
    }
    // Reached only when kind holds none of the three enumerators.
    return float_value;
}

std::string Number::found() const {
    switch (kind) {
        case Kind::Unsigned: return records::found_unsigned(unsigned_value);
        case Kind::Signed: return records::found_signed(signed_value);
        case Kind::Float: return records::found_float(float_value);
    }
    return {};
}

}  // namespace corvane::json
