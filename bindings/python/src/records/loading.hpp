// Loading records from Python objects and JSON files, with the messages every
// record class shares; <label> names the record kind ("quotes", "curve
// configuration", "zero-rate curve", ...).
//
//   read_record_from_object<T>(obj, label)   normalise obj, read a T from it;
//                                            CorvaneError "invalid <label>: <error>"
//   json_value_from_object(obj, label)       normalise obj, convert it to a JSON
//                                            value; the same message
//   read_json_file_text(path, label)         the whole file as UTF-8 text;
//                                            "cannot read <label> file '<path>': <error>"
//   read_json_document<T>(text, path, label) one T from the text;
//                                            "invalid <label> in '<path>': <error>"
//   read_configuration_list<T>(value, label[, path])
//                                            the list form of a configuration record;
//                                            either message, by whether a path is given
//   read_value_from_text<T>(text, label)     a T from a bare string value;
//                                            "invalid <label> '<text>': <error>"
// A key that a record skips as unknown is reported by a UserWarning: "<label>:
// unknown field `k` of struct X ignored; the nearest field is `y`" ("<label> in
// '<path>': ..." for a file), once the whole input is read.
// A failure of the normalisation keeps its own exception, except for nesting
// deeper than records go: "invalid <label>: ..." naming the depth.
#pragma once

#include <Python.h>
#include <nanobind/nanobind.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/errors/record_error.hpp"
#include "foundation/json/json_value.hpp"
#include "records/codecs.hpp"
#include "records/documents.hpp"
#include "kit/errors.hpp"
#include "records/python_source.hpp"

namespace corvane::py {

// The object as the record readers take it (the module's own objects replaced by
// their plain forms).
nanobind::object normalised(PyObject* value, std::string_view label);

[[noreturn]] void raise_invalid(std::string_view label, const RecordError& error);
// Warns of each notice (see above); an error the warning filters raise propagates.
void warn_notices(std::string_view label, std::optional<std::string_view> path,
                  const std::vector<RecordError>& notices);
[[noreturn]] void raise_invalid_in_file(std::string_view label, std::string_view path, const RecordError& error);
// "invalid <label> in '<path>'": how every refusal of a file's content begins.
std::string file_lead(std::string_view label, std::string_view path);

// Runs `body`, a check of what was read from the file at `path`; a refusal it
// raises names the file as a refusal of the reading does.
template <class Body>
decltype(auto) checked_in_file(std::string_view label, std::string_view path, Body&& body) {
    return at_place(file_lead(label, path), std::forward<Body>(body));
}
[[noreturn]] void raise_invalid_text(std::string_view label, std::string_view text, const RecordError& error);

template <class T>
T read_record_from_object(PyObject* value, std::string_view label) {
    nanobind::object plain = normalised(value, label);
    std::vector<RecordError> notices;
    RecordResult<T> record = read_from_python<T>(plain.ptr(), &notices);
    if (!record) raise_invalid(label, record.error());
    warn_notices(label, std::nullopt, notices);
    return std::move(record).take();
}

json::Value json_value_from_object(PyObject* value, std::string_view label);

std::string read_json_file_text(std::string_view path, std::string_view label);

template <class T>
T read_json_document(std::string_view text, std::string_view path, std::string_view label) {
    std::vector<RecordError> notices;
    RecordResult<T> value = records::read_json_text_document<T>(text, &notices);
    if (!value) raise_invalid_in_file(label, path, value.error());
    warn_notices(label, path, notices);
    return std::move(value).take();
}

// The list form of the configuration records (an array, an object wrapping one
// array, or one record) from a JSON value; read from the file at `path` when one is given.
template <class T>
std::vector<T> read_configuration_list(json::Value& value, std::string_view label,
                                       std::optional<std::string_view> path = std::nullopt) {
    std::vector<RecordError> notices;
    RecordResult<std::vector<T>> list = records::read_list_from_json_value<T>(value, &notices);
    if (!list) {
        if (path) raise_invalid_in_file(label, *path, list.error());
        raise_invalid(label, list.error());
    }
    warn_notices(label, path, notices);
    return std::move(list).take();
}

template <class T>
T read_value_from_text(std::string_view text, std::string_view label) {
    json::Value value{std::string(text)};
    RecordResult<T> result = records::read_from_json_value<T>(value);
    if (!result) raise_invalid_text(label, text, result.error());
    return std::move(result).take();
}

}  // namespace corvane::py
