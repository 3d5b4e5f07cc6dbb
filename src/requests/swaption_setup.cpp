#include "requests/swaption_setup.hpp"

#include <string>
#include <utility>

#include "requests/instrument_valuation.hpp"
#include "volatility/missing_volatility.hpp"

namespace corvane {

namespace {

// The configuration entry that values a swaption on `index` under a Hull-White
// model calibrated to its cube, and the cube when the context lacks it.
std::string swaption_setup_to_give(const PricingEnvironment& environment, const MarketIndex& index) {
    const std::string form = index_record_form(index);
    std::string text =
        "give the PricingContext pricer_configurations=[PricerConfiguration.from_dict({\"instrument_type\": "
        "\"EuropeanSwaption\", \"pricer\": \"HullWhiteClosedForm\", \"models\": [{\"market_index\": " + form +
        ", \"model\": {\"HullWhite\": {\"alpha\": <mean reversion>, \"parameter_source\": {\"Calibrated\": "
        "{\"source\": {\"Cube\": {\"market_index\": " + form + "}}, \"calibration_basket\": {\"expiries\": [...], "
        "\"tenors\": [...], \"strike\": \"Atm\"}}}}}}]})]";
    if (environment.element_maps.volatility_cubes.find(index) == environment.element_maps.volatility_cubes.end())
        text += ", and " + volatility_to_give(true, index);
    return text + " (or {\"Fixed\": {\"sigma\": <volatility>}} as the parameter_source, without a cube)";
}

}  // namespace

Result<HullWhiteSwaptionPricer> configured_swaption_pricer(const PricingEnvironment& environment,
                                                           const MarketIndex& index) {
    const PricerConfiguration* configuration = environment.pricer_configuration(InstrumentType::EuropeanSwaption);
    if (configuration == nullptr) {
        return CoreError::with_detail(CoreError::not_found("EuropeanSwaption requires a pricer configuration"),
                                      swaption_setup_to_give(environment, index));
    }
    // A configuration of another shape is told the one to give; a model's own
    // parameter is refused as it is, naming the model.
    if (Result<const PricingModelConfiguration*> model = swaption_model_assignment(*configuration, index); !model) {
        return CoreError::with_detail(std::move(model).error(),
                                      swaption_setup_to_give(environment, index) + " in place of the one given");
    }
    return european_swaption_pricer(*configuration, environment, index);
}

}  // namespace corvane
