// XvaEngine: everything one XVA run simulates, copied out of the built pricing
// environment as plain numbers: a snapshot of every configured curve with its
// sigma schedule and mean reversion, the FX spots of the simulated currencies,
// every credit curve and every discount curve with nodes, and the fixings. It holds
// no handle on the environment and nothing of a netting set, and no run changes it:
// the worker threads of the simulation share it read-only and each rebuilds its own
// active numbers from it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "environment/pricing_environment.hpp"
#include "fixings/fixing_store.hpp"
#include "foundation/errors/result.hpp"
#include "indices/currency.hpp"
#include "indices/market_index.hpp"
#include "math/interpolation/interpolator.hpp"
#include "models/hullwhite/hull_white_calibration.hpp"
#include "rates/yieldtermstructure/discount_term_structure.hpp"
#include "time/date.hpp"
#include "time/daycounters/day_counter.hpp"
#include "time/frequency.hpp"
#include "xva/cashflow_claim.hpp"
#include "xva/driver_advice.hpp"
#include "xva/xva_config.hpp"

namespace corvane {

// Orders market indices by their display text, so that every map of the engine
// iterates the same way on every run.
struct MarketIndexTextLess {
    bool operator()(const MarketIndex& a, const MarketIndex& b) const;
};

template <class V>
using MarketIndexMap = std::map<MarketIndex, V, MarketIndexTextLess>;

// A discount curve on plain numbers.
struct CurveSnapshot {
    std::vector<Date> dates;  // node dates, the first node included
    std::vector<double> discount_factors;
    std::vector<std::string> pillar_labels;  // empty when the curve has none
    // The values paired with the labels: exposed pillar values, else node factors.
    std::vector<double> pillar_values;
    std::optional<std::vector<std::vector<double>>> jacobian;
    Interpolator interpolator = Interpolator::LogLinear;  // the curve's own
    DayCounter day_counter = DayCounter::Actual365;

    // The extrapolating discount curve over the snapshot's nodes, under its interpolation.
    Result<DiscountTermStructure<double>> term_structure() const;
};

// A credit curve on plain numbers, without its first (reference) node.
struct CreditCurveSnapshot {
    std::vector<Date> dates;
    std::vector<double> survival_probabilities;
    std::vector<std::string> pillar_labels;
    DayCounter day_counter = DayCounter::Actual365;
};

// One calibrated sigma point's link to its instrument's quoted volatility: `scale`
// is d sigma_k / d quote_k; `earlier` holds d sigma_k / d quote_j for the earlier
// points j < k, on which a bootstrapped sigma also depends.
struct SigmaSensitivity {
    std::string label;
    double quote_value = 0.0;
    double scale = 0.0;
    std::vector<double> earlier;
};

// What a calibrated sigma schedule was fitted to over its curve: the basket's
// instruments (at their calibrated market volatilities) and d sigma_k / d market
// price of instrument j. A chunk reprices the instruments on its active curve, so
// that the sigmas move with the curve as a recalibration would.
struct CalibrationCurveLink {
    std::vector<CalibrationBasketElement> basket;  // sigma order
    std::vector<std::vector<double>> price_sensitivities;
    // The curve discounting the basket's trades, as the calibration read it; its
    // snapshot when it is not the model's own curve.
    MarketIndex discount_index;
    std::optional<CurveSnapshot> discount;
};

struct LgmModelParameters {
    std::vector<std::pair<double, double>> sigma_schedule;  // (time, sigma), piecewise constant
    std::optional<std::vector<SigmaSensitivity>> calibration_sensitivities;
    std::optional<CalibrationCurveLink> curve_link;
    std::optional<MarketIndex> driver;
    double lambda = 0.0;
};

// One stored FX rate that a simulated spot is made of: the spot of a currency is
// the product of its chain's rates, a rate stored the other way round dividing.
struct FxSpotFactor {
    std::string label;  // the stored rate's sensitivity label
    double rate = 0.0;
    bool inverted = false;
};

struct XvaEngine {
    std::vector<FxModelConfig> fx_configs;  // in currency order
    MarketIndex domestic_index = MarketIndex::Tag::SOFR;
    MarketIndexMap<CurveSnapshot> curve_snapshots;
    MarketIndexMap<LgmModelParameters> model_parameters;
    // The configured curves the context has not built, with the error that says so and
    // what to do: left out of the simulation, and refused to the netting sets that
    // read them.
    MarketIndexMap<CoreError> missing_curves;
    // Every configured curve with its driver, in entry order, built or not: what the
    // checks' advice reads (driver_advice.hpp).
    std::vector<ModelledCurve> configured_curves;
    // The discount curves the context built, in index order: what the advice offers
    // as a driver (driver_layout), at build time and in the run alike.
    std::vector<MarketIndex> built_curves;
    std::map<Currency, double> fx_spots;  // of the configured currencies the FxStore prices
    std::map<Currency, std::vector<FxSpotFactor>> fx_spot_factors;  // the stored rates of each spot
    FixingStore fixings;
    std::uint64_t n_paths = 0;
    std::uint64_t seed = 0;
    Date reference_date;
    DayCounter day_counter = DayCounter::Actual365;
    Currency domestic_currency = Currency::USD;
    MarketIndexMap<CreditCurveSnapshot> credit_snapshots;
    MarketIndexMap<CurveSnapshot> discount_snapshots;
    Frequency frequency = Frequency::Monthly;
};

// NotFound "Discount curve not found for index <index>" or "Curve has no nodes".
Result<CurveSnapshot> snapshot_discount_curve(const PricingEnvironment& environment, const MarketIndex& index);

// Checks every model rule in a fixed order and copies what the simulation needs.
// What only some netting sets read (an FX spot, a currency's rate model, the
// correlation of their factors) is checked by the run, for the sets that read it.
Result<XvaEngine> build_xva_engine(const PricingEnvironment& environment, XvaEngineConfig config);

// What the engine's advice reads: its configured curves, its CSA index and currency,
// and the discount curves its context built.
DriverLayout driver_layout(const XvaEngine& engine);

}  // namespace corvane
