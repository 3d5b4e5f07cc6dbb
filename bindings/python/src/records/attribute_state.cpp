#include "records/attribute_state.hpp"

#include <optional>
#include <string>

#include "kit/args.hpp"
#include "kit/entry.hpp"
#include "kit/errors.hpp"
#include "records/attribute_walk.hpp"
#include "records/class_lookup.hpp"

namespace nb = nanobind;

namespace corvane::py {

namespace {

PyObject* getstate(PyObject* self, PyObject*);
PyObject* setstate(PyObject* self, PyObject* state);
std::optional<nb::object> attribute_state(PyObject* self);
bool earlier_state(PyObject* state);
void set_state(PyObject* self, PyObject* state);
nb::object slot_names(PyTypeObject* type);
void set_attribute(PyObject* made, PyObject* slots, PyObject* key, nb::handle value);

}  // namespace

PyMethodDef getstate_def() {
    return {"__getstate__", &getstate, METH_NOARGS,
            "__getstate__($self, /)\n--\n\nThe object's own attributes as pickle and copy take them: "
            "`(__dict__ or None, set slots or None)`, or None when it has none."};
}

PyMethodDef setstate_def() {
    return {"__setstate__", &setstate, METH_O,
            "__setstate__($self, state, /)\n--\n\nSets the attributes `__getstate__` gave."};
}

nb::dict merged_attributes(PyObject* self) {
    std::optional<nb::object> state = attribute_state(self);
    nb::dict merged;
    if (!state) return merged;
    for (PyObject* part : {PyTuple_GET_ITEM(state->ptr(), 0), PyTuple_GET_ITEM(state->ptr(), 1)})
        if (part != Py_None && PyDict_Update(merged.ptr(), part) != 0) throw_pending();
    return merged;
}

void restore_attributes(PyObject* made, PyObject* attributes, bool from_form) {
    if (PyDict_Size(attributes) == 0) return;
    const std::string refusal = "cannot read " + class_path(Py_TYPE(made));
    nb::object slots = slot_names(Py_TYPE(made));
    read_attributes(refusal, attributes, from_form,
                    [&](PyObject* key, nb::handle value) { set_attribute(made, slots.ptr(), key, value); });
}

namespace {

PyObject* getstate(PyObject* self, PyObject*) {
    return guarded_object([&] {
        std::optional<nb::object> state = attribute_state(self);
        return state ? *state : nb::none();
    });
}

// The state `getstate` gives, or the one an earlier build gave.
PyObject* setstate(PyObject* self, PyObject* state) {
    return guarded_object([&] {
        if (state == Py_None) return nb::none();
        if (earlier_state(state))
            restore_attributes(self, state, false);
        else
            set_state(self, state);
        return nb::none();
    });
}

// The object's attributes as object.__getstate__ takes them, always as
// (__dict__ or None, set slots or None); none when it has none.
std::optional<nb::object> attribute_state(PyObject* self) {
    static PyObject* object_getstate = PyObject_GetAttrString(reinterpret_cast<PyObject*>(&PyBaseObject_Type),
                                                              "__getstate__");
    if (object_getstate == nullptr) throw_pending();
    nb::object state = nb::steal(PyObject_CallOneArg(object_getstate, self));
    if (!state.is_valid()) throw_pending();
    if (state.is_none()) return std::nullopt;
    if (PyDict_Check(state.ptr())) return nb::make_tuple(state, nb::none());
    return state;
}

// The attributes of a state an earlier build gave pickle and copy: one dict, the
// module's values in it tagged as a dict form tags them.
bool earlier_state(PyObject* state) { return PyDict_Check(state); }

// A state of `getstate`: (the __dict__ or None, the set slots or None).
void set_state(PyObject* self, PyObject* state) {
    if (!PyTuple_Check(state) || PyTuple_GET_SIZE(state) != 2)
        raise_corvane_error("cannot restore attributes from a state of type " + type_name(state));
    PyObject* own = PyTuple_GET_ITEM(state, 0);
    PyObject* slots = PyTuple_GET_ITEM(state, 1);
    if (own != Py_None) {
        if (!PyDict_Check(own)) raise_corvane_error("cannot restore attributes from a __dict__ of type " + type_name(own));
        nb::object target = nb::steal(PyObject_GetAttrString(self, "__dict__"));
        if (!target.is_valid() || PyDict_Update(target.ptr(), own) != 0) throw_pending();
    }
    if (slots == Py_None) return;
    if (!PyDict_Check(slots)) raise_corvane_error("cannot restore slots from a state of type " + type_name(slots));
    PyObject *key, *value;
    Py_ssize_t position = 0;
    while (PyDict_Next(slots, &position, &key, &value))
        if (PyObject_SetAttr(self, key, value) != 0) throw_pending();
}

// The names of the slots the class and its bases declare (copyreg's own list).
nb::object slot_names(PyTypeObject* type) {
    nb::object names = nb::module_::import_("copyreg").attr("_slotnames")(nb::handle(reinterpret_cast<PyObject*>(type)));
    return names;
}

// A slot by name, any other attribute in the object's __dict__.
void set_attribute(PyObject* made, PyObject* slots, PyObject* key, nb::handle value) {
    const int in_slots = PySequence_Contains(slots, key);
    if (in_slots < 0) throw_pending();
    if (in_slots == 1) {
        if (PyObject_SetAttr(made, key, value.ptr()) != 0) throw_pending();
        return;
    }
    nb::object own = nb::steal(PyObject_GetAttrString(made, "__dict__"));
    if (!own.is_valid() || PyDict_SetItem(own.ptr(), key, value.ptr()) != 0) throw_pending();
}

}  // namespace

}  // namespace corvane::py
