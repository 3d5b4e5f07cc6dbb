// Resolution of a market-data request against the built environment.
#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "environment/pricing_environment.hpp"
#include "fixings/missing_fixings.hpp"
#include "indices/shown_index.hpp"
#include "quotes/fixing_scale.hpp"
#include "rates/bootstrapping/bootstrap_curves.hpp"
#include "rates/bootstrapping/curve_order.hpp"
#include "volatility/calibration_basket_selection.hpp"

namespace corvane {

namespace {

template <class Map>
bool copy_element(const Map& from, Map& to, const MarketIndex& index) {
    const auto it = from.find(index);
    if (it == from.end()) return false;
    to.insert_or_assign(index, it->second);
    return true;
}

// An FX surface is quoted for one orientation of its pair and read for either: a
// request for FxPair(base, quote) without its own surface gets the surface of
// FxPair(quote, base), kept under that index, where the FX look-up finds it inverted.
template <class Map>
bool copy_inverse_fx_surface(const Map& from, Map& to, const MarketIndex& index) {
    const std::optional<FxPair> pair = index.pair();
    if (!pair) return false;
    const auto found = find_fx_entry(from, pair->base(), pair->quote());
    if (!found || !found->inverted) return false;
    return copy_element(from, to, MarketIndex::fx_pair(*FxPair::validate(pair->quote(), pair->base())));
}

// The environment's element of the kind, copied into the response's map of the same
// kind under the request's index; false when the environment has none.
bool resolve_element(const ElementMaps& from, ElementMaps& to, const MarketDataElement& element) {
    const MarketIndex& index = element.market_index;
    switch (element.kind) {
        case MarketDataElementKind::DiscountCurve:
        case MarketDataElementKind::DiscountCurveIfAvailable:
            return copy_element(from.discount_curves, to.discount_curves, index);
        case MarketDataElementKind::DividendCurve:
        case MarketDataElementKind::DividendCurveIfAvailable:
            return copy_element(from.dividend_curves, to.dividend_curves, index);
        case MarketDataElementKind::CreditCurve: return copy_element(from.credit_curves, to.credit_curves, index);
        case MarketDataElementKind::VolatilitySurface:
            return copy_element(from.volatility_surfaces, to.volatility_surfaces, index) ||
                   copy_inverse_fx_surface(from.volatility_surfaces, to.volatility_surfaces, index);
        case MarketDataElementKind::VolatilityCube:
            return copy_element(from.volatility_cubes, to.volatility_cubes, index);
        case MarketDataElementKind::Simulation: return copy_element(from.simulations, to.simulations, index);
    }
    return false;
}

const char* missing_element_text(MarketDataElementKind kind) {
    switch (kind) {
        case MarketDataElementKind::DiscountCurve:
        case MarketDataElementKind::DiscountCurveIfAvailable: return "Discount curve not found for index ";
        case MarketDataElementKind::DividendCurve:
        case MarketDataElementKind::DividendCurveIfAvailable: return "Dividend curve not found for index ";
        case MarketDataElementKind::CreditCurve: return "Credit curve not found for index ";
        case MarketDataElementKind::Simulation: return "Simulation not found for index ";
        case MarketDataElementKind::VolatilitySurface:
        case MarketDataElementKind::VolatilityCube: break;
    }
    return "Element not found for index ";
}

// `error` naming the entry that asked for the request's calibration, when it is the
// refusal of the calibration's surface or cube missing (volatility_asked_by).
CoreError calibration_asked_by(CoreError error, const MarketDataRequest& request) {
    const std::optional<PricerModelEntry>& asker = request.calibration_asker;
    if (!asker) return error;
    return volatility_asked_by(std::move(error), request.calibration->source,
                               pricer_model_entry(asker->instrument_type, asker->index));
}

// The refusal of an element the environment lacks; a surface or cube with where it
// goes, and the entry that asked for it when the request's calibration did.
CoreError missing_element(const MarketDataElement& element, const MarketDataRequest& request) {
    const bool cube = element.kind == MarketDataElementKind::VolatilityCube;
    if (cube || element.kind == MarketDataElementKind::VolatilitySurface) {
        const CalibrationSource source{cube ? CalibrationSource::Kind::Cube : CalibrationSource::Kind::Surface,
                                       element.market_index};
        CoreError missing = volatility_source_not_found(source);
        if (!request.calibration) return missing;
        return calibration_asked_by(std::move(missing), request);
    }
    return CoreError::not_found(missing_element_text(element.kind) + shown_index(element.market_index));
}

CoreError missing_pricer_configuration(InstrumentType type) {
    const std::string named(name(type));
    return CoreError::with_detail(
        CoreError::not_found("Pricer configuration not found for instrument type " + named),
        "give the PricingContext pricer_configurations=[PricerConfiguration.from_dict({\"instrument_type\": \"" +
            named + "\", \"pricer\": ...})] with the pricer that values it");
}

// One refusal of all a request lacks: the first missing piece, then each other
// once, in the order the request names them.
CoreError all_lacking(std::vector<CoreError> lacking) {
    std::vector<std::string> seen;
    std::string also;
    for (std::size_t k = 1; k < lacking.size(); ++k) {
        const CoreError& error = lacking[k];
        std::string text = error.kind() == CoreError::Kind::Context ? error.to_string() : error.message();
        if (text == lacking.front().message() || std::find(seen.begin(), seen.end(), text) != seen.end()) continue;
        seen.push_back(text);
        also += (also.empty() ? "" : "; and ") + text;
    }
    if (also.empty()) return std::move(lacking.front());
    return CoreError::with_detail(std::move(lacking.front()), "it lacks as well: " + also);
}

// The stored fixings the request names into the response. Every required fixing
// the store lacks is gathered first, so that one refusal lists them all: per index
// in the order the request first names it, the first index's in the message's
// first words. Then every rate fixing read on the wrong scale, alike.
Result<void> resolve_fixings(const FixingStore& fixings, const std::vector<FixingRequirement>& requirements,
                             MarketDataResponse& response) {
    MissingFixings missing;
    OffScaleFixings off_scale;
    for (const FixingRequirement& requirement : requirements) {
        if (const std::optional<double> value =
                CORVANE_TRY(fixings.find_for_valuation(requirement.market_index, requirement.date))) {
            response.fixings[requirement.market_index].insert_or_assign(requirement.date, *value);
            note_fixing_scale(fixings, requirement.market_index, requirement.date, off_scale);
            continue;
        }
        if (!requirement.may_be_missing) add_missing_fixing(missing, requirement.market_index, requirement.date);
    }
    if (!missing.empty()) return missing_fixings(fixings, std::move(missing));
    if (!off_scale.empty()) return off_scale_fixings(fixings, std::move(off_scale));
    return {};
}

void add_once(std::vector<Currency>& currencies, Currency currency) {
    if (std::find(currencies.begin(), currencies.end(), currency) == currencies.end()) currencies.push_back(currency);
}

// A missing collateral curve explained with every other collateral curve the
// request lacks, and the CSA (when there is one) under which the market as given
// builds and the request's flows are discounted on configured curves; any other
// missing element's error unchanged.
CoreError explain_missing_element(const PricingEnvironment& environment, const MarketDataRequest& request,
                                CoreError error, const MarketIndex& missing) {
    const auto currencies = missing.collateral_currencies();
    if (!currencies) return error;
    std::vector<MarketIndex> lacking{missing};
    std::vector<Currency> flows{currencies->first};
    for (const MarketDataElement& element : *request.elements) {
        if (element.kind != MarketDataElementKind::DiscountCurve) continue;
        const MarketIndex& index = element.market_index;
        if (index == environment.collateral_index) add_once(flows, environment.collateral_currency);
        const auto pair = index.collateral_currencies();
        if (!pair) continue;
        add_once(flows, pair->first);
        if (PricingEnvironment::find_curve(environment.element_maps.discount_curves, index) == nullptr &&
            std::find(lacking.begin(), lacking.end(), index) == lacking.end())
            lacking.push_back(index);
    }
    const BootstrapContext inputs = environment.bootstrap_inputs(nullptr);
    const Result<IndexMap<CurveConfiguration>> resolved =
        resolve_curve_configurations(inputs, environment.quotes_in_use(), environment.quote_level);
    std::optional<SingleCurveCSADiscountPolicy> supported;
    if (resolved.ok()) supported = csa_the_market_supports(*resolved, inputs.discount_policies, flows);
    return explain_missing_curve(std::move(error), lacking, supported);
}

// The quotes of `quotes` at `identifiers`, dated `reference_date`.
Result<std::shared_ptr<const QuoteStore>> read_basket_quotes(const std::vector<std::string>& identifiers,
                                                             const QuoteStore& quotes, Date reference_date) {
    QuoteStore basket(reference_date);
    for (const std::string& identifier : identifiers) {
        std::optional<Quote> quote = quotes.get(identifier);
        if (!quote) return CoreError::not_found("Calibration quote not found: " + identifier);
        basket.insert(std::move(*quote));
    }
    return std::make_shared<const QuoteStore>(std::move(basket));
}

// Whether `basket`, read earlier, is what reading it from `quotes` on
// `reference_date` gives now: the environment's quotes can be changed between
// builds, and a kept read must never outlive them.
bool still_quoted(const QuoteStore& basket, const QuoteStore& quotes, Date reference_date) {
    if (basket.reference_date() != reference_date) return false;
    return std::all_of(basket.quotes().begin(), basket.quotes().end(),
                       [&](const Quote& quote) { return quotes.holds(quote); });
}

// The quotes of the basket of a calibration over the response's surface or cube,
// read from `quotes` on `reference_date`. The basket is selected once per object
// and kept in `store` (when there is one) with its quotes as first read, which are
// handed out again while `quotes` still hold them; without a store it is selected
// and read afresh.
Result<std::shared_ptr<const QuoteStore>> basket_quotes(CalibratedModels* store,
                                                        const ModelCalibrationConfiguration& settings,
                                                        const ElementMaps& elements, const QuoteStore& quotes,
                                                        Date reference_date) {
    std::optional<CalibrationSourceElement> source;
    const MarketIndex& index = settings.source.market_index;
    if (settings.source.kind == CalibrationSource::Kind::Cube) {
        if (const auto it = elements.volatility_cubes.find(index); it != elements.volatility_cubes.end()) {
            source = &it->second;
        }
    } else if (const auto it = elements.volatility_surfaces.find(index); it != elements.volatility_surfaces.end()) {
        source = &it->second;
    }
    if (!store || !source) {
        const std::vector<std::string> identifiers =
            CORVANE_TRY(select_calibration_basket(settings, elements.volatility_maps()));
        return read_basket_quotes(identifiers, quotes, reference_date);
    }
    if (const std::shared_ptr<const SelectedBasket> kept = store->selection(settings, *source)) {
        if (still_quoted(*kept->quotes, quotes, reference_date)) return kept->quotes;
        return read_basket_quotes(kept->identifiers, quotes, reference_date);
    }
    std::vector<std::string> identifiers = CORVANE_TRY(select_calibration_basket(settings, elements.volatility_maps()));
    std::shared_ptr<const QuoteStore> read = CORVANE_TRY(read_basket_quotes(identifiers, quotes, reference_date));
    store->keep_selection(settings, *source, SelectedBasket{std::move(identifiers), read});
    return read;
}

}  // namespace

Result<MarketDataResponse> PricingEnvironment::resolve(const MarketDataRequest& request) const {
    MarketDataResponse response;
    CORVANE_TRY(resolve_into(request, response));
    return response;
}

Result<void> PricingEnvironment::resolve_into(const MarketDataRequest& request, MarketDataResponse& response) const {
    // Everything the request lacks is gathered into one refusal, the first missing
    // piece's text first, each with where it goes.
    std::vector<CoreError> lacking;
    if (request.elements) {
        bool collateral_explained = false;
        for (const MarketDataElement& element : *request.elements) {
            if (resolve_element(element_maps, response.elements, element)) continue;
            if (element.kind == MarketDataElementKind::DividendCurveIfAvailable ||
                element.kind == MarketDataElementKind::DiscountCurveIfAvailable)
                continue;
            // One explanation covers every collateral curve the request lacks.
            const bool collateral = element.market_index.collateral_currencies().has_value();
            if (collateral && std::exchange(collateral_explained, true)) continue;
            CoreError missing = missing_element(element, request);
            lacking.push_back(collateral ? explain_missing_element(*this, request, std::move(missing),
                                                                   element.market_index)
                                         : std::move(missing));
        }
    }

    if (request.fixings) {
        if (Result<void> fixed = resolve_fixings(fixings, *request.fixings, response); !fixed.ok())
            lacking.push_back(std::move(fixed).error());
    }

    response.fx.emplace();
    if (request.fx_pairs) {
        // The response holds the environment's own rates that make up each pair's, so
        // that a rate read inverted or through a chain is differentiated with respect
        // to the stored rates, the market's inputs.
        for (const CurrencyPair& pair : *request.fx_pairs) {
            Result<std::vector<std::pair<Currency, Currency>>> chain = fx.chain(pair.base, pair.quote);
            if (!chain.ok()) {
                lacking.push_back(with_spot_to_give(std::move(chain).error(), fx, pair.base, pair.quote));
                continue;
            }
            for (const auto& [base, quote] : *chain)
                response.fx->insert(base, quote, CORVANE_TRY(fx.rate(base, quote)));
        }
    }

    if (request.instrument_types) {
        for (const InstrumentType type : *request.instrument_types) {
            const PricerConfiguration* configuration = pricer_configuration(type);
            if (!configuration) {
                lacking.push_back(missing_pricer_configuration(type));
                continue;
            }
            response.pricer_configurations.insert_or_assign(type, *configuration);
        }
    }
    if (!lacking.empty()) return all_lacking(std::move(lacking));

    if (request.calibration) {
        // The basket is selected on the elements just resolved: its surface or cube
        // must have been requested.
        Result<std::shared_ptr<const QuoteStore>> basket =
            basket_quotes(calibrated_models.get(), *request.calibration, response.elements, quotes_in_use(),
                          quotes.reference_date());
        if (!basket.ok()) {
            return calibration_asked_by(std::move(basket).error(), request);
        }
        response.calibration_quotes = std::move(basket).take();
        response.calibrated_models = calibrated_models;
    }

    response.quote_level = quote_level;
    return {};
}

}  // namespace corvane
