// PricingEnvironment: the built market of one pricing context. It keeps the
// context's market inputs (quotes, fixings, FX spots, configurations, the CSA,
// scenarios, the quote level) and, once built, the curves, volatility surfaces and
// cubes and simulations made from them, keyed by MarketIndex. Valuations read it
// through `resolve`, `pricer_configuration` and `find_curve`.
//
// The build runs fixed stages: check the quote levels and the FX rates, validate the
// pricer configurations, apply the scenarios to a copy of the quotes, bootstrap the
// discount curves, then (each only when configured) the credit curves, the
// volatility surfaces and cubes, and the simulations. After the scenario stage every stage reads the quote store in use:
// the shocked copy when there is one, else `quotes`. A failing stage stops the
// build with its error wrapped in the stage's text; what earlier stages built stays.
//
// The thread rule, for the whole library. An environment, its copies and all they
// reach are bound to the thread that built it: the curves, surfaces and cubes
// (shared handles with plain borrow counts, holding numbers that are nodes of that
// thread's tape, which every recording valuation links afresh under an exclusive
// borrow), the simulations, the responses resolved from it, the pricers and models
// made over them, and the store of kept calibrations; none of them takes a lock.
// A handle refuses a borrow on any other thread as an internal fault, as the kept
// calibrations (ThreadOwner) refuse any use there, and the
// binding refuses a context, trade or explorer on a thread other than its own
// before any native call. Both tell threads apart by current_thread_identity(): a
// number a thread is given on its first request, never given again, also after the
// thread ends (unlike std::thread::id, which the system hands to a later thread). Only what is made for it crosses threads, and each
// thread has its own tape: an XVA run copies the market on the calling thread into
// an XvaEngine of plain numbers, which its workers share read-only with the
// request lists their models answer, each building its own active numbers and
// models; the run's table of normals fills each row once under an atomic flag, and
// a RunMonitor counts the work with atomics.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "environment/calibrated_models.hpp"
#include "environment/element_maps.hpp"
#include "environment/market_data_request.hpp"
#include "environment/market_data_response.hpp"
#include "fixings/fixing_store.hpp"
#include "foundation/errors/result.hpp"
#include "indices/currency.hpp"
#include "indices/market_index.hpp"
#include "instruments/instrument_type.hpp"
#include "models/model_environment.hpp"
#include "models/simulation/monte_carlo.hpp"
#include "pricer_configuration/pricer_configuration.hpp"
#include "quotes/fx_store.hpp"
#include "quotes/level.hpp"
#include "quotes/quote_store.hpp"
#include "quotes/scenario.hpp"
#include "rates/bootstrapping/bootstrap_context.hpp"
#include "rates/bootstrapping/credit_curve_configuration.hpp"
#include "rates/bootstrapping/curve_configuration.hpp"
#include "volatility/volatility_configuration.hpp"

namespace corvane {

class PricingEnvironment final : public ModelEnvironment {
public:
    // Inputs, replaced by the builder's setters.
    QuoteStore quotes{Date::from_ymd(1970, 1, 1)};
    std::vector<CurveConfiguration> curve_configurations;
    std::vector<CreditCurveConfiguration> credit_curve_configurations;
    std::vector<VolatilitySurfaceConfiguration> volatility_surface_configurations;
    std::vector<VolatilityCubeConfiguration> volatility_cube_configurations;
    std::vector<PricerConfiguration> pricer_configurations;
    std::vector<SimulationConfiguration> simulation_configurations;
    FixingStore fixings;
    FxStore fx;
    // The CSA of the context: the collateral curve and its currency.
    MarketIndex collateral_index = MarketIndex::Tag::SOFR;
    Currency collateral_currency = Currency::USD;
    std::vector<Scenario> scenarios;
    Level quote_level = Level::Mid;  // written directly by the caller

    // Built state.
    std::optional<QuoteStore> scenario_quotes;  // the quotes with every scenario applied
    ElementMaps element_maps = new_element_maps();
    // Calibration entries of earlier builds of this environment, reused by the next.
    CalibrationEntryCache calibration_entries;
    // The model calibrations valuations made on the built market, kept until the
    // next build (which starts an empty store).
    std::shared_ptr<CalibratedModels> calibrated_models = std::make_shared<CalibratedModels>();

