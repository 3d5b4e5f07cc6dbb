#include "pricers/rates/calibrated_hull_white.hpp"

#include <algorithm>
#include <memory>
#include <span>
#include <string>
#include <variant>

#include "indices/shown_index.hpp"
#include "models/hullwhite/hull_white_calibration.hpp"
#include "quotes/quote_identifier.hpp"
#include "rates/yieldtermstructure/yield_term_structure.hpp"
#include "volatility/hull_white_volatility_calibration.hpp"

namespace corvane {

namespace {

const ModelCalibrationConfiguration* calibration_settings(const ModelConfiguration& configuration) {
    const auto* hull_white = std::get_if<ModelConfiguration::HullWhite>(&configuration.model);
    return hull_white ? hull_white->parameter_source.calibration() : nullptr;
}

// The volatility now quoted at one report row's expiry (and tenor) and at `strike`
// (read at the key of the object's own kind, against the row's forward).
Result<DualFwd> row_volatility(const ModelCalibrationConfiguration& settings, const HullWhiteCalibrationRecord& row,
                               const MarketDataResponse& response, double strike) {
    const MarketIndex& index = settings.source.market_index;
    if (settings.source.kind == CalibrationSource::Kind::Cube) {
        const QuoteFields quote = CORVANE_TRY(parse_quote_identifier(row.identifier, '_'));
        if (!quote.tenor) return CoreError::not_found("Calibration tenor not found for " + row.identifier);
        const auto it = response.elements.volatility_cubes.find(index);
        if (it == response.elements.volatility_cubes.end()) {
            return CoreError::not_found("Calibration cube not found for " + shown_index(index));
        }
        const auto cube = it->second.borrow();
        return cube->volatility(row.expiry, *quote.tenor, cube->key_at(strike, row.forward_rate));
    }
    const auto it = response.elements.volatility_surfaces.find(index);
    if (it == response.elements.volatility_surfaces.end()) {
        return CoreError::not_found("Calibration surface not found for " + shown_index(index));
    }
    const auto surface = it->second.borrow();
    return surface->volatility(row.expiry, surface->key_at(strike, row.forward_rate));
}

// The kind of key the calibration's surface or cube is read at.
Result<SmileKey> source_smile_key(const ModelCalibrationConfiguration& settings, const MarketDataResponse& response) {
    const MarketIndex& index = settings.source.market_index;
    if (settings.source.kind == CalibrationSource::Kind::Cube) {
        const auto it = response.elements.volatility_cubes.find(index);
        if (it == response.elements.volatility_cubes.end()) {
            return CoreError::not_found("Calibration cube not found for " + shown_index(index));
        }
        return it->second.borrow()->smile_key();
    }
    const auto it = response.elements.volatility_surfaces.find(index);
    if (it == response.elements.volatility_surfaces.end()) {
        return CoreError::not_found("Calibration surface not found for " + shown_index(index));
    }
    return it->second.borrow()->smile_key();
}

// The smile's slope at the row's effective strike (central, over 1e-6 of strike);
// 0 where a side cannot be read (the edge of a surface that refuses to extrapolate).
double smile_slope(const ModelCalibrationConfiguration& settings, const HullWhiteCalibrationRecord& row,
                   const MarketDataResponse& response) {
    constexpr double step = 1e-6;
    const Result<DualFwd> up = row_volatility(settings, row, response, row.effective_strike + step);
    const Result<DualFwd> down = row_volatility(settings, row, response, row.effective_strike - step);
    if (!up || !down) return 0.0;
    return (up->v() - down->v()) / (2.0 * step);
}

// What a calibration over the response's curve `curve` of `index`, discounting on
// `discount` of `discount_index`, reads, for the look-up in the environment's kept
// calibrations; none without a store or without the settings' surface or cube (the
// calibration then fails as it always has).
std::optional<HullWhiteCalibrationInputs> calibration_inputs(double alpha,
                                                             const ModelCalibrationConfiguration& settings,
                                                             const MarketIndex& index,
                                                             const MarketDataResponse& response,
                                                             const CurveElement& curve,
                                                             const MarketIndex& discount_index,
                                                             const CurveElement& discount) {
    if (!response.calibrated_models || !response.calibration_quotes) return std::nullopt;
    using Source = std::variant<const VolatilitySurfaceElement*, const VolatilityCubeElement*>;
    Source source;
    const MarketIndex& source_index = settings.source.market_index;
    if (settings.source.kind == CalibrationSource::Kind::Cube) {
        const auto it = response.elements.volatility_cubes.find(source_index);
        if (it == response.elements.volatility_cubes.end()) return std::nullopt;
        source = &it->second;
    } else {
        const auto it = response.elements.volatility_surfaces.find(source_index);
        if (it == response.elements.volatility_surfaces.end()) return std::nullopt;
        source = &it->second;
    }
    return HullWhiteCalibrationInputs{alpha, settings, index, response.quote_level, curve, discount_index,
                                      discount, source, *response.calibration_quotes};
}

// The market numbers through which a chain of sigmas reads the market, in the one
// order that a kept chain and every replay of it share: the nodes of the
// calibration's curve in pillar order, then those of its discount curve when that
// is another, then those of its surface or cube in node order. The chain keeps
// their values in this order when it is taken, and a replay refuses numbers that
// are not those values (TapeSegment). None when the surface or cube is missing or
// has no labels.
std::optional<std::vector<DualFwd>> chain_inputs(const ModelCalibrationConfiguration& settings,
                                                 const CalibrationCurves<DualFwd>& curves,
                                                 const MarketDataResponse& response) {
    std::vector<DualFwd> inputs;
    for (const auto& [date, node] : curves.curve.pillars()) inputs.push_back(node);
    if (!curves.one_curve()) {
        for (const auto& [date, node] : curves.discount.pillars()) inputs.push_back(node);
    }
    const auto append = [&](const ExposedPillars& element) {
        const auto labelled = element.labelled_pillars();
        if (!labelled) return false;
        for (const auto& [label, value] : *labelled) inputs.push_back(*value);
        return true;
    };
    const MarketIndex& index = settings.source.market_index;
    if (settings.source.kind == CalibrationSource::Kind::Cube) {
        const auto it = response.elements.volatility_cubes.find(index);
        if (it == response.elements.volatility_cubes.end() || !append(*it->second.borrow())) return std::nullopt;
    } else {
        const auto it = response.elements.volatility_surfaces.find(index);
        if (it == response.elements.volatility_surfaces.end() || !append(*it->second.borrow())) return std::nullopt;
    }
    return inputs;
}

// The calibration a chain stands for, as a refused replay names it.
std::string chain_name(const ModelCalibrationConfiguration& settings, const MarketIndex& curve_index) {
    const bool cube = settings.source.kind == CalibrationSource::Kind::Cube;
    return "Hull-White calibration over " + shown_index(curve_index) + " to the " +
           shown_index(settings.source.market_index) + (cube ? " volatility cube" : " volatility surface");
}

// The sigmas on the kept chain's nodes, recorded again over `inputs`; none when
// the chain kept no nodes or they cannot be replayed here.
std::optional<std::vector<std::pair<double, DualFwd>>> replayed_sigmas(
    const std::vector<std::pair<double, double>>& schedule, const SigmaChain& chain,
    std::span<const DualFwd> inputs) {
    if (!chain.nodes) return std::nullopt;
    const std::optional<std::vector<TapeLink>> links = chain.nodes->replay(this_thread_tape(), inputs);
    if (!links) return std::nullopt;
    std::vector<std::pair<double, DualFwd>> sigmas;
    sigmas.reserve(schedule.size());
    for (std::size_t i = 0; i < schedule.size(); ++i) {
        sigmas.emplace_back(schedule[i].first, DualFwd(chain.sigmas[i], (*links)[i]));
    }
    return sigmas;
}

// The chain just recorded from `start` on, for later valuations: the sigmas'
// values, and the nodes when the tape recorded them over `inputs`, named as
// chain_name names them.
SigmaChain recorded_chain(const std::vector<std::pair<double, DualFwd>>& sigmas, std::size_t start,
                          const std::optional<std::vector<DualFwd>>& inputs,
                          const ModelCalibrationConfiguration& settings, const MarketIndex& curve_index) {
    SigmaChain chain;
    std::vector<TapeLink> outputs;
    for (const auto& [time, sigma] : sigmas) {
        chain.sigmas.push_back(sigma.v());
        outputs.push_back(sigma.node());
    }
    if (inputs) {
        chain.nodes = TapeSegment::take(this_thread_tape(), start, *inputs, outputs, chain_name(settings, curve_index));
    }
    return chain;
}

// Whether both derivative matrices hold a row per sigma of a column per basket
// instrument.
bool jacobians_shaped(const HullWhiteCalibration& calibration, std::size_t sigmas) {
    const std::size_t rows = calibration.quality.size();
    const auto shaped = [&](const std::vector<std::vector<double>>& matrix) {
        bool ok = matrix.size() == sigmas;
        for (const std::vector<double>& row : matrix) ok = ok && row.size() == rows;
        return ok;
    };
    return shaped(calibration.volatility_sensitivities) && shaped(calibration.price_sensitivities);
}

// The response's curves a calibration ran over, borrowed while a chain reads them:
// the model's, and the discount curve when it is another.
struct BorrowedCalibrationCurves {
    CurveReadGuard curve;
    std::optional<CurveReadGuard> discount;

