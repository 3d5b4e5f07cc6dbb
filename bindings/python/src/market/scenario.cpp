/*
 * Exposes a single quote shock to Python as a small value class with a target, a size and a type.
 * Objects come from the constructor, which converts its arguments one by one, or from from_dict,
 * which reads a whole record. Each holds its scenario beside a BorrowState, and the getters, repr
 * and scenario_value take a shared guard before reading. C++ callers and to_dict work on the copy
 * that scenario_value returns.
 */
#include "market/scenario.hpp"

#include <string>
#include <string_view>

#include "enums/enumerations.hpp"
#include "foundation/text/float_text.hpp"
#include "kit/args.hpp"
#include "kit/borrow.hpp"
#include "kit/classes.hpp"
#include "kit/entry.hpp"
#include "kit/errors.hpp"
#include "records/class_helpers.hpp"
#include "records/descriptions/market_data.hpp"
#include "records/dict_sink.hpp"
#include "records/loading.hpp"
#include "records/pickling.hpp"

namespace nb = nanobind;

namespace corvane::py {

namespace {

// Filled by position as {scenario, {}} in both new_scenario and from_dict, so keep the scenario
// first.
struct ScenarioPayload {
    Scenario scenario;
    BorrowState borrow;
};

// A reference into the object itself; take the guard on borrow before reading the scenario through
// it.
ScenarioPayload& held(PyObject* self) { return payload<ScenarioPayload>(self); }

// Does all the construction in __new__: the object is made only after every argument has been
// converted, so a bad argument raises and leaves nothing behind.
PyObject* new_scenario(PyTypeObject* cls, PyObject* args, PyObject* kwargs) {
    return guarded_object([&] {
        static const Signature<3> signature{"Scenario.__new__()",
                                            {{{"target"}, {"shock"}, {"scenario_type", false}}}};
        auto bound = bind(signature, args, kwargs);
        Scenario scenario;
        // Copied into a string of its own, so the scenario does not depend on the Python argument
        // staying alive.
        scenario.target = std::string(text_argument(bound[0], "target"));
        scenario.shock = number_argument(bound[1], "shock");
        // Without a third argument the shock is absolute: Scenario("SOFR", 0.0001) gets
        // ScenarioType::Absolute. This default belongs to the constructor and plays no part in
        // from_dict.
        scenario.scenario_type =
            bound.given(2) ? ScenarioTypeClass::native_from_py(bound[2]) : ScenarioType::Absolute;
        // Uses the class Python passed in, not scenario_type(), so calling a subclass gives an
        // object of that subclass.
        return make_object<ScenarioPayload>(cls, ScenarioPayload{std::move(scenario), {}});
    });
}

PyObject* from_dict(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded_object([&] {
        static const Signature<1> signature{"Scenario.from_dict()", {{{"obj"}}}};
        auto bound = bind(signature, args, nargs, kwnames);
        // A static method receives no class, so the result is a plain Scenario even when called
        // through a subclass.
        return make_object<ScenarioPayload>(scenario_type(),
                                    ScenarioPayload{read_record_from_object<Scenario>(bound[0], "scenario"), {}});
    });
}

PyObject* target(PyObject* self, void*) {
    return guarded_object([&] {
        BorrowState::Shared guard(held(self).borrow);
        return text_object(held(self).scenario.target);
    });
}

PyObject* shock(PyObject* self, void*) {
    return guarded_object([&] {
        BorrowState::Shared guard(held(self).borrow);
        return nb::steal(PyFloat_FromDouble(held(self).scenario.shock));
    });
}

// Returns the Python enumeration value for the native one, the reverse of the native_from_py
// conversion in new_scenario.
PyObject* type_getter(PyObject* self, void*) {
    return guarded_object([&] {
        BorrowState::Shared guard(held(self).borrow);
        return ScenarioTypeClass::from_native(held(self).scenario.scenario_type);
    });
}

PyObject* repr(PyObject* self) {
    return guarded_object([&] {
        BorrowState::Shared guard(held(self).borrow);
        const Scenario& scenario = held(self).scenario;
        // A two-way choice: whatever is not Absolute prints as "Relative", so a further scenario
        // type would need its own case here.
        const char* type = scenario.scenario_type == ScenarioType::Absolute ? "Absolute" : "Relative";
        return text_object("Scenario(target='" + scenario.target + "', shock=" + plain_float(scenario.shock) +
                           ", scenario_type=" + type + ")");
    });
}

PyObject* to_dict(PyObject* self, PyObject*) {
    // Takes no guard itself: scenario_value holds one while copying, and the conversion to Python
    // objects then runs on the copy with no borrow held.
    return guarded_object([&] { return to_python_value(scenario_value(self), "cannot serialize scenario: "); });
}

// Needs static storage because CPython keeps pointers to the entries; the null entry ends the
// table.
PyMethodDef methods[] = {
    {"from_dict", as_method(&from_dict), fastcall_static,
     "from_dict(obj)\n--\n\nBuilds a scenario from a dict `{\"target\": ..., \"shock\": ..., \"scenario_type\": "
     "...}`."},
    {"to_dict", &to_dict, METH_NOARGS, "to_dict($self)\n--\n\nThe scenario as a dict, read back by `from_dict`."},
    reduce_def<&own_dict_form>(),
    {nullptr, nullptr, 0, nullptr},
};

// Null setters make all three attributes read-only from Python.
PyGetSetDef getset[] = {
    {"target", &target, nullptr, "Quote identifier or partial (segment) selector.", nullptr},
    {"shock", &shock, nullptr, "Shock size.", nullptr},
    {"scenario_type", &type_getter, nullptr, "How the shock is applied.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyTypeObject* build() {
    static const ClassSpec class_spec{
        "Scenario", "corvane.Scenario",
        "Scenario(target, shock, scenario_type=None)\n--\n\n"
        "A shock applied to one or more quotes before bootstrapping.\n\n"
        "`target` is either a full quote identifier (e.g. `\"OIS_USD_SOFR_1Y\"`) or a\n"
        "partial selector of `_`-separated segments matched against the identifier\n"
        "segments of every quote, all of them in any order: `\"SOFR\"` shocks all SOFR\n"
        "quotes, the SOFR swaption and cap volatility quotes included (`\"OIS_USD_SOFR\"`\n"
        "shifts the curve's OIS quotes alone), and `\"Swaption_USD\"` shocks the USD\n"
        "swaption volatility quotes.\n\n"
        "```python\n"
        "corvane.Scenario(\"SOFR\", 0.0001, corvane.ScenarioType.Absolute)\n"
        "corvane.Scenario(\"OIS_USD_SOFR_1Y\", 0.0001)  # Absolute by default\n"
        "corvane.Scenario(\"Swaption_USD\", 0.10, \"Relative\")\n"
        "```",
        false, true};
    // Calling the class runs tp_new and then tp_init with the same arguments. The object is
    // already complete after new_scenario, so the second step is given init_noop.
    return build_type<ScenarioPayload>(class_spec, {
                                         {Py_tp_new, reinterpret_cast<void*>(&new_scenario)},
                                         {Py_tp_init, reinterpret_cast<void*>(&init_noop)},
                                         {Py_tp_methods, methods},
                                         {Py_tp_getset, getset},
                                         {Py_tp_repr, reinterpret_cast<void*>(&repr)},
                                     });
}

}  // namespace

// The static cell is shared by all calls, so new objects and C++ callers refer to the same type
// object.
PyTypeObject* scenario_type() {
    static PyTypeObject* cell = nullptr;
    return lazy_type(cell, "Scenario", &build);
}

// Returns a copy finished under the guard, so later use of it needs no borrow and cannot affect
// the Python object.
Scenario scenario_value(PyObject* value) {
    BorrowState::Shared guard(held(value).borrow);
    return held(value).scenario;
}

}  // namespace corvane::py
