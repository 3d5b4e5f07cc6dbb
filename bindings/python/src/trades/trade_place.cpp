/*
 * Joins a class name and a quoted identifier into the text by which messages name a trade.
 */
#include "trades/trade_place.hpp"

#include "kit/args.hpp"
#include "kit/errors.hpp"

namespace corvane::py::trades {

std::string trade_place(std::string_view class_name, std::string_view identifier) {
    return std::string(class_name) + " '" + readable_text(identifier) + "'";
}

std::string trade_place(PyTypeObject* cls, PyObject* identifier) {
    const std::string name = name_of_type(cls);
    // The null test comes first, because PyUnicode_Check reads the object's type.
    if (identifier == nullptr || !PyUnicode_Check(identifier)) return name;
    return name + " '" + readable_text(identifier) + "'";
}

}  // namespace corvane::py::trades
