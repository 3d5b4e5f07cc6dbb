// The fields of every record a user writes, as JSON text, for the generated guide to
// configurations (scripts/gen_configurations_doc.py). It is set as the module's
// `__record_fields__`, outside `__all__`: a tool's view of the record descriptions,
// not part of the module's interface.
#pragma once

#include <Python.h>

#include <string>

namespace corvane::py {

// {"records": [{"name", "unknown_keys", "fields": [{"key", "aliases", "presence",
// "type", "default_json"?}]}], "enumerations": [{"name", "variants"}],
// "tagged": [{"name", "variants"}]}
std::string record_fields_json();

void add_record_fields(PyObject* module);

}  // namespace corvane::py
