// Instrument: the subclassable base of products defined in Python and of the
// trade classes. Its native part is the product identifier; a trade class's
// payload derives from InstrumentPayload, so every trade object carries a
// complete Instrument part ahead of its own record, which holds the identifier.
#pragma once

#include <Python.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "kit/borrow.hpp"
#include "kit/thread.hpp"

namespace corvane::py {

// What a trade class keeps of an object's native forms (trades/native_forms.hpp).
struct NativeFormCache {
    virtual ~NativeFormCache() = default;
};

// The identifier is held once: by the payload itself, or, for a payload that
// keeps it in a value of its own (a trade object's terms record), there, so that
// Instrument.__init__ renames the one copy every reader sees.
struct InstrumentPayload {
    // `class_name`: the class refusals name, the tp_name of the object's class.
    InstrumentPayload(std::string text, const char* class_name) : own_(std::in_place, std::move(text), class_name) {}

    // The identifier, checked for the creating thread.
    std::string& identifier() { return access_(*this); }

    BorrowState borrow;
    // Read and written on the creating thread only; dropped when __init__ runs again.
    std::unique_ptr<NativeFormCache> native_forms;

protected:
    using IdentifierAccess = std::string& (*)(InstrumentPayload&);
    explicit InstrumentPayload(IdentifierAccess access) : access_(access) {}

private:
    static std::string& own_identifier(InstrumentPayload& payload) { return payload.own_->get(); }

    std::optional<ThreadBound<std::string>> own_;
    IdentifierAccess access_ = &own_identifier;
};

PyTypeObject* instrument_type();

// Instrument.__init__: replaces the identifier, drops the native forms made with
// the old one, and ignores every other argument.
// nanobind gives each class a refusing initialiser of its own, so a class built on
// Instrument lists this one as its Py_tp_init to inherit it.
int instrument_init(PyObject* self, PyObject* args, PyObject* kwargs);

}  // namespace corvane::py
