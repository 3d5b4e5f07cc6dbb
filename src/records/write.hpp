// The one writing algorithm of records: the fields in declaration order, each
// under its key, each value by its field's codec. Absent optional values are
// written as null (None) unless the field says to leave them out.
#pragma once

#include <string>
#include <tuple>

#include "foundation/errors/record_error.hpp"
#include "records/description.hpp"
#include "records/json_text_sink.hpp"
#include "records/sink.hpp"

namespace corvane::records {

template <DescribedRecord Record>
RecordResult<void> write_record(const Record& record, RecordSink& sink) {
    constexpr const auto& d = Described<Record>::description;
    CORVANE_TRY(sink.begin_object());
    RecordResult<void> result;
    std::apply(
        [&](const auto&... field) {
            (
                [&] {
                    if (!result.ok()) return;
                    const auto& value = record.*(field.member);
                    if constexpr (requires { value.has_value(); }) {
                        if (field.omit_when_absent && !value.has_value()) return;
                    }
                    if (result = sink.key(field.key); !result.ok()) return;
                    using FieldType = std::remove_cvref_t<decltype(field)>;
                    result = FieldType::codec::write(value, sink);
                }(),
                ...);
        },
        d.fields);
    if (!result.ok()) return result;
    return sink.end_object();
}

// A value in compact JSON text, through its codec.
template <class Value>
RecordResult<std::string> to_json_text(const Value& value) {
    std::string text;
    text.reserve(128);
    JsonTextSink sink(text);
    CORVANE_TRY(Codec<Value>::write(value, sink));
    return text;
}

}  // namespace corvane::records
