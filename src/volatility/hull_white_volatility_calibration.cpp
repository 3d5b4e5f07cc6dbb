/*
 * Builds the calibration instruments, puts a market volatility on each and hands the finished
 * basket to the Hull-White solver. The identifiers are selected first and turned into basket
 * elements; the loop then derives each element's strike and forward from the curves and reads the
 * volatility there. The model is passed only to the last call, so an instrument that fails earlier
 * returns its error before the solver has run.
 */
#include "volatility/hull_white_volatility_calibration.hpp"

#include <string>
#include <vector>

#include "foundation/text/readable_text.hpp"
#include "models/hullwhite/hull_white_calibration.hpp"
#include "volatility/calibration_basket_selection.hpp"

namespace corvane {

namespace {

// Run before a volatility is read, because the two conventions are on different scales: 0.0080 may
// be a Normal volatility in rate units, where a Black one is relative, such as 0.20.
Result<void> check_convention(const std::string& identifier, VolatilityType quote, VolatilityType source) {
    if (quote == source) return {};
    return CoreError::invalid_value("Volatility convention mismatch for " + readable_text(identifier) + ": quote is " +
                                    volatility_type_name(quote) + " but the calibration source is " +
                                    volatility_type_name(source));
}

// The market volatility of one instrument at its expiry (and tenor), read at the
// key of the object's own kind for its strike and forward.
Result<double> market_volatility(const CalibrationSource& source, const VolatilityMaps& elements,
                                 const QuoteFields& quote, double strike, double forward) {
    // A quote that names no type counts as Black, so a Normal source refuses it.
    const VolatilityType convention = quote.volatility_type.value_or(VolatilityType::Black);
    if (source.kind == CalibrationSource::Kind::Cube) {
        // Tested before the look-up below dereferences the tenor; a surface quote needs none.
        if (!quote.tenor) {
            return CoreError::invalid_value("Calibration instrument " + readable_text(quote.identifier) +
                                            " has no tenor (required for cube lookup)");
        }
        const auto it = elements.volatility_cubes.find(source.market_index);
        if (it == elements.volatility_cubes.end()) return volatility_source_not_found(source);
        const auto cube = it->second.borrow();
        CORVANE_TRY(check_convention(quote.identifier, convention, cube->volatility_type()));
        // With strike 0.035 and forward 0.030 the key is 0.005 on a moneyness smile and 0.035 on a
        // strike smile. Taking v() keeps the number and drops its derivatives.
        return CORVANE_TRY(cube->volatility(*quote.expiry, *quote.tenor, cube->key_at(strike, forward))).v();
    }
    const auto it = elements.volatility_surfaces.find(source.market_index);
    if (it == elements.volatility_surfaces.end()) return volatility_source_not_found(source);
    const auto surface = it->second.borrow();
    CORVANE_TRY(check_convention(quote.identifier, convention, surface->volatility_type()));
    return CORVANE_TRY(surface->volatility(*quote.expiry, surface->key_at(strike, forward))).v();
}

}  // namespace

Result<void> calibrate_hull_white_to_volatility(HullWhite& model, const ModelCalibrationConfiguration& calibration,
                                                const VolatilityMaps& elements, const QuoteSource& quotes,
                                                const CalibrationCurves<double>& curves, Level level) {
    const Date reference_date = quotes.reference_date();
    const std::vector<std::string> identifiers = CORVANE_TRY(select_calibration_basket(calibration, elements));
    std::vector<CalibrationBasketElement> basket = CORVANE_TRY(
        calibration_basket(identifiers, quotes, level, reference_date, calibration.calibration_basket.strike));
    for (CalibrationBasketElement& element : basket) {
        const QuoteFields& quote = element.quote.fields;
        const CalibrationParams params =
            CORVANE_TRY(extract_calibration_params(element, reference_date, curves));
        // market_volatility dereferences the expiry without a test of its own, so this must come
        // first.
        if (!quote.expiry) {
            return CoreError::invalid_value("Calibration instrument " + readable_text(quote.identifier) +
                    " has no option expiry");
        }
        element.market_vol =
            CORVANE_TRY(market_volatility(calibration.source, elements, quote, params.effective_strike,
                                          params.forward_rate));
    }
    return calibrate_hull_white(model, basket, reference_date, curves);
}

}  // namespace corvane
