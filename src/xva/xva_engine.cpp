/*
 * Copies a built pricing environment and a run's configuration into one engine of plain numbers.
 * Range and duplicate checks on the configuration come first; then the curves without a driver are
 * modelled, each with a fixed or freshly calibrated sigma schedule, and only then the derived
 * curves, which copy results the first pass left in the engine. FX spots with their stored rates,
 * then credit and discount curves, are copied last. Curves are read under a borrow and leave as
 * value snapshots. A configured curve that was not built is recorded in the engine with its error,
 * where most other failures end the build.
 */
#include "xva/xva_engine.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "environment/text_forms.hpp"
#include "indices/shown_index.hpp"
#include "models/hullwhite/hull_white.hpp"
#include "volatility/calibration_basket_selection.hpp"

namespace corvane {

// Two indices with the same display text count as one key in the engine's maps, so a later
// insert_or_assign for one would replace the other's entry.
bool MarketIndexTextLess::operator()(const MarketIndex& a, const MarketIndex& b) const {
    return less_by_market_index_text(a, b);
}

// Builds a new curve on each call from the stored nodes; whatever `create` refuses comes back as
// the error, so callers must check the result.
Result<DiscountTermStructure<double>> CurveSnapshot::term_structure() const {
    return DiscountTermStructure<double>::create(dates, discount_factors, day_counter, interpolator, true);
}

namespace {

// The pointers lead to numbers held elsewhere, so this must run while the curve that gave them is
// still borrowed. Only the value is kept; the derivatives of each DualFwd are dropped.
std::vector<double> values_of(const std::vector<std::pair<std::string, const DualFwd*>>& labelled) {
    std::vector<double> values;
    values.reserve(labelled.size());
    for (const auto& entry : labelled) values.push_back(entry.second->v());
    return values;
}

// Flattens a borrowed curve: nodes to dates and factors, then labels, then whatever only a
// discount term structure can tell. The caller passes the nodes it has already found non-empty and
// keeps its guard alive throughout.
CurveSnapshot snapshot_of(const ExposedYieldTermStructure& curve, std::vector<std::pair<Date, DualFwd>> nodes) {
    CurveSnapshot snapshot;
    for (const auto& [date, value] : nodes) {
        snapshot.dates.push_back(date);
        snapshot.discount_factors.push_back(value.v());
    }
    // Pillar values are asked for only under labels, so a curve without labels leaves both vectors
    // empty.
    if (std::optional<std::vector<std::string>> labels = curve.pillar_labels()) {
        snapshot.pillar_labels = std::move(*labels);
        if (auto labelled = curve.labelled_pillars()) snapshot.pillar_values = values_of(*labelled);
    }
    snapshot.interpolator = Interpolator::LogLinear;
    // Only this concrete type offers a pillar Jacobian and an interpolator. Any other curve type
    // keeps the log-linear default set above and an unset `jacobian`.
    if (const auto* structure = dynamic_cast<const DiscountTermStructure<DualFwd>*>(&curve)) {
        snapshot.jacobian = structure->pillar_jacobian();
        // The simulation reads the curve the pricers read: between its nodes too, so
        // that exposures start at the trades' values whatever the curve's interpolation.
        snapshot.interpolator = structure->interpolator();
    }
    snapshot.day_counter = curve.day_counter();
    return snapshot;
}

// The entries of an unordered element map in display-text order of their indices.
template <class Map>
std::vector<const typename Map::value_type*> in_text_order(const Map& map) {
    // Holds pointers into the map, not copies, so the map must outlive the result and stay
    // unchanged while it is used. Walking in text order also settles which faulty curve is
    // reported first when several are.
    std::vector<const typename Map::value_type*> entries;
    for (const auto& entry : map) entries.push_back(&entry);
    std::sort(entries.begin(), entries.end(),
              [](const auto* a, const auto* b) { return less_by_market_index_text(a->first, b->first); });
    return entries;
}

// Keeps the survival probabilities by value and makes sure that labels and dates pair up one to
// one.
CreditCurveSnapshot credit_snapshot_of(const MarketIndex& index, const ExposedYieldTermStructure& curve,
                                       const std::vector<std::pair<Date, DualFwd>>& nodes) {
    CreditCurveSnapshot snapshot;
    // Starts at 1 to leave out the reference node: four nodes give three dates and three
    // probabilities, and a single node gives an empty snapshot.
    for (std::size_t i = 1; i < nodes.size(); ++i) {
        snapshot.dates.push_back(nodes[i].first);
        snapshot.survival_probabilities.push_back(nodes[i].second.v());
    }
    std::optional<std::vector<std::string>> labels = curve.pillar_labels();
    // The curve's own labels are taken only when there is one for each kept date. Otherwise all
    // are replaced by generated ones, where `.pillar_0` is the first node after the reference
    // node, not the reference node itself.
    if (labels && labels->size() == snapshot.dates.size()) {
        snapshot.pillar_labels = std::move(*labels);
    } else {
        for (std::size_t k = 0; k < snapshot.dates.size(); ++k) {
            snapshot.pillar_labels.push_back(index.to_string() + ".pillar_" + std::to_string(k));
        }
    }
    snapshot.day_counter = curve.day_counter();
    return snapshot;
}

// The calibration's basket, rebuilt as the calibration built it, with the
// calibrated market volatilities and the sigmas' derivatives in the prices.
Result<CalibrationCurveLink> curve_link_of(const PricingEnvironment& environment, const MarketIndex& index,
                                           const HullWhite& model, const ModelCalibrationConfiguration& calibration) {
    // Both optionals read here, the records and `price_sensitivities`, must be set;
    // calibrated_parameters tests them before it calls.
    const auto& records = *model.calibration_records;
    std::vector<std::string> identifiers;
    for (const HullWhiteCalibrationRecord& record : records) identifiers.push_back(record.identifier);
    const QuoteStore& quotes = environment.quotes_in_use();
    const std::vector<CalibrationBasketElement> basket =
        CORVANE_TRY(calibration_basket(identifiers, quotes, environment.quote_level, quotes.reference_date(),
                                       calibration.calibration_basket.strike));
    CalibrationCurveLink link{{}, *model.price_sensitivities,
                              CORVANE_TRY(environment.calibration_discount_index(calibration)), std::nullopt};
    // An unset `discount` therefore means that the basket is discounted on the model's own curve,
    // and no second snapshot is stored.
    if (!(link.discount_index == index)) {
        link.discount = CORVANE_TRY(snapshot_discount_curve(environment, link.discount_index));
    }
    // The basket is put back into the order of the calibration records, whatever order it was
    // rebuilt in, because the rows and columns of `price_sensitivities` are matched to it by
    // position. The volatility of each record replaces the one the rebuilt element carries.
    for (const HullWhiteCalibrationRecord& record : records) {
        const auto element = std::find_if(basket.begin(), basket.end(), [&](const CalibrationBasketElement& e) {
            return e.quote.identifier() == record.identifier;
        });
        if (element == basket.end()) return CoreError::not_found("Calibration quote not found: " + record.identifier);
        link.basket.push_back(*element);
        link.basket.back().market_vol = record.market_vol;
    }
    return link;
}

// Runs the calibration on a local model over the plain curve, then copies out the sigma schedule,
// the volatility sensitivities and the curve link. The last two are optional: without records or
// volatility sensitivities neither is set, and the link also needs price sensitivities.
Result<LgmModelParameters> calibrated_parameters(const PricingEnvironment& environment, const MarketIndex& index,
                                                 double lambda, const ModelCalibrationConfiguration& calibration,
                                                 const DiscountTermStructure<double>& curve) {
    HullWhite model(lambda, curve);
    CORVANE_TRY(environment.calibrate_hull_white_to_volatility(model, index, calibration, environment.quotes_in_use(),
                                                               environment.quote_level));
    if (!model.vol_func) return CoreError::unexpected("Calibration produced no vol function");
    LgmModelParameters parameters;
    for (const auto& [time, sigma] : *model.vol_func) parameters.sigma_schedule.emplace_back(time, sigma);
    if (model.calibration_records && model.volatility_sensitivities) {
        const auto& records = *model.calibration_records;
        const auto& jacobian = *model.volatility_sensitivities;
        // The Jacobian may have more rows than there are records, and the extra ones are ignored;
        // fewer would be read out of bounds below.
        CORVANE_ASSERT(jacobian.size() >= records.size(), "calibration Jacobian smaller than its instrument report");
        std::vector<SigmaSensitivity> sensitivities;
        for (std::size_t k = 0; k < records.size(); ++k) {
            CORVANE_ASSERT(jacobian[k].size() > k, "calibration Jacobian smaller than its instrument report");
            // Row k is split at its diagonal. For k = 2, `scale` is jacobian[2][2] and `earlier`
            // holds jacobian[2][0] and jacobian[2][1]; for k = 0, `earlier` is empty. Hence the
            // assertion that each row has more than k columns.
            sensitivities.push_back({records[k].identifier, records[k].market_vol, jacobian[k][k],
                                     std::vector<double>(jacobian[k].begin(), jacobian[k].begin() + k)});
        }
        parameters.calibration_sensitivities = std::move(sensitivities);
        if (model.price_sensitivities) {
            parameters.curve_link = CORVANE_TRY(curve_link_of(environment, index, model, calibration));
        }
    }
    parameters.lambda = lambda;
    return parameters;
}

// Where a key of entry `entry` of model_configs sits, as record messages say it:
// " (field `model_configs[2].lambda`)".
std::string model_entry_field(std::size_t entry, const char* key) {
    return config_field("model_configs[" + std::to_string(entry) + "]." + key);
}

// The mean reversion of an entry without driver, which every parameter source needs.
Result<double> configured_lambda(const LgmModelConfig& config, std::size_t entry) {
    // Tests whether a value is present, not its size: a lambda of 0 counts as set. The error text
    // differs by source, since a calibrating entry needs a lambda to calibrate with, while other
    // entries could name a driver instead.
    if (config.lambda) return *config.lambda;
    const bool calibrated = config.parameter_source && config.parameter_source->calibration() != nullptr;
    return CoreError::invalid_value("LgmModelConfig for " + curve_shown(config.market_index) + " must set `lambda` " +
                                    (calibrated ? "to calibrate" : "(or use `driver`)") +
                                    model_entry_field(entry, "lambda"));
}

// The model of a curve without driver: fixed or calibrated sigma, and its lambda.
Result<void> add_base_curve(const PricingEnvironment& environment, const DriverLayout& layout,
                            const LgmModelConfig& config, std::size_t entry, XvaEngine& engine) {
    const MarketIndex& index = config.market_index;
    Result<CurveSnapshot> found = snapshot_discount_curve(environment, index);
    // Without a parameter source a missing curve is returned as a hard error, and ahead of the
    // complaint about the missing field. The softer treatment of missing curves below applies only
    // to entries that have a source.
    if (!config.parameter_source) {
        if (!found.ok()) return std::move(found).error();
        return CoreError::invalid_value("LgmModelConfig for " + curve_shown(index) + " must set `parameter_source`" +
                                        model_entry_field(entry, "parameter_source"));
    }
    // A curve the context has not built is asked only of the netting sets that read it.
    if (!found.ok()) {
        // The value is discarded; the call is there so that a forgotten lambda is refused whether
        // or not the curve happens to be built.
        CORVANE_TRY(configured_lambda(config, entry));
        // Success is returned although no model was added. The entry in `missing_curves` is what
        // add_derived_curve looks for when another curve names this one as its driver.
        engine.missing_curves.insert_or_assign(index, missing_curve_error(std::move(found).error(), layout, index));
        return {};
    }
    CurveSnapshot snapshot = std::move(found).take();
    const DiscountTermStructure<double> curve = CORVANE_TRY(snapshot.term_structure());
    LgmModelParameters parameters;
    // A fixed sigma becomes a schedule with a single point at time 0, so that later code reads
    // fixed and calibrated models alike. The other branch dereferences `calibration()` and so
    // relies on a source without fixed parameters having one.
    if (const GaussianRateModelParameters* fixed = config.parameter_source->fixed_parameters()) {
        // Held to its range with the configuration's other values (check_config_values).
        parameters.sigma_schedule = {{0.0, fixed->sigma}};
        parameters.lambda = CORVANE_TRY(configured_lambda(config, entry));
    } else {
        const double lambda = CORVANE_TRY(configured_lambda(config, entry));
        const ModelCalibrationConfiguration& calibration = *config.parameter_source->calibration();
        Result<LgmModelParameters> calibrated = calibrated_parameters(environment, index, lambda, calibration, curve);
        // Only a calibration failure is reworded to name the volatility source and the entry that
        // asked for it; a missing lambda has already returned with its own message.
        if (!calibrated.ok()) {
            return volatility_asked_by(std::move(calibrated).error(), calibration.source,
                                       "the LgmModelConfig for " + curve_shown(index) + ", which calibrates on it" +
                                           model_entry_field(entry, "parameter_source"));
        }
        parameters = std::move(calibrated).take();
    }
    // Both maps are written last, after every step that can fail, so an index never has a snapshot
    // without its parameters.
    engine.curve_snapshots.insert_or_assign(index, std::move(snapshot));
    engine.model_parameters.insert_or_assign(index, std::move(parameters));
    return {};
}

// A derived curve: its own discount curve, its driver's sigma schedule and lambda.
// Its driver has been checked against every entry (check_drivers).
Result<void> add_derived_curve(const PricingEnvironment& environment, const DriverLayout& layout,
                               const LgmModelConfig& config, XvaEngine& engine) {
    const MarketIndex& index = config.market_index;
    const MarketIndex& driver = *config.driver;
    // A missing driver makes the derived curve missing too, even if its own discount curve was
    // built, since there are no dynamics to copy. This lookup needs the pass over the base curves
    // to be complete.
    if (const auto missing = engine.missing_curves.find(driver); missing != engine.missing_curves.end()) {
        engine.missing_curves.insert_or_assign(index, missing_curve_error(missing->second, layout, driver, index));
        return {};
    }
    const auto driven = engine.model_parameters.find(driver);
    CORVANE_ASSERT(driven != engine.model_parameters.end(), "a checked driver without its model");
    LgmModelParameters parameters;
    // Only the schedule and lambda are copied. With a driver at lambda 0.03 and schedule {(0,
    // 0.01)}, the derived curve gets the same two, while its calibration sensitivities and curve
    // link stay unset and `driver` tells whose they are.
    parameters.sigma_schedule = driven->second.sigma_schedule;
    parameters.driver = driver;
    parameters.lambda = driven->second.lambda;
    Result<CurveSnapshot> found = snapshot_discount_curve(environment, index);
    if (!found.ok()) {
        engine.missing_curves.insert_or_assign(index, missing_curve_error(std::move(found).error(), layout, index));
        return {};
    }
    CurveSnapshot snapshot = std::move(found).take();
    engine.curve_snapshots.insert_or_assign(index, std::move(snapshot));
    engine.model_parameters.insert_or_assign(index, std::move(parameters));
    return {};
}

// Each entry with a driver sets neither `lambda` nor `parameter_source`.
Result<void> check_derived_entries(const XvaEngineConfig& config) {
    // Stops at the first offending entry in configuration order. add_derived_curve reads neither
    // field, so without this check a lambda given beside a driver would be ignored without a word.
    for (const LgmModelConfig& model : config.model_configs) {
        if (model.driver && (model.lambda || model.parameter_source)) {
            return CoreError::invalid_value("LgmModelConfig for " + curve_shown(model.market_index) +
                                            ": `driver` is mutually exclusive with `lambda` and `parameter_source` "
                                            "because the curve inherits its driver's dynamics");
        }
    }
    return {};
}

// The stored rates along the chain that gives 1 foreign in base units, walked from
// the foreign currency. The chain exists: the caller has just read its rate.
std::vector<FxSpotFactor> fx_spot_factors(const FxStore& store, Currency foreign, Currency base) {
    // `at` is the currency reached so far, and a pair that does not start from it is walked
    // backwards. From GBP to EUR over stored pairs (GBP, USD) at 1.25 and (EUR, USD) at 1.10, the
    // first multiplies, the second is marked inverted, and the spot is 1.25 / 1.10, about 1.136.
    std::vector<FxSpotFactor> factors;
    Currency at = foreign;
    for (const auto& [from, to] : store.chain(foreign, base).take()) {
        const bool inverted = from != at;
        factors.push_back({fx_rate_label(from, to), store.rate(from, to).take().v(), inverted});
        at = inverted ? from : to;
    }
    return factors;
}

}  // namespace

Result<CurveSnapshot> snapshot_discount_curve(const PricingEnvironment& environment, const MarketIndex& index) {
    const CurveElement* element = PricingEnvironment::find_curve(environment.element_maps.discount_curves, index);
    if (element == nullptr) {
        return CoreError::not_found("Discount curve not found for index " + curve_shown(index));
    }
    // The guard must last until the return, because snapshot_of still reads labels, Jacobian and
    // day counter from the curve.
    const CurveReadGuard curve = element->borrow();
    std::vector<std::pair<Date, DualFwd>> nodes = curve->pillars();
    if (nodes.empty()) return CoreError::not_found("Curve has no nodes");
    return snapshot_of(*curve, std::move(nodes));
}

// Takes the configuration by value because its FX entries are sorted and moved into the engine.
// The order of the steps decides which error is reported when several apply, and later steps rely
// on what earlier ones stored.
Result<XvaEngine> build_xva_engine(const PricingEnvironment& environment, XvaEngineConfig config) {
    // The reader keeps every value: they are held to their ranges here, before any
    // model is built.
    CORVANE_TRY(check_config_values(config));
    CORVANE_TRY(check_one_entry_each(config));
    XvaEngine engine;
    engine.domestic_index = environment.collateral_index;
    engine.domestic_currency = environment.collateral_currency;
    for (const LgmModelConfig& model : config.model_configs) {
        engine.configured_curves.push_back({model.market_index, model.driver});
    }
    for (const auto& [index, element] : environment.element_maps.discount_curves) engine.built_curves.push_back(index);
    // Can be taken only now: it reads the configured curves, the domestic index and currency, and
    // the built curves, all filled in just above.
    const DriverLayout layout = driver_layout(engine);
    // Entries with a driver wait for a second pass, so that a curve may be listed before its
    // driver: if entry 0 names entry 1, entry 1 is still modelled first.
    for (std::size_t entry = 0; entry < config.model_configs.size(); ++entry) {
        const LgmModelConfig& model = config.model_configs[entry];
        if (!model.driver) CORVANE_TRY(add_base_curve(environment, layout, model, entry, engine));
    }
    // Both checks must come before the second pass, which dereferences each driver and asserts
    // that a driver not recorded as missing has a model.
    CORVANE_TRY(check_derived_entries(config));
    CORVANE_TRY(check_drivers(layout));
    for (const LgmModelConfig& model : config.model_configs) {
        if (model.driver) CORVANE_TRY(add_derived_curve(environment, layout, model, engine));
    }

    // The spot of each configured foreign currency the store can give: a netting set
    // that converts a currency without one is refused by the run, naming it; the
    // others never read it. An entry for the context's own currency simulates
    // nothing, so that one configuration serves every CSA context.
    const Currency base = environment.collateral_currency;
    for (const FxModelConfig& fx : config.fx_configs) {
        if (fx.foreign_currency == base) continue;
        const Result<DualFwd> rate = environment.fx.rate(fx.foreign_currency, base);
        if (!rate.ok()) continue;
        engine.fx_spots.insert_or_assign(fx.foreign_currency, rate->v());
        // Reached only when the rate was found, which fx_spot_factors needs because it takes the
        // chain and its rates without checking them.
        engine.fx_spot_factors.insert_or_assign(fx.foreign_currency,
                                                fx_spot_factors(environment.fx, fx.foreign_currency, base));
    }

    for (const auto* entry : in_text_order(environment.element_maps.credit_curves)) {
        const MarketIndex& index = entry->first;
        const CurveReadGuard curve = entry->second.borrow();
        std::vector<std::pair<Date, DualFwd>> nodes = curve->pillars();
        // A credit curve without nodes fails the whole build, whereas the loop below merely skips
        // such a discount curve.
        if (nodes.empty()) return CoreError::not_found("Credit curve " + shown_index(index) + " has no nodes");
        engine.credit_snapshots.insert_or_assign(index, credit_snapshot_of(index, *curve, nodes));
    }
    // Takes in every discount curve with nodes, modelled or not, so a configured curve that was
    // built appears here as well as in `curve_snapshots`.
    for (const auto* entry : in_text_order(environment.element_maps.discount_curves)) {
        const CurveReadGuard curve = entry->second.borrow();
        std::vector<std::pair<Date, DualFwd>> nodes = curve->pillars();
        if (nodes.empty()) continue;
        engine.discount_snapshots.insert_or_assign(entry->first, snapshot_of(*curve, std::move(nodes)));
    }

    // In currency order: each entry adds inputs (its spot's stored rates, its vol and
    // rho), and a rate read by two spots sums its derivatives in the order they were
    // added, so that the entries' order would move a row's last bits.
    std::sort(config.fx_configs.begin(), config.fx_configs.end(),
              [](const FxModelConfig& a, const FxModelConfig& b) { return a.foreign_currency < b.foreign_currency; });
    // The FX entries are moved out here, so `config.fx_configs` must not be read afterwards; the
    // plain fields copied below are unaffected.
    engine.fx_configs = std::move(config.fx_configs);
    engine.reference_date = environment.quotes.reference_date();
    engine.fixings = environment.fixings;
    engine.n_paths = config.n_paths;
    engine.seed = config.seed;
    engine.frequency = config.frequency;
    engine.day_counter = DayCounter::Actual365;
    return engine;
}

// The values are passed by position, so their order must follow that of DriverLayout. The engine
// needs these four fields filled but no models yet, which lets the build call this before its
// first model.
DriverLayout driver_layout(const XvaEngine& engine) {
    return {engine.configured_curves, engine.domestic_index, engine.domestic_currency, engine.built_curves};
}

}  // namespace corvane
