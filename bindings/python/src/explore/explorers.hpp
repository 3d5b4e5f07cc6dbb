// The explorer classes: DiscountCurve, VolatilitySurface, VolatilityCube and
// Simulation. Each object holds a copy of its market index and one more shared
// handle on an object of the built pricing environment (a curve, a surface, a
// cube or a simulation), never a copy of it: the object stays alive and unchanged
// for as long as an explorer refers to it, also after the environment has been
// emptied. Explorers have no constructor; the pricing context's look-ups make them.
// They are bound to the thread that made them (the handles are single-threaded).
#pragma once

#include <Python.h>
#include <nanobind/nanobind.h>

#include "environment/element_maps.hpp"
#include "rates/elements/curve_element.hpp"
#include "volatility/volatility_elements.hpp"

namespace corvane::py {

PyTypeObject* discount_curve_type();
PyTypeObject* volatility_surface_type();
PyTypeObject* volatility_cube_type();
PyTypeObject* simulation_type();

// New explorer objects sharing the element's object (the element is copied: index
// copy plus one more reference on the shared handle; calibration records copied).
nanobind::object create_discount_curve(const CurveElement& element);
nanobind::object create_volatility_surface(const VolatilitySurfaceElement& element);
nanobind::object create_volatility_cube(const VolatilityCubeElement& element);
nanobind::object create_simulation(const SimulationElement& element);

// The pillar table shared by the explorers: a DataFrame with the columns `label`
// and `value`, one row per labelled pillar (none: no rows).
nanobind::object pillar_table(const ExposedPillars& object);

}  // namespace corvane::py
