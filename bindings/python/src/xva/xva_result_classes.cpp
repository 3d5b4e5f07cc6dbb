// XvaConfig (the engine configuration, read from a dict or a JSON file), XvaResult
// (the XVA values, sorted sensitivities and exposure profiles of one run) and
// ExposureProfile. All three own plain values, never change and hand out copies;
// a result's DataFrames are built on their first read and kept (conv/dataframe.hpp).
#include <string>
#include <string_view>
#include <utility>

#include "conv/dataframe.hpp"
#include "kit/args.hpp"
#include "kit/classes.hpp"
#include "kit/entry.hpp"
#include "kit/errors.hpp"
#include "kit/type_check.hpp"
#include "records/class_helpers.hpp"
#include "records/descriptions/xva.hpp"
#include "records/dict_sink.hpp"
#include "records/loading.hpp"
#include "records/pickling.hpp"
#include "records/write.hpp"
#include "xva/xva_classes.hpp"

namespace nb = nanobind;

namespace corvane::py {

namespace {

// Turns native XVA records into Python objects and back. A configuration enters through one of the
// two loaders, is wrapped by create_config, and leaves as a copy through xva_config_value when a
// run starts. A run's figures come the other way: create_xva_result wraps them, and the getters
// unfold them into DataFrames or into fresh ExposureProfile objects. The create functions ask the
// type functions at the end for their class, so a class is built when first needed. Functions that
// Python calls run their bodies in guarded_object, except new_config, which sets its error itself.
constexpr std::string_view config_label = "xva config";

// ---- XvaConfig ------------------------------------------------------------------

struct XvaConfigPayload {
    // Stays with the object for its whole life: a run moves its configuration into the engine, so
    // it takes a copy and one XvaConfig can serve several runs.
    XvaEngineConfig config;
};

// The shared last step of from_dict and from_json; asking for the type here also builds it if
// nothing has done so yet.
nb::object create_config(XvaEngineConfig config) {
    return make_object<XvaConfigPayload>(xva_config_type(), XvaConfigPayload{std::move(config)});
}

// A static method, so the first parameter carries no instance and stays unnamed. The signature is
// a function-local static, built on the first call and reused afterwards.
PyObject* config_from_dict(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded_object([&] {
        static const Signature<1> signature{"XvaConfig.from_dict()", {{{"obj"}}}};
        auto bound = bind(signature, args, nargs, kwnames);
        return create_config(read_record_from_object<XvaEngineConfig>(bound[0], config_label));
    });
}

// Differs from from_dict only in where the record comes from: both fill the same XvaEngineConfig
// and end in create_config.
PyObject* config_from_json(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded_object([&] {
        static const Signature<1> signature{"XvaConfig.from_json()", {{{"path"}}}};
        auto bound = bind(signature, args, nargs, kwnames);
        const std::string path = path_argument(bound[0], "path");
        // The file is read to text before any parsing; the path then goes along with the text to
        // the parser.
        const std::string text = read_json_file_text(path, config_label);
        return create_config(read_json_document<XvaEngineConfig>(text, path, config_label));
    });
}

// Returns an nb::object and has no guard of its own, so it cannot stand in a method table
// directly; reduce_def takes it as a template argument and supplies the entry.
nb::object config_form(PyObject* self) {
    return to_python_value(payload<XvaConfigPayload>(self).config, "cannot serialize xva config: ");
}

// Shows the path count, the seed and only the number of rate models; FX models are not counted.
// The example configuration in the class doc, with two model_configs, prints as
// XvaConfig(n_paths=2000, seed=7, models=2).
PyObject* config_repr(PyObject* self) {
    return guarded_object([&] {
        const XvaEngineConfig& config = payload<XvaConfigPayload>(self).config;
        return text_object("XvaConfig(n_paths=" + std::to_string(config.n_paths) +
                           ", seed=" + std::to_string(config.seed) +
                           ", models=" + std::to_string(config.model_configs.size()) + ")");
    });
}

// The compact JSON of the record: every model, FX model and setting it holds.
PyObject* config_str(PyObject* self) {
    return guarded_object([&] {
        // The conversion can fail, and printing does not raise for it: without a JSON text the
        // result is XvaConfig() with nothing between the parentheses.
        RecordResult<std::string> json = records::to_json_text(payload<XvaConfigPayload>(self).config);
        return text_object("XvaConfig(" + (json ? *json : std::string()) + ")");
    });
}

// No constructor: the refusal says how to make one.
PyObject* new_config(PyTypeObject*, PyObject*, PyObject*) {
    // Plain C API calls that throw nothing, hence no guarded_object. The error must be set before
    // the null return, or the interpreter raises a SystemError in its place.
    PyErr_SetString(PyExc_TypeError,
                    "cannot create 'corvane.XvaConfig' instances: make one with XvaConfig.from_dict(dict) or "
                    "XvaConfig.from_json(path); docs/configurations.md (\"XVA configuration\") lists its keys");
    return nullptr;
}

// CPython keeps pointers into this table, so it has to live as long as the type; the null entry
// marks its end.
PyMethodDef config_methods[] = {
    {"from_dict", as_method(&config_from_dict), fastcall_static,
     "from_dict(obj)\n--\n\nBuilds the configuration from a dict."},
    {"from_json", as_method(&config_from_json), fastcall_static,
     "from_json(path)\n--\n\nLoads the configuration from a JSON file."},
    reduce_def<&config_form>(),
    {nullptr, nullptr, 0, nullptr},
};

PyTypeObject* build_config() {
    // The three hex escapes in the doc are the UTF-8 bytes of a dash. The space after them
    // matters: a hex escape takes in every hex digit that follows it.
    static const ClassSpec class_spec{
        "XvaConfig", "corvane.XvaConfig",
        "XVA engine configuration (models, paths, seed, frequency).\n\n"
        "Credit, funding and collateral parameters are not part of this\n"
        "config \xe2\x80\x94 they are per client, in each NettingSet's `CsaTerms`.\n\n"
        "Not called: made by XvaConfig.from_dict(dict) or XvaConfig.from_json(path),\n"
        "read by PricingContext.run_xva(config, netting_sets). docs/configurations.md\n"
        "(\"XVA configuration\") has the same keys; print(config) shows all it holds.\n\n"
        "    config = XvaConfig.from_dict({\n"
        "        \"model_configs\": [\n"
        "            {\"market_index\": \"SOFR\", \"lambda\": 0.03, \"parameter_source\": {\"Fixed\": {\"sigma\": 0.01}}},\n"
        "            {\"market_index\": \"TermSOFR3m\", \"driver\": \"SOFR\"}],\n"
        "        \"n_paths\": 2000, \"seed\": 7, \"frequency\": \"Quarterly\"})\n\n"
        "Keys (a key it does not know is refused):\n"
        "    model_configs (required): list of LGM rate models, one per curve that a\n"
        "        trade forecasts or discounts on, each a dict of:\n"
        "        market_index (required): MarketIndex or its name. The curve it drives.\n"
        "        lambda (optional): float from 0 to 5, the mean reversion per year (0.03).\n"
        "            Given with parameter_source when there is no driver.\n"
        "        parameter_source (optional): {\"Fixed\": {\"sigma\": 0.01}}, sigma in [0, 0.5]\n"
        "            the normal volatility of the short rate as a decimal per year (0.01\n"
        "            for 100 bp), or {\"Calibrated\": {...}} to a volatility surface or cube.\n"
        "        driver (optional): MarketIndex or its name. A modelled curve whose\n"
        "            dynamics this curve shares (TermSOFR3m driven by SOFR): one of\n"
        "            the same currency (a Collateral(X, Y) curve is one of X) with no\n"
        "            driver itself; then neither lambda nor parameter_source.\n"
        "    fx_configs (default []): list of lognormal FX models, one per foreign\n"
        "        currency a netting set holds flows in, each a dict of:\n"
        "        foreign_currency (required): Currency or its code.\n"
        "        fx_vol (required): float in [0, 10], the FX rate's lognormal volatility\n"
        "            as a decimal per year (0.10 for 10 %).\n"
        "        rho (default 0.0): float in [-1, 1], the correlation of the FX rate with\n"
        "            the domestic rate (the model of the context's collateral index).\n"
        "    n_paths (required): int from 1 to 2**32 (a bool is refused). The Monte Carlo\n"
        "        paths of every netting set.\n"
        "    seed (required): int >= 0. The same seed gives the same figures to the bit.\n"
        "    frequency (required): Frequency or its name (\"Monthly\"). The step of each\n"
        "        netting set's exposure dates from the reference date; Once,\n"
        "        NoFrequency and OtherFrequency are refused.",
        false, true};
    // The Py_tp_new slot is what makes calling the class end in new_config's message, while the
    // static loaders create instances through make_object.
    return build_type<XvaConfigPayload>(class_spec, {
                                                  {Py_tp_new, reinterpret_cast<void*>(&new_config)},
                                                  {Py_tp_methods, config_methods},
                                                  {Py_tp_repr, reinterpret_cast<void*>(&config_repr)},
                                                  {Py_tp_str, reinterpret_cast<void*>(&config_str)},
                                              });
}

// ---- ExposureProfile ------------------------------------------------------------

struct ExposureProfilePayload {
    // Must stay whole after a DataFrame is built, since netting_set and repr read it on every
    // call.
    ExposureProfile profile;
    // Starts empty and is filled by the first to_dataframe call. A reference back to the object
    // would form a cycle that reference counting alone cannot free.
    nb::object frame;  // columns of the profile only: never refers back to the object
};

// Precondition: self is an ExposureProfile. The reference points into the object's payload, so it
// holds only while the object lives.
const ExposureProfile& profile_of(PyObject* self) { return payload<ExposureProfilePayload>(self).profile; }

// Takes the profile by value: a caller that must keep its own, as result_exposures does, passes an
// lvalue and a copy is stored.
nb::object create_profile(ExposureProfile profile) {
    return make_object<ExposureProfilePayload>(exposure_profile_type(), ExposureProfilePayload{std::move(profile), {}});
}

PyObject* profile_to_dataframe(PyObject* self, PyObject*) {
    return guarded_object([&] {
        // Taken as a mutable reference because cached_dataframe stores the new frame in the
        // payload.
        ExposureProfilePayload& held = payload<ExposureProfilePayload>(self);
        return cached_dataframe(held.frame, [&] {
            const ExposureProfile& profile = held.profile;
            // The columns are passed without std::move, since the profile must keep them; the
            // result's getters move only vectors they have just filled.
            return owned_columns_to_dataframe({{"date", text_column(profile.dates)},
                                         {"epe", float_column(profile.epe)},
                                         {"ene", float_column(profile.ene)},
                                         {"ee", float_column(profile.ee)}});
        });
    });
}

// Called by the property with the instance as its one argument (no bound self).
PyObject* profile_netting_set(PyObject*, PyObject* object) {
    return guarded_object([&] {
        // The property's getter function can be reached from Python and called with any object, so
        // the class is checked before the payload is read as a profile.
        if (!is_instance(object, exposure_profile_type())) raise_not_instance(object, exposure_profile_type());
        return text_object(profile_of(object).netting_set);
    });
}

// Gives the number of dates, not the dates: a set clientA with nine of them prints as
// ExposureProfile(netting_set='clientA', dates=9).
PyObject* profile_repr(PyObject* self) {
    return guarded_object([&] {
        const ExposureProfile& profile = profile_of(self);
        return text_object("ExposureProfile(netting_set='" + profile.netting_set +
                           "', dates=" + std::to_string(profile.dates.size()) + ")");
    });
}

PyMethodDef profile_methods[] = {
    {"to_dataframe", &profile_to_dataframe, METH_NOARGS,
     "to_dataframe($self)\n--\n\nExposure profile as a DataFrame with columns date/epe/ene/ee.\n\n"
     "Dates are \"YYYY-MM-DD\" texts (pandas.to_datetime reads them); the exposures are in\n"
     "the netting set's CSA collateral_currency."},
    {nullptr, nullptr, 0, nullptr},
};

// The `netting_set` attribute belongs to the class definition itself: a read-only
// property without doc.
PyMethodDef profile_netting_set_reader = {"netting_set", &profile_netting_set, METH_O, nullptr};

// Works in two stages, because the property can only be attached once the type exists: the type is
// built from its slots, then netting_set is set on it. The type is returned only when both have
// succeeded.
PyTypeObject* build_profile() {
    static const ClassSpec class_spec{"ExposureProfile", "corvane.ExposureProfile",
                                "Per-netting-set exposure profile (EPE / ENE / EE by date)."};
    PyTypeObject* type =
        build_type<ExposureProfilePayload>(class_spec, {
                                                     {Py_tp_methods, profile_methods},
                                                     {Py_tp_repr, reinterpret_cast<void*>(&profile_repr)},
                                                 });
    // The function object keeps a pointer to its PyMethodDef, which is why the reader is a
    // namespace-level object and not a local. Its self is null, so the instance arrives as the
    // argument.
    nb::object reader = nb::steal(PyCFunction_New(&profile_netting_set_reader, nullptr));
    if (!reader.is_valid()) throw_pending();
    // Calling property with a getter alone leaves it without a setter, so assigning to netting_set
    // raises AttributeError.
    nb::object property =
        nb::steal(PyObject_CallOneArg(reinterpret_cast<PyObject*>(&PyProperty_Type), reader.ptr()));
    if (!property.is_valid()) throw_pending();
    set_class_attribute(type, "netting_set", property);
    return type;
}

// ---- XvaResult ------------------------------------------------------------------

struct XvaResultPayload {
    // The source of both frames and of the exposures list; no getter here changes it.
    XvaResultValue value;
    // Columns of the value only: never refer back to the object.
    nb::object xva_values_frame;
    // Kept apart from the other frame, so that reading one table does not build the other.
    nb::object sensitivities_frame;
};

// For readers that leave the payload as it is; the two DataFrame getters take the whole payload,
// since they also fill a frame.
const XvaResultValue& result_of(PyObject* self) { return payload<XvaResultPayload>(self).value; }

// Turns rows into columns, keeping the run's order. With a CVA and an FVA row per netting set, two
// sets give four rows, and each set's name stands in two of them. The unnamed pointer is the
// getset closure, which the table leaves null.
PyObject* result_xva_values(PyObject* self, void*) {
    return guarded_object([&] {
        XvaResultPayload& held = payload<XvaResultPayload>(self);
        return cached_dataframe(held.xva_values_frame, [&] {
            std::vector<std::string> sets, measures;
            std::vector<double> values;
            // Each row adds one entry to all three vectors, which keeps the columns equal in
            // length; no rows give three empty columns.
            for (const XvaValueRow& row : held.value.xva_values) {
                sets.push_back(row.netting_set);
                measures.push_back(row.measure);
                values.push_back(row.value);
            }
            return owned_columns_to_dataframe({{"netting_set", text_column(sets)},
                                         {"measure", text_column(measures)},
                                         {"value", float_column(std::move(values))}});
        });
    });
}

// Does no sorting of its own: the rows come out in the stored order, and result_value in
// run_xva.cpp has already sorted them by name, equal names staying in the engine's order.
PyObject* result_sensitivities(PyObject* self, void*) {
    return guarded_object([&] {
        XvaResultPayload& held = payload<XvaResultPayload>(self);
        return cached_dataframe(held.sensitivities_frame, [&] {
            std::vector<std::string> parameters;
            std::vector<double> values;
            for (const auto& [parameter, value] : held.value.sensitivities) {
                parameters.push_back(parameter);
                values.push_back(value);
            }
            return owned_columns_to_dataframe({{"parameter", text_column(parameters)}, {"value", float_column(std::move(values))}});
        });
    });
}

// Builds a new list of new objects at each read, so changing the list leaves the result as it was.
// A profile's cached frame belongs to that one object: to read it repeatedly without a rebuild,
// hold on to the profile instead of reading exposures again.
PyObject* result_exposures(PyObject* self, void*) {
    return guarded_object([&] {
        nb::list profiles;
        for (const ExposureProfile& profile : result_of(self).exposures) profiles.append(create_profile(profile));
        return profiles;
    });
}

// Counts rows and profiles, not figures: two netting sets with a CVA and an FVA row each print as
// XvaResult(xva_values=4, exposures=2).
PyObject* result_repr(PyObject* self) {
    return guarded_object([&] {
        const XvaResultValue& value = result_of(self);
        return text_object("XvaResult(xva_values=" + std::to_string(value.xva_values.size()) +
                           ", exposures=" + std::to_string(value.exposures.size()) + ")");
    });
}

// The null setters make all three attributes read-only; the all-null entry ends the table.
PyGetSetDef result_getset[] = {
    {"xva_values", &result_xva_values, nullptr,
     "XVA values as a DataFrame with columns netting_set/measure/value, each value in\n"
     "its netting set's CSA collateral_currency.",
     nullptr},
    {"sensitivities", &result_sensitivities, nullptr,
     "Sensitivities as a DataFrame with columns parameter/value.\n\n"
     "Aggregator parameters are prefixed with the netting-set name, e.g.\n"
     "`clientA.CVA.credit_spread`. The column is named `parameter` where\n"
     "`EvaluationResults.sensitivities` says `pillar`: a quote identifier, an FxStore\n"
     "pair or a CSA input; each value is the derivative of CVA + FVA (CSA currency)\n"
     "per unit of it.",
     nullptr},
    {"exposures", &result_exposures, nullptr, "Per-netting-set exposure profiles.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Passes no Py_tp_new slot, unlike XvaConfig, whose own refusal tells the user which loaders to
// call.
PyTypeObject* build_result() {
    static const ClassSpec class_spec{"XvaResult", "corvane.XvaResult", "Result of an XVA engine run."};
    return build_type<XvaResultPayload>(class_spec, {
                                                  {Py_tp_getset, result_getset},
                                                  {Py_tp_repr, reinterpret_cast<void*>(&result_repr)},
                                              });
}

}  // namespace

PyTypeObject* xva_config_type() {
    // Each type function has a static cell of its own, null until lazy_type first runs the
    // builder; sharing one between classes would mix up their types.
    static PyTypeObject* cell = nullptr;
    return lazy_type(cell, "XvaConfig", &build_config);
}

PyTypeObject* xva_result_type() {
    static PyTypeObject* cell = nullptr;
    return lazy_type(cell, "XvaResult", &build_result);
}

// Also serves as the class that profile_netting_set checks its argument against, so it must give
// the same type that create_profile uses.
PyTypeObject* exposure_profile_type() {
    static PyTypeObject* cell = nullptr;
    return lazy_type(cell, "ExposureProfile", &build_profile);
}

// Returns by value on purpose of the run, which moves the configuration on into build_xva_engine.
// It does not check the class itself; context_run_xva calls require_instance first.
XvaEngineConfig xva_config_value(PyObject* value) { return payload<XvaConfigPayload>(value).config; }

nb::object create_xva_result(XvaResultValue value) {
    // Both frames start empty, so a run pays nothing for DataFrames that are never read.
    return make_object<XvaResultPayload>(xva_result_type(), XvaResultPayload{std::move(value), {}, {}});
}

}  // namespace corvane::py
