// Entry points from whole inputs to records:
//   read_json_text_document<T>(text)   one T read straight off the text; only
//                                      whitespace may follow it
//   read_from_json_value<T>(value)     one T read from a parsed value (consumed)
//   read_list_from_json_value<T>(value)
//       the list form of the configuration records: an array is the list, an
//       object whose only member is an array stands for that array, anything else
//       is one record
#pragma once

#include <string_view>
#include <vector>

#include "foundation/json/json_value.hpp"
#include "records/codecs.hpp"
#include "records/json_text_source.hpp"
#include "records/json_value_source.hpp"

namespace corvane::records {

// Each entry hands the notices of skipped unknown keys (NoticeLog) to `notices`
// when one is given, also when the reading fails.
template <class T>
RecordResult<T> read_json_text_document(std::string_view text, std::vector<RecordError>* notices = nullptr) {
    JsonTextSource source(text);
    RecordResult<T> value = Codec<T>::read(source);
    if (value) {
        if (RecordResult<void> end = source.finish_document(); !end) value = RecordResult<T>(std::move(end).error());
    }
    if (notices != nullptr) *notices = source.take_notices();
    return value;
}

template <class T>
RecordResult<T> read_from_json_value(json::Value& value, std::vector<RecordError>* notices = nullptr) {
    JsonValueSource source(value);
    RecordResult<T> result = Codec<T>::read(source);
    if (notices != nullptr) *notices = source.take_notices();
    return result;
}

template <class T>
RecordResult<std::vector<T>> read_list_from_json_value(json::Value& value,
                                                       std::vector<RecordError>* notices = nullptr) {
    json::Value* list = &value;
    if (value.kind() == json::Value::Kind::Object && value.as_object().size() == 1 &&
        value.as_object().front().value.kind() == json::Value::Kind::Array) {
        list = &value.as_object().front().value;
    }
    if (list->kind() != json::Value::Kind::Array) {
        std::vector<T> one;
        one.push_back(CORVANE_TRY(read_from_json_value<T>(*list, notices)));
        return one;
    }
    return read_from_json_value<std::vector<T>>(*list, notices);
}

}  // namespace corvane::records
