// Simulation: one Monte Carlo simulation of a pricing context, read through a
// shared handle, with its own copy of the model's calibration report. It never
// re-simulates: every call shows the paths generated when the context was built.
#include <string>
#include <utility>
#include <vector>

#include "conv/dataframe.hpp"
#include "enums/market_index.hpp"
#include "explore/explorers.hpp"
#include "foundation/errors/internal_fault.hpp"
#include "kit/args.hpp"
#include "kit/classes.hpp"
#include "kit/entry.hpp"
#include "kit/errors.hpp"
#include "kit/thread.hpp"
#include "records/class_helpers.hpp"
#include "values/date.hpp"

namespace nb = nanobind;

namespace corvane::py {

namespace {

// Handed to ThreadBound together with the element when an object is created; the Python-visible
// type name is spelled separately in build().
constexpr const char* native_name = "corvane.Simulation";

// What a Simulation object carries in its Python instance. ThreadBound wraps the whole element, so
// the index, the simulation handle and the calibration report are all reached through the same
// get() call.
struct SimulationPayload {
    ThreadBound<SimulationElement> element;
};

// Common way in for the methods, getters and repr below. The reference points into the Python
// object's own payload, so it is good only while self is alive, which holds for the length of one
// call.
const SimulationElement& held(PyObject* self) { return payload<SimulationPayload>(self).element.get(); }

// Turns the list of calibration records into columns. None means that the element has no report at
// all; a report with zero records still gives a table with all eleven columns and no rows, so
// callers can tell the two apart.
PyObject* calibration_diagnostics(PyObject* self, PyObject*) {
    return guarded_object([&]() -> nb::object {
        const SimulationElement& element = held(self);
        if (!element.calibration_diagnostics) return nb::none();
        // One list per column, filled in step: each record appends exactly once to each list,
        // which keeps row i of every column on record i. A new field needs a list, an append in
        // the loop and an entry in the table below.
        nb::list identifier, expiry, t, big_t, market_vol, market_price, model_price, sigma, forward, strike, error;
        for (const HullWhiteCalibrationRecord& record : *element.calibration_diagnostics) {
            identifier.append(text_object(record.identifier));
            expiry.append(text_object(record.expiry.to_string()));
            t.append(float_object(record.t));
            big_t.append(float_object(record.big_t));
            market_vol.append(float_object(record.market_vol));
            market_price.append(float_object(record.market_price));
            model_price.append(float_object(record.model_price));
            sigma.append(float_object(record.calibrated_sigma));
            forward.append(float_object(record.forward_rate));
            strike.append(float_object(record.effective_strike));
            // Signed as model minus market, in price terms and not in volatility: a model price of
            // 2.5 against a market price of 2.0 gives 0.5, so a positive error means that the
            // model is too dear.
            error.append(float_object(record.model_price - record.market_price));
        }
        // These keys are the column names that Python code sees, and some differ from the local
        // list names: sigma becomes calibrated_sigma and error becomes price_error.
        return columns_to_dataframe({{"identifier", identifier},
                                     {"expiry", expiry},
                                     {"t", t},
                                     {"big_t", big_t},
                                     {"market_vol", market_vol},
                                     {"market_price", market_price},
                                     {"model_price", model_price},
                                     {"calibrated_sigma", sigma},
                                     {"forward_rate", forward},
                                     {"effective_strike", strike},
                                     {"price_error", error}});
    });
}

// Gives Date objects, whereas paths() labels its columns with the text form of the same dates;
// both follow the order of the simulation's grid.
PyObject* dates(PyObject* self, PyObject*) {
    return guarded_object([&] {
        const std::vector<Date> grid = held(self).simulation->dates();
        nb::list result;
        for (const Date& date : grid) result.append(DateClass::create(date));
        return result;
    });
}

// Transposes the stored layout. The simulation keeps one sequence per path, indexed by date, while
// the table wants one column per date, so the outer loop runs over dates and the inner one over
// paths. With 3 dates and 2 paths the result has 3 columns of 2 rows, and row i is path i in each
// of them.
PyObject* paths(PyObject* self, PyObject*) {
    return guarded_object([&] {
        const SimulationAccess& simulation = *held(self).simulation;
        const std::vector<Date>& grid = simulation.dates();
        const auto& all_paths = simulation.paths();
        std::vector<std::string> labels;
        labels.reserve(grid.size());
        for (const Date& date : grid) labels.push_back(date.to_string());
        std::vector<Column> columns;
        columns.reserve(grid.size());
        for (std::size_t j = 0; j < grid.size(); ++j) {
            nb::list column;
            for (const auto& path : all_paths) {
                // Checked before path[j] is read, as the index comes from the date grid and not
                // from the path itself. Points of a path beyond the grid would not be shown.
                CORVANE_ASSERT(j < path.size(), "a simulated path is shorter than the simulation's date grid");
                // v() takes the plain value out of the simulated number, so nothing but a float
                // reaches the table.
                column.append(float_object(path[j].v()));
            }
            columns.emplace_back(labels[j], std::move(column));
        }
        return columns_to_dataframe(columns);
    });
}

PyObject* market_index(PyObject* self, void*) {
    return guarded_object([&] { return MarketIndexClass::create(held(self).market_index); });
}

PyObject* n_paths(PyObject* self, void*) {
    return guarded_object(
        [&] { return nb::steal(PyLong_FromUnsignedLongLong(held(self).simulation->n_paths())); });
}

PyObject* dt(PyObject* self, void*) {
    return guarded_object([&] { return float_object(held(self).simulation->dt()); });
}

// Shows only the index and the path count, for example n_paths=1000, and so never walks the paths
// themselves.
PyObject* repr(PyObject* self) {
    return guarded_object([&] {
        const SimulationElement& element = held(self);
        return text_object("Simulation(market_index='" + element.market_index.to_string() +
                           "', n_paths=" + std::to_string(element.simulation->n_paths()) + ")");
    });
}

// The type keeps pointers into this table and the next, so both need static storage, and each ends
// with an all-null entry that tells Python where to stop.
PyMethodDef methods[] = {
    {"calibration_diagnostics", &calibration_diagnostics, METH_NOARGS,
     "calibration_diagnostics($self)\n--\n\n"
     "Hull-White calibration records as a DataFrame, or `None` for an uncalibrated model.\n"
     "Columns include market/model prices, sigma and the signed price error."},
    {"dates", &dates, METH_NOARGS, "dates($self)\n--\n\nSimulation dates."},
    {"paths", &paths, METH_NOARGS,
     "paths($self)\n--\n\nSimulated paths as a DataFrame: one row per path, one column per\n"
     "simulation date (ISO strings)."},
    {nullptr, nullptr, 0, nullptr},
};

// The null in the third place is the missing setter: assigning to one of these attributes from
// Python raises AttributeError.
PyGetSetDef getset[] = {
    {"market_index", &market_index, nullptr, "Simulated market index.", nullptr},
    {"n_paths", &n_paths, nullptr, "Number of simulated paths.", nullptr},
    {"dt", &dt, nullptr, "Time step between simulation dates, in years.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyTypeObject* build() {
    static const ClassSpec class_spec{"Simulation", "corvane.Simulation", "A constructed Monte Carlo simulation."};
    return build_type<SimulationPayload>(class_spec, {
                                                   {Py_tp_methods, methods},
                                                   {Py_tp_getset, getset},
                                                   {Py_tp_repr, reinterpret_cast<void*>(&repr)},
                                               });
}

}  // namespace

// The static pointer outlives the call and starts as null; lazy_type gets it along with build, so
// the type is made through this function and not while the module's static data is set up.
PyTypeObject* simulation_type() {
    static PyTypeObject* cell = nullptr;
    return lazy_type(cell, "Simulation", &build);
}

// The element given here is const and is copied into the payload, so the caller's element and the
// new object can go their separate ways while sharing the simulation.
nb::object create_simulation(const SimulationElement& element) {
    return make_object<SimulationPayload>(simulation_type(),
                                          SimulationPayload{ThreadBound<SimulationElement>(element, native_name)});
}

}  // namespace corvane::py
