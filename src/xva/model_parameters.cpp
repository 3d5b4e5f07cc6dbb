/*
 * Rebuilds the curves and volatility schedules of a rate model from plain numbers so that
 * derivatives flow back to curve pillars and calibration quotes. The curve states come first,
 * since the schedules are built against them. Curves with no driver get a schedule of their own,
 * and the others borrow their driver's. For a calibrated schedule, each sigma is tied to the
 * quotes and, through zero-valued price residuals, to the curves its basket was priced on.
 */
#include "xva/model_parameters.hpp"

#include <map>

#include "ad/composites.hpp"
#include "foundation/errors/internal_fault.hpp"
#include "indices/shown_index.hpp"
#include "models/hullwhite/hull_white.hpp"
#include "xva/shared_steps.hpp"

namespace corvane {

// The curve starts from constant discount factors. Linking comes last because it needs the pillar
// values, and the Jacobian when the snapshot has one, to be attached already.
Result<std::shared_ptr<DiscountTermStructure<DualFwd>>> build_model_discount_state(const CurveSnapshot& snapshot) {
    std::vector<DualFwd> factors = to_ad_constants(snapshot.discount_factors);
    std::vector<DualFwd> pillar_values = to_ad_constants(snapshot.pillar_values);
    DiscountTermStructure<DualFwd> curve = CORVANE_TRY(DiscountTermStructure<DualFwd>::create(
        snapshot.dates, std::move(factors), snapshot.day_counter, snapshot.interpolator, true));
    curve = CORVANE_TRY(std::move(curve).with_pillar_values(std::move(pillar_values)));
    curve = CORVANE_TRY(std::move(curve).with_pillar_labels(snapshot.pillar_labels));
    if (snapshot.jacobian) curve = std::move(curve).with_pillar_jacobian(*snapshot.jacobian);
    curve.link_pillar_sensitivities();
    return std::make_shared<DiscountTermStructure<DualFwd>>(std::move(curve));
}

namespace {

using ActiveSchedule = std::vector<SigmaNode<DualFwd>>;

// The curve discounting a calibration's basket on the chunk: the chunk's state of
// that curve when it has one, else the curve as calibrated on, held constant.
Result<std::shared_ptr<const YieldTermStructure<DualFwd>>> basket_discount_curve(
    const CalibrationCurveLink& link, const CurveState& state, const std::vector<CurveState>& curve_states) {
    using Curve = std::shared_ptr<const YieldTermStructure<DualFwd>>;
    // Handing back the chunk's own curve object, not a rebuilt one, lets the basket's discounting
    // sensitivities reach the same pillars as the rest of the chunk.
    if (link.discount_index == state.market_index) return Curve(state.curve);
    for (const CurveState& other : curve_states) {
        if (other.market_index == link.discount_index) return Curve(other.curve);
    }
    // Reached only when no curve state matches the discount index, so the link must then bring its
    // own snapshot.
    CORVANE_ASSERT(link.discount.has_value(), "a two-curve calibration link without its discount curve");
    const CurveSnapshot& snapshot = *link.discount;
    DiscountTermStructure<DualFwd> curve = CORVANE_TRY(DiscountTermStructure<DualFwd>::create(
        snapshot.dates, to_ad_constants(snapshot.discount_factors), snapshot.day_counter, snapshot.interpolator,
        true));
    return Curve(std::make_shared<const DiscountTermStructure<DualFwd>>(std::move(curve)));
}

// Per basket instrument, market minus model price recomputed on the chunk's curves
// (at the calibrated volatility and sigmas) with its value taken off: only its
// derivatives in the curves remain.
Result<std::vector<DualFwd>> curve_residuals(const LgmModelParameters& parameters, const CurveState& state,
                                             const std::vector<CurveState>& curve_states, Date evaluation_date) {
    // The caller must have checked that curve_link is set.
    const CalibrationCurveLink& link = *parameters.curve_link;
    std::vector<SigmaNode<double>> sigmas;
    // Sigmas are taken as plain doubles, so the variance below is a mere number and the residuals
    // carry no derivative in sigma. Sigma's dependence on the prices enters later, through the
    // stored partials.
    for (const auto& [time, sigma] : parameters.sigma_schedule) sigmas.emplace_back(time, sigma);
    const std::shared_ptr<const YieldTermStructure<DualFwd>> discount =
        CORVANE_TRY(basket_discount_curve(link, state, curve_states));
    const CalibrationCurves<DualFwd> curves{*state.curve, state.market_index, *discount, link.discount_index};
    std::vector<DualFwd> residuals;
    for (const CalibrationBasketElement& element : link.basket) {
        const CalibrationParams<DualFwd> params =
            CORVANE_TRY(extract_calibration_params<DualFwd>(element, evaluation_date, curves));
        // This first reading serves only for its time t, the end of the variance integral that
        // starts at 0.
        const double variance = hull_white_integral<double>(parameters.lambda, sigmas, 0.0, params.t);
        // Each price records its own reading of the target, which keeps the order in
        // which the reverse sweep sums the curves' adjoints, and so every bit of them.
        const CalibrationParams<DualFwd> market_target =
            CORVANE_TRY(extract_calibration_params<DualFwd>(element, evaluation_date, curves));
        const DualFwd market = CORVANE_TRY(
            market_price<DualFwd>(element, market_target, evaluation_date, curves, DualFwd(element.market_vol)));
        const CalibrationParams<DualFwd> model_target =
            CORVANE_TRY(extract_calibration_params<DualFwd>(element, evaluation_date, curves));
        const DualFwd fitted = CORVANE_TRY(hull_white_model_price<DualFwd>(
            parameters.lambda, element, model_target, DualFwd(variance), evaluation_date, curves));
        const DualFwd gap = market - fitted;
        // Subtracting the gap's own value as a constant leaves the derivatives untouched: a gap of
        // 0.002 becomes 0 with the same partials, so a small calibration misfit does not enter as
        // a value.
        residuals.push_back(gap - DualFwd(gap.v()));
    }
    return residuals;
}

Result<ActiveSchedule> active_schedule(const LgmModelParameters& parameters, const CurveState& state,
                                       const std::vector<CurveState>& curve_states, Date evaluation_date,
                                       std::vector<LabelledInput>& inputs) {
    ActiveSchedule schedule;
    if (parameters.calibration_sensitivities) {
        const auto& sensitivities = *parameters.calibration_sensitivities;
        // Sigmas and sensitivities are paired by position, and the shorter list sets how many
        // nodes are built.
        const std::size_t count = std::min(parameters.sigma_schedule.size(), sensitivities.size());
        // Each instrument's quote x_j, labelled.
        std::vector<DualFwd> quotes;
        // All quotes are recorded before the first node, since sigma k refers to quotes 0 to k.
        // The variable that goes into inputs is the one the nodes use, so its adjoint is the
        // labelled sensitivity.
        for (std::size_t k = 0; k < count; ++k) {
            quotes.push_back(DualFwd::variable(sensitivities[k].quote_value));
            inputs.push_back({sensitivities[k].label, quotes.back()});
        }
        std::vector<DualFwd> residuals;
        if (parameters.curve_link) {
            residuals = CORVANE_TRY(curve_residuals(parameters, state, curve_states, evaluation_date));
        }
        // One node worth sigma_k with the partials d sigma_k / d quote_j (j <= k) and
        // d sigma_k / d price_j on the residuals: a bootstrapped sigma moves with every
        // earlier quote too, and every sigma with the curve.
        for (std::size_t k = 0; k < count; ++k) {
            const auto& [time, sigma] = parameters.sigma_schedule[k];
            const SigmaSensitivity& link = sensitivities[k];
            std::vector<DualFwd> operands;
            std::vector<double> partials;
            for (std::size_t j = 0; j <= k; ++j) {
                // The own quote uses scale, earlier ones their entry in earlier, or 0 where that
                // list is short. For k = 1 with scale 0.9 and earlier {-0.2}, an adjoint of 10 on
                // the sigma passes -2 to quote 0 and 9 to quote 1.
                const double partial = j == k ? link.scale : j < link.earlier.size() ? link.earlier[j] : 0.0;
                operands.push_back(quotes[j]);
                partials.push_back(partial);
            }
            // Unlike the quotes, residuals are not limited to j <= k: the row is used as far as
            // both it and the residuals reach. A sigma without a row depends on its quotes alone.
            if (parameters.curve_link && k < parameters.curve_link->price_sensitivities.size()) {
                const std::vector<double>& row = parameters.curve_link->price_sensitivities[k];
                for (std::size_t j = 0; j < residuals.size() && j < row.size(); ++j) {
                    operands.push_back(residuals[j]);
                    partials.push_back(row[j]);
                }
            }
            schedule.emplace_back(time, record_with_partials(sigma, operands, partials));
        }
        return schedule;
    }
    // Without calibration sensitivities the sigmas enter as given numbers, and no input is
    // appended.
    for (const auto& [time, sigma] : parameters.sigma_schedule) schedule.emplace_back(time, DualFwd(sigma));
    return schedule;
}

// The pointer refers into the engine's own map, so it holds only while that entry stays in place.
Result<const LgmModelParameters*> parameters_of(const XvaEngine& engine, const MarketIndex& index) {
    const auto it = engine.model_parameters.find(index);
    if (it == engine.model_parameters.end()) return CoreError::not_found("Model config missing for curve " + index.debug());
    return &it->second;
}

}  // namespace

// An error returns at once and leaves whatever was already appended to inputs and model, so both
// should be dropped on failure.
Result<void> build_sigma_schedules(const XvaEngine& engine, const std::vector<CurveState>& curve_states,
                                   std::vector<LabelledInput>& inputs, LgmModelDescription& model) {
    // Schedules are finished in a first pass so that the second can find a driver's schedule even
    // when the driver stands later in curve_states.
    MarketIndexMap<ActiveSchedule> schedules;
    for (const CurveState& state : curve_states) {
        const LgmModelParameters* parameters = CORVANE_TRY(parameters_of(engine, state.market_index));
        // A driven curve's own sigmas are not read, and it adds no inputs here.
        if (parameters->driver) continue;
        ActiveSchedule schedule =
            CORVANE_TRY(active_schedule(*parameters, state, curve_states, engine.reference_date, inputs));
        schedules.insert_or_assign(state.market_index, std::move(schedule));
    }

    for (const CurveState& state : curve_states) {
        const MarketIndex& index = state.market_index;
        const LgmModelParameters* parameters = CORVANE_TRY(parameters_of(engine, index));
        const MarketIndex& key = parameters->driver ? *parameters->driver : index;
        const auto schedule = schedules.find(key);
        // Fails when the driver is not among curve_states, or when it has a driver itself: the
        // first pass stored nothing for it, so chains of drivers are not followed.
        if (schedule == schedules.end()) {
            return CoreError::not_found("Sigma schedule missing for model " + key.to_string() + " (curve " +
                                        shown_index(index) + ")");
        }
        // Only the sigmas come from the driver; the mean reversion and the curve are this index's
        // own. The schedule is not moved out, because other curves may look up the same entry.
        LgmRateModel<DualFwd> rate_model = CORVANE_TRY(
            LgmRateModel<DualFwd>::create(DualFwd(parameters->lambda), state.curve, schedule->second));
        model.add_rate_model(index, std::move(rate_model));
        if (parameters->driver) model.set_driver(index, *parameters->driver);
    }
    return {};
}

}  // namespace corvane
