// RecordError: why a record could not be read or written, as the user sees it.
// Errors found in JSON text carry the line and column of the point where they were
// found; errors from parsed values and Python data carry none (line 0).
//
// RecordResult<T> is the value-or-error of every reader and writer of records;
// CORVANE_TRY passes a failure up unchanged, keeping its position.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "foundation/errors/result.hpp"

namespace corvane {

struct RecordError {
    std::string message;
    std::uint32_t line = 0;  // 0: no position
    std::uint32_t column = 0;
    // A whole number no unsigned 64-bit count holds (a negative one, one of more than
    // 64 bits), as its text: a count's reader refuses it with the count's own range.
    std::optional<std::string> integer_out_of_range;

    bool has_position() const { return line != 0; }
    // The message, followed by " at line L column C" when there is a position.
    std::string to_string() const;

    friend bool operator==(const RecordError&, const RecordError&) = default;
};

template <class T>
using RecordResult = Result<T, RecordError>;

}  // namespace corvane
