/*
 * Defines the Python class `corvane.Pricer`, a base for pricers written in Python that stores one
 * optional discount policy. Its `evaluate` raises NotImplementedError and its
 * `market_data_request` returns None, so a subclass must supply the first and may leave the
 * second. Each method binds its arguments, then checks the creating thread, then borrows the
 * payload, shared for reading and exclusive for replacing the policy. The payload also shows the
 * policy to the garbage collector.
 */
#include "extension/pricer.hpp"

#include <nanobind/nanobind.h>

#include <utility>

#include "kit/args.hpp"
#include "kit/borrow.hpp"
#include "kit/classes.hpp"
#include "kit/entry.hpp"
#include "kit/errors.hpp"
#include "kit/thread.hpp"

namespace nb = nanobind;

namespace corvane::py {

namespace {

struct PricerState {
    nb::object discount_policy;  // null until one is installed
};

struct PricerPayload {
    ThreadBound<PricerState> state;  // named by the tp_name of the object's class
    BorrowState borrow;

    // Py_VISIT skips a null pointer, so a pricer with no policy needs no test. The macro uses the
    // names `visit` and `arg` and returns early on a nonzero result, so the parameters must keep
    // these names.
    int traverse(visitproc visit, void* arg) {
        // Read without the thread check, because the collector may run on a thread other than the
        // one that created the pricer.
        Py_VISIT(state.unchecked().discount_policy.ptr());
        return 0;
    }
    // The policy is moved into a local first, so the field is already null when the release runs
    // Python code that could reach this pricer again.
    void clear() { nb::object released = std::move(state.unchecked().discount_policy); }
};

using Fastcall = PyObject* (*)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);

// PyMethodDef stores every function under the two-argument PyCFunction type, and the flags tell
// Python the real signature. An entry made with this cast must therefore carry `method` as its
// flags, or it would be called with the wrong arguments.
PyCFunction fastcall(Fastcall function) { return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function)); }

PyObject* pricer_new(PyTypeObject* cls, PyObject* args, PyObject* kwargs) {
    return guarded_object([&] {
        static const Signature<0> signature{"Pricer.__new__()", {}};
        // As object does: arguments pass through to a subclass's own __init__,
        // and are refused when no __init__ would take them.
        if (cls->tp_init == &init_noop) bind(signature, args, kwargs);
        // The state starts with a null policy, and `tp_name` comes from the class being created,
        // so a refusal names the subclass.
        return make_object<PricerPayload>(cls, PricerPayload{{PricerState{}, cls->tp_name}, {}});
    });
}

PyObject* evaluate(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    // The return type is written out because the body only raises and has no return statement to
    // deduce it from.
    return guarded_object([&]() -> nb::object {
        static const Signature<3> signature{"Pricer.evaluate()", {{{"_trade"}, {"_requests"}, {"_context"}}}};
        // The bound values are not used: binding comes first so that a call with wrong arguments
        // is reported as such and not as a missing implementation.
        bind(signature, args, nargs, kwnames);
        PricerPayload& pricer = payload<PricerPayload>(self);
        pricer.state.get();
        BorrowState::Shared borrow(pricer.borrow);
        raise_error(PyExc_NotImplementedError, "Pricer.evaluate(trade, requests, context) must be implemented");
    });
}

PyObject* market_data_request(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded_object([&] {
        static const Signature<1> signature{"Pricer.market_data_request()", {{{"_trade"}}}};
        bind(signature, args, nargs, kwnames);
        PricerPayload& pricer = payload<PricerPayload>(self);
        pricer.state.get();
        BorrowState::Shared borrow(pricer.borrow);
        return nb::none();
    });
}

PyObject* set_discount_policy(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded_object([&] {
        static const Signature<1> signature{"Pricer.set_discount_policy()", {{{"policy"}}}};
        auto bound = bind(signature, args, nargs, kwnames);
        PricerPayload& pricer = payload<PricerPayload>(self);
        // The replaced policy is released after the borrow ends: its finaliser may
        // read this pricer.
        nb::object replaced;
        {
            PricerState& state = pricer.state.get();
            BorrowState::Exclusive borrow(pricer.borrow);
            // The payload takes its own reference to the new policy. On the first call `replaced`
            // receives null; after installing A and then B, it receives A.
            replaced = std::exchange(state.discount_policy, nb::borrow(bound[0]));
        }
        return nb::none();
    });
}

PyObject* discount_policy_getter(PyObject* self, void*) {
    return guarded_object([&]() -> nb::object {
        PricerPayload& pricer = payload<PricerPayload>(self);
        PricerState& state = pricer.state.get();
        BorrowState::Shared borrow(pricer.borrow);
        // A null field reads as None, and so does a policy explicitly set to None, so callers
        // cannot tell the two apart.
        if (!state.discount_policy.is_valid()) return nb::none();
        return state.discount_policy;
    });
}

constexpr int method = METH_FASTCALL | METH_KEYWORDS;

// The type's method descriptors point into this table, so it must live as long as the type; the
// null entry marks its end.
PyMethodDef methods[] = {
    {"evaluate", fastcall(&evaluate), method,
     "evaluate($self, _trade, _requests, _context)\n--\n\nEvaluates a trade. Subclasses must override this method."},
    {"market_data_request", fastcall(&market_data_request), method,
     "market_data_request($self, _trade)\n--\n\nDescribes the market data the pricer requires, for implementations "
     "that use an\nexplicit request object. Python pricers may also query the context directly."},
    {"set_discount_policy", fastcall(&set_discount_policy), method,
     "set_discount_policy($self, policy)\n--\n\nInstalls a custom discount policy object for the Python pricer."},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef getset[] = {
    {"discount_policy", &discount_policy_getter, nullptr, "Currently installed custom discount policy object.",
     nullptr},
    dict_getset(),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyTypeObject* build() {
    static const ClassSpec class_spec{
        "Pricer", "corvane.Pricer",
        "Pricer()\n--\n\n"
        "Optional base class for Python pricing implementations.\n\n"
        "Subclasses override `evaluate(trade, requests, context)` and return an\n"
        "`EvaluationResults`. The `context` is a market-data provider, normally an\n"
        "initialized `PricingContext`, so an implementation can resolve curves,\n"
        "volatility objects, fixings, FX or quotes through the same boundary that\n"
        "the built-in pricers use.",
        true, true};
    return build_type<PricerPayload>(class_spec, {
                                               {Py_tp_methods, methods},
                                               {Py_tp_getset, getset},
                                               {Py_tp_new, reinterpret_cast<void*>(&pricer_new)},
                                               {Py_tp_init, reinterpret_cast<void*>(&init_noop)},
                                           });
}

}  // namespace

PyTypeObject* pricer_type() {
    // A function-local static, so every call hands `lazy_type` the same cell.
    static PyTypeObject* cell = nullptr;
    return lazy_type(cell, "Pricer", &build);
}

}  // namespace corvane::py
