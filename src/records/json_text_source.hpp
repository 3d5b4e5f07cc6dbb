// JsonTextSource: records read straight off JSON text, in one forward pass with no
// tree in between. Members are taken in document order, a field given twice is a
// duplicate, and every failure carries its line and column.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/errors/record_error.hpp"
#include "foundation/json/json_reader.hpp"
#include "records/source.hpp"

namespace corvane::records {

class JsonTextSource : public NoticeLog {
public:
    explicit JsonTextSource(std::string_view text) : reader_(text) {}

    json::Reader& reader() { return reader_; }

    RecordError error(std::string message) const { return reader_.error_here(std::move(message)); }
    RecordError value_error(std::string message) const { return error(std::move(message)); }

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
    RecordResult<void> begin_variant_content() { return reader_.colon(); }
    RecordResult<void> read_unit_content();
    RecordResult<void> begin_tuple(std::string_view description);
    RecordResult<RecordForm> begin_struct_variant(std::string_view description) { return open_record(description); }
    RecordResult<void> end_variant(const VariantHead& head);

    // Only whitespace may follow the document's value.
    RecordResult<void> finish_document() { return reader_.finish_document(); }

private:
    RecordResult<void> open();  // at the bracket
    // An object or array standing for a record; anything else is "invalid type:
    // {found}, expected {description}".
    RecordResult<RecordForm> open_record(std::string_view description);
    void close() {
        firsts_.pop_back();
        reader_.leave();
    }

    json::Reader reader_;
    // Per open array or object: whether its first element or member is still to come.
    std::vector<std::uint8_t> firsts_;
};

}  // namespace corvane::records