    // The shocked quotes when the scenario stage made them, else `quotes`.
    const QuoteStore& quotes_in_use() const { return scenario_quotes ? *scenario_quotes : quotes; }

    // Runs the stages; success, or the failing stage's error:
    //   the refusal of a quote level or an FX rate (QuoteStore::check_levels,
    //   FxStore::check_rates), unwrapped, and of a scenario's shock
    //   (Scenario::check_shock), unwrapped,
    //   Context "validating pricer configuration for <type>" around a validation error,
    //   InvalidValue "Duplicate pricer configuration for instrument type <type>",
    //   Context "applying market scenario" / "bootstrapping discount curves" /
    //   "bootstrapping credit curves" / "initializing volatility surfaces" /
    //   "initializing volatility cubes" / "building Monte Carlo simulations".
    // Maps are filled by index (replacing), never emptied; dividend curves are never built.
    Result<void> build();

    // What the curve bootstrap reads of the inputs: the curve configurations, the
    // CSA's discount policies, the FX spots and fixings, with `cache` (optional) for
    // the calibration entries.
    BootstrapContext bootstrap_inputs(CalibrationEntryCache* cache) const;

    // The part of the built market a valuation asks for; the first missing piece
    // fails it with NotFound naming the piece. Reads the environment only.
    Result<MarketDataResponse> resolve(const MarketDataRequest& request) const;
    // The same, written into a fresh response the caller keeps (no copy or move of
    // its maps); on failure the response holds what was resolved before it.
    Result<void> resolve_into(const MarketDataRequest& request, MarketDataResponse& response) const;

    // The first configuration of the type, in list order, or null.
    const PricerConfiguration* pricer_configuration(InstrumentType type) const;

    // The element stored under the index, or null.
    static const CurveElement* find_curve(const DiscountCurveMap& curves, const MarketIndex& index);

    // ModelEnvironment: what the simulation stage reads of the built market.
    const CurveElement* discount_curve(const MarketIndex& index) const override;
    // The index whose curve discounts the quoted trades of a calibration under the
    // context's CSA: what the CSA's policy gives a rate trade on the source's index.
    Result<MarketIndex> calibration_discount_index(const ModelCalibrationConfiguration& settings) const;
    Result<void> calibrate_hull_white_to_volatility(HullWhite& model, const MarketIndex& curve_index,
                                                    const ModelCalibrationConfiguration& settings,
                                                    const QuoteSource& quotes, Level level) const override;
    Result<PiecewiseConstantVolatility> bootstrap_black_term_volatility(const ModelCalibrationConfiguration& settings,
                                                                        Date evaluation_date,
                                                                        DayCounter day_counter) const override;
};

// The construction interface of the pricing context: `create` makes an environment
// with empty inputs and maps (reference date 1970-01-01, CSA SOFR/USD, level Mid);
// each setter replaces one input and returns the environment. Setters check nothing.
struct PricingEnvironmentBuilder {
    static PricingEnvironment create();
    // Both discard the shocked quotes of an earlier build.
    static PricingEnvironment with_quotes(PricingEnvironment environment, QuoteStore quotes);
    static PricingEnvironment with_scenarios(PricingEnvironment environment, std::vector<Scenario> scenarios);
    static PricingEnvironment with_curve_configurations(PricingEnvironment environment,
                                                        std::vector<CurveConfiguration> configurations);
    static PricingEnvironment with_credit_curve_configurations(PricingEnvironment environment,
                                                               std::vector<CreditCurveConfiguration> configurations);
    static PricingEnvironment with_volatility_surface_configurations(
        PricingEnvironment environment, std::vector<VolatilitySurfaceConfiguration> configurations);
    static PricingEnvironment with_volatility_cube_configurations(
        PricingEnvironment environment, std::vector<VolatilityCubeConfiguration> configurations);
    static PricingEnvironment with_simulation_configurations(PricingEnvironment environment,
                                                             std::vector<SimulationConfiguration> configurations);
    static PricingEnvironment with_pricer_configurations(PricingEnvironment environment,
                                                         std::vector<PricerConfiguration> configurations);
    static PricingEnvironment with_fixings(PricingEnvironment environment, FixingStore fixings);
    static PricingEnvironment with_fx(PricingEnvironment environment, FxStore fx);
    static PricingEnvironment with_csa_policy(PricingEnvironment environment, MarketIndex collateral_index,
                                              Currency collateral_currency);
};

}  // namespace corvane
