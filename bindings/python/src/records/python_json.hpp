// Python data as a JSON value, the first step of from_dict_list: None, bool, int,
// float, str, lists, tuples, sets and other sequences, dicts and other mappings,
// dataclass instances. Objects take their members in ascending key order, the
// last of equal keys winning. Integers must fit from -2^63 to 2^64-1 ("JSON number
// out of range"); NaN and the infinities become null; bytes and any other kind are
// refused. Nesting deeper than the JSON reader's own limit fails with "recursion
// limit exceeded" instead of exhausting the native stack.
#pragma once

#include <Python.h>

#include "foundation/errors/record_error.hpp"
#include "foundation/json/json_value.hpp"

namespace corvane::py {

RecordResult<json::Value> read_json_value_from_python(PyObject* value);

}  // namespace corvane::py
