/*
 * Writes a record error as its message, adding the position only when line is nonzero.
 */
#include "foundation/errors/record_error.hpp"

namespace corvane {

std::string RecordError::to_string() const {
    if (!has_position()) return message;
    return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

}  // namespace corvane
