#include "conv/dataframe.hpp"

#include "kit/args.hpp"
#include "kit/errors.hpp"

namespace nb = nanobind;

namespace corvane::py {

nb::object columns_to_dataframe(const std::vector<Column>& columns) {
    nb::object pandas = nb::steal(PyImport_ImportModule("pandas"));
    if (!pandas.is_valid()) {
        PyErr_Clear();  // neither chained nor mentioned
        raise_corvane_error("pandas is required for DataFrame results (pip install pandas)");
    }
    nb::object table = nb::steal(PyDict_New());
    if (!table.is_valid()) throw_pending();
    for (const auto& [name, values] : columns)
        if (PyDict_SetItem(table.ptr(), text_object(name).ptr(), values.ptr()) < 0) throw_pending();
    nb::object frame_class = nb::steal(PyObject_GetAttrString(pandas.ptr(), "DataFrame"));
    if (!frame_class.is_valid()) throw_pending();
    PyObject* frame = PyObject_CallOneArg(frame_class.ptr(), table.ptr());
    if (frame == nullptr) throw_pending();
    return nb::steal(frame);
}

}  // namespace corvane::py
