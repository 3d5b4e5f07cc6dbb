/*
 * Turns vectors of C++ values into Python columns, gathers columns into pandas DataFrames and
 * copies finished frames. The column functions pick a NumPy array or a plain list by looking at
 * the values; dataframe() puts the columns in a dict and calls pandas on it. On the way it records
 * in copy_on_write which copying rule the imported pandas follows. independent_frame_copy and
 * freeze_shared_labels act on that flag, so they rely on a frame having been built first.
 */
#include "conv/dataframe.hpp"

#include <limits>

#include "kit/args.hpp"
#include "kit/errors.hpp"

namespace nb = nanobind;

namespace corvane::py {

namespace {

// A one-dimensional NumPy array of `values`: numpy.frombuffer over a bytearray
// holding them, so the array is writable and owns its memory through the buffer.
template <class T>
nb::object numpy_column(const std::vector<T>& values, const char* dtype) {
    nb::object numpy = nb::steal(PyImport_ImportModule("numpy"));
    if (!numpy.is_valid()) throw_pending();
    nb::object frombuffer = nb::steal(PyObject_GetAttrString(numpy.ptr(), "frombuffer"));
    if (!frombuffer.is_valid()) throw_pending();
    nb::object type = nb::steal(PyObject_GetAttrString(numpy.ptr(), dtype));
    if (!type.is_valid()) throw_pending();
    // The bytearray takes a copy of the bytes, so `values` may be destroyed as soon as this
    // returns.
    nb::object buffer = nb::steal(PyByteArray_FromStringAndSize(reinterpret_cast<const char*>(values.data()),
                                                                static_cast<Py_ssize_t>(values.size() * sizeof(T))));
    if (!buffer.is_valid()) throw_pending();
    static PyObject* const keywords = Py_BuildValue("(s)", "dtype");
    if (keywords == nullptr) throw_pending();
    // In a vectorcall the keyword values follow the positional ones and are not counted: the count
    // of 1 covers the buffer, and `type` is matched to "dtype".
    PyObject* arguments[] = {buffer.ptr(), type.ptr()};
    PyObject* array = PyObject_Vectorcall(frombuffer.ptr(), arguments, 1, keywords);
    if (array == nullptr) throw_pending();
    return nb::steal(array);
}

nb::list none_list(std::size_t size) {
    nb::list list = nb::steal<nb::list>(PyList_New(static_cast<Py_ssize_t>(size)));
    if (!list.is_valid()) throw_pending();
    // PyList_SET_ITEM takes over the reference it is given, hence the release(); the new list's
    // slots are empty, so nothing is overwritten undropped.
    for (std::size_t i = 0; i < size; ++i) PyList_SET_ITEM(list.ptr(), static_cast<Py_ssize_t>(i), nb::none().release().ptr());
    return list;
}

// Whether the pandas that built the frames copies on write (3 and later). Read
// from its version each time another pandas module is imported.
bool copy_on_write = false;

void note_pandas(const nb::object& pandas) {
    static PyObject* seen = nullptr;  // a reference kept, so that the identity is never reused
    // Repeated imports normally return the same module object, so the version is parsed once per
    // module and not once per frame.
    if (pandas.ptr() == seen) return;
    Py_XDECREF(seen);
    seen = nb::object(pandas).release().ptr();
    // Cleared before the version is read, so that an unreadable version cannot leave the previous
    // module's answer standing.
    copy_on_write = false;
    nb::object version = nb::steal(PyObject_GetAttrString(pandas.ptr(), "__version__"));
    Py_ssize_t length = 0;
    const char* text = version.is_valid() && PyUnicode_Check(version.ptr())
                           ? PyUnicode_AsUTF8AndSize(version.ptr(), &length)
                           : nullptr;
    if (text == nullptr) {
        PyErr_Clear();  // no version: copied deeply
        return;
    }
    int major = 0;
    // Reads the leading digits only: "2.2.3" stops at the first dot with 2, "3.0.1" gives 3, and a
    // text starting with no digit leaves 0, which means deep copies. The bound of 1000 is tested
    // before each digit, so the number ends at 9999 at most and cannot overflow.
    for (Py_ssize_t i = 0; i < length && text[i] >= '0' && text[i] <= '9' && major < 1000; ++i)
        major = major * 10 + (text[i] - '0');
    copy_on_write = major >= 3;
}

nb::object dataframe(const std::vector<Column>& columns, bool owned) {
    nb::object pandas = nb::steal(PyImport_ImportModule("pandas"));
    if (!pandas.is_valid()) {
        PyErr_Clear();  // neither chained nor mentioned
        raise_corvane_error("pandas is required for DataFrame results (pip install pandas)");
    }
    note_pandas(pandas);
    nb::object table = nb::steal(PyDict_New());
    if (!table.is_valid()) throw_pending();
    // The dict keeps insertion order, which becomes the column order; a repeated name would keep
    // its first place but take the later values.
    for (const auto& [name, values] : columns)
        if (PyDict_SetItem(table.ptr(), text_object(name).ptr(), values.ptr()) < 0) throw_pending();
    nb::object frame_class = nb::steal(PyObject_GetAttrString(pandas.ptr(), "DataFrame"));
    if (!frame_class.is_valid()) throw_pending();
    PyObject* frame = nullptr;
    if (owned) {
        static PyObject* const keywords = Py_BuildValue("(s)", "copy");
        if (keywords == nullptr) throw_pending();
        PyObject* arguments[] = {table.ptr(), Py_False};
        frame = PyObject_Vectorcall(frame_class.ptr(), arguments, 1, keywords);
    } else {
        frame = PyObject_CallOneArg(frame_class.ptr(), table.ptr());
    }
    if (frame == nullptr) throw_pending();
    return nb::steal(frame);
}

}  // namespace

nb::object columns_to_dataframe(const std::vector<Column>& columns) { return dataframe(columns, false); }

nb::object owned_columns_to_dataframe(const std::vector<Column>& columns) { return dataframe(columns, true); }

// Without rows a column is an empty list, as pandas types it (object).
nb::object float_column(std::vector<double> values) {
    if (values.empty()) return nb::list();
    return numpy_column(values, "float64");
}

nb::object unsigned_column(const std::vector<std::uint64_t>& values) {
    if (values.empty()) return nb::list();
    // The largest int64 is 9223372036854775807; a single value of 9223372036854775808 turns the
    // whole column into uint64.
    constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    for (std::uint64_t value : values)
        if (value > largest) return numpy_column(values, "uint64");
    return numpy_column(std::vector<std::int64_t>(values.begin(), values.end()), "int64");
}

nb::object optional_float_column(std::span<const std::optional<double>> values) {
    // {1.5, none} becomes the array [1.5, NaN], {none, none} the list [None, None], and an empty
    // span an empty list.
    bool any = false;
    for (const std::optional<double>& value : values) any = any || value.has_value();
    if (!any) return none_list(values.size());
    std::vector<double> numbers;
    numbers.reserve(values.size());
    for (const std::optional<double>& value : values) numbers.push_back(value.value_or(std::numeric_limits<double>::quiet_NaN()));
    return numpy_column(numbers, "float64");
}

nb::object text_column(std::span<const std::string> values) {
    nb::list list = nb::steal<nb::list>(PyList_New(static_cast<Py_ssize_t>(values.size())));
    if (!list.is_valid()) throw_pending();
    // If text_object throws midway, the list is released with its remaining slots still null,
    // which list deallocation accepts.
    for (std::size_t i = 0; i < values.size(); ++i)
        PyList_SET_ITEM(list.ptr(), static_cast<Py_ssize_t>(i), text_object(values[i]).release().ptr());
    return list;
}

nb::object independent_frame_copy(const nb::object& frame) {
    static PyObject* const copy_name = PyUnicode_InternFromString("copy");
    static PyObject* const keywords = Py_BuildValue("(s)", "deep");
    if (copy_name == nullptr || keywords == nullptr) throw_pending();
    // The count of 1 below is the frame itself, as the method's self; the second entry is the
    // value of "deep".
    PyObject* arguments[] = {frame.ptr(), copy_on_write ? Py_False : Py_True};
    PyObject* copy = PyObject_VectorcallMethod(copy_name, arguments, 1 | PY_VECTORCALL_ARGUMENTS_OFFSET, keywords);
    if (copy == nullptr) throw_pending();
    return nb::steal(copy);
}

void freeze_shared_labels(const nb::object& frame) {
    if (copy_on_write) return;
    for (const char* axis : {"index", "columns"}) {
        nb::object labels = nb::steal(PyObject_GetAttrString(frame.ptr(), axis));
        if (!labels.is_valid()) throw_pending();
        nb::object values = nb::steal(PyObject_GetAttrString(labels.ptr(), "values"));
        if (!values.is_valid()) throw_pending();
        // A NumPy flags object stays tied to its array, so setting the attribute changes the array
        // itself. Only the labels are locked; the frame's cell values are left as they were.
        nb::object flags = nb::steal(PyObject_GetAttrString(values.ptr(), "flags"));
        if (!flags.is_valid()) throw_pending();
        if (PyObject_SetAttrString(flags.ptr(), "writeable", Py_False) < 0) throw_pending();
    }
}

}  // namespace corvane::py
