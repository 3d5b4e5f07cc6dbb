// PricerRegistry: Python pricers registered per Python class, kept by every
// PricingContext and Evaluator. Registrations stay in the order each class was
// first registered; re-registering a class replaces its pricer in place.
//
// Look-up for an object: the classes of its type's MRO, most specific first, each
// matched by identity against the registrations from the last to the first; then,
// when none matched, the registrations from the last to the first by isinstance
// (abstract base classes, virtual subclasses). A Trade that matches nothing is
// looked up again by its instrument, the same way.
//
// The look-up is decided once per class and kept until a registration changes:
// a native trade then pays a hash look-up for the Python pricers registered
// beside it. A class is decided by type when its instances report it as their
// `__class__` and every registered class decides isinstance by type (type's own
// check, or abc.ABCMeta's, whose decisions last while abc's cache token does); a
// decision is kept while its class keeps the MRO it was made on. Anything else
// (a registered class with an instance check of its own, an instance that
// reports another class) is looked up in full on every call.
#pragma once

#include <Python.h>
#include <nanobind/nanobind.h>

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "requests/request.hpp"

namespace corvane::py {

class PricerRegistry {
public:
    // Checks the pricer (CorvaneError when it has no callable `evaluate`), then
    // registers it. Returns the replaced pricer (or null): release it after the
    // owner's borrow ends, since its finaliser may call back into the owner.
    nanobind::object add(nanobind::handle trade_type, nanobind::handle pricer);

    // Removes the class's registration; the removed pair (empty when none) is
    // released by the caller after its borrow.
    std::vector<std::pair<nanobind::object, nanobind::object>> remove(nanobind::handle trade_type);

    // A look-up's answer: the pricer (null when none matches) and the object whose
    // class selected it, the trade itself or its instrument.
    struct Selection {
        nanobind::object pricer;
        nanobind::object selected_by;
    };

    // The pricer selected for `trade`; Python errors of the look-up propagate.
    Selection select(PyObject* trade) const;
    nanobind::object find(PyObject* trade) const { return select(trade).pricer; }

    std::size_t size() const { return entries_.size(); }

    int traverse(visitproc visit, void* arg) const;
    void clear();

private:
    // A look-up decided for one class.
    struct Decision {
        nanobind::object type;
        nanobind::object mro;     // the class's MRO when decided
        nanobind::object pricer;  // null: no registration matches the class
        bool trade = false;       // its instances are Trades: their instruments are looked up next
        unsigned int version = 0;  // the class's version tag when decided
    };

    Selection select_in_full(PyObject* trade) const;
    // The decision for `value`'s class, made on first use; null when the class
    // cannot be decided by type. It stays valid until the next decision; one that
    // cannot be kept (its class has no version tag) is left in `unkept`.
    const Decision* decide(PyObject* value, Decision& unkept) const;
    // Drops the decisions after a registration changes and classifies the registered classes.
    void registrations_changed();

    std::vector<std::pair<nanobind::object, nanobind::object>> entries_;
    bool by_type_ = true;     // every registered class decides isinstance by type
    bool abstract_ = false;   // an abstract base class is registered
    mutable unsigned long long abc_token_ = 0;
    mutable std::unordered_map<PyTypeObject*, Decision> decisions_;
};

// The short name of a class, "<unknown>" when it cannot be read.
std::string type_name_of(PyObject* type);

// A TypeError noted with `parameter` unless `value` is a class.
void require_class(PyObject* value, const char* parameter);

// The requests of an evaluate call: absent gives Value alone, otherwise each
// element through the request converter, in order.
std::vector<Request> requests_argument(PyObject* list_or_null);

// pricer.evaluate(trade, [Request members], context); the returned object must be
// an EvaluationResults (or a subclass instance) and is returned as it is.
nanobind::object call_python_pricer(nanobind::handle pricer, PyObject* trade, const std::vector<Request>& requests,
                                    PyObject* context);

}  // namespace corvane::py
