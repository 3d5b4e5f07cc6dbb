#include "records/subclass_forms.hpp"

#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

#include "core/records/descriptions/market_index.hpp"
#include "enums/market_index.hpp"
#include "kit/args.hpp"
#include "kit/classes.hpp"
#include "kit/entry.hpp"
#include "kit/errors.hpp"
#include "records/dict_sink.hpp"

namespace nb = nanobind;

namespace corvane::py {

namespace {

constexpr std::string_view module_prefix = "corvane.";
// Attribute values nest no deeper than a record does.
constexpr int nesting_limit = 128;

std::string utf8(PyObject* text) {
    Py_ssize_t size = 0;
    const char* chars = PyUnicode_AsUTF8AndSize(text, &size);
    if (chars == nullptr) throw_pending();
    return {chars, static_cast<std::size_t>(size)};
}

std::string text_of(nb::handle value) {
    nb::object text = nb::steal(PyObject_Str(value.ptr()));
    if (!text.is_valid()) throw_pending();
    return utf8(text.ptr());
}

// The first of the module's own classes in the object's class hierarchy; null for
// an object of no class of the module.
PyTypeObject* module_base(PyObject* value) {
    PyObject* mro = Py_TYPE(value)->tp_mro;
    if (mro == nullptr) return nullptr;
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(mro); ++i) {
        auto* type = reinterpret_cast<PyTypeObject*>(PyTuple_GET_ITEM(mro, i));
        if (module_class(type)) return type;
    }
    return nullptr;
}

// The names of the slots the class and its bases declare (copyreg's own list).
nb::object slot_names(PyTypeObject* type) {
    nb::object names = nb::module_::import_("copyreg").attr("_slotnames")(nb::handle(reinterpret_cast<PyObject*>(type)));
    return names;
}

// A dict, list or tuple with `change` applied to its values: the container itself
// when no value changes, else a new dict, list or tuple.
template <class Change>
nb::object rebuilt(nb::handle container, Change change) {
    PyObject* raw = container.ptr();
    bool changed = false;
    if (PyDict_Check(raw)) {
        nb::dict copy;
        PyObject *key, *item;
        Py_ssize_t position = 0;
        while (PyDict_Next(raw, &position, &key, &item)) {
            nb::object held_key = nb::borrow(key), held_item = nb::borrow(item);
            nb::object written = change(held_item);
            changed = changed || !written.is(held_item);
            copy[held_key] = written;
        }
        return changed ? nb::object(std::move(copy)) : nb::borrow(container);
    }
    nb::list items = nb::steal<nb::list>(PySequence_List(raw));
    if (!items.is_valid()) throw_pending();
    nb::list copy;
    for (nb::handle item : items) {
        nb::object written = change(item);
        changed = changed || !written.is(item);
        copy.append(written);
    }
    if (!changed) return nb::borrow(container);
    if (PyTuple_Check(raw)) return nb::steal(PySequence_Tuple(copy.ptr()));
    return nb::object(std::move(copy));
}

class AttributeWriter {
public:
    // `plain_only`: refuse the module's objects without a plain form (a dict form
    // must be plain data); else leave them to pickle and copy, which have their own.
    AttributeWriter(const std::string& writer, const std::string& attribute, bool plain_only)
        : writer_(writer), attribute_(attribute), plain_only_(plain_only) {}

    // Plain data stays; the module's values with a text or record form become
    // {"corvane.<Class>": form}; any other object of the module is refused or kept.
    nb::object write(nb::handle value, int depth = 0) {
        // Deeper (a list that holds itself, say), pickle and copy take the value as it is.
        if (depth >= nesting_limit) {
            if (!plain_only_) return nb::borrow(value);
            refuse("nests deeper than " + std::to_string(nesting_limit) + " levels");
        }
        PyObject* raw = value.ptr();
        if (PyUnicode_CheckExact(raw) || PyLong_CheckExact(raw) || PyFloat_CheckExact(raw) || raw == Py_None ||
            PyBool_Check(raw))
            return nb::borrow(value);
        if (PyDict_Check(raw) || PyList_Check(raw) || PyTuple_Check(raw))
            return rebuilt(value, [&](nb::handle item) { return write(item, depth + 1); });
        PyTypeObject* base = module_base(raw);
        if (base == nullptr) return nb::borrow(value);
        const std::string tag = base->tp_name;
        nb::dict tagged;
        if (MarketIndexClass::is_instance(raw)) {
            tagged[tag.c_str()] = to_python_value(MarketIndexClass::extract(raw));
            return nb::object(std::move(tagged));
        }
        // Dates, periods and enumerations: a text their class's parse reads back as
        // an equal value.
        nb::object type = nb::borrow(reinterpret_cast<PyObject*>(base));
        if (nb::hasattr(type, "parse")) {
            nb::object text = nb::str(text_of(value).c_str());
            nb::object back = nb::steal(PyObject_CallMethod(type.ptr(), "parse", "O", text.ptr()));
            if (!back.is_valid()) {
                PyErr_Clear();
            } else if (PyObject_RichCompareBool(back.ptr(), raw, Py_EQ) == 1) {
                tagged[tag.c_str()] = text;
                return nb::object(std::move(tagged));
            }
            PyErr_Clear();
        }
        if (!plain_only_) return nb::borrow(value);
        refuse("holds a " + tag + ", which has no plain form");
    }

private:
    [[noreturn]] void refuse(const std::string& why) const {
        raise_corvane_error("cannot write " + writer_ + ": its attribute '" + attribute_ + "' " + why +
                            "; keep plain data (texts, numbers, lists, dicts, the module's dates, periods, "
                            "enumerations and indices) in attributes");
    }

