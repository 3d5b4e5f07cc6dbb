/*
 * Composes the advice shown when an index has no volatility: the configuration argument to pass,
 * then an example quote chosen by the kind of index.
 */
#include "volatility/missing_volatility.hpp"

#include "foundation/text/readable_text.hpp"
#include "indices/rate_index.hpp"
#include "indices/shown_index.hpp"

namespace corvane {

namespace {

// An example quote of the surface or cube of `index`.
std::string example_quote(bool cube, const MarketIndex& index) {
    // The rate test comes first, and only here does `cube` change the example; an FX or equity
    // index gets the same text for a surface and a cube.
    if (const Result<const RateIndex*> rate = index.to_rate_index(); rate.ok()) {
        const std::string prefix = to_string((*rate)->currency()) + "_" + index.to_string();
        return cube ? "swaption quotes such as Swaption_" + prefix + "_1Y_5Y_ATM_Normal"
                    : "caplet quotes such as CapletFloorlet_" + prefix + "_3M_1Y_ATM_Straddle_Normal";
    }
    // A pair with base EUR and quote USD gives FxCall_EURUSD_1Y_ATM_.
    if (const std::optional<FxPair> pair = index.pair())
        return "FX option quotes such as FxCall_" + to_string(pair->base()) + to_string(pair->quote()) + "_1Y_ATM_";
    // The currency stays a placeholder because this branch has only the index's text to draw on.
    if (index.tag() == MarketIndex::Tag::Equity)
        return "equity option quotes such as EquityCall_<currency>_" + readable_text(index.text()) + "_1Y_ATM_";
    return "option quotes of " + shown_index(index);
}

}  // namespace

std::string volatility_to_give(bool cube, const MarketIndex& index) {
    const std::string form = index_record_form(index);
    const std::string configuration =
        cube ? "volatility_cubes=[VolatilityCubeConfiguration.from_dict({\"market_index\": " + form +
                   ", \"volatility_type\": \"Normal\", \"quotes\": [...]})]"
             : "volatility_surfaces=[VolatilitySurfaceConfiguration.from_dict({\"market_index\": " + form +
                   ", \"quotes\": [...]})]";
    return "give the PricingContext " + configuration + " on " + example_quote(cube, index);
}

}  // namespace corvane
