// BondPricingAnchor: the market figure a bond position is valued against (a
// clean or dirty price, a Z-spread or an OAS), and its argument converter. The
// named constructors store any number; the converter checks it.
#pragma once

#include <Python.h>
#include <nanobind/nanobind.h>

#include "pricers/fixedincome/bond_records.hpp"

namespace corvane::py {

PyTypeObject* bond_pricing_anchor_type();

// A BondPricingAnchor object, or the one-key dict form ({"CleanPrice": 99.5});
// CorvaneError "invalid bond pricing anchor: <error>" for anything else, then
// ValueError "Bond pricing anchor <kind> must be ..., got <value>" for a value no
// valuation can use.
BondPricingAnchor bond_pricing_anchor_from_py(PyObject* value);

nanobind::object create_bond_pricing_anchor(BondPricingAnchor anchor);

}  // namespace corvane::py