    const std::string& writer_;
    const std::string& attribute_;
    bool plain_only_;
};

class AttributeReader {
public:
    // `from_form`: reading a dict form, which nests no deeper than its writer lets it;
    // else a state from pickle or copy, which may hold itself.
    AttributeReader(const std::string& reader, const std::string& attribute, bool from_form)
        : reader_(reader), attribute_(attribute), from_form_(from_form) {}

    // The inverse of AttributeWriter::write: {"corvane.<Class>": form} becomes the
    // module's value again.
    nb::object read(nb::handle value, int depth = 0) {
        if (depth >= nesting_limit) {
            if (!from_form_) return nb::borrow(value);
            refuse("nests deeper than " + std::to_string(nesting_limit) + " levels");
        }
        PyObject* raw = value.ptr();
        if (PyDict_Check(raw) && PyDict_Size(raw) == 1) {
            PyObject *key, *item;
            Py_ssize_t position = 0;
            if (PyDict_Next(raw, &position, &key, &item) && PyUnicode_Check(key)) {
                const std::string tag = utf8(key);
                if (tag.rfind(module_prefix, 0) == 0) return module_value(tag, nb::borrow(item));
            }
        }
        if (PyDict_Check(raw) || PyList_Check(raw) || PyTuple_Check(raw))
            return rebuilt(value, [&](nb::handle item) { return read(item, depth + 1); });
        return nb::borrow(value);
    }

private:
    nb::object module_value(const std::string& tag, nb::object form) {
        const std::string name = tag.substr(module_prefix.size());
        nb::object type = nb::steal(PyObject_GetAttrString(class_scope(), name.c_str()));
        if (!type.is_valid()) {
            PyErr_Clear();
            refuse("names " + tag + ", which is no class of the module");
        }
        if (type.ptr() == reinterpret_cast<PyObject*>(MarketIndexClass::type_object()))
            return MarketIndexClass::create(market_index_from_py(form.ptr()));
        if (!nb::hasattr(type, "parse") || !PyUnicode_Check(form.ptr()))
            refuse("holds a " + tag + " form the module cannot read");
        nb::object made = nb::steal(PyObject_CallMethod(type.ptr(), "parse", "O", form.ptr()));
        if (!made.is_valid()) {
            add_exception_note("while reading the attribute '" + attribute_ + "' of " + reader_);
            throw PythonErrorSet{};
        }
        return made;
    }

    [[noreturn]] void refuse(const std::string& why) const {
        raise_corvane_error("cannot read " + reader_ + ": its attribute '" + attribute_ + "' " + why);
    }

    const std::string& reader_;
    const std::string& attribute_;
    bool from_form_;
};

// The object's attributes as one dict: the __dict__ entries, then the set slots.
nb::dict merged_attributes(const nb::object& state) {
    nb::dict merged;
    const auto add = [&](PyObject* part) {
        if (part != Py_None && PyDict_Update(merged.ptr(), part) != 0) throw_pending();
    };
    if (PyTuple_Check(state.ptr()) && PyTuple_GET_SIZE(state.ptr()) == 2) {
        add(PyTuple_GET_ITEM(state.ptr(), 0));
        add(PyTuple_GET_ITEM(state.ptr(), 1));
    } else if (PyDict_Check(state.ptr())) {
        add(state.ptr());
    } else {
        raise_corvane_error("cannot restore attributes from a state of type " + type_name(state.ptr()));
    }
    return merged;
}

}  // namespace

bool module_class(PyTypeObject* type) {
    if (std::strncmp(type->tp_name, module_prefix.data(), module_prefix.size()) != 0) return false;
    nb::object module = nb::getattr(nb::handle(reinterpret_cast<PyObject*>(type)), "__module__", nb::none());
    return PyUnicode_Check(module.ptr()) && utf8(module.ptr()) == "corvane";
}

std::string class_path(PyTypeObject* type) {
    nb::handle held(reinterpret_cast<PyObject*>(type));
    return text_of(nb::getattr(held, "__module__")) + "." + text_of(nb::getattr(held, "__qualname__"));
}