    CalibrationCurves<DualFwd> view(const HullWhiteCalibration& calibration) const {
        return {*curve, calibration.curve_index, discount ? **discount : *curve, calibration.discount_index};
    }
};

Result<BorrowedCalibrationCurves> borrow_calibration_curves(const HullWhiteCalibration& calibration,
                                                            const MarketDataResponse& response) {
    const auto found = response.elements.discount_curves.find(calibration.curve_index);
    if (found == response.elements.discount_curves.end()) {
        return CoreError::not_found("Calibration curve not found for " + shown_index(calibration.curve_index));
    }
    BorrowedCalibrationCurves borrowed{found->second.borrow(), std::nullopt};
    if (!(calibration.discount_index == calibration.curve_index)) {
        const auto found_discount = response.elements.discount_curves.find(calibration.discount_index);
        if (found_discount == response.elements.discount_curves.end()) {
            return CoreError::not_found("Calibration curve not found for " + shown_index(calibration.discount_index));
        }
        borrowed.discount.emplace(found_discount->second.borrow());
    }
    return borrowed;
}

// The sigmas of a kept chain with a value per sigma: its values when the valuation
// does not record, its nodes replayed over `inputs` when it does; none when the
// chain is to be made afresh.
std::optional<std::vector<std::pair<double, DualFwd>>> kept_sigmas(
    const std::vector<std::pair<double, double>>& schedule, const SigmaChain* kept,
    const std::optional<std::vector<DualFwd>>& inputs, TapeUse use) {
    if (!kept || kept->sigmas.size() != schedule.size()) return std::nullopt;
    if (use == TapeUse::ValueOnly) {
        std::vector<std::pair<double, DualFwd>> sigmas;
        for (std::size_t i = 0; i < kept->sigmas.size(); ++i) {
            sigmas.emplace_back(schedule[i].first, DualFwd(kept->sigmas[i]));
        }
        return sigmas;
    }
    if (!inputs) return std::nullopt;
    return replayed_sigmas(schedule, *kept, *inputs);
}

// What a chain reads of the market at the calibration's basket, besides the curves.
struct ChainMarket {
    const ModelCalibrationConfiguration& settings;
    const MarketDataResponse& response;
    const CalibrationCurves<DualFwd>& curves;
    Date evaluation_date;
    bool moneyness;  // the surface or cube is read at moneyness, not at strike
};

// One basket instrument's share of the chain: its active market-minus-model price
// with the value taken off, and the move of its volatility since the calibration.
struct RowMove {
    DualFwd residual;
    double vol_move = 0.0;
};

Result<RowMove> row_move(const CalibratedHullWhite& model, const HullWhiteCalibrationRecord& row,
                         const CalibrationBasketElement& element, const ChainMarket& market) {
    const Date evaluation_date = market.evaluation_date;
    const CalibrationCurves<DualFwd>& curves = market.curves;
    const DualFwd now = CORVANE_TRY(row_volatility(market.settings, row, market.response, row.effective_strike));
    // An at-the-money or relative strike moves with the curve, and the
    // volatility read at it moves along the smile: by the strike's move on a
    // smile of strikes, by its move less the forward's on one of moneyness.
    const CalibrationParams<DualFwd> params =
        CORVANE_TRY(extract_calibration_params<DualFwd>(element, evaluation_date, curves));
    DualFwd key_move = params.effective_strike - DualFwd(params.effective_strike.v());
    if (market.moneyness) key_move = key_move - (params.forward_rate - DualFwd(params.forward_rate.v()));
    const DualFwd volatility = now + smile_slope(market.settings, row, market.response) * key_move;
    const double variance = hull_white_integral<double>(
        model.alpha, std::span<const SigmaNode<double>>(model.sigma_schedule), 0.0, row.t);
    // Each price records its own reading of the target, which keeps the order in
    // which the reverse sweep sums the curves' adjoints, and so every bit of them.
    const CalibrationParams<DualFwd> market_target =
        CORVANE_TRY(extract_calibration_params<DualFwd>(element, evaluation_date, curves));
    const DualFwd market_value =
        CORVANE_TRY(market_price<DualFwd>(element, market_target, evaluation_date, curves, volatility));
    const CalibrationParams<DualFwd> model_target =
        CORVANE_TRY(extract_calibration_params<DualFwd>(element, evaluation_date, curves));
    const DualFwd fitted = CORVANE_TRY(hull_white_model_price<DualFwd>(model.alpha, element, model_target,
                                                                       DualFwd(variance), evaluation_date, curves));
    const DualFwd gap = market_value - fitted;
    return RowMove{gap - DualFwd(gap.v()), now.v() - row.market_vol};
}

// sigma_i += sum_j dsigma_i/dprice_j x residual_j + dsigma_i/dvol_j x vol_move_j,
// a term left out where both derivatives are 0.
void add_row_moves(std::vector<std::pair<double, DualFwd>>& sigmas, const HullWhiteCalibration& calibration,
                   std::span<const RowMove> moves) {
    for (std::size_t i = 0; i < sigmas.size(); ++i) {
        for (std::size_t j = 0; j < moves.size(); ++j) {
            const double slope = calibration.price_sensitivities[i][j];
            const double shift = calibration.volatility_sensitivities[i][j] * moves[j].vol_move;
            if (slope == 0.0 && shift == 0.0) continue;
            sigmas[i].second = sigmas[i].second + (slope * moves[j].residual + shift);
        }
    }
}

// The sigmas chained afresh: fresh tape leaves moved as the calibration would move
// them, row by row of the calibration's basket.
Result<std::vector<std::pair<double, DualFwd>>> chained_sigmas(const CalibratedHullWhite& model,
                                                                const ModelCalibrationConfiguration& settings,
                                                                const MarketDataResponse& response,
                                                                const CalibrationCurves<DualFwd>& curves) {
    const HullWhiteCalibration& calibration = *model.calibration;
    std::vector<std::pair<double, DualFwd>> sigmas = to_tape_variables(model.sigma_schedule);
    const Date evaluation_date = curves.curve.reference_date();
    std::vector<std::string> identifiers;
    for (const HullWhiteCalibrationRecord& row : calibration.quality) identifiers.push_back(row.identifier);
    const std::vector<CalibrationBasketElement> basket =
        CORVANE_TRY(calibration_basket(identifiers, *response.calibration_quotes, response.quote_level,
                                       evaluation_date, settings.calibration_basket.strike));
    const bool moneyness = CORVANE_TRY(source_smile_key(settings, response)) == SmileKey::Moneyness;
    const ChainMarket market{settings, response, curves, evaluation_date, moneyness};
    std::vector<RowMove> moves;
    for (const HullWhiteCalibrationRecord& row : calibration.quality) {
        const auto element = std::find_if(basket.begin(), basket.end(), [&](const CalibrationBasketElement& e) {
            return e.quote.identifier() == row.identifier;
        });
        if (element == basket.end()) return CoreError::not_found("Calibration quote not found: " + row.identifier);
        moves.push_back(CORVANE_TRY(row_move(model, row, *element, market)));
    }
    add_row_moves(sigmas, calibration, moves);
    return sigmas;
}

}  // namespace

std::optional<ModelCalibrationConfiguration> hull_white_calibration_record(const ModelConfiguration& configuration) {
    const ModelCalibrationConfiguration* settings = calibration_settings(configuration);
    if (!settings) return std::nullopt;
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
    const auto& hull_white = std::get<ModelConfiguration::HullWhite>(configuration.model);
    CalibratedHullWhite model{configuration, {}, nullptr, hull_white.alpha, std::nullopt};
    if (const GaussianRateModelParameters* fixed = hull_white.parameter_source.fixed_parameters()) {
        CORVANE_TRY(check_gaussian_sigma(fixed->sigma));
        model.sigma_schedule.emplace_back(0.0, fixed->sigma);
    }
    return model;
}

Result<void> calibrated_hull_white_for_pricer(CalibratedHullWhite& model, const MarketDataResponse& response,
                                              const MarketIndex& index, const MarketIndex& discount_index) {
    const ModelCalibrationConfiguration* settings = calibration_settings(model.configuration);
    if (!settings) return {};
    if (!response.calibration_quotes) {
        return CoreError::not_found(
            "Hull-White calibration quote details were not supplied by the market-data provider");
    }
    const QuoteStore& quotes = *response.calibration_quotes;
    const auto found = response.elements.discount_curves.find(index);
    if (found == response.elements.discount_curves.end()) {
        return CoreError::not_found("Calibration curve not found for " + shown_index(index));
    }
    const auto found_discount = response.elements.discount_curves.find(discount_index);
    if (found_discount == response.elements.discount_curves.end()) {
        return CoreError::not_found("Calibration curve not found for " + shown_index(discount_index));
    }
    const CurveReadGuard borrowed = found->second.borrow();
    const PlainCurveView curve(*borrowed);
    if (curve.reference_date() != quotes.reference_date()) {
        return CoreError::invalid_value("Calibrated Hull-White model and quotes must share the curve reference date");
    }
    // The discount curve, read as the model's curve is when it is that curve.
    std::optional<CurveReadGuard> discount_borrowed;
    std::optional<PlainCurveView> discount_view;
    if (!(discount_index == index)) {
        discount_borrowed.emplace(found_discount->second.borrow());
        discount_view.emplace(**discount_borrowed);
    }
    const YieldTermStructure<double>& discount = discount_view ? *discount_view : curve;
    // The environment's calibration for the same inputs, when it kept one.
    const std::optional<HullWhiteCalibrationInputs> inputs = calibration_inputs(
        model.alpha, *settings, index, response, found->second, discount_index, found_discount->second);
    if (inputs) {
        if (const std::shared_ptr<const CalibratedHullWhiteSigmas> kept = response.calibrated_models->find(*inputs)) {
            model.day_counter = hull_white_time_axis;
            model.sigma_schedule = kept->sigma_schedule;
            model.calibration = std::shared_ptr<const HullWhiteCalibration>(kept, &kept->calibration);
            model.kept_chain = kept->chain;
            return {};
        }
    }
    HullWhite hull_white(model.alpha, curve);
    const CalibrationCurves<double> curves{curve, index, discount, discount_index};
    CORVANE_TRY(calibrate_hull_white_to_volatility(hull_white, *settings, response.elements.volatility_maps(), quotes,
                                                   curves, response.quote_level));
    if (!hull_white.vol_func) return CoreError::unexpected("Hull-White calibration produced no sigma schedule");
    const std::vector<SigmaNode<double>>& schedule = *hull_white.vol_func;
    if (schedule.empty() || schedule_times_not_increasing<double>(std::span<const SigmaNode<double>>(schedule))) {
        return CoreError::invalid_value(
            "Calibrated Hull-White sigma schedule must be nonempty and strictly ordered; select one tenor per expiry");
    }
    if (!hull_white.calibration_records) return CoreError::unexpected("Missing Hull-White calibration quality");
    if (!hull_white.volatility_sensitivities) {
        return CoreError::unexpected("Missing Hull-White calibration volatility sensitivities");
    }
    if (!hull_white.price_sensitivities) {
        return CoreError::unexpected("Missing Hull-White calibration volatility sensitivities");
    }
    // Written only once every check has passed: a failed calibration leaves the model as it was.
    model.day_counter = hull_white_time_axis;
    model.sigma_schedule = std::move(*hull_white.vol_func);
    HullWhiteCalibration calibration{std::move(*hull_white.calibration_records),
                                     std::move(*hull_white.volatility_sensitivities),
                                     std::move(*hull_white.price_sensitivities), index, discount_index};
    if (!inputs) {
        model.calibration = std::make_shared<const HullWhiteCalibration>(std::move(calibration));
        return {};
    }
    const std::shared_ptr<const CalibratedHullWhiteSigmas> kept =
        response.calibrated_models->keep(*inputs, {model.sigma_schedule, std::move(calibration)});
    model.calibration = std::shared_ptr<const HullWhiteCalibration>(kept, &kept->calibration);
    model.kept_chain = kept->chain;
    return {};
}

Result<ActiveCalibratedHullWhite> chain_hull_white_vol_sensitivities(const CalibratedHullWhite& model,
                                                                     const MarketDataResponse& response,
                                                                     TapeUse use) {
    const bool records = use == TapeUse::WithSensitivities;
    const auto active = [&](std::vector<std::pair<double, DualFwd>> sigmas) {
        return ActiveCalibratedHullWhite{model.configuration, std::move(sigmas), model.calibration, model.alpha,
                                         model.day_counter};
    };
    if (!model.calibration) return active(to_tape_variables(model.sigma_schedule));
    const ModelCalibrationConfiguration* settings = calibration_settings(model.configuration);
    if (!settings) return CoreError::unexpected("Missing calibrated Hull-White configuration");
    const HullWhiteCalibration& calibration = *model.calibration;
    if (!jacobians_shaped(calibration, model.sigma_schedule.size())) {
        return CoreError::unexpected("Invalid calibrated Hull-White volatility Jacobian dimensions");
    }
    // A kept calibration's chain, once a valuation has made it: its values, read
    // without the market when the valuation does not record, and its nodes replayed
    // on a recording tape.
    const std::shared_ptr<const SigmaChain> kept = model.kept_chain ? model.kept_chain->get() : nullptr;
    if (!records) {
        if (auto sigmas = kept_sigmas(model.sigma_schedule, kept.get(), std::nullopt, use)) {
            return active(*std::move(sigmas));
        }
    }
    const BorrowedCalibrationCurves borrowed = CORVANE_TRY(borrow_calibration_curves(calibration, response));
    const CalibrationCurves<DualFwd> curves = borrowed.view(calibration);
    if (!response.calibration_quotes) {
        return CoreError::not_found(
            "Hull-White calibration quote details were not supplied by the market-data provider");
    }
    const std::optional<std::vector<DualFwd>> inputs =
        model.kept_chain && records ? chain_inputs(*settings, curves, response) : std::nullopt;
    if (auto sigmas = kept_sigmas(model.sigma_schedule, kept.get(), inputs, use)) return active(*std::move(sigmas));
    const std::size_t start = tape_node_count();
    std::vector<std::pair<double, DualFwd>> sigmas =
        CORVANE_TRY(chained_sigmas(model, *settings, response, curves));
    if (model.kept_chain) {
        model.kept_chain->set(recorded_chain(sigmas, start, inputs, *settings, calibration.curve_index));
    }
    return active(std::move(sigmas));
}

}  // namespace corvane
