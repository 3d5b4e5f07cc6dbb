/*
 * Chooses the Hull-White model for a callable bond and readies it for pricing. The configuration
 * found and validated by the first function is handed to the second, which picks the model
 * assigned to the index, widens the bond's request with any calibration inputs, resolves it and
 * calibrates. Assignment and parameter checks come before that resolution, so a bad configuration
 * fails without it. The result carries the response along with the model, so the bond's own data
 * need not be resolved again.
 */
#include "pricers/fixedincome/bond_pricing_model.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/errors/core_error.hpp"
#include "foundation/errors/internal_fault.hpp"
#include "indices/shown_index.hpp"
#include "volatility/calibration_basket_selection.hpp"

namespace corvane {

Result<PricerConfiguration> find_bond_pricer_configuration(const PricingEnvironment& environment) {
    const MarketDataResponse response = CORVANE_TRY(
        environment.resolve(MarketDataRequest{}.with_instrument_types({InstrumentType::SteppedCouponBond})));
    const auto found = response.pricer_configurations.find(InstrumentType::SteppedCouponBond);
    if (found == response.pricer_configurations.end()) {
        // A resolution that succeeds without the one type asked for breaks its own contract, so
        // this is thrown and not returned as an error the caller could handle.
        throw InternalFault("resolution returned no SteppedCouponBond pricer configuration");
    }
    // Copied because `found` points into the local response, which ends with this function.
    PricerConfiguration configuration = found->second;
    CORVANE_TRY(configuration.validate());
    return configuration;
}

Result<BondPricingModel> find_bond_pricing_model(MarketDataRequest bond_request, const MarketIndex& index,
                                                 const PricingEnvironment& environment,
                                                 const PricerConfiguration& configuration,
                                                 TimeGridConfiguration& time_grid,
                                                 const std::string& trade_identifier) {
    const PricingModelConfiguration* assignment = find_model_assignment(configuration, index);
    if (assignment == nullptr) {
        return CoreError::not_found("Bond pricing model not found for index " + shown_index(index));
    }
    // The model's parameters are held to their ranges where a bond reads them.
    CORVANE_TRY(check_model(index, assignment->model));
    CalibratedHullWhite model = CORVANE_TRY(select_callable_bond_model(assignment->model));

    MarketDataRequest request = std::move(bond_request).with_instrument_types({InstrumentType::SteppedCouponBond});
    // Without a calibration record the request stays the bond's own plus the instrument type.
    if (std::optional<ModelCalibrationConfiguration> calibration = hull_white_calibration_record(model.configuration)) {
        // Refers into `calibration`, which is moved into the request below, so `source` must not
        // be read after that move.
        const CalibrationSource& source = calibration->source;
        std::vector<MarketDataElement> elements = request.elements.value_or(std::vector<MarketDataElement>{});
        elements.push_back({source.kind == CalibrationSource::Kind::Cube ? MarketDataElementKind::VolatilityCube
                                                                          : MarketDataElementKind::VolatilitySurface,
                            source.market_index});
        // The kind must be compared too: the volatility element just added carries the same index,
        // so a match on the index alone would always succeed and the curve would never be added. A
        // source on the bond's discount index finds its curve already listed; one on an index new
        // to the request adds both volatility and curve.
        const bool has_curve = std::any_of(elements.begin(), elements.end(), [&](const MarketDataElement& e) {
            return e.kind == MarketDataElementKind::DiscountCurve && e.market_index == source.market_index;
        });
        if (!has_curve) elements.push_back({MarketDataElementKind::DiscountCurve, source.market_index});
        request = std::move(request).with_elements(std::move(elements))
                      .with_calibration(std::move(*calibration),
                                        PricerModelEntry{configuration.instrument_type, index});
    }

    Result<MarketDataResponse> resolved = environment.resolve(request);
    if (!resolved.ok()) {
        return CoreError::led_by_trade(std::move(resolved).error(), trade_identifier);
    }
    MarketDataResponse response = std::move(resolved).take();
    // Must come before the day counter check, which reads the model as calibration leaves it.
    CORVANE_TRY(calibrated_hull_white_for_pricer(model, response, index, index));
    // A calibrated model's sigmas are functions of its own model time, on which the
    // grid is then laid: a grid day counter other than that one would be ignored,
    // so it is refused.
    if (model.day_counter && time_grid.day_counter != *model.day_counter) {
        return CoreError::invalid_value(
            "Bond pricing model for " + shown_index(index) + ": time_grid.day_counter " +
            std::string(name(time_grid.day_counter)) + " does not apply to a calibrated model, whose sigmas run on " +
            std::string(name(*model.day_counter)) + " model time; leave time_grid.day_counter at " +
            std::string(name(*model.day_counter)));
    }
    // The response is moved only now, after calibration has read from it.
    return BondPricingModel{std::move(response), CallableBondModel{std::move(model), time_grid}};
}

}  // namespace corvane
