// How messages name a trade: "<class> '<identifier>'" ("Swap 'IRS-1'", "Trade
// 'IRS-1'" for a position by its instrument's identifier); the class alone where
// no identifier is known as text. The identifier is quoted as messages quote text
// from outside (readable_text: escaped, a long one cut with its length said).
#pragma once

#include <Python.h>

#include <string>
#include <string_view>

namespace corvane::py::trades {

std::string trade_place(std::string_view class_name, std::string_view identifier);

// The same for a class object (its __name__) and an identifier from Python: the
// class alone when `identifier` is null or no text.
std::string trade_place(PyTypeObject* cls, PyObject* identifier);

}  // namespace corvane::py::trades
