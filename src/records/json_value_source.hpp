// JsonValueSource: records read from a parsed JSON value, which the source
// consumes (strings are moved into the records). An object's members come in
// ascending key order, so a key is never seen twice. A failure carries the line
// and column of the value being read (of the record or list itself for a missing,
// unknown or surplus field or element), none for a value not parsed from text; a
// value refused by its reader (a wrong kind, a number out of range, a text no date)
// also names where it sits as the Python reader does: " (field `<key>`)", the path
// through records, lists and variants for a nested one
// (" (field `[0].model.HullWhite.alpha`)").
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/errors/record_error.hpp"
#include "foundation/json/json_value.hpp"
#include "records/source.hpp"

namespace corvane::records {

class JsonValueSource : public NoticeLog {
public:
    explicit JsonValueSource(json::Value& root) : next_(&root), at_(&root) {}

    // The message at the position of the value being read.
    RecordError error(std::string message) const { return RecordError{std::move(message), at_->line(), at_->column()}; }
    // The message followed by " (field `<path>`)" inside a record or a list.
    RecordError value_error(std::string message) const;
    RecordError field_error(std::string message, std::string_view field) const;

    RecordResult<double> read_f64(std::string_view kind);
    RecordResult<std::uint64_t> read_unsigned(std::string_view kind);
    RecordResult<bool> read_bool();
    RecordResult<std::string> read_string(std::string_view expectation);
    RecordResult<std::string_view> read_str(std::string_view expectation);
    RecordResult<bool> read_null();

    RecordResult<void> begin_list();
    RecordResult<bool> next_element();
    std::size_t size_hint() const;
    RecordResult<void> close_fixed();

    RecordResult<void> begin_map();
    RecordResult<std::optional<std::string_view>> next_map_key() { return next_field_key(); }
    RecordResult<void> begin_map_value() { return {}; }

    RecordResult<RecordForm> begin_record(std::string_view name);
    RecordResult<std::optional<std::string_view>> next_field_key();
    RecordResult<void> begin_field_value() { return {}; }
    RecordResult<void> skip_field_value() { return {}; }

    RecordResult<VariantHead> begin_variant();
    RecordResult<void> begin_variant_content();
    RecordResult<void> read_unit_content();
    RecordResult<void> begin_tuple(std::string_view description);
    // Only the object form stands for a variant's fields on this path.
    RecordResult<RecordForm> begin_struct_variant(std::string_view description);
    RecordResult<void> end_variant(const VariantHead& head);

private:
    struct Frame {
        json::Value* container;
        std::size_t index = 0;
        std::optional<std::string_view> key;  // the member being read (objects)
        std::optional<std::size_t> element;   // the element being read (arrays)
        std::optional<std::string_view> tag;  // the variant whose content this is
    };

    json::Value& take() {
        at_ = next_;
        return *next_;
    }
    // Opens `container`, carrying the pending variant name.
    void push_frame(json::Value& container);
    // Where the value being read sits: "[0].model_configs[0].lambda"; empty at the top.
    std::string place() const;

    json::Value* next_;
    // The value failures point at: the one last taken, or the record or list whose
    // members are being walked.
    const json::Value* at_;
    std::vector<Frame> frames_;
    // The name of each open one-key variant object.
    std::vector<std::string_view> variant_names_;
    // The name of the variant whose content is being read, until the content opens a
    // frame of its own (which then carries it) or the variant ends.
    std::optional<std::string_view> pending_tag_;
};

}  // namespace corvane::records
