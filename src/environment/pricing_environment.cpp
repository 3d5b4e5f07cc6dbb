/*
 * Builds the curves, volatilities and simulations of a market from its quotes and configurations,
 * then serves lookups and model calibrations from them. The builder steps take an environment by
 * value, replace inputs and return it, building nothing. build() checks the inputs, shocks the
 * quotes and fills element_maps in order of dependency, each stage reading what earlier ones
 * inserted. The calibrations read those maps too, so build() has to come first.
 */
#include "environment/pricing_environment.hpp"

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>

#include "environment/elements/curve_discount_policy.hpp"
#include "indices/shown_index.hpp"
#include "instruments/calibration/calibration_instrument_data.hpp"
#include "models/hullwhite/hull_white_calibration.hpp"
#include "rates/bootstrapping/bootstrap_curves.hpp"
#include "rates/bootstrapping/credit_curve_bootstrapper.hpp"
#include "rates/bootstrapping/index_map.hpp"
#include "volatility/black_term_volatility.hpp"
#include "volatility/calibration_basket_selection.hpp"
#include "volatility/hull_white_volatility_calibration.hpp"
#include "volatility/volatility_builder.hpp"

namespace corvane {

namespace {

// A simulation's refusal of a missing surface or cube, with the entry that asked for
// it: the first whose model calibrates on it, the simulations being built in order.
CoreError simulation_asking(const std::vector<SimulationConfiguration>& simulations, CoreError error) {
    for (const SimulationConfiguration& simulation : simulations) {
        // A null calibration means the model does not calibrate, so that simulation cannot have
        // asked for a volatility. The visit requires every model alternative to offer
        // parameter_source.calibration(); a new one without it does not compile.
        const ModelCalibrationConfiguration* calibration = std::visit(
            [](const auto& model) { return model.parameter_source.calibration(); }, simulation.model.model);
        if (calibration == nullptr) continue;
        error = volatility_asked_by(std::move(error), calibration->source,
                                    "the SimulationConfiguration for " + shown_index(simulation.market_index) +
                                        ", whose model calibrates on it");
    }
    return error;
}

Result<void> validate_pricer_configurations(const std::vector<PricerConfiguration>& configurations) {
    std::set<InstrumentType> seen;
    for (const PricerConfiguration& configuration : configurations) {
        const std::string type_name(name(configuration.instrument_type));
        if (Result<void> valid = configuration.validate(); !valid.ok()) {
            return CoreError::with_context(std::move(valid).error(), "validating pricer configuration for " + type_name);
        }
        // insert reports false for a type already in the set: with types A, B, A the third entry
        // is refused. After a successful build the first match in pricer_configuration() is
        // therefore the only one.
        if (!seen.insert(configuration.instrument_type).second) {
            return CoreError::invalid_value("Duplicate pricer configuration for instrument type " + type_name);
        }
    }
    return {};
}

// Replaces entries with the same index and leaves the target's other entries alone. The source's
// elements are moved from, so it must not be read afterwards.
template <class Map, class Source>
void insert_all(Map& target, Source&& source) {
    for (auto& [index, element] : source) target.insert_or_assign(index, std::move(element));
}

}  // namespace

// The context holds the address of this environment's fixings and the caller's cache pointer, so
// it must not outlive either. The discount policy is made afresh from the collateral pair on each
// call.
BootstrapContext PricingEnvironment::bootstrap_inputs(CalibrationEntryCache* cache) const {
    return BootstrapContext{quote_calibration_instruments(), curve_configurations,
                            curve_discount_policy_from_csa(collateral_index, collateral_currency), fx, &fixings, cache};
}

// Returns at the first failure without rolling back: the maps keep what earlier steps inserted.
// The store of calibrations is replaced, not cleared, so a response that shares the former one
// keeps it intact.
Result<void> PricingEnvironment::build() {
    // Calibrations of an earlier market are never read again.
    calibrated_models = std::make_shared<CalibratedModels>();

    // 0. The market's levels: the quote and FX stores keep their values as given,
    //    the market refuses those no valuation can read.
    CORVANE_TRY(quotes.check_levels());
    // Both checks come before step 2, so they see the levels as given, not the shocked ones.
    CORVANE_TRY(fx.check_rates());

    // 1. Pricer configurations: each validated before its type is tested for repeats.
    CORVANE_TRY(validate_pricer_configurations(pricer_configurations));

    // 2. Market scenarios, accumulated on one copy of the quotes; a failure keeps the
    //    previous shocked quotes.
    if (scenarios.empty()) {
        // Drops the shocked copy that an earlier build with scenarios may have left.
        scenario_quotes.reset();
    } else {
        // All shocks are checked before any is applied, so an invalid last scenario is reported
        // ahead of an earlier one that would fail to apply.
        for (const Scenario& scenario : scenarios) CORVANE_TRY(scenario.check_shock());
        QuoteStore shocked = quotes;
        for (const Scenario& scenario : scenarios) {
            Result<std::size_t> applied = shocked.apply_scenario(scenario);
            if (!applied.ok()) return CoreError::with_context(std::move(applied).error(), "applying market scenario");
        }
        // Stored only after the whole list has been applied, so a partly shocked copy never
        // becomes the market.
        scenario_quotes = std::move(shocked);
    }
    // Chosen once scenario_quotes is settled, and passed to every stage below so that curves,
    // volatilities and simulations come from the same quotes.
    const QuoteStore& quotes_now = quotes_in_use();

    // 3. Discount curves, always, also without configurations.
    {
        // The cache is a member of the environment, so what the bootstrap keeps there outlasts
        // this call.
        const BootstrapContext inputs = bootstrap_inputs(&calibration_entries);
        Result<IndexMap<CurveElement>> curves = bootstrap_curves(inputs, quotes_now, quote_level);
        if (!curves.ok()) return CoreError::with_context(std::move(curves).error(), "bootstrapping discount curves");
        insert_all(element_maps.discount_curves, *curves);
    }

    // 4. Credit curves, stripped against the discount curves just built.
    if (!credit_curve_configurations.empty()) {
        // The credit builder takes an IndexMap, not the unordered map of the environment. Filling
        // one copies shared handles, not the curves themselves, and includes every discount curve
        // the environment holds.
        IndexMap<CurveElement> discount_curves;
        for (const auto& [index, element] : element_maps.discount_curves) discount_curves.insert_or_assign(index, element);
        Result<IndexMap<CreditCurveElement>> credit =
            build_credit_curve(credit_curve_configurations, quotes_now, quote_level, discount_curves);
        if (!credit.ok()) return CoreError::with_context(std::move(credit).error(), "bootstrapping credit curves");
        insert_all(element_maps.credit_curves, *credit);
    }

    // 5. Volatility surfaces.
    if (!volatility_surface_configurations.empty()) {
        Result<VolatilitySurfaceMap> surfaces =
            build_volatility_surfaces(volatility_surface_configurations, quotes_now, quote_level);
        if (!surfaces.ok()) {
            return CoreError::with_context(std::move(surfaces).error(), "initializing volatility surfaces");
        }
        insert_all(element_maps.volatility_surfaces, *surfaces);
    }

    // 6. Volatility cubes.
    if (!volatility_cube_configurations.empty()) {
        Result<VolatilityCubeMap> cubes = build_volatility_cubes(volatility_cube_configurations, quotes_now, quote_level);
        if (!cubes.ok()) return CoreError::with_context(std::move(cubes).error(), "initializing volatility cubes");
        insert_all(element_maps.volatility_cubes, *cubes);
    }

    // 7. Simulations, which read the curves and volatilities built above.
    if (!simulation_configurations.empty()) {
        // The results are inserted only after all simulations are built, so one simulation cannot
        // read another of the same build through the environment.
        Result<std::vector<SimulationElement>> simulations =
            build_simulations(simulation_configurations, *this, quotes_now, quote_level, fixings);
        if (!simulations.ok()) {
            // The asking simulation is added to the error first, so the context encloses the
            // complete refusal.
            return CoreError::with_context(simulation_asking(simulation_configurations, std::move(simulations).error()),
                                           "building Monte Carlo simulations");
        }
        for (SimulationElement& simulation : *simulations) {
            // The key is copied out because the element that owns it is moved in the same call; a
            // reference to the member could be read after the move had emptied it. Should two
            // elements share an index, the later one stays.
            MarketIndex index = simulation.market_index;
            element_maps.simulations.insert_or_assign(std::move(index), std::move(simulation));
        }
    }
    return {};
}

// Null when the type has no configuration. The pointer leads into pricer_configurations and lapses
// when that vector is replaced.
const PricerConfiguration* PricingEnvironment::pricer_configuration(InstrumentType type) const {
    for (const PricerConfiguration& configuration : pricer_configurations) {
        if (configuration.instrument_type == type) return &configuration;
    }
    return nullptr;
}

const CurveElement* PricingEnvironment::find_curve(const DiscountCurveMap& curves, const MarketIndex& index) {
    // Spares hashing the index when there are no curves.
    if (curves.empty()) return nullptr;
    const auto it = curves.find(index);
    return it == curves.end() ? nullptr : &it->second;
}

const CurveElement* PricingEnvironment::discount_curve(const MarketIndex& index) const {
    return find_curve(element_maps.discount_curves, index);
}

Result<MarketIndex> PricingEnvironment::calibration_discount_index(
    const ModelCalibrationConfiguration& settings) const {
    // Only the collateral policy is used here, without the fixed-income half the bootstrap has.
    // The index comes from the surface or cube the calibration reads, not from the model's curve.
    const SingleCurveCSADiscountPolicy csa(collateral_index, collateral_currency);
    // The leading :: is needed: unqualified, the name would find this member function instead of
    // the free one.
    return ::corvane::calibration_discount_index(&csa, settings.source.market_index);
}

// model.curve must be set before the call, as it is dereferenced without a test. Any error from
// the discount index, the basket or the curve lookup returns before the calibration starts.
Result<void> PricingEnvironment::calibrate_hull_white_to_volatility(HullWhite& model, const MarketIndex& curve_index,
                                                                    const ModelCalibrationConfiguration& settings,
                                                                    const QuoteSource& quotes, Level level) const {
    const MarketIndex discount_index = CORVANE_TRY(calibration_discount_index(settings));
    // The discount curve, read as the model's curve is when it is that curve.
    std::optional<CurveReadGuard> borrowed;
    // Guard and view are declared outside the branch because both must live until the calibration
    // returns. The guard comes first, so it is destroyed last and the view never outlasts the
    // borrow it reads through.
    std::optional<PlainCurveView> discount;
    // When both indices are equal, nothing is looked up: the model's own curve fills both places
    // in `curves`, and the environment need not hold a curve for that index.
    if (!(discount_index == curve_index)) {
        const CurveElement* element = discount_curve(discount_index);
        if (!element) {
            // The basket's own refusals (a missing surface or cube) come first.
            CORVANE_TRY(select_calibration_basket(settings, element_maps.volatility_maps()));
            // Reached only when the basket could be selected, so the curve is what is missing.
            return CoreError::not_found("Calibration curve not found for " + shown_index(discount_index));
        }
        borrowed.emplace(element->borrow());
        discount.emplace(**borrowed);
    }
    const CalibrationCurves<double> curves{*model.curve, curve_index,
                                           discount ? *discount : *model.curve, discount_index};
    return ::corvane::calibrate_hull_white_to_volatility(model, settings, element_maps.volatility_maps(), quotes,
                                                         curves, level);
}

// Takes no quotes and no level, unlike the Hull-White calibration: its volatilities come from the
// built surfaces and cubes.
Result<PiecewiseConstantVolatility> PricingEnvironment::bootstrap_black_term_volatility(
    const ModelCalibrationConfiguration& settings, Date evaluation_date, DayCounter day_counter) const {
    return ::corvane::bootstrap_black_term_volatility(settings, element_maps.volatility_maps(), evaluation_date,
                                                      day_counter);
}

PricingEnvironment PricingEnvironmentBuilder::create() { return PricingEnvironment(); }

PricingEnvironment PricingEnvironmentBuilder::with_quotes(PricingEnvironment environment, QuoteStore quotes) {
    environment.quotes = std::move(quotes);
    // The shocked copy was derived from the quotes just replaced; build() makes a new one if there
    // are scenarios.
    environment.scenario_quotes.reset();
    return environment;
}

PricingEnvironment PricingEnvironmentBuilder::with_scenarios(PricingEnvironment environment,
                                                             std::vector<Scenario> scenarios) {
    environment.scenarios = std::move(scenarios);
    // The shocks of the former scenarios no longer apply. No builder step touches element_maps, so
    // new scenarios reach the curves and volatilities only through another build().
    environment.scenario_quotes.reset();
    return environment;
}

PricingEnvironment PricingEnvironmentBuilder::with_curve_configurations(PricingEnvironment environment,
                                                                        std::vector<CurveConfiguration> configurations) {
    // The new list replaces the old one whole; nothing is appended or checked here.
    environment.curve_configurations = std::move(configurations);
    return environment;
}

PricingEnvironment PricingEnvironmentBuilder::with_credit_curve_configurations(
    PricingEnvironment environment, std::vector<CreditCurveConfiguration> configurations) {
    environment.credit_curve_configurations = std::move(configurations);
    return environment;
}

PricingEnvironment PricingEnvironmentBuilder::with_volatility_surface_configurations(
    PricingEnvironment environment, std::vector<VolatilitySurfaceConfiguration> configurations) {
    environment.volatility_surface_configurations = std::move(configurations);
    return environment;
}

PricingEnvironment PricingEnvironmentBuilder::with_volatility_cube_configurations(
    PricingEnvironment environment, std::vector<VolatilityCubeConfiguration> configurations) {
    environment.volatility_cube_configurations = std::move(configurations);
    return environment;
}

PricingEnvironment PricingEnvironmentBuilder::with_simulation_configurations(
    PricingEnvironment environment, std::vector<SimulationConfiguration> configurations) {
    environment.simulation_configurations = std::move(configurations);
    return environment;
}

PricingEnvironment PricingEnvironmentBuilder::with_pricer_configurations(
    PricingEnvironment environment, std::vector<PricerConfiguration> configurations) {
    // Invalid entries and repeated types are accepted here and refused by build().
    environment.pricer_configurations = std::move(configurations);
    return environment;
}

PricingEnvironment PricingEnvironmentBuilder::with_fixings(PricingEnvironment environment, FixingStore fixings) {
    // build() passes these fixings to both the curve bootstrap and the simulations.
    environment.fixings = std::move(fixings);
    return environment;
}

PricingEnvironment PricingEnvironmentBuilder::with_fx(PricingEnvironment environment, FxStore fx) {
    // The rates are not tested until build() calls check_rates().
    environment.fx = std::move(fx);
    return environment;
}

PricingEnvironment PricingEnvironmentBuilder::with_csa_policy(PricingEnvironment environment,
                                                              MarketIndex collateral_index,
                                                              Currency collateral_currency) {
    // Index and currency are set together because every discount policy here is made from the
    // pair. calibration_discount_index() follows the new pair at once, while the curves already
    // built still reflect the old one until build() runs again.
    environment.collateral_index = std::move(collateral_index);
    environment.collateral_currency = collateral_currency;
    return environment;
}

}  // namespace corvane
