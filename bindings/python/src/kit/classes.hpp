// How the module's classes are made.
//
// Each class is a nanobind type over a C++ payload (the class's native value and
// whatever per-object state it needs), built once per process by its lazy type
// holder from a ClassSpec and the slots, methods and getters the class lists.
// nanobind supplies the type object, instance storage and deallocation; construction,
// methods and slots are raw CPython entries (see entry.hpp and args.hpp).
//
// Subclassable classes get an instance __dict__ and take part in cyclic garbage
// collection: their traverse and clear visit the dict and, when the payload has
// them, the payload's own `traverse(visitproc, void*)` and `clear()` (for native
// values that hold Python objects). Final classes refuse subclassing with
// CPython's own TypeError; classes without a constructor refuse to be called.
// A subclassable class counts the subclasses defined under it (its own
// __init_subclass__), so that a reader can tell when a class it remembers may
// have been defined again.
#pragma once

#include <Python.h>
#include <nanobind/nanobind.h>

#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#include "kit/entry.hpp"

namespace corvane::py {

struct ClassSpec {
    const char* name;            // "Swap": __name__ and __qualname__
    const char* qualified_name;  // "corvane.Swap": the type's tp_name, used in CPython's messages
    const char* doc;             // "Swap(sig)\n--\n\nbody" for a class with a constructor, else the body
    bool subclassable = false;   // base-type flag, instance dict, garbage collected
    bool constructible = false;  // the slots include Py_tp_new (and Py_tp_init, see init_noop)
};

// The module-like object all classes are created in, so that their __module__ is
// "corvane" whichever module object imports them. Never exposed.
PyObject* class_scope();

// Applies the class_spec's flags to a type nanobind has just made.
void finish_type(PyTypeObject* type, const ClassSpec& class_spec);

// How many Python subclasses of the module's classes this process has defined.
std::uint64_t subclass_definitions();

// Stores a class constant in the type's dictionary.
void set_class_attribute(PyTypeObject* type, const char* name, nanobind::handle value);

// The lazy type holder: returns the type in `cell`, building it on the first
// demand. A failed build leaves the cell empty and raises RuntimeError "An error
// occurred while initializing class <name>" whose __cause__ is the failure.
PyTypeObject* lazy_type(PyTypeObject*& cell, const char* name, PyTypeObject* (*build)());

// A Py_tp_init for classes built entirely in their Py_tp_new.
int init_noop(PyObject*, PyObject*, PyObject*);

template <class Payload>
Payload& payload(PyObject* self) {
    return *nanobind::inst_ptr<Payload>(nanobind::handle(self));
}

// A new object of `type` (the class or a Python subclass of it) holding `value`.
// No __new__ or __init__ runs; a Py_tp_new entry calls this with its `cls`.
template <class Payload>
nanobind::object make_object(PyTypeObject* type, Payload value) {
    nanobind::object object = nanobind::inst_alloc(nanobind::handle(reinterpret_cast<PyObject*>(type)));
    new (nanobind::inst_ptr<Payload>(object)) Payload(std::move(value));
    nanobind::inst_mark_ready(object);
    return object;
}

template <class Payload>
int traverse_instance(PyObject* self, visitproc visit, void* arg) {
    if constexpr (requires(Payload& p) { p.traverse(visit, arg); }) {
        if (nanobind::inst_ready(nanobind::handle(self))) {
            if (int result = payload<Payload>(self).traverse(visit, arg)) return result;
        }
    }
    PyObject** dict = _PyObject_GetDictPtr(self);
    if (dict != nullptr) Py_VISIT(*dict);
    Py_VISIT(Py_TYPE(self));
    return 0;
}

// Empties the instance dict (the dict stays attached) and the payload's Python
// references; the native value stays usable.
template <class Payload>
int clear_instance(PyObject* self) {
    return guarded(-1, [&] {
        if constexpr (requires(Payload& p) { p.clear(); }) {
            if (nanobind::inst_ready(nanobind::handle(self))) payload<Payload>(self).clear();
        }
        PyObject** dict = _PyObject_GetDictPtr(self);
        if (dict != nullptr && *dict != nullptr) PyDict_Clear(*dict);
        return 0;
    });
}

// Builds the type of a class. `slots` are the class's slots in order (Py_tp_methods,
// Py_tp_getset, Py_tp_repr, ...); a later slot of one id replaces an earlier one.
// A class derived from another of the module's classes passes that class's type as
// `base`, and its Payload derives from the base's payload, so the base's entries
// read their part of every derived object.
template <class Payload>
PyTypeObject* build_type(const ClassSpec& class_spec, std::vector<PyType_Slot> slots, PyTypeObject* base = nullptr) {
    namespace nb = nanobind;
    if (class_spec.subclassable) {
        slots.push_back({Py_tp_traverse, reinterpret_cast<void*>(&traverse_instance<Payload>)});
        slots.push_back({Py_tp_clear, reinterpret_cast<void*>(&clear_instance<Payload>)});
    }
    slots.push_back({0, nullptr});
    nb::handle scope(class_scope());
    nb::handle base_type(reinterpret_cast<PyObject*>(base != nullptr ? base : &PyBaseObject_Type));
    nb::object type;
    if (base != nullptr && class_spec.subclassable)
        type = nb::class_<Payload>(scope, class_spec.name, class_spec.doc, nb::type_slots(slots.data()), base_type,
                                   nb::dynamic_attr());
    else if (base != nullptr)
        type = nb::class_<Payload>(scope, class_spec.name, class_spec.doc, nb::type_slots(slots.data()), base_type);
    else if (class_spec.subclassable)
        type = nb::class_<Payload>(scope, class_spec.name, class_spec.doc, nb::type_slots(slots.data()), nb::dynamic_attr());
    else
        type = nb::class_<Payload>(scope, class_spec.name, class_spec.doc, nb::type_slots(slots.data()));
    auto* result = reinterpret_cast<PyTypeObject*>(type.ptr());
    finish_type(result, class_spec);
    return result;
}

// A subclassable class that lists its own getters must keep __dict__ reachable.
inline PyGetSetDef dict_getset() {
    return {"__dict__", PyObject_GenericGetDict, PyObject_GenericSetDict, nullptr, nullptr};
}

}  // namespace corvane::py
