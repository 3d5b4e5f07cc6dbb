// CsaTerms: the credit support annex of one client (collateral treatment, credit
// and funding parameters), an immutable value class. Every way of building one
// checks that the two thresholds and the minimum transfer amount are finite and
// not negative; the credit and funding numbers are stored as given.
#pragma once

#include <Python.h>
#include <nanobind/nanobind.h>

#include "xva/netting_set.hpp"

namespace corvane::py {

PyTypeObject* csa_terms_type();

// A copy of the terms of a CsaTerms object (precondition: an instance).
CsaTerms csa_terms_value(PyObject* value);

// A CsaTerms object holding `terms`, checked as the constructor checks them.
nanobind::object make_csa_terms(CsaTerms terms);

}  // namespace corvane::py
