/*
 * Adds to a dict form the Python class and the own attributes of an object, and takes them out
 * again when the form is read. Writing puts both entries straight into the caller's dict. Reading
 * removes them, so what is left can go to the constructor, and hands the attributes back unset
 * because the object is not made yet. A form with neither entry is accepted, since writing leaves
 * out what does not apply.
 */
#include "records/subclass_forms.hpp"

#include <string>

#include "kit/args.hpp"
#include "kit/errors.hpp"
#include "records/attribute_state.hpp"
#include "records/attribute_walk.hpp"
#include "records/class_lookup.hpp"
#include "records/form_texts.hpp"

namespace nb = nanobind;

namespace corvane::py {

void write_identity(PyObject* self, nb::dict& form) {
    PyTypeObject* type = Py_TYPE(self);
    const std::string writer = "cannot write " + class_path(type);
    if (!module_class(type)) {
        std::optional<nb::object> path = stored_path(type);
        if (!path) raise_corvane_error(writer + ": its class stores no module and qualified name as texts");
        if (!is_whole_text(path->ptr()))
            raise_corvane_error(writer + ": its class name holds a lone surrogate, which JSON text cannot hold");
        form["class"] = *path;
    }
    nb::dict attributes = merged_attributes(self);
    if (PyDict_Size(attributes.ptr()) == 0) return;
    form["attributes"] = written_attributes(writer, attributes.ptr());
}

std::optional<nb::object> take_identity(PyObject* cls, nb::dict& fields) {
    auto* reader_type = reinterpret_cast<PyTypeObject*>(cls);
    const std::string reader = class_path(reader_type);
    const auto take = [&](const char* key) -> std::optional<nb::object> {
        if (!fields.contains(key)) return std::nullopt;
        // This reference keeps the value alive once its dict entry is deleted.
        nb::object value = fields[key];
        if (PyDict_DelItemString(fields.ptr(), key) != 0) throw_pending();
        return value;
    };
    if (std::optional<nb::object> written = take("class")) {
        if (!PyUnicode_Check(written->ptr()))
            raise_corvane_error("cannot read " + reader + ": its class must be named by a str, got " +
                                type_name(written->ptr()));
        check_class_text(reader, written->ptr());
        if (!names_class(reader_type, written->ptr())) {
            const std::string writer = readable_text(written->ptr());
            raise_corvane_error("cannot read " + reader + " from the dict form of a " + writer + ": read it with " +
                                writer + ".from_dict");
        }
    }
    // Taken after the class check, so a form of another class is refused before its attributes are
    // looked at. Without the entry the result is nullopt, not an empty dict.
    std::optional<nb::object> attributes = take("attributes");
    if (attributes && !PyDict_Check(attributes->ptr()))
        raise_corvane_error("cannot read " + reader + ": its attributes must be a dict, got " +
                            type_name(attributes->ptr()));
    return attributes;
}

}  // namespace corvane::py
