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

#include "core/json/json_value.hpp"
#include "core/records/codecs.hpp"
#include "core/records/json_text_source.hpp"
#include "core/records/json_value_source.hpp"

namespace corvane::records {

template <class T>
RecordResult<T> read_json_text_document(std::string_view text) {
    JsonTextSource source(text);
    T value = CORVANE_TRY(Codec<T>::read(source));
    CORVANE_TRY(source.finish_document());
    return value;
}

template <class T>
RecordResult<T> read_from_json_value(json::Value& value) {
    JsonValueSource source(value);
    return Codec<T>::read(source);
}

template <class T>
RecordResult<std::vector<T>> read_list_from_json_value(json::Value& value) {
    json::Value* list = &value;
    if (value.kind() == json::Value::Kind::Object && value.as_object().size() == 1 &&
        value.as_object().front().value.kind() == json::Value::Kind::Array) {
        list = &value.as_object().front().value;
    }
    if (list->kind() != json::Value::Kind::Array) {
        std::vector<T> one;
        one.push_back(CORVANE_TRY(read_from_json_value<T>(*list)));
        return one;
    }
    return read_from_json_value<std::vector<T>>(*list);
}

}  // namespace corvane::records
