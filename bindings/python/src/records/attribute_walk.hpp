// The attributes of an object of a Python subclass, as a dict form holds them and
// as they are read back. A form holds plain data only: the module's dates, periods,
// enumerations and indices as {"corvane.<Class>": <plain form>}, read back as
// themselves, and a user's dict of that look as {"corvane.dict": <the dict>}.
// Attributes are walked with a memo, so that a shared dict, list or tuple is written
// once and read back shared; one that holds itself, one nested deeper than the
// form's JSON text can be read, and any value JSON text cannot hold (a set, an
// object of another library) are refused, naming the attribute.
#pragma once

#include <Python.h>
#include <nanobind/nanobind.h>

#include <functional>
#include <string>

namespace corvane::py {

// The dict form of `attributes` (names to values), its values written as plain data;
// a refusal begins with `refusal` ("cannot write books.FeeTrade").
nanobind::dict written_attributes(const std::string& refusal, PyObject* attributes);

// Reads `attributes` back, from a dict form (`from_form`) or from the state an
// earlier build gave pickle and copy, which keeps any value and any cycle; hands
// each name and value to `set` as it is read. A refusal begins with `refusal`.
void read_attributes(const std::string& refusal, PyObject* attributes, bool from_form,
                     const std::function<void(PyObject* name, nanobind::handle value)>& set);

}  // namespace corvane::py
