/*
 * Carries a Hull-White model from configuration to a sigma schedule whose derivatives reach the
 * quoted volatilities. Selection comes first and yields either one fixed sigma or an empty
 * schedule awaiting calibration; the pricer step then fits that schedule to the market data and
 * stores the quality rows and the volatility Jacobian with it. The chaining step reads the basket
 * volatilities again from a response and applies the Jacobian to their moves, which gives a
 * first-order update without a new calibration. Its inputs must therefore come from the same
 * calibration: Jacobian rows follow the sigma nodes and columns follow the quality rows.
 */
#include "volatility/calibrated_hull_white.hpp"

#include <span>
#include <string>
#include <variant>

#include "quotes/quote_identifier.hpp"
#include "rates/yieldtermstructure/yield_term_structure.hpp"
#include "volatility/hull_white_volatility_calibration.hpp"

namespace corvane {

namespace {

// Null means there is nothing to calibrate, either because the model is not Hull-White or because
// its parameter source holds no calibration. The functions below use this to tell the two sorts of
// model apart.
const ModelCalibrationConfiguration* calibration_settings(const ModelConfiguration& configuration) {
    const auto* hull_white = std::get_if<ModelConfiguration::HullWhite>(&configuration.model);
    return hull_white ? hull_white->parameter_source.calibration() : nullptr;
}

// The volatility now quoted at one report row's coordinates.
Result<DualFwd> row_volatility(const ModelCalibrationConfiguration& settings, const HullWhiteCalibrationRecord& row,
                               const MarketDataResponse& response) {
    // Reads at the expiry and effective strike stored in the row, so the difference from the row's
    // calibrated volatility is a market move and not a change of coordinates.
    const MarketIndex& index = settings.source.market_index;
    if (settings.source.kind == CalibrationSource::Kind::Cube) {
        // A cube also needs the tenor, which is recovered by parsing the row's identifier again.
        const QuoteFields quote = CORVANE_TRY(parse_quote_identifier(row.identifier, '_'));
        if (!quote.tenor) return CoreError::not_found("Calibration tenor not found for " + row.identifier);
        const auto it = response.elements.volatility_cubes.find(index);
        if (it == response.elements.volatility_cubes.end()) {
            return CoreError::not_found("Calibration cube not found for " + index.to_string());
        }
        return it->second.borrow()->volatility(row.expiry, *quote.tenor, row.effective_strike);
    }
    const auto it = response.elements.volatility_surfaces.find(index);
    if (it == response.elements.volatility_surfaces.end()) {
        return CoreError::not_found("Calibration surface not found for " + index.to_string());
    }
    return it->second.borrow()->volatility(row.expiry, row.effective_strike);
}

}  // namespace

std::optional<ModelCalibrationConfiguration> hull_white_calibration_record(const ModelConfiguration& configuration) {
    const ModelCalibrationConfiguration* settings = calibration_settings(configuration);
    if (!settings) return std::nullopt;
    // Returns a copy, so the result does not depend on the lifetime of `configuration`.
    return *settings;
}

Result<CalibratedHullWhite> select_callable_bond_model(ModelConfiguration configuration) {
    if (std::holds_alternative<ModelConfiguration::BrownianMotion>(configuration.model)) {
        return CoreError::invalid_value("BrownianMotion is not a short-rate callable-bond model");
    }
    if (std::holds_alternative<ModelConfiguration::Lgm>(configuration.model)) {
        return CoreError::invalid_value(
            "Callable-bond lattices currently support HullWhite; Lgm support is not yet implemented");
    }
    // std::get throws when the variant holds another alternative, so the two rejections above have
    // to come first.
    const auto& hull_white = std::get<ModelConfiguration::HullWhite>(configuration.model);
    // `configuration` is copied and not moved, because `hull_white` refers into it and is still
    // read below.
    CalibratedHullWhite model{configuration, {}, std::nullopt, hull_white.alpha, std::nullopt};
    // A fixed sigma becomes a single node at time 0. Without fixed parameters the schedule stays
    // empty here and is filled by calibrated_hull_white_for_pricer.
    if (const GaussianRateModelParameters* fixed = hull_white.parameter_source.fixed_parameters()) {
        CORVANE_TRY(check_gaussian_sigma(fixed->sigma));
        model.sigma_schedule.emplace_back(0.0, fixed->sigma);
    }
    return model;
}

Result<void> calibrated_hull_white_for_pricer(CalibratedHullWhite& model, const MarketDataResponse& response,
                                              const MarketIndex& index) {
    const ModelCalibrationConfiguration* settings = calibration_settings(model.configuration);
    // A model without calibration settings is left untouched and counts as success, so callers
    // need not test for that case.
    if (!settings) return {};
    if (!response.calibration_quotes) {
        return CoreError::not_found(
            "Hull-White calibration quote details were not supplied by the market-data provider");
    }
    const QuoteStore& quotes = *response.calibration_quotes;
    const auto found = response.elements.discount_curves.find(index);
    // A missing entry and an entry without a curve give the same error; testing both protects the
    // dereference that follows.
    if (found == response.elements.discount_curves.end() || !found->second.curve) {
        return CoreError::not_found("Calibration curve not found for " + index.to_string());
    }
    const PlainCurveView curve(*found->second.curve);
    // The curve and the quotes must measure expiries from one date, otherwise the fitted sigma
    // times would not line up with the curve's times.
    if (curve.reference_date() != quotes.reference_date()) {
        return CoreError::invalid_value("Calibrated Hull-White model and quotes must share the curve reference date");
    }
    // Calibration works on this local object, whose schedule, records and sensitivities are
    // checked one by one before `model` is changed.
    HullWhite hull_white(model.alpha, curve);
    CORVANE_TRY(calibrate_hull_white_to_volatility(hull_white, *settings, response.elements.volatility_maps(), quotes,
                                                   curve, response.quote_level));
    if (!hull_white.vol_func) return CoreError::unexpected("Hull-White calibration produced no sigma schedule");
    const std::vector<SigmaNode<double>>& schedule = *hull_white.vol_func;
    // Two basket quotes with the same expiry but different tenors can produce repeated node times,
    // hence the advice in the message to select one tenor per expiry.
    if (schedule.empty() || schedule_times_not_increasing<double>(std::span<const SigmaNode<double>>(schedule))) {
        return CoreError::invalid_value(
            "Calibrated Hull-White sigma schedule must be nonempty and strictly ordered; select one tenor per expiry");
    }
    if (!hull_white.calibration_records) return CoreError::unexpected("Missing Hull-White calibration quality");
    if (!hull_white.volatility_sensitivities) {
        return CoreError::unexpected("Missing Hull-White calibration volatility sensitivities");
    }
    // Written only once every check has passed: a failed calibration leaves the model as it was.
    model.day_counter = curve.day_counter();
    // `schedule` refers to the vector moved from here, so it must not be read after this point.
    model.sigma_schedule = std::move(*hull_white.vol_func);
    model.calibration = HullWhiteCalibration{std::move(*hull_white.calibration_records),
                                             std::move(*hull_white.volatility_sensitivities)};
    return {};
}

Result<ActiveCalibratedHullWhite> chain_hull_white_vol_sensitivities(const CalibratedHullWhite& model,
                                                                     const MarketDataResponse& response) {
    std::vector<std::pair<double, DualFwd>> sigmas = to_tape_variables(model.sigma_schedule);
    // Without a stored calibration the sigmas go out as they are, with no chaining to market
    // volatilities.
    if (model.calibration) {
        const ModelCalibrationConfiguration* settings = calibration_settings(model.configuration);
        // Guards against a model whose stored calibration no longer matches its configuration,
        // since the settings say which surface or cube to read.
        if (!settings) return CoreError::unexpected("Missing calibrated Hull-White configuration");
        const HullWhiteCalibration& calibration = *model.calibration;

        // d_j: the move of each basket volatility since the calibration (zero in value
        // when the market is the one calibrated to), carrying the look-up's derivatives.
        std::vector<DualFwd> moves;
        moves.reserve(calibration.quality.size());
        for (const HullWhiteCalibrationRecord& row : calibration.quality) {
            const DualFwd now = CORVANE_TRY(row_volatility(*settings, row, response));
            moves.push_back(now - DualFwd::variable(row.market_vol));
        }

        const std::vector<std::vector<double>>& jacobian = calibration.volatility_sensitivities;
        // The loops below index the Jacobian without bounds checks, so its shape must be one row
        // per sigma node and one column per quality row.
        bool shaped = jacobian.size() == sigmas.size();
        for (const std::vector<double>& row : jacobian) shaped = shaped && row.size() == moves.size();
        if (!shaped) return CoreError::unexpected("Invalid calibrated Hull-White volatility Jacobian dimensions");
        for (std::size_t i = 0; i < sigmas.size(); ++i) {
            for (std::size_t j = 0; j < moves.size(); ++j) {
                // Adds the sum over j of J[i][j] * d_j to sigma_i. With J = 0.5 and a volatility
                // that went from 0.200 to 0.210, sigma_i rises by 0.005. In an unmoved market the
                // value stays the same, yet the product still passes on the derivatives of the
                // move.
                sigmas[i].second = sigmas[i].second + DualFwd::variable(jacobian[i][j]) * moves[j];
            }
        }
    }
    return ActiveCalibratedHullWhite{model.configuration, std::move(sigmas), model.calibration, model.alpha,
                                     model.day_counter};
}

}  // namespace corvane
