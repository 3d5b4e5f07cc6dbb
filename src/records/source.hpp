// What a record source offers the readers. A source is where records come from:
// JSON text (JsonTextSource), a parsed JSON value (JsonValueSource) and, in the
// binding, Python data. Every codec and the one record-reading algorithm are
// templates over the source; each source carries the rules of its own path
// (positions, which kinds it accepts, its own messages for wrong kinds), so the
// readers themselves never differ between paths.
//
// Every source has these operations (each reads the next value of the source):
//
//   RecordError error(std::string message)        a failure at the current point
//   RecordError value_error(std::string message)  a value its reader refuses: the same,
//                                                 naming the field being read where the
//                                                 source has no position to give
//   RecordError field_error(std::string message, std::string_view field)
//                                                 after a record was read: a value below it
//                                                 (`field`, "parameter_source.Fixed.sigma")
//                                                 refused, at that value's position, naming
//                                                 its whole path
//   RecordResult<double> read_f64(kind)           any number
//   RecordResult<std::uint64_t> read_unsigned(kind)   a non-negative integer
//   RecordResult<bool> read_bool()
//   RecordResult<std::string> read_string(expectation)
//   RecordResult<std::string_view> read_str(expectation)   valid until the next read
//   RecordResult<bool> read_null()                true (consumed) when the value is null
//
//   RecordResult<void> begin_list()               a sequence, "a sequence"
//   RecordResult<bool> next_element()             of a list, a record's array form or a tuple;
//                                                 false once it has ended
//   std::size_t size_hint()                       elements known to remain (0: unknown)
//   RecordResult<void> close_fixed()              ends a record's array form or a tuple read
//                                                 to its last field: more elements fail
//
//   RecordResult<void> begin_map()                an object keyed by text, "a map"
//   RecordResult<std::optional<std::string_view>> next_map_key()
//   RecordResult<void> begin_map_value()
//
// A source whose map keys are values of their own (Python objects) offers instead
//   RecordResult<bool> next_map_key_as_value()    the next key becomes the value to read,
//                                                 with the key type's value reader; false
//                                                 once the map has ended
//
//   RecordResult<RecordForm> begin_record(name)   object or array form; "struct {name}"
//   RecordResult<std::optional<std::string_view>> next_field_key()
//   RecordResult<void> begin_field_value()
//   RecordResult<void> skip_field_value()
//
//   RecordResult<VariantHead> begin_variant()     a name, with or without content
//   RecordResult<void> begin_variant_content()
//   RecordResult<void> read_unit_content()        the content of a variant without data
//   RecordResult<void> begin_tuple(description)   the content of a tuple variant
//   RecordResult<RecordForm> begin_struct_variant(description)
//                                                 the content of a variant with fields
//   RecordResult<void> end_variant(head)
//
// Every source also keeps the notices of unknown keys that records skipping them
// passed over (NoticeLog), for the entry points to hand on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/errors/record_error.hpp"

namespace corvane::records {

class NoticeLog {
public:
    // Keeps `notice`; its place among the notices, for `amend`.
    std::size_t note(RecordError notice) {
        notices_.push_back(std::move(notice));
        return notices_.size() - 1;
    }
    void amend(std::size_t place, RecordError notice) { notices_.at(place) = std::move(notice); }
    std::vector<RecordError> take_notices() { return std::exchange(notices_, {}); }

private:
    std::vector<RecordError> notices_;
};

enum class RecordForm : std::uint8_t { Object, Array };

struct VariantHead {
    std::string_view name;  // valid until the next read
    bool has_content = false;
};

}  // namespace corvane::records
