// Pricer: optional base of pricers written in Python. It supplies the shape of
// the pricer protocol (evaluate, market_data_request) and keeps one Python object
// as the pricer's discount policy, which the collector sees.
#pragma once

#include <Python.h>

namespace corvane::py {

PyTypeObject* pricer_type();

}  // namespace corvane::py
