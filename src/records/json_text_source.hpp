// JsonTextSource: records read straight off JSON text, in one forward pass with no
// tree in between. Members are taken in document order, a field given twice is a
// duplicate, and every failure carries its line and column; a value refused by its
// reader also names where it sits, as on the other paths: " (field `<path>`)", the
// path through records, lists and variants ("model_configs[0].parameter_source.Fixed.sigma").
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/errors/record_error.hpp"
#include "foundation/json/json_reader.hpp"
#include "records/source.hpp"

namespace corvane::records {

class JsonTextSource : public NoticeLog {
public:
    explicit JsonTextSource(std::string_view text) : text_(text), reader_(text) {}

    json::Reader& reader() { return reader_; }

    RecordError error(std::string message) const { return reader_.error_here(std::move(message)); }
    RecordError value_error(std::string message) const { return placed(error(std::move(message))); }
    RecordError field_error(std::string message, std::string_view field) const;

    RecordResult<double> read_f64(std::string_view kind);
    RecordResult<std::uint64_t> read_unsigned(std::string_view kind);
    RecordResult<bool> read_bool();
    RecordResult<std::string> read_string(std::string_view expectation);
    RecordResult<std::string_view> read_str(std::string_view expectation);
    RecordResult<bool> read_null();

    RecordResult<void> begin_list();
    RecordResult<bool> next_element();
    std::size_t size_hint() const { return 0; }
    RecordResult<void> close_fixed();

    RecordResult<void> begin_map();
    RecordResult<std::optional<std::string_view>> next_map_key();
    RecordResult<void> begin_map_value() { return reader_.colon(); }

    RecordResult<RecordForm> begin_record(std::string_view name);
    RecordResult<std::optional<std::string_view>> next_field_key();
    RecordResult<void> begin_field_value() { return reader_.colon(); }
    RecordResult<void> skip_field_value();

    RecordResult<VariantHead> begin_variant();
    RecordResult<void> begin_variant_content();
    RecordResult<void> read_unit_content();
    RecordResult<void> begin_tuple(std::string_view description);
    RecordResult<RecordForm> begin_struct_variant(std::string_view description) { return open_record(description); }
    RecordResult<void> end_variant(const VariantHead& head);

    // Only whitespace may follow the document's value.
    RecordResult<void> finish_document() { return reader_.finish_document(); }

private:
    // One step of a value's path: a member's key or a variant's name, or an element.
    struct Step {
        std::string key;
        std::optional<std::size_t> element;
    };
    // Per open array or object.
    struct Frame {
        bool first = true;                     // its first element or member is still to come
        std::optional<std::string> tag;        // the variant whose content this is
        std::optional<std::string> key;        // the member being read (objects)
        std::optional<std::size_t> element;    // the element being read (arrays)
    };

    RecordResult<void> open();  // at the bracket
    // An object or array standing for a record; anything else is "invalid type:
    // {found}, expected {description}".
    RecordResult<RecordForm> open_record(std::string_view description);
    void close() {
        frames_.pop_back();
        reader_.leave();
    }
    // The refusal of the value at the next byte, named by its path; a document nested
    // too deep is refused as a whole, with no path.
    RecordError refused_here(std::string_view expectation) {
        RecordError refused = reader_.invalid_type(expectation);
        return refused.message.starts_with("invalid type") ? placed(std::move(refused)) : refused;
    }
    // `refused` followed by " (field `<path>`)" inside a record or a list.
    RecordError placed(RecordError refused) const;
    // Where the value being read sits.
    std::vector<Step> steps() const;
    // The line and column of the last byte of the value at `path`, found by reading
    // the document again; none when the path leads nowhere.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> end_of(const std::vector<Step>& path) const;

    std::string_view text_;
    json::Reader reader_;
    std::vector<Frame> frames_;
    // The name of each open one-key variant object.
    std::vector<std::string> variant_names_;
    // The name of the variant whose content is being read, until the content opens a
    // frame of its own (which then carries it) or the variant ends.
    std::optional<std::string> pending_tag_;
};

}  // namespace corvane::records
