// MarketDataResponse: what the environment hands one valuation for its request —
// shared handles on the requested curves, volatility objects and simulations,
// copies of the requested fixings and pricer configurations, the requested FX
// rates as active numbers, and the quotes of a calibration basket with the
// environment's store of kept calibrations.
//
// Pricers keep it in an optional slot of their state; the accessors take that
// slot and answer NotFound "MarketDataResponse not available." while it is empty.
// Also here: the registration of a response's market inputs on the tape, the
// search of a discount curve by currency, and the fixed errors shared by the
// valuation code.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ad/forward.hpp"
#include "environment/calibrated_models.hpp"
#include "environment/element_maps.hpp"
#include "environment/market_data_request.hpp"
#include "fixings/fixing_store.hpp"
#include "foundation/errors/result.hpp"
#include "indices/currency.hpp"
#include "indices/fxpair.hpp"
#include "indices/market_index.hpp"
#include "instruments/instrument_type.hpp"
#include "pricer_configuration/pricer_configuration.hpp"
#include "quotes/fx_store.hpp"
#include "quotes/level.hpp"
#include "quotes/quote_store.hpp"
#include "time/date.hpp"

namespace corvane {

// A volatility surface found for an FX pair; `inverted` when it is stored under
// the opposite quotation.
struct FxVolatilitySurface {
    const VolatilitySurfaceElement* surface;
    bool inverted;
};

struct MarketDataResponse {
    // The requested fixings that exist, by index, dates ascending.
    std::unordered_map<MarketIndex, FixingSeries> fixings;
    // The requested elements; keys are the indices as the request wrote them.
    ElementMaps elements = new_element_maps();
    std::unordered_map<InstrumentType, PricerConfiguration> pricer_configurations;
    // One rate per requested pair, keyed (base, quote); always set by resolution.
    std::optional<FxStore> fx;
    // The quotes of the requested calibration basket (shared with the environment's
    // kept selection while they are its quotes); null without calibration.
    std::shared_ptr<const QuoteStore> calibration_quotes;
    // With a calibration: the environment's store of the calibrations it keeps.
    std::shared_ptr<CalibratedModels> calibrated_models;
    Level quote_level = Level::Mid;

    using Slot = std::optional<MarketDataResponse>;

    // NotFound "Curve for index <index>" (etc.) when the key is missing.
    static Result<const CurveElement*> curve(const Slot& slot, const MarketIndex& index);
    static Result<const DividendCurveElement*> dividend_curve(const Slot& slot, const MarketIndex& index);
    static Result<const CreditCurveElement*> credit_curve(const Slot& slot, const MarketIndex& index);
    static Result<const VolatilitySurfaceElement*> volatility_surface(const Slot& slot, const MarketIndex& index);
    // The surface of FxPair(base, quote), else of FxPair(quote, base) flagged
    // inverted; NotFound "Volatility surface for FX pair <BASEQUOTE>".
    static Result<FxVolatilitySurface> fx_volatility_surface(const Slot& slot, const FxPair& pair);
    // NotFound "Fixing for index <index> on date <YYYY-MM-DD> not found." whether the
    // index or the date is missing.
    static Result<double> fixing(const Slot& slot, const MarketIndex& index, Date date);
    // The fixings of one index as a store, the form the overnight compounding reads;
    // empty for an empty slot or an index without fixings.
    static FixingStore fixing_store(const Slot& slot, const MarketIndex& index);
    // FxStore::rate on the response's rates (its errors unchanged); NotFound
    // "FxStore not available." without an FX store.
    static Result<DualFwd> fx_rate(const Slot& slot, Currency base, Currency quote);

    // Makes the response's market inputs the inputs of the calling thread's current
    // recording: links the pillar sensitivities of every discount, dividend and
    // credit curve and volatility surface, then gives every FX rate a fresh tape
    // leaf. Cubes, simulations, fixings and calibration quotes are untouched.
    // Nothing happens for an empty slot.
    static void borrow_elements_mut(Slot& slot);
    // Links the pillar sensitivities of every volatility cube of the response (the
    // pricers whose sensitivities read a cube's nodes); nothing for an empty slot.
    static void link_volatility_cubes(Slot& slot);
};

// The stored FX rates that make up the rates of `pairs` (the pair itself when
// stored, else the stored rates of its chain), under their labels "<BASE>/<QUOTE>"
// as stored, one entry per stored pair in first-seen order. A response's store
// holds the market's own rates, so the labels are the market's inputs. Each rate is
// the stored number, tape link included, so take the list after the rates were
// registered as tape inputs and read the adjoints after the sweep. A pair the store
// cannot price is skipped.
std::vector<std::pair<std::string, DualFwd>> labelled_fx_rates(const FxStore& store,
                                                               const std::vector<CurrencyPair>& pairs);

// Advances `position` to the next discount curve whose index is a rate index of
// `currency` and returns it (the position then stands after it); null when the
// map is exhausted. Calling again tells whether a second such curve exists.
const CurveElement* find_curve_for_currency(DiscountCurveMap::const_iterator& position,
                                            DiscountCurveMap::const_iterator end, Currency currency);

// The pair of an FxPair index; InvalidValue "Invalid Market Index for
// FXEuropeanOption" for any other index.
Result<FxPair> fx_option_pair(const MarketIndex& index);

// The fixed errors of the valuation code.
CoreError dcf_response_missing_error();        // NotFound "MarketDataResponse not available."
CoreError evaluator_response_missing_error();  // NotFound "MarketDataResponse not available"
CoreError dcf_missing_index_error();  // NotFound "A market index must be set to price floating rate coupons."
CoreError dcf_missing_pv_error();     // ValueNotSet "PV value"
CoreError missing_pillars_error();    // ValueNotSet "Pillars"
// InvalidValue "Calibration instrument <identifier> has no option expiry".
CoreError calibration_expiry_missing_error(const std::string& identifier);
// InvalidValue "Calibration instrument <identifier> has no tenor (required for cube lookup)".
CoreError calibration_tenor_missing_error(const std::string& identifier);

}  // namespace corvane
