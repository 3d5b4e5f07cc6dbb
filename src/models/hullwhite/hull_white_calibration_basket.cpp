// The calibration basket: quotes turned into the instruments a Hull-White
// calibration prices.
#include <algorithm>
#include <variant>

#include "foundation/text/debug_text.hpp"
#include "foundation/text/readable_text.hpp"
#include "indices/rate_index.hpp"
#include "instruments/calibration/calibration_instrument_data.hpp"
#include "models/hullwhite/hull_white_calibration.hpp"

namespace corvane {

namespace {

using Pillar = std::pair<std::optional<Period>, std::optional<Period>>;

// An absent period stays an empty optional on its way to debug_optional, so the error text below
// can name a pillar whose quote has no expiry or no tenor.
std::string debug_pillar_period(const std::optional<Period>& period) {
    return debug_optional(period ? std::optional(period->debug()) : std::nullopt);
}

}  // namespace

// The first step that fails returns its error, so a partly filled element never reaches the
// basket. A caplet or floorlet fills the accrual and leaves both coupon lists empty; a swaption
// fills the lists and leaves the accrual empty.
Result<CalibrationBasketElement> calibration_basket_element(const Quote& quote, Date evaluation_date, Level level) {
    CalibrationBasketElement element;
    element.quote = quote;
    element.market_vol = CORVANE_TRY(quote.value(level));
    const CalibrationInstrument instrument =
        CORVANE_TRY(calibration_instrument_from_quote(quote, evaluation_date, level));
    element.maturity = CORVANE_TRY(instrument.last_date());
    element.instrument_type = instrument.type();
    if (const auto* caplet = std::get_if<CapletFloorlet>(&calibration_data(instrument).instrument)) {
        const RateIndex* index = CORVANE_TRY(caplet->market_index.to_rate_index());
        element.accrual = CapletAccrual{caplet->fixing_date, caplet->start_accrual_date, caplet->end_accrual_date,
                                        caplet->payment_date, index->rate_definition().day_counter};
    }
    if (const auto* swaption = std::get_if<EuropeanSwaption<double>>(&calibration_data(instrument).instrument)) {
        // Fixed coupons are taken from leg 0 alone, while the floating coupons below are gathered
        // from every leg, in leg order. Flows of other kinds are passed over.
        for (const Cashflow<double>& flow : swaption->underlying.legs.at(0).cashflows) {
            if (const auto* coupon = std::get_if<FixedRateCoupon<double>>(&flow)) {
                element.fixed_coupons.push_back(
                    {coupon->payment_date, coupon->rate.year_fraction(coupon->accrual_start, coupon->accrual_end)});
            }
        }
        for (const Leg<double>& leg : swaption->underlying.legs) {
            for (const Cashflow<double>& flow : leg.cashflows) {
                if (const auto* coupon = std::get_if<FloatingRateCoupon<double>>(&flow)) {
                    element.floating_coupons.push_back(
                        {coupon->accrual_start(), coupon->accrual_end(), coupon->payment_date()});
                }
            }
        }
    }
    element.level = level;
    return element;
}

Result<std::vector<CalibrationBasketElement>> calibration_basket(const std::vector<std::string>& identifiers,
                                                                 const QuoteSource& quotes, Level level,
                                                                 Date evaluation_date,
                                                                 const std::optional<Strike>& strike_rule) {
    std::vector<Pillar> seen;
    std::vector<CalibrationBasketElement> basket;
    for (const std::string& identifier : identifiers) {
        std::optional<Quote> quote = quotes.quote(identifier);
        if (!quote) return CoreError::not_found("Calibration quote not found: " + readable_text(identifier));
        // The rule's strike has to be in place before the element is built, since the instrument
        // is made from this quote. The quote is a local copy, so the one in the source keeps its
        // own strike.
        if (strike_rule) quote->fields.strike = strike_rule;
        Pillar pillar{quote->fields.expiry, quote->fields.tenor};
        // Empty optionals compare equal, so two quotes with the same expiry and no tenor count as
        // one pillar.
        if (std::find(seen.begin(), seen.end(), pillar) != seen.end()) {
            if (!strike_rule) {
                return CoreError::invalid_value("Calibration selected multiple smile nodes for expiry " +
                                                debug_pillar_period(pillar.first) + " and tenor " +
                                                debug_pillar_period(pillar.second) +
                                                ". Set calibration_basket.strike to choose one strike rule per "
                                                "pillar");
            }
            continue;  // the first quote of a pillar wins
        }
        seen.push_back(std::move(pillar));

        basket.push_back(CORVANE_TRY(calibration_basket_element(*quote, evaluation_date, level)));
    }
    // Stability keeps identifier order among equal maturities. Different pillars can share a
    // maturity, such as a 1Y expiry into 5Y and into 10Y; both stay in the basket here, and it is
    // the calibration that refuses them.
    std::stable_sort(basket.begin(), basket.end(),
                     [](const CalibrationBasketElement& a, const CalibrationBasketElement& b) {
                         return a.maturity < b.maturity;
                     });
    return basket;
}

}  // namespace corvane
