// PricerRegistry: Python pricers registered per Python class, kept by every
// PricingContext and Evaluator. Registrations stay in the order each class was
// first registered; re-registering a class replaces its pricer in place.
//
// Look-up for an object: the classes of its type's MRO, most specific first, each
// matched by identity against the registrations from the last to the first; then,
// when none matched, the registrations from the last to the first by isinstance
// (abstract base classes, virtual subclasses). A Trade that matches nothing is
// looked up again by its instrument, the same way.
#pragma once

#include <Python.h>
#include <nanobind/nanobind.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "core/request/request.hpp"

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

    // The pricer for `trade`, or null; Python errors of the look-up propagate.
    nanobind::object find(PyObject* trade) const;

    std::size_t size() const { return entries_.size(); }

    int traverse(visitproc visit, void* arg) const;
    void clear();

private:
    std::vector<std::pair<nanobind::object, nanobind::object>> entries_;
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
