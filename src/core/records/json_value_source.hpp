// JsonValueSource: records read from a parsed JSON value, which the source
// consumes (strings are moved into the records). An object's members come in
// ascending key order, so a key is never seen twice; failures carry no position.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json_value.hpp"
#include "core/errors/record_error.hpp"
#include "core/records/source.hpp"

namespace corvane::records {

class JsonValueSource : public NoticeLog {
public:
    explicit JsonValueSource(json::Value& root) : next_(&root) {}

    RecordError error(std::string message) const { return RecordError{std::move(message)}; }
    RecordError value_error(std::string message) const { return error(std::move(message)); }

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
    RecordResult<void> begin_variant_content() { return {}; }
    RecordResult<void> read_unit_content();
    RecordResult<void> begin_tuple(std::string_view description);
    // Only the object form stands for a variant's fields on this path.
    RecordResult<RecordForm> begin_struct_variant(std::string_view description);
    RecordResult<void> end_variant(const VariantHead&) { return {}; }

private:
    struct Frame {
        json::Value* container;
        std::size_t index;
    };

    json::Value& take() { return *next_; }

    json::Value* next_;
    std::vector<Frame> frames_;
};

}  // namespace corvane::records