std::string class_name(PyObject* object) {
    return text_of(nb::getattr(nb::handle(reinterpret_cast<PyObject*>(Py_TYPE(object))), "__name__"));
}

std::optional<nb::object> attribute_state(PyObject* self, bool plain_only) {
    static PyObject* object_getstate = PyObject_GetAttrString(reinterpret_cast<PyObject*>(&PyBaseObject_Type),
                                                              "__getstate__");
    if (object_getstate == nullptr) throw_pending();
    nb::object state = nb::steal(PyObject_CallOneArg(object_getstate, self));
    if (!state.is_valid()) throw_pending();
    if (state.is_none()) return std::nullopt;
    nb::dict attributes = merged_attributes(state);
    if (PyDict_Size(attributes.ptr()) == 0) return std::nullopt;
    const std::string writer = class_path(Py_TYPE(self));
    nb::dict written;
    PyObject *key, *item;
    Py_ssize_t position = 0;
    while (PyDict_Next(attributes.ptr(), &position, &key, &item)) {
        const std::string name = PyUnicode_Check(key) ? utf8(key) : text_of(nb::handle(key));
        written[nb::handle(key)] = AttributeWriter(writer, name, plain_only).write(nb::handle(item));
    }
    return nb::object(std::move(written));
}

namespace {

PyObject* getstate(PyObject* self, PyObject*) {
    return guarded_object([&] {
        std::optional<nb::object> state = attribute_state(self, false);
        return state ? *state : nb::none();
    });
}

// The state of `getstate`, or an earlier one: a __dict__, or (__dict__, slots).
PyObject* setstate(PyObject* self, PyObject* state) {
    return guarded_object([&] {
        if (state != Py_None) {
            nb::dict attributes = merged_attributes(nb::borrow(state));
            restore_attributes(self, attributes.ptr(), false);
        }
        return nb::none();
    });
}

}  // namespace

PyMethodDef getstate_def() {
    return {"__getstate__", &getstate, METH_NOARGS,
            "__getstate__($self, /)\n--\n\nThe object's own attributes (its `__dict__` and slots) as plain data, "
            "as its dict form writes them."};
}

PyMethodDef setstate_def() {
    return {"__setstate__", &setstate, METH_O,
            "__setstate__($self, state, /)\n--\n\nSets the attributes `__getstate__` wrote."};
}

void write_identity(PyObject* self, nb::dict& form) {
    if (!module_class(Py_TYPE(self))) form["class"] = nb::str(class_path(Py_TYPE(self)).c_str());
    if (std::optional<nb::object> attributes = attribute_state(self, true)) form["attributes"] = *attributes;
}

std::optional<nb::object> take_identity(PyObject* cls, nb::dict& fields) {
    const std::string reader = class_path(reinterpret_cast<PyTypeObject*>(cls));
    const auto take = [&](const char* key) -> std::optional<nb::object> {
        if (!fields.contains(key)) return std::nullopt;
        nb::object value = fields[key];
        if (PyDict_DelItemString(fields.ptr(), key) != 0) throw_pending();
        return value;
    };
    if (std::optional<nb::object> written = take("class")) {
        if (!PyUnicode_Check(written->ptr()))
            raise_corvane_error("cannot read " + reader + ": its class must be named by a str, got " +
                                type_name(written->ptr()));
        const std::string writer = utf8(written->ptr());
        if (writer != reader)
            raise_corvane_error("cannot read " + reader + " from the dict form of a " + writer + ": read it with " +
                                writer + ".from_dict");
    }
    std::optional<nb::object> attributes = take("attributes");
    if (attributes && !PyDict_Check(attributes->ptr()))
        raise_corvane_error("cannot read " + reader + ": its attributes must be a dict, got " +
                            type_name(attributes->ptr()));
    return attributes;
}

void restore_attributes(PyObject* made, PyObject* attributes, bool from_form) {
    if (PyDict_Size(attributes) == 0) return;
    const std::string reader = class_path(Py_TYPE(made));
    nb::object slots = slot_names(Py_TYPE(made));
    PyObject *key, *item;
    Py_ssize_t position = 0;
    while (PyDict_Next(attributes, &position, &key, &item)) {
        const std::string name = PyUnicode_Check(key) ? utf8(key) : text_of(nb::handle(key));
        nb::object value = AttributeReader(reader, name, from_form).read(nb::handle(item));
        const int in_slots = PySequence_Contains(slots.ptr(), key);
        if (in_slots < 0) throw_pending();
        if (in_slots == 1) {
            if (PyObject_SetAttr(made, key, value.ptr()) != 0) throw_pending();
            continue;
        }
        nb::object own = nb::steal(PyObject_GetAttrString(made, "__dict__"));
        if (!own.is_valid() || PyDict_SetItem(own.ptr(), key, value.ptr()) != 0) throw_pending();
    }
}

}  // namespace corvane::py
