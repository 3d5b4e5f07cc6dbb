/*
 * Defines the Python class `PricingContext`: a constructor that turns Python arguments into a
 * pricing environment, the methods that build and use the market, and the type object that exposes
 * them. Construction only stores inputs; `initialize` or `__enter__` builds curves, volatilities
 * and simulations into the environment's element maps, which the lookups, listings and `evaluate`
 * then read, and `__exit__` drops them again. An `initialized` flag separates the two phases. A
 * borrow state guards the shared data: readers take it shared, calls that change the context take
 * it exclusively. `evaluate` picks between a registered Python pricer and the built-in valuation.
 */
#include "context/pricing_context.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "ad/forward.hpp"
#include "config/curve_configurations.hpp"
#include "config/model_configurations.hpp"
#include "config/volatility_configurations.hpp"
#include "context/evaluate_script.hpp"
#include "conv/extract.hpp"
#include "enums/currency.hpp"
#include "enums/enumerations.hpp"
#include "enums/market_index.hpp"
#include "environment/text_forms.hpp"
#include "explore/explorers.hpp"
#include "kit/args.hpp"
#include "kit/classes.hpp"
#include "kit/entry.hpp"
#include "kit/errors.hpp"
#include "kit/released_run.hpp"
#include "kit/type_check.hpp"
#include "market/fixing_store.hpp"
#include "market/fx_store.hpp"
#include "market/quote_store.hpp"
#include "market/scenario.hpp"
#include "records/class_helpers.hpp"
#include "values/date.hpp"
#include "xva/run_xva.hpp"


namespace nb = nanobind;

