/*
 * Defines the Python class `corvane.Instrument`, whose native part is one identifier string.
 * Creating an object stores the identifier in `__new__`; `__init__` then binds the same arguments
 * and writes it again, so a later `__init__` call renames the object. The representation, the
 * getter and the pickle arguments read that string from the payload under a shared borrow, while
 * `__init__` changes it under an exclusive one.
 */
#include "extension/instrument.hpp"

#include <nanobind/nanobind.h>

#include <string_view>

#include "kit/args.hpp"
#include "kit/classes.hpp"
#include "kit/entry.hpp"
#include "records/attribute_state.hpp"
#include "records/class_lookup.hpp"

namespace nb = nanobind;

namespace corvane::py {

namespace {

// The constructor and the initialiser bind `identifier` alike and ignore the rest,
// so a subclass may take further arguments of its own.
PyObject* instrument_new(PyTypeObject* cls, PyObject* args, PyObject* kwargs) {
    return guarded_object([&] {
        static const Signature<1> signature{"Instrument.__new__()", {{{"identifier"}}}, true};
        auto bound = bind(signature, args, kwargs);
        // The identifier is stored here and not left to `__init__`, because unpickling runs only
        // `__new__` and would otherwise rebuild an object without it.
        std::string identifier(text_argument(bound[0], "identifier"));
        return make_object<InstrumentPayload>(cls, InstrumentPayload(std::move(identifier), cls->tp_name));
    });
}

PyObject* instrument_repr(PyObject* self) {
    return guarded_object([&] {
        InstrumentPayload& instrument = payload<InstrumentPayload>(self);
        // Reads the payload and not the Python attribute, so a subclass that overrides
        // `identifier` still prints the stored text. The call also makes the thread check, before
        // the borrow is taken.
        const std::string& identifier = instrument.identifier();
        BorrowState::Shared borrow(instrument.borrow);
        // A Python subclass prints under its own name.
        const std::string head = module_class(Py_TYPE(self)) ? "Instrument" : class_name(self);
        return text_object(head + "(identifier='" + identifier + "')");
    });
}

PyObject* identifier_getter(PyObject* self, void*) {
    return guarded_object([&] {
        InstrumentPayload& instrument = payload<InstrumentPayload>(self);
        const std::string& identifier = instrument.identifier();
        BorrowState::Shared borrow(instrument.borrow);
        return text_object(identifier);
    });
}

// The arguments pickle gives `__new__` to rebuild an instrument: its identifier.
// Pickle then restores the instance attributes, as it does for a plain class;
// `__init__` is not run again.
PyObject* getnewargs(PyObject* self, PyObject*) {
    return guarded_object([&] {
        InstrumentPayload& instrument = payload<InstrumentPayload>(self);
        const std::string& identifier = instrument.identifier();
        BorrowState::Shared borrow(instrument.borrow);
        // For the identifier X1 pickle calls `cls.__new__(cls, 'X1')`, so a subclass whose own
        // `__new__` needs more arguments must override this method.
        return nb::make_tuple(text_object(identifier));
    });
}

PyMethodDef methods[] = {
    {"__getnewargs__", &getnewargs, METH_NOARGS,
     "__getnewargs__($self, /)\n--\n\nThe identifier, from which pickle rebuilds the instrument before "
     "restoring its attributes."},
    getstate_def(),
    setstate_def(),
    {nullptr, nullptr, 0, nullptr},
};

// `identifier` has no setter, so assigning it on an instance raises AttributeError; a subclass
// overrides it with a property or attribute on the class.
PyGetSetDef getset[] = {
    {"identifier", &identifier_getter, nullptr, "Stable product identifier used in evaluation results and diagnostics.",
     nullptr},
    dict_getset(),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyTypeObject* build() {
    static const ClassSpec class_spec{
        "Instrument", "corvane.Instrument",
        "Instrument(identifier, *_args, **_kwargs)\n--\n\n"
        "Optional base class for user-defined financial products.\n\n"
        "Subclasses may add arbitrary Python attributes and may override\n"
        "`identifier`. Plain Python classes can also be registered directly.",
        true, true};
    return build_type<InstrumentPayload>(class_spec, {
                                                   {Py_tp_getset, getset},
                                                   {Py_tp_methods, methods},
                                                   {Py_tp_new, reinterpret_cast<void*>(&instrument_new)},
                                                   {Py_tp_init, reinterpret_cast<void*>(&instrument_init)},
                                                   {Py_tp_repr, reinterpret_cast<void*>(&instrument_repr)},
                                               });
}

}  // namespace

int instrument_init(PyObject* self, PyObject* args, PyObject* kwargs) {
    // A tp_init slot reports a raised Python error by returning -1, and success by returning 0.
    return guarded(-1, [&] {
        static const Signature<1> signature{"Instrument.__init__()", {{{"identifier"}}}, true};
        auto bound = bind(signature, args, kwargs);
        InstrumentPayload& instrument = payload<InstrumentPayload>(self);
        // Held by reference, so that the assignment below reaches the string wherever the payload
        // keeps it, in itself or in a trade's terms record.
        std::string& identifier = instrument.identifier();
        BorrowState::Exclusive borrow(instrument.borrow);
        identifier = std::string(text_argument(bound[0], "identifier"));
        // Dropped under the same exclusive borrow as the rename, so the new identifier is not left
        // beside forms made with the old one. On the first `__init__` the pointer is normally
        // still null and the reset does nothing.
        instrument.native_forms.reset();
        return 0;
    });
}

PyTypeObject* instrument_type() {
    static PyTypeObject* cell = nullptr;
    return lazy_type(cell, "Instrument", &build);
}

}  // namespace corvane::py
