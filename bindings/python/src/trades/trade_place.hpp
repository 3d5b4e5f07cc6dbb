// How messages name a trade: "<class> '<identifier>'" ("Swap 'IRS-1'", "Trade
// 'IRS-1'" for a position by its instrument's identifier); the class alone where
// no identifier is known as text.
#pragma once

#include <Python.h>

#include <string>
#include <string_view>

namespace corvane::py::trades {

// The identifier as given, whole.
std::string trade_place(std::string_view class_name, std::string_view identifier);

// The same for a class object (its __name__) and an identifier from Python, as
// given: the class alone when `identifier` is null or no UTF-8 text. Leaves no
// exception pending.
std::string trade_place(PyTypeObject* cls, PyObject* identifier);

// The same with the identifier quoted as messages quote text from outside
// (kit/errors.hpp, readable_text: escaped, a long one cut with its length said).
std::string readable_trade_place(PyTypeObject* cls, PyObject* identifier);

}  // namespace corvane::py::trades