namespace corvane::py {

namespace {

constexpr const char* native_name = "corvane.PricingContext";

// The payload behind a Python object, for which the caller must know that `self` is a
// PricingContext. The method and getter entries get that from CPython, which checks the receiver;
// `check_provider_context` tests the type itself before it comes here.
ContextPayload& held(PyObject* self) { return payload<ContextPayload>(self); }

// Copies of the records of a list of configuration objects of one class.
template <class Class>
std::vector<typename Class::Record> configuration_list(PyObject* value, const char* parameter) {
    // The lambda runs once per list item and the results form a new vector, so an empty list gives
    // an empty vector. That differs from an argument left out, for which `context_new` keeps an
    // empty optional and skips the builder step.
    return list_argument(value, parameter, [](PyObject* item) {
        // The class is tested before `extract`, which is handed a bare object pointer; an item of
        // another class is refused here with the expected type named.
        if (!Class::is_instance(item)) raise_not_instance(item, Class::type_object());
        return Class::extract(item, nullptr);
    });
}

// An object of one of the module's record classes, read with `value_of`.
template <class ValueOf>
auto object_argument(PyObject* value, PyTypeObject* type, const char* parameter, ValueOf value_of) {
    // The type test comes first because `value_of` takes a bare object pointer and is chosen by
    // the caller to fit `type`. The reading itself runs under the parameter's name, so both ways
    // to fail are tied to the same argument.
    require_instance(value, type, parameter);
    return with_argument_note(parameter, [&] { return value_of(value); });
}

// Works in two phases: every argument is first read into native values, and only then is the
// environment assembled from them. A bad argument therefore raises before any environment exists,
// and no half-filled object is ever returned. No curve is built here; the first `initialize` or
// `__enter__` does that.
PyObject* context_new(PyTypeObject* cls, PyObject* args, PyObject* kwargs) {
    return guarded_object([&] {
        // `false` marks a parameter that may be left out, so only `quotes` and `curves` are
        // required. The order fixes the positions used with `bound` below: `quote_level` is 11 and
        // `credit_curves` is 12. A parameter inserted in the middle shifts each later number, and
        // the text signature in `build` has to follow too.
        static const Signature<13> signature{"PricingContext.__new__()",
                                             {{{"quotes"},
                                               {"curves"},
                                               {"fixings", false},
                                               {"fx", false},
                                               {"volatility_surfaces", false},
                                               {"volatility_cubes", false},
                                               {"pricer_configurations", false},
                                               {"simulations", false},
                                               {"csa_policy", false},
                                               {"fixed_income_policy", false},
                                               {"scenarios", false},
                                               {"quote_level", false},
                                               {"credit_curves", false}}}};
        auto bound = bind(signature, args, kwargs);
        QuoteStore quotes = quote_store_argument(bound[0], "quotes");
        std::vector<CurveConfiguration> curves = curve_configuration_list_argument(bound[1], "curves");
        // An optional stays empty when its argument was not given. That keeps "left out" apart
        // from "given but empty" until the builder steps below, which run only for arguments that
        // were given.
        std::optional<FixingStore> fixings;
        if (bound.given(2)) fixings = object_argument(bound[2], fixing_store_type(), "fixings", &fixing_store_value);
        std::optional<FxStore> fx;
        if (bound.given(3)) fx = object_argument(bound[3], fx_store_type(), "fx", &fx_store_value);
        std::optional<std::vector<VolatilitySurfaceConfiguration>> surfaces;
        if (bound.given(4))
            surfaces = configuration_list<VolatilitySurfaceConfigurationClass>(bound[4], "volatility_surfaces");
        std::optional<std::vector<VolatilityCubeConfiguration>> cubes;
        if (bound.given(5)) cubes = configuration_list<VolatilityCubeConfigurationClass>(bound[5], "volatility_cubes");
        std::optional<std::vector<PricerConfiguration>> pricers;
        if (bound.given(6))
            pricers = configuration_list<PricerConfigurationClass>(bound[6], "pricer_configurations");
        std::optional<std::vector<SimulationConfiguration>> simulations;
        if (bound.given(7)) simulations = configuration_list<SimulationConfigurationClass>(bound[7], "simulations");
        std::optional<CsaPolicyValue> csa;
        if (bound.given(8))
            csa = object_argument(bound[8], single_curve_csa_discount_policy_type(), "csa_policy", &csa_policy_value);
        std::optional<FixedIncomePolicyValue> fixed_income;
        if (bound.given(9))
            fixed_income = object_argument(bound[9], fixed_income_discount_policy_type(), "fixed_income_policy",
                                           &fixed_income_policy_value);
        std::optional<std::vector<Scenario>> scenarios;
        if (bound.given(10))
            scenarios = list_argument(bound[10], "scenarios", [](PyObject* item) {
                // Scenarios have no class helper of the kind `configuration_list` needs, so the
                // same check and copy are spelled out with the scenario type's own functions.
                if (!is_instance(item, scenario_type())) raise_not_instance(item, scenario_type());
                return scenario_value(item);
            });
        std::optional<std::vector<CreditCurveConfiguration>> credit_curves;
        if (bound.given(12))
            credit_curves = configuration_list<CreditCurveConfigurationClass>(bound[12], "credit_curves");

        using Builder = PricingEnvironmentBuilder;
        // Each step takes the environment by move and hands back the next one, so the variable
        // must be reassigned every time. A step that is skipped leaves what `create()` put there.
        PricingEnvironment environment = Builder::create();
        // The quote level is written straight to its field, the one setting here without a builder
        // step.
        if (bound.given(11)) environment.quote_level = LevelClass::native_from_py(bound[11]);
        environment = Builder::with_quotes(std::move(environment), std::move(quotes));
        environment = Builder::with_curve_configurations(std::move(environment), std::move(curves));
        if (fixings) environment = Builder::with_fixings(std::move(environment), std::move(*fixings));
        if (fx) environment = Builder::with_fx(std::move(environment), std::move(*fx));
        if (surfaces)
            environment = Builder::with_volatility_surface_configurations(std::move(environment), std::move(*surfaces));
        if (cubes) environment = Builder::with_volatility_cube_configurations(std::move(environment), std::move(*cubes));
        if (pricers) environment = Builder::with_pricer_configurations(std::move(environment), std::move(*pricers));
        if (simulations)
            environment = Builder::with_simulation_configurations(std::move(environment), std::move(*simulations));
        // The policy is split into two environment fields. The builder takes the index first and
        // the currency second, the reverse of the order in which `csa_policy_getter` fills a
        // `CsaPolicyValue`.
        if (csa)
            environment =
                Builder::with_csa_policy(std::move(environment), csa->collateral_index, csa->collateral_currency);
        if (scenarios) environment = Builder::with_scenarios(std::move(environment), std::move(*scenarios));
        if (credit_curves)
            environment = Builder::with_credit_curve_configurations(std::move(environment), std::move(*credit_curves));

        // The fixed-income policy is kept beside the environment, not in it; the built-in
        // valuation reads it from the state for each trade. The final `false` is the `initialized`
        // flag: the market still has to be built.
        ContextState state{std::move(environment), std::move(fixed_income), {}, false};
        // The object is made with `cls`, not with the type of this module, so a Python subclass
        // gets instances of its own class.
        return make_object<ContextPayload>(cls, ContextPayload{ThreadBound<ContextState>(std::move(state), native_name), {}});
    });
}

// The borrow state of a context that a call is about to change, once a run on
// this thread that holds what the call needs has refused it.
BorrowState& changing(PyObject* self, const char* call, RunNeed need) {
    // The refusal comes before the borrow is handed out: callers pass this result to the
    // constructor of `Exclusive`, so a refused call never takes the borrow. Calls that touch the
    // thread's tape pass `RunNeed::Tape`; those that change only the pricer registry pass
    // `RunNeed::Context`.
    refuse_inside_run(self, call, need);
    return held(self).borrow;
}

// Builds the market unless it is built; the flag is set only by a complete build. The
// thread's tape gets its first blocks here, where a build takes milliseconds anyway,
// rather than in the context's first valuation with sensitivities.
void ensure_initialized(ContextState& state) {
    // A built context is left as it is, so `initialize()` followed by a `with` block builds once.
    // After `__exit__` the flag is false again and the next call does a full build.
    if (state.initialized) return;
    // A failed build raises here and leaves the flag unset, so lookups keep refusing and a later
    // call tries the build again.
    value_or_raise(state.environment.build());
    prepare_thread_tape();
    state.initialized = true;
}

PyObject* initialize(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded_object([&] {
        static const Signature<0> signature{"PricingContext.initialize()", {}};
        // The bound result is not needed; the call is there to refuse arguments given to a method
        // that takes none.
        bind(signature, args, nargs, kwnames);
        ContextState& state = held(self).state.get();
        // Exclusive, since the build fills the element maps that readers walk through. The borrow
        // is a local object and ends when the lambda returns or throws.
        BorrowState::Exclusive borrow(changing(self, "PricingContext.initialize()", RunNeed::Tape));
        ensure_initialized(state);
        return nb::none();
    });
}

// Builds the market if needed and then turns on recording for the thread. The exclusive borrow
// covers only this call, not the `with` block, so the block's own calls can borrow the context
// again.
PyObject* enter(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded_object([&] {
        static const Signature<0> signature{"PricingContext.__enter__()", {}};
        bind(signature, args, nargs, kwnames);
        ContextState& state = held(self).state.get();
        BorrowState::Exclusive borrow(changing(self, "PricingContext.__enter__()", RunNeed::Tape));
        ensure_initialized(state);
        // Recording starts after the build has succeeded. If the build raises, Python does not
        // call `__exit__` for the block, so nothing would be there to stop a recording begun
        // earlier.
        start_recording();
        // Returns the same context with a new reference, so the name bound by `with ... as` is the
        // object itself and not a copy.
        return nb::borrow(self);
    });
}

// Undoes what `enter` and the build set up: recording stops, the tape is emptied and the built
// elements go. Quotes, configurations and registered pricers stay in the state, so the same
// context can be entered again and is then built from the same inputs.
PyObject* exit_entry(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded_object([&] {
        static const Signature<3> signature{
            "PricingContext.__exit__()", {{{"_exc_type", false}, {"_exc_value", false}, {"_traceback", false}}}};
        // The three exception arguments are accepted, as the context manager protocol passes them,
        // but not read: leaving the block does the same work whether or not it failed.
        bind(signature, args, nargs, kwnames);
        ContextState& state = held(self).state.get();
        BorrowState::Exclusive borrow(changing(self, "PricingContext.__exit__()", RunNeed::Tape));
        stop_recording();
        clear_tape();
        // Fresh maps and the cleared flag belong together. With the flag still set, a lookup would
        // search empty maps and report a missing index instead of a context that is not
        // initialized, and `ensure_initialized` would skip the rebuild.
        state.environment.element_maps = new_element_maps();
        state.initialized = false;
        // A false result tells Python not to suppress an exception raised in the block.
        return nb::borrow(Py_False);
    });
}

// Runs `body` on the state under a shared borrow.
template <class Body>
nb::object read_state(PyObject* self, Body body) {
    // The result is turned into an owned Python object while the borrow is still held, so `body`
    // may return something made from references into the state. It must not call anything that
    // needs the exclusive borrow of the same context.
    ContextState& state = held(self).state.get();
    BorrowState::Shared borrow(held(self).borrow);
    return nb::object(body(state));
}

// The shape shared by the property getters: errors are handled by `guarded_object`, as in the
// other entries, and the state is read under a shared borrow. None of the getters asks for a built
// market, so they work before `initialize` and after `__exit__`.
template <class Body>
PyObject* getter_entry(PyObject* self, Body body) {
    return guarded_object([&] { return read_state(self, body); });
}

// Takes the date from the same `quotes_in_use()` store that `quotes_getter` returns, so a caller
// who reads both sees one consistent pair.
PyObject* reference_date_getter(PyObject* self, void*) {
    return getter_entry(self, [](ContextState& s) {
        return DateClass::create(s.environment.quotes_in_use().reference_date());
    });
}
PyObject* evaluation_date_getter(PyObject* self, void*) {
    return getter_entry(self, [](ContextState& s) { return DateClass::create(s.environment.quotes.reference_date()); });
}
PyObject* quote_level_getter(PyObject* self, void*) {
    return getter_entry(self, [](ContextState& s) { return LevelClass::from_native(s.environment.quote_level); });
}

// The store classes make their objects from a value through from_dict-like
// builders only; a new object is made by copying through the class's own value
// wrapper.
PyObject* quotes_getter(PyObject* self, void*) {
    return getter_entry(self, [](ContextState& s) { return create_quote_store(s.environment.quotes_in_use()); });
}
PyObject* fixings_getter(PyObject* self, void*) {
    return getter_entry(self, [](ContextState& s) { return create_fixing_store(s.environment.fixings); });
}
PyObject* fx_getter(PyObject* self, void*) {
    return getter_entry(self, [](ContextState& s) { return create_fx_store(s.environment.fx); });
}
// The base currency and base index are the two collateral fields that `with_csa_policy` sets;
// `csa_policy_getter` shows the same two fields as one object.
PyObject* base_currency_getter(PyObject* self, void*) {
    return getter_entry(self,
                        [](ContextState& s) { return CurrencyClass::from_native(s.environment.collateral_currency); });
}
PyObject* base_index_getter(PyObject* self, void*) {
    return getter_entry(self, [](ContextState& s) { return MarketIndexClass::create(s.environment.collateral_index); });
}
// Puts a policy object together from the environment's two fields on each access. It therefore
// returns a policy even when the constructor was given none, and the result is not the object that
// was passed in.
PyObject* csa_policy_getter(PyObject* self, void*) {
    return getter_entry(self, [](ContextState& s) {
        return create_csa_policy(CsaPolicyValue{s.environment.collateral_currency, s.environment.collateral_index});
    });
}

// Makes a new list of new objects on each access. A caller may change the list without affecting
// the context, and no records give an empty list rather than `None`.
template <class Class, class Records>
nb::object configuration_objects(const Records& records) {
    nb::list list;
    for (const auto& record : records) list.append(Class::create(record));
    return list;
}

PyObject* curve_configurations_getter(PyObject* self, void*) {
    return getter_entry(self, [](ContextState& s) {
        return configuration_objects<CurveConfigurationClass>(s.environment.curve_configurations);
    });
}
PyObject* credit_curve_configurations_getter(PyObject* self, void*) {
    return getter_entry(self, [](ContextState& s) {
        return configuration_objects<CreditCurveConfigurationClass>(s.environment.credit_curve_configurations);
    });
}
PyObject* volatility_surface_configurations_getter(PyObject* self, void*) {
    return getter_entry(self, [](ContextState& s) {
        return configuration_objects<VolatilitySurfaceConfigurationClass>(
            s.environment.volatility_surface_configurations);
    });
}
PyObject* volatility_cube_configurations_getter(PyObject* self, void*) {
    return getter_entry(self, [](ContextState& s) {
        return configuration_objects<VolatilityCubeConfigurationClass>(s.environment.volatility_cube_configurations);
    });
}
PyObject* simulation_configurations_getter(PyObject* self, void*) {
    return getter_entry(self, [](ContextState& s) {
        return configuration_objects<SimulationConfigurationClass>(s.environment.simulation_configurations);
    });
}
PyObject* pricer_configurations_getter(PyObject* self, void*) {
    return getter_entry(self, [](ContextState& s) {
        return configuration_objects<PricerConfigurationClass>(s.environment.pricer_configurations);
    });
}

// The gate for whatever needs built elements: lookups, listings, `evaluate` and
// `check_provider_context`. It only reads the flag, so the caller should hold a borrow while it
// tests and uses the state.
void require_initialized(const ContextState& state) {
    if (!state.initialized) raise_corvane_error(not_initialized_message);
}

// One element of a map by index: the explorer, or "<prefix><index>'".
template <class Map, class Create>
PyObject* look_up(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, const char* full_name,
                  Map ElementMaps::*map, const char* prefix, Create create) {
    return guarded_object([&] {
        // Not static, unlike the signatures of the single methods: `full_name` is a run-time
        // argument, and a static here would keep the name from the first call of each template
        // instantiation.
        const Signature<1> signature{full_name, {{{"index"}}}};
        auto bound = bind(signature, args, nargs, kwnames);
        return read_state(self, [&](ContextState& state) {
            // Tested before the index is read, so a context that is not built says so even if the
            // index is invalid too.
            require_initialized(state);
            const MarketIndex index = market_index_from_py(bound[0]);
            const Map& elements = state.environment.element_maps.*map;
            auto found = elements.find(index);
            // The prefix ends with an opening quote and the closing one is added here. With the
            // prefix of `volatility_cube` and an index whose text is SOFR, the message reads: no
            // volatility cube for index 'SOFR'.
            if (found == elements.end()) raise_corvane_error(prefix + index.to_string() + "'");
            // `found` points into the map, so the Python object is created before `read_state`
            // gives up the borrow.
            return create(found->second);
        });
    });
}

// Every element of a map, sorted by the index text (byte order, stable).
template <class Map, class Create>
PyObject* list_all(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, const char* full_name,
                   Map ElementMaps::*map, Create create) {
    return guarded_object([&] {
        const Signature<0> signature{full_name, {}};
        bind(signature, args, nargs, kwnames);
        return read_state(self, [&](ContextState& state) {
            require_initialized(state);
            const Map& elements = state.environment.element_maps.*map;
            // Pointers to the map's entries are sorted, so no curve or surface is copied for the
            // ordering. They stay valid because the shared borrow is held: `exit_entry`, which
            // swaps the maps, needs the exclusive one.
            std::vector<std::pair<const MarketIndex*, const typename Map::mapped_type*>> entries;
            for (const auto& [index, element] : elements) entries.emplace_back(&index, &element);
            // The sort makes the result independent of the map's own iteration order. Byte order
            // puts capitals before small letters: a text starting with Z (90) comes before one
            // starting with a (97).
            std::stable_sort(entries.begin(), entries.end(),
                             [](const auto& a, const auto& b) { return less_by_market_index_text(*a.first, *b.first); });
            nb::list list;
            for (const auto& entry : entries) list.append(create(*entry.second));
            return nb::object(std::move(list));
        });
    });
}

// This and the methods down to `simulations` come in pairs over one map each: the singular form
// raises for an unknown index, the plural returns an empty list when nothing of the kind was
// built. The member pointer and the creator must belong to the same element type.
PyObject* curve(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return look_up(self, args, nargs, kwnames, "PricingContext.curve()", &ElementMaps::discount_curves,
                   "no bootstrapped curve for index '", &create_discount_curve);
}
PyObject* curves(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return list_all(self, args, nargs, kwnames, "PricingContext.curves()", &ElementMaps::discount_curves,
                    &create_discount_curve);
}
PyObject* volatility_surface(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return look_up(self, args, nargs, kwnames, "PricingContext.volatility_surface()",
                   &ElementMaps::volatility_surfaces, "no volatility surface for index '", &create_volatility_surface);
}
PyObject* volatility_surfaces(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return list_all(self, args, nargs, kwnames, "PricingContext.volatility_surfaces()",
                    &ElementMaps::volatility_surfaces, &create_volatility_surface);
}
PyObject* volatility_cube(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return look_up(self, args, nargs, kwnames, "PricingContext.volatility_cube()", &ElementMaps::volatility_cubes,
                   "no volatility cube for index '", &create_volatility_cube);
}
PyObject* volatility_cubes(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return list_all(self, args, nargs, kwnames, "PricingContext.volatility_cubes()", &ElementMaps::volatility_cubes,
                    &create_volatility_cube);
}
PyObject* simulation(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return look_up(self, args, nargs, kwnames, "PricingContext.simulation()", &ElementMaps::simulations,
                   "no simulation for index '", &create_simulation);
}
PyObject* simulations(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return list_all(self, args, nargs, kwnames, "PricingContext.simulations()", &ElementMaps::simulations,
                    &create_simulation);
}

// Adds a pricer to the context's registry. It needs no built market, and since the registry is not
// part of the element maps, a registration outlasts a `with` block.
PyObject* register_pricer(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded_object([&] {
        static const Signature<2> signature{"PricingContext.register_pricer()", {{{"trade_type"}, {"pricer"}}}};
        auto bound = bind(signature, args, nargs, kwnames);
        // Declared outside the inner scope so that what the registry hands back is released after
        // the exclusive borrow has ended. Dropping the last reference to a Python object can run
        // its `__del__`, and that code may call this context again.
        nb::object replaced;
        {
            ContextState& state = held(self).state.get();
            BorrowState::Exclusive borrow(changing(self, "PricingContext.register_pricer()", RunNeed::Context));
            require_class(bound[0], "trade_type");
            replaced = state.registry.add(bound[0], bound[1]);
        }
        return nb::none();
    });
}

// Removes a registration and reports whether there was one: a class that was never registered
// gives `False` and no error.
PyObject* unregister_pricer(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded_object([&] {
        static const Signature<1> signature{"PricingContext.unregister_pricer()", {{{"trade_type"}}}};
        auto bound = bind(signature, args, nargs, kwnames);
        // Outlives the borrow for the same reason as `replaced` in `register_pricer`: the removed
        // objects may run Python code when their last reference goes.
        std::vector<std::pair<nb::object, nb::object>> removed;
        {
            ContextState& state = held(self).state.get();
            BorrowState::Exclusive borrow(changing(self, "PricingContext.unregister_pricer()", RunNeed::Context));
            require_class(bound[0], "trade_type");
            removed = state.registry.remove(bound[0]);
        }
        return nb::borrow(removed.empty() ? Py_False : Py_True);
    });
}

// Asks the registry with the same `find` that `evaluate` uses, so the answer is the pricer
// `evaluate` would call for this trade as long as the registry is unchanged. It also works on a
// context that is not built.
PyObject* pricer_for(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded_object([&] {
        static const Signature<1> signature{"PricingContext.pricer_for()", {{{"trade"}}}};
        auto bound = bind(signature, args, nargs, kwnames);
        nb::object pricer = read_state(self, [&](ContextState& state) { return state.registry.find(bound[0]); });
        // An invalid handle means no registration matched; it becomes `None`, since a null result
        // without an exception set is an error to CPython.
        return pricer.is_valid() ? pricer : nb::none();
    });
}

// Chooses between two ways to value a trade. The registry is asked first, so a Python pricer wins
// over the built-in valuation even for built-in trade classes. Either way the market must have
// been built.
PyObject* evaluate(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return guarded_object([&]() -> nb::object {
        static const Signature<2> signature{"PricingContext.evaluate()", {{{"trade"}, {"requests", false}}}};
        auto bound = bind(signature, args, nargs, kwnames);
        ContextPayload& context = held(self);
        ContextState& state = context.state.get();
        // Refused before any borrow is taken or argument converted, because a valuation uses the
        // thread's tape, which an active run may hold.
        refuse_inside_run(self, "PricingContext.evaluate()", RunNeed::Tape);
        // Both values are declared outside the borrow's scope because the Python pricer needs them
        // after it. `pricer` owns a reference, so the pricer stays alive even if it unregisters
        // itself while it runs.
        nb::object pricer;
        std::vector<Request> requests;
        {
            BorrowState::Shared borrow(context.borrow);
            nb::object list;
            if (bound.given(1)) list = sequence_argument(bound[1], "requests");
            require_initialized(state);
            // A null pointer stands for requests that were not given, which keeps them apart from
            // an empty list passed by the caller.
            requests = requests_argument(list.is_valid() ? list.ptr() : nullptr);
            pricer = state.registry.find(bound[0]);
            // With no registered pricer the built-in valuation runs here, still under the shared
            // borrow, so the curves it reads cannot be replaced or dropped meanwhile.
            if (!pricer.is_valid()) return evaluate_native(state, bound[0], requests);
        }
        // The pricer runs without the context's borrow: it may use the context freely.
        nb::object keep_alive = nb::borrow(self);
        // The extra reference held above keeps the context alive for the whole call, even if the
        // pricer's code drops the last other one.
        return call_python_pricer(pricer, bound[0], requests, self);
    });
}

// CPython keeps pointers into this table for the life of the type, so it must have static storage,
// and the null entry marks its end. The part of each text before the `--` line becomes the
// method's text signature. It is written by hand and has to agree with the `Signature` object in
// the method.
PyMethodDef methods[] = {
    {"initialize", as_method(&initialize), fastcall_method,
     "initialize($self)\n--\n\nBootstraps curves and builds volatility surfaces/cubes and simulations.\n\n"
     "`__enter__` calls this, so it is only needed when the context is used outside a\n`with` block."},
    {"curves", as_method(&curves), fastcall_method,
     "curves($self)\n--\n\nAll bootstrapped discount curves, sorted by market index."},
    {"curve", as_method(&curve), fastcall_method, "curve($self, index)\n--\n\nA bootstrapped discount curve by market index."},
    {"volatility_surfaces", as_method(&volatility_surfaces), fastcall_method,
     "volatility_surfaces($self)\n--\n\nAll constructed volatility surfaces, sorted by market index."},
    {"volatility_surface", as_method(&volatility_surface), fastcall_method,
     "volatility_surface($self, index)\n--\n\nA constructed volatility surface by market index."},
    {"volatility_cubes", as_method(&volatility_cubes), fastcall_method,
     "volatility_cubes($self)\n--\n\nAll constructed volatility cubes, sorted by market index."},
    {"volatility_cube", as_method(&volatility_cube), fastcall_method,
     "volatility_cube($self, index)\n--\n\nA constructed volatility cube by market index."},
    {"simulations", as_method(&simulations), fastcall_method,
     "simulations($self)\n--\n\nAll constructed Monte Carlo simulations, sorted by market index."},
    {"simulation", as_method(&simulation), fastcall_method,
     "simulation($self, index)\n--\n\nA constructed Monte Carlo simulation by market index."},
    {"register_pricer", as_method(&register_pricer), fastcall_method,
     "register_pricer($self, trade_type, pricer)\n--\n\nRegisters (or replaces) a Python pricer for a Python trade class.\n\n"
     "The most specific exact type is selected first; registered base classes\n"
     "also handle their subclasses. Python registrations take precedence over\n"
     "built-in dispatch, which makes built-in trade classes overridable too.\n"
     "A `Trade` whose class has no registration is looked up by its instrument's\n"
     "class the same way, so `register_pricer(Swap, pricer)` prices `Trade(swap)`."},
    {"unregister_pricer", as_method(&unregister_pricer), fastcall_method,
     "unregister_pricer($self, trade_type)\n--\n\nRemoves the Python pricer registered for an exact trade class."},
    {"pricer_for", as_method(&pricer_for), fastcall_method,
     "pricer_for($self, trade)\n--\n\nReturns the Python pricer selected for a trade, or `None` when built-in\n"
     "dispatch will be used."},
    {"__enter__", as_method(&enter), fastcall_method, "__enter__($self)\n--\n\n"},
    {"__exit__", as_method(&exit_entry), fastcall_method,
     "__exit__($self, _exc_type=None, _exc_value=None, _traceback=None)\n--\n\n"},
    {"evaluate_script", as_method(&context_evaluate_script), fastcall_method, evaluate_script_doc},
    {"evaluate", as_method(&evaluate), fastcall_method,
     "evaluate($self, trade, requests=None)\n--\n\nEvaluates a trade.\n\n"
     "`requests` is a list of `Request` values or their string names; it defaults\nto `[Request.Value]`."},
    {"run_xva", as_method(&context_run_xva), fastcall_method, run_xva_doc},
    {nullptr, nullptr, 0, nullptr},
};

// The null in the setter position makes these properties read-only: assigning to one raises
// AttributeError. As with the methods, the table must outlive the type and end in a null entry.
PyGetSetDef getset[] = {
    {"reference_date", &reference_date_getter, nullptr, "Reference date of the underlying quote store.", nullptr},
    {"evaluation_date", &evaluation_date_getter, nullptr,
     "Alias for `reference_date`, matching the `MarketDataProvider` contract.", nullptr},
    {"quote_level", &quote_level_getter, nullptr,
     "Quote level used for construction and calibration; defaults to `Level.Mid`.", nullptr},
    {"quotes", &quotes_getter, nullptr, "The quote store the context was built from.", nullptr},
    {"fixings", &fixings_getter, nullptr, "Historical fixings available to built-in and Python pricers.", nullptr},
    {"fx", &fx_getter, nullptr, "FX spot store available to built-in and Python pricers.", nullptr},
    {"base_currency", &base_currency_getter, nullptr, "Base collateral currency used for curve construction.",
     nullptr},
    {"base_index", &base_index_getter, nullptr, "Base collateral/remuneration index used by the context.", nullptr},
    {"csa_policy", &csa_policy_getter, nullptr,
     "Default collateral policy used for curve construction and derivative valuation.", nullptr},
    {"curve_configurations", &curve_configurations_getter, nullptr,
     "The original curve configurations (bootstrap inputs).", nullptr},
    {"credit_curve_configurations", &credit_curve_configurations_getter, nullptr,
     "The original credit curve configurations (bootstrap inputs).", nullptr},
    {"volatility_surface_configurations", &volatility_surface_configurations_getter, nullptr,
     "The original volatility surface configurations.", nullptr},
    {"volatility_cube_configurations", &volatility_cube_configurations_getter, nullptr,
     "The original volatility cube configurations.", nullptr},
    {"simulation_configurations", &simulation_configurations_getter, nullptr,
     "The original simulation configurations.", nullptr},
    {"pricer_configurations", &pricer_configurations_getter, nullptr,
     "Instrument-level pricer selections and typed model assignments.", nullptr},
    dict_getset(),
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Ties the constructor, the method table and the property table into one type. The first line of
// the class text repeats the parameters and defaults of `context_new` by hand, so the two must be
// changed together.
PyTypeObject* build() {
    static const ClassSpec class_spec{
        "PricingContext", "corvane.PricingContext",
        "PricingContext(quotes, curves, fixings=None, fx=None, volatility_surfaces=None, volatility_cubes=None, "
        "pricer_configurations=None, simulations=None, csa_policy=None, fixed_income_policy=None, scenarios=None, "
        "quote_level=None, credit_curves=None)\n--\n\n"
        "Market data context for pricing.\n\n"
        "Use it as a context manager:\n\n"
        "```python\n"
        "quotes = corvane.QuoteStore.from_json(\"quotes.json\")\n"
        "curves = corvane.CurveConfiguration.from_json(\"curve_specs.json\")\n"
        "csa = corvane.SingleCurveCSADiscountPolicy(collateral_currency=\"USD\", collateral_index=\"SOFR\")\n"
        "trade = corvane.Trade(swap, quotes.reference_date)\n"
        "with corvane.PricingContext(quotes=quotes, curves=curves, csa_policy=csa) as ctx:\n"
        "    results = ctx.evaluate(trade, requests=[\"Value\", \"Sensitivities\"])\n"
        "```\n\n"
        "`csa_policy` is the CSA every derivative is discounted under; left out, it is\n"
        "`SingleCurveCSADiscountPolicy(\"USD\", \"SOFR\")`: USD collateral remunerated at SOFR,\n"
        "so flows in any other currency are discounted on its `Collateral(<currency>, USD)`\n"
        "curve, built from FX forwards and the spot. A desk collateralised in another\n"
        "currency names its own, for example\n"
        "`csa_policy=SingleCurveCSADiscountPolicy(\"JPY\", \"TONAR\")`.\n\n"
        "The guides that help texts cite (docs/conventions.md, docs/quotes.md, docs/xva.md and\n"
        "the others) are the docs/ folder of corvane's source distribution, beside its README.md.",
        true, true};
    // All state is set in `tp_new`, so a context is complete before Python calls `__init__`; a
    // subclass that overrides `__init__` without calling the base still gets a usable object.
    return build_type<ContextPayload>(class_spec, {
                                                {Py_tp_new, reinterpret_cast<void*>(&context_new)},
                                                {Py_tp_init, reinterpret_cast<void*>(&init_noop)},
                                                {Py_tp_methods, methods},
                                                {Py_tp_getset, getset},
                                            });
}

}  // namespace

// The static cell keeps the type between calls, so that `build` is needed on first use only and
// each caller compares against the same type object.
PyTypeObject* pricing_context_type() {
    static PyTypeObject* cell = nullptr;
    return lazy_type(cell, "PricingContext", &build);
}

// Checks a market data provider before it is used. An object of another class is accepted at once,
// since only a PricingContext has the flag tested here; for a context the test runs under a shared
// borrow.
void check_provider_context(PyObject* context) {
    if (!is_instance(context, pricing_context_type())) return;
    ContextPayload& payload_ = held(context);
    ContextState& state = payload_.state.get();
    // `PythonErrorSet` signals that a Python exception is already set, so the handler asks Python
    // which one it is instead of looking at the C++ object.
    try {
        BorrowState::Shared borrow(payload_.borrow);
        require_initialized(state);
    } catch (const PythonErrorSet&) {
        // A mutably borrowed context is let through; the refusal stays raised.
        if (PyErr_ExceptionMatches(PyExc_RuntimeError)) {
            // The function returns normally from here, and CPython treats an exception still set
            // after a successful call as an error, so it has to be cleared.
            PyErr_Clear();
            return;
        }
        // Anything that does not match RuntimeError goes on to the caller with Python's exception
        // still set.
        throw;
    }
}

}  // namespace corvane::py
