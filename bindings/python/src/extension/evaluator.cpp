/*
 * Keeps a table from Python trade classes to pricer objects and values a trade by looking up its
 * pricer and calling it. Registration changes the table under an exclusive borrow, while look-up,
 * evaluation, length and repr read it under a shared one. Each of these first fetches the registry
 * through its thread-bound wrapper and then takes the borrow. Since the table owns Python objects
 * that can lead back to the evaluator, the type also takes part in garbage collection.
 */
#include "extension/evaluator.hpp"

#include <nanobind/nanobind.h>

#include <string>
#include <utility>
#include <vector>

#include "context/pricing_context.hpp"
#include "extension/pricer_registry.hpp"
#include "kit/args.hpp"
#include "kit/borrow.hpp"
#include "kit/classes.hpp"
#include "kit/entry.hpp"
#include "kit/errors.hpp"
#include "kit/thread.hpp"
#include "records/class_helpers.hpp"

namespace nb = nanobind;

namespace corvane::py {

namespace {

// The two members guard different things: ThreadBound ties the registry to the thread that made
// it, and the borrow state covers re-entry on that same thread, as when a pricer calls back into
// the evaluator that is running it.
struct EvaluatorPayload {
    ThreadBound<PricerRegistry> registry{PricerRegistry{}, "corvane.Evaluator"};
    BorrowState borrow;
};

EvaluatorPayload& held(PyObject* self) { return payload<EvaluatorPayload>(self); }

// A final class is not collected through its instances' dicts, but its registry
// holds Python objects that may refer back to it: visit and clear them.
int evaluator_traverse(PyObject* self, visitproc visit, void* arg) {
    // The collector can reach an object whose payload has not been constructed yet, so readiness
    // is tested before the registry is touched. unchecked() is used because a collection runs on
    // whichever thread triggers it, not necessarily the owner. A non-zero result from the visitor
    // must be returned at once.
    if (nb::inst_ready(nb::handle(self)))
        if (int result = held(self).registry.unchecked().traverse(visit, arg)) return result;
    // An instance of a type created at run time owns a reference to that type; without this visit
    // a cycle through the class could not be found.
    Py_VISIT(Py_TYPE(self));
    return 0;
}

// Drops the registry's references so that a cycle such as evaluator, pricer, evaluator can be
// freed. It has the same readiness test and unchecked access as the traversal, for the same
// reasons.
int evaluator_clear(PyObject* self) {
    if (nb::inst_ready(nb::handle(self))) held(self).registry.unchecked().clear();
    return 0;
}

// Binding against an empty signature serves only to refuse arguments, so its result is not kept.
// The new object starts with an empty registry and no borrow held.
PyObject* evaluator_new(PyTypeObject* cls, PyObject* args, PyObject* kwargs) {
    return guarded_object([&] {
        static const Signature<0> signature{"Evaluator.__new__()", {}};
        bind(signature, args, kwargs);
        return make_object<EvaluatorPayload>(cls, EvaluatorPayload{});
    });
}

PyObject* register_entry(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded_object([&] {
        static const Signature<2> signature{"Evaluator.register()", {{{"trade_type"}, {"pricer"}}}};
        auto bound = bind(signature, args, nargs, kwnames);
        // Declared outside the block so that a displaced pricer is released after the exclusive
        // borrow has ended. Dropping the last reference can run Python code, such as a __del__
        // method, and that code may use this evaluator again.
        nb::object replaced;
        {
            PricerRegistry& registry = held(self).registry.get();
            BorrowState::Exclusive borrow(held(self).borrow);
            // Checked before the registry is touched, so a trade_type that is not a class leaves
            // the existing registrations as they were.
            require_class(bound[0], "trade_type");
            replaced = registry.add(bound[0], bound[1]);
        }
        return nb::none();
    });
}

PyObject* unregister_entry(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded_object([&] {
        static const Signature<1> signature{"Evaluator.unregister()", {{{"trade_type"}}}};
        auto bound = bind(signature, args, nargs, kwnames);
        // Holds what was removed until the borrow is over, for the same reason as in
        // register_entry(), and also supplies the answer: True if something was taken out, False
        // if the class had no registration.
        std::vector<std::pair<nb::object, nb::object>> removed;
        {
            PricerRegistry& registry = held(self).registry.get();
            BorrowState::Exclusive borrow(held(self).borrow);
            require_class(bound[0], "trade_type");
            removed = registry.remove(bound[0]);
        }
        // True and False are shared objects, so a new reference is taken for the caller instead of
        // giving one away.
        return nb::borrow(removed.empty() ? Py_False : Py_True);
    });
}

// A missing registration is an ordinary answer here and gives None, while evaluate() raises an
// error for it.
PyObject* pricer_for_entry(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded_object([&] {
        static const Signature<1> signature{"Evaluator.pricer_for()", {{{"trade"}}}};
        auto bound = bind(signature, args, nargs, kwnames);
        PricerRegistry& registry = held(self).registry.get();
        BorrowState::Shared borrow(held(self).borrow);
        nb::object pricer = registry.find(bound[0]);
        return pricer.is_valid() ? pricer : nb::none();
    });
}

// The evaluator stays borrowed for reading while the pricer runs.
PyObject* evaluate_entry(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    // The arguments are settled before the pricer is looked up: first that requests is a sequence,
    // then the context, then the single requests. A bad context is therefore reported even when
    // the trade has no pricer.
    return guarded_object([&] {
        static const Signature<3> signature{"Evaluator.evaluate()",
                                            {{{"trade"}, {"context"}, {"requests", false}}}};
        auto bound = bind(signature, args, nargs, kwnames);
        PricerRegistry& registry = held(self).registry.get();
        // Held until the pricer returns. Nested reads such as pricer_for() or another evaluate()
        // need only a shared borrow too, but register() and unregister() need an exclusive one and
        // conflict with it.
        BorrowState::Shared borrow(held(self).borrow);
        nb::object list;
        // When requests is left out, list stays invalid and a null pointer is passed on below,
        // which keeps "not given" distinct from an empty sequence.
        if (bound.given(2)) list = sequence_argument(bound[2], "requests");
        check_provider_context(bound[1]);
        std::vector<Request> requests = requests_argument(list.is_valid() ? list.ptr() : nullptr);
        // Keeps a reference of its own to the pricer for the whole call.
        nb::object pricer = registry.find(bound[0]);
        if (!pricer.is_valid())
            raise_corvane_error("no pricer registered for trade type '" +
                                type_name_of(reinterpret_cast<PyObject*>(Py_TYPE(bound[0]))) + "'");
        return call_python_pricer(pricer, bound[0], requests, bound[1]);
    });
}

// Failure is reported as -1, which is how Python's length slot signals a pending exception. As the
// class defines no truth value of its own, the length also decides it: an evaluator without
// registrations is false in an if statement.
Py_ssize_t evaluator_len(PyObject* self) {
    return guarded(Py_ssize_t{-1}, [&] {
        PricerRegistry& registry = held(self).registry.get();
        BorrowState::Shared borrow(held(self).borrow);
        return static_cast<Py_ssize_t>(registry.size());
    });
}

PyObject* evaluator_repr(PyObject* self) {
    return guarded_object([&] {
        PricerRegistry& registry = held(self).registry.get();
        BorrowState::Shared borrow(held(self).borrow);
        return text_object("Evaluator(registrations=" + std::to_string(registry.size()) + ")");
    });
}

PyMethodDef methods[] = {
    {"register", as_method(&register_entry), fastcall_method,
     "register($self, trade_type, pricer)\n--\n\nAssociates a Python trade class with a pricer object."},
    {"unregister", as_method(&unregister_entry), fastcall_method,
     "unregister($self, trade_type)\n--\n\nRemoves the registration for an exact Python trade class."},
    {"pricer_for", as_method(&pricer_for_entry), fastcall_method,
     "pricer_for($self, trade)\n--\n\nReturns the pricer selected for a trade, or `None`."},
    {"evaluate", as_method(&evaluate_entry), fastcall_method,
     "evaluate($self, trade, context, requests=None)\n--\n\nEvaluates a registered trade against a market-data "
     "provider."},
    {nullptr, nullptr, 0, nullptr},
};

// Construction is done entirely in tp_new; Python still runs tp_init after it, and that slot is
// given a function with nothing to do. The traverse and clear slots belong together: the first
// lets the collector find a cycle, the second breaks it.
PyTypeObject* build() {
    static const ClassSpec class_spec{"Evaluator", "corvane.Evaluator",
                                "Evaluator()\n--\n\n"
                                "Runtime dispatcher for heterogeneous Python trade collections.\n\n"
                                "Registrations are keyed by Python trade type: each trade is valued by the pricer\n"
                                "registered for its class (or the nearest registered base class).",
                                false, true};
    PyTypeObject* type = build_type<EvaluatorPayload>(class_spec, {
                                                                {Py_tp_new, reinterpret_cast<void*>(&evaluator_new)},
                                                                {Py_tp_init, reinterpret_cast<void*>(&init_noop)},
                                                                {Py_tp_methods, methods},
                                                                {Py_mp_length, reinterpret_cast<void*>(&evaluator_len)},
                                                                {Py_tp_repr, reinterpret_cast<void*>(&evaluator_repr)},
                                                                {Py_tp_traverse, reinterpret_cast<void*>(&evaluator_traverse)},
                                                                {Py_tp_clear, reinterpret_cast<void*>(&evaluator_clear)},
                                                            });
    return type;
}

}  // namespace

// The static pointer is this type's own slot, null until the first request, and is passed to
// lazy_type with the function that builds the type.
PyTypeObject* evaluator_type() {
    static PyTypeObject* cell = nullptr;
    return lazy_type(cell, "Evaluator", &build);
}

}  // namespace corvane::py
