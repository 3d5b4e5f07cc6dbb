#include "requests/single_instrument_evaluators.hpp"

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "environment/market_data_response.hpp"
#include "environment/missing_curve.hpp"
#include "foundation/errors/core_error.hpp"
#include "indices/rate_index.hpp"
#include "indices/shown_index.hpp"
#include "pricers/equity/equity_spot.hpp"
#include "pricers/options/black_price.hpp"
#include "pricers/reporting_currency.hpp"

namespace corvane {

namespace {

using Response = MarketDataResponse;

std::optional<MarketDataRequest> optional_request(MarketDataRequest request) { return request; }
std::optional<MarketDataRequest> optional_request(std::optional<MarketDataRequest> request) { return request; }

Date evaluation_date_of(const PricingEnvironment& environment) { return environment.quotes_in_use().reference_date(); }

// What one evaluator does for each request it answers; an empty FairRate
// operation passes FairRate over, and a fair rate that does not exist (a matured
// trade) leaves the measure empty.
struct Operations {
    std::function<Result<double>(ValuationState&)> value;
    std::function<Result<Sensitivities>(ValuationState&)> sensitivities;
    std::function<Result<std::optional<double>>(ValuationState&)> fair_rate;
    // Empty: Cashflows is passed over.
    std::function<Result<CashflowTable>(const ValuationState&)> cashflows;
    // Refuses any request not answered above with this InvalidValue message.
    const char* refusal = nullptr;
    // The currency of the value that `value` records, once the state is resolved;
    // the currencies it may be (the request asks for their rates into the
    // context's); the FX pairs whose rates `sensitivities` already lists.
    std::function<Result<Currency>(const ValuationState&)> currency;
    std::vector<Currency> currencies;
    std::vector<CurrencyPair> reported_pairs;
};

// Operations whose value is in one currency, known before the valuation.
Operations in_currency(Operations operations, Currency currency) {
    operations.currency = [currency](const ValuationState&) -> Result<Currency> { return currency; };
    operations.currencies = {currency};
    return operations;
}

// The operations with the value and the sensitivities in the reporting currency:
// the value converted at spot on the tape, the sensitivities swept from the
// converted value with the spot's own added; the FX pairs this asks for are added
// to `request`. The converted operations own what they call.
Operations reported(Operations operations, MarketDataRequest& request, const ReportingCurrency& reporting) {
    for (const Currency currency : operations.currencies) reporting.request_conversion(request, currency);
    if (!operations.currency) return operations;
    auto value = [value = std::move(operations.value), currency = operations.currency,
                  reporting](ValuationState& state) -> Result<double> {
        CORVANE_TRY(value(state));
        return reporting.convert(state.price, state.response, CORVANE_TRY(currency(state)), state.tape);
    };
    operations.sensitivities = [sensitivities = std::move(operations.sensitivities), value,
                                currency = operations.currency, pairs = operations.reported_pairs,
                                reporting](ValuationState& state) -> Result<Sensitivities> {
        if (!state.price) CORVANE_TRY(value(state));
        Sensitivities swept = CORVANE_TRY(sensitivities(state));
        return reporting.with_conversion_adjoints(std::move(swept), state.response, pairs,
                                                  CORVANE_TRY(currency(state)));
    };
    operations.value = std::move(value);
    return operations;
}

// Value, Sensitivities and, where the pricer lists the instrument's flows,
// Cashflows answered by the pricer's operations on the position.
template <class Pricer, class Position>
Operations pricer_operations(const Pricer& pricer, const Position& position) {
    Operations operations{
        [&](ValuationState& state) { return pricer.value(position, state); },
        [&](ValuationState& state) { return pricer.sensitivities(position, state); },
        {},
    };
    if constexpr (requires(const ValuationState& state) { pricer.cashflows(position, state); }) {
        operations.cashflows = [&](const ValuationState& state) { return pricer.cashflows(position, state); };
    }
    return operations;
}

// The shape all evaluators but the swaption's share.
Result<EvaluationResults> evaluate_whole(const std::string& identifier, std::optional<MarketDataRequest> request,
                                         const char* missing_request, std::span<const Request> requests,
                                         const PricingEnvironment& environment, const Operations& given,
                                         ValuationState state = ValuationState()) {
    const Date evaluation_date = evaluation_date_of(environment);
    if (!request) return CoreError::invalid_value(missing_request);
    const Operations operations = reported(given, *request, ReportingCurrency::of(environment));
    EvaluationResults results = EvaluationResults::fresh(evaluation_date, identifier);
    // Market data the environment cannot give (a missing fixing, curve or surface)
    // is reported for the trade that asked for it.
    Result<MarketDataResponse> response = environment.resolve(*request);
    if (!response.ok()) {
        CoreError error = std::move(response).error();
        // An error already explained (a collateral curve, for instance) stays as it is.
        const MarketIndex* missing = first_missing_curve(*request, environment);
        if (missing != nullptr && error.kind() != CoreError::Kind::Context)
            error = explain_missing_curve(std::move(error), *missing, identifier, "to value it");
        return CoreError::led_by_trade(std::move(error), identifier);
    }
    state.response = std::move(response).take();
    state.tape = tape_use(requests);

    const StopRecordingOnExit recording_off;  // a pricer failing midway may leave it on
    for (const Request code : requests) {
        Result<void> answered = [&]() -> Result<void> {
            if (code == Request::Value) {
                results.price = CORVANE_TRY(operations.value(state));
            } else if (code == Request::Sensitivities) {
                results = std::move(results).with_sensitivities(CORVANE_TRY(operations.sensitivities(state)));
            } else if (code == Request::FairRate && operations.fair_rate) {
                results.fair_rate = CORVANE_TRY(operations.fair_rate(state));
            } else if (code == Request::Cashflows && operations.cashflows) {
                results = std::move(results).with_cashflows(CORVANE_TRY(operations.cashflows(state)));
            } else if (operations.refusal != nullptr) {
                return CoreError::invalid_value(operations.refusal);
            }
            return {};
        }();
        if (!answered.ok()) return refusal_of_request(std::move(answered).error(), identifier, code);
    }
    return results;
}

// An option or a forward whose last date lies before the evaluation date is over:
// nothing of it is left to value, and valuing it would read the curves before their
// start. Refused naming the trade and the date, around the instrument's own text
// for the refusal where it has one.
Result<void> refuse_expired(const char* kind, const std::string& identifier, Date last_date, Date evaluation_date,
                            const char* own_text = nullptr) {
    if (!(last_date < evaluation_date)) return {};
    TradeQuote expired{std::string(kind) + " ", identifier,
                       " expired on " + last_date.to_string() + ", before the reference date " +
                           evaluation_date.to_string()};
    if (own_text == nullptr) return CoreError::invalid_value(std::move(expired));
    return CoreError::with_context(CoreError::invalid_value(own_text), std::move(expired));
}

// S x Q / P at delivery on plain numbers: the spot fixing, the dividend curve's
// factor (1 without one) and the factor of the curve the forward grows on.
Result<double> equity_forward_price(const EquityForwardPricer& pricer, const EquityForward& forward,
                                    const ValuationState& state) {
    const double spot = CORVANE_TRY(equity_spot(state.response, forward.market_index, state.evaluation_date));
    double dividend = 1.0;
    if (const Result<const DividendCurveElement*> curve = Response::dividend_curve(state.response, forward.market_index);
        curve.ok()) {
        dividend = CORVANE_TRY((*curve)->borrow()->discount_factor(forward.delivery_date)).v();
    }
    const CurveElement* curve = CORVANE_TRY(pricer.growth_curve(forward, state.response));
    const double discount = CORVANE_TRY(curve->borrow()->discount_factor(forward.delivery_date)).v();
    return spot * dividend / discount;
}

}  // namespace

Result<EvaluationResults> evaluate_rate_futures(const RateFuturesPricer& pricer,
                                                const Position<RateFutures>& position,
                                                std::span<const Request> requests,
                                                const PricingEnvironment& environment) {
    const RateFutures& futures = position.instrument;
    const double scale = side_sign(position.side) * position.notional * futures.contract_size;
    const RateIndex* rate_index = CORVANE_TRY(futures.market_index.to_rate_index());
    // The position's gain is recorded on top of the model price, so that the
    // sensitivities swept from it are the position's.
    const Operations operations = in_currency(
        {
            [&](ValuationState& state) -> Result<double> {
                CORVANE_TRY(pricer.value(futures, state));
                const ValueStepRecording step(state.tape);
                state.price = (*state.price - futures.futures_price) * scale;
                return state.price->v();
            },
            [&](ValuationState& state) { return pricer.sensitivities(futures, state); },
            {},
        },
        rate_index->currency());
    ValuationState state;
    state.evaluation_date = evaluation_date_of(environment);
    MarketDataRequest request = CORVANE_TRY(pricer.market_data_request(futures, state.evaluation_date));
    return evaluate_whole(futures.identifier, optional_request(std::move(request)),
                          "Missing market-data request for rate futures", requests, environment, operations,
                          std::move(state));
}

// A failure of the swaption pricer, naming the swaption, its expiry and, for a
// calibrated sigma, the volatility surface or cube it was calibrated to.
CoreError swaption_pricing_context(CoreError error, const HullWhiteSwaptionPricer& pricer,
                                   const EuropeanSwaption<DualFwd>& swaption) {
    if (const ModelCalibrationConfiguration* calibration = pricer.parameter_source.calibration()) {
        const bool cube = calibration->source.kind == CalibrationSource::Kind::Cube;
        return option_pricing_context(std::move(error), {"EuropeanSwaption", swaption.identifier},
                                      shown_index(calibration->source.market_index), swaption.expiry_date,
                                      cube ? "cube" : "surface");
    }
    return CoreError::with_context(std::move(error), TradeQuote{"pricing EuropeanSwaption ", swaption.identifier,
                                                                " at expiry " + swaption.expiry_date.to_string()});
}

Result<EvaluationResults> evaluate_european_swaption(const HullWhiteSwaptionPricer& pricer,
                                                     const SwaptionPosition& position,
                                                     std::span<const Request> requests,
                                                     const PricingEnvironment& environment) {
    CORVANE_TRY(refuse_expired("EuropeanSwaption", position.instrument.identifier, position.instrument.expiry_date,
                               evaluation_date_of(environment)));
    std::optional<MarketDataRequest> request =
        optional_request(market_data_request_european_swaption_hull_white(pricer, position));
    if (!request) return CoreError::invalid_value("Missing market data request");
    // The pricer's failures name the swaption, its expiry and its calibration.
    const Operations operations = reported(
        in_currency(
            {
                [&](ValuationState& state) -> Result<double> {
                    Result<double> value = value_european_swaption_hull_white(pricer, position, state);
                    if (!value) return swaption_pricing_context(std::move(value).error(), pricer, position.instrument);
                    return value;
                },
                [&](ValuationState& state) -> Result<Sensitivities> {
                    Result<Sensitivities> sensitivities =
                        sensitivities_european_swaption_hull_white(pricer, position, state);
                    if (!sensitivities) {
                        return swaption_pricing_context(std::move(sensitivities).error(), pricer,
                                                        position.instrument);
                    }
                    return sensitivities;
                },
                {},
            },
            position.instrument.currency),
        *request, ReportingCurrency::of(environment));
    ValuationState state;
    state.response = CORVANE_TRY(environment.resolve(*request));
    state.tape = tape_use(requests);

    const bool value_requested = requested(requests, Request::Value);
    const bool sensitivities_requested = state.tape == TapeUse::WithSensitivities;
    EvaluationResults results =
        EvaluationResults::fresh(evaluation_date_of(environment), position.instrument.identifier);
    const StopRecordingOnExit recording_off;
    if (value_requested || sensitivities_requested) {
        const double value = CORVANE_TRY(operations.value(state));
        if (value_requested) results.price = value;
    }
    if (sensitivities_requested) {
        results = std::move(results).with_sensitivities(CORVANE_TRY(operations.sensitivities(state)));
    }
    return results;
}

namespace {

// Caps, floors, caplets and floorlets: the pricer's operations in the instrument's
// currency, the request asking for the cashflow table's fixings when it is wanted.
template <class Pricer, class Position>
Result<EvaluationResults> evaluate_rate_option(const Pricer& pricer, const Position& position,
                                               std::span<const Request> requests,
                                               const PricingEnvironment& environment) {
    const Operations operations = in_currency(pricer_operations(pricer, position), position.instrument.currency);
    ValuationState state;
    state.evaluation_date = evaluation_date_of(environment);
    return evaluate_whole(position.instrument.identifier,
                          optional_request(pricer.market_data_request(position.instrument, state.evaluation_date,
                                                                      requested(requests, Request::Cashflows))),
                          "Missing market data request", requests, environment, operations, std::move(state));
}

}  // namespace

Result<EvaluationResults> evaluate_cap_floor(const CapFloorPricer& pricer, const CapFloorPosition& position,
                                             std::span<const Request> requests,
                                             const PricingEnvironment& environment) {
    return evaluate_rate_option(pricer, position, requests, environment);
}

Result<EvaluationResults> evaluate_caplet_floorlet(const CapletFloorletPricer& pricer,
                                                   const CapletFloorletPosition& position,
                                                   std::span<const Request> requests,
                                                   const PricingEnvironment& environment) {
    return evaluate_rate_option(pricer, position, requests, environment);
}

Result<EvaluationResults> evaluate_equity_option(const EquityOptionPricer& pricer,
                                                 const EquityOptionPosition& position,
                                                 std::span<const Request> requests,
                                                 const PricingEnvironment& environment) {
    const Operations operations = in_currency(pricer_operations(pricer, position), position.instrument.currency);
    const Date evaluation_date = evaluation_date_of(environment);
    CORVANE_TRY(refuse_expired("EquityOption", position.instrument.identifier, position.instrument.expiry_date,
                               evaluation_date));
    ValuationState state;
    state.evaluation_date = evaluation_date;
    return evaluate_whole(position.instrument.identifier, pricer.market_data_request(position, evaluation_date),
                          "Missing market data request", requests, environment, operations, std::move(state));
}

Result<EvaluationResults> evaluate_fx_option(const FxOptionPricer& pricer, const FxOptionPosition& position,
                                             std::span<const Request> requests,
                                             const PricingEnvironment& environment) {
    const FxEuropeanOption& option = position.instrument;
    Operations operations = in_currency(pricer_operations(pricer, position), option.quote_currency);
    operations.reported_pairs = {CurrencyPair{option.base_currency, option.quote_currency}};
    ValuationState state;
    state.evaluation_date = evaluation_date_of(environment);
    CORVANE_TRY(refuse_expired("FxOption", position.instrument.identifier, position.instrument.expiry_date,
                               state.evaluation_date));
    return evaluate_whole(position.instrument.identifier, optional_request(pricer.market_data_request(position)),
                          "Missing market-data request for FX option", requests, environment, operations,
                          std::move(state));
}

Result<EvaluationResults> evaluate_equity_forward(const EquityForwardPricer& pricer,
                                                  const EquityForwardPosition& position,
                                                  std::span<const Request> requests,
                                                  const PricingEnvironment& environment) {
    const EquityForward& forward = position.instrument;
    const Date evaluation_date = evaluation_date_of(environment);
    // A plain comparison: a negative zero notional passes, NaN does not.
    if (!std::isfinite(forward.strike) || !std::isfinite(position.notional) || !(position.notional >= 0.0)) {
        return CoreError::invalid_value("Equity forward requires a finite strike and finite non-negative notional");
    }
    CORVANE_TRY(refuse_expired("EquityForward", forward.identifier, forward.delivery_date, evaluation_date,
                               "Equity forward delivery precedes the evaluation date"));
    std::optional<MarketDataRequest> request = optional_request(pricer.market_data_request(position));
    if (request) {
        // The spot of the valuation is the equity's fixing on the evaluation date.
        request = std::move(*request).with_fixings({FixingRequirement{forward.market_index, evaluation_date, false}});
    }
    Operations operations = in_currency(pricer_operations(pricer, position), forward.currency);
    operations.fair_rate = [&](ValuationState& state) -> Result<std::optional<double>> {
        return std::optional(CORVANE_TRY(equity_forward_price(pricer, forward, state)));
    };
    operations.refusal = "Equity forward supports only Value, FairRate, Sensitivities and Cashflows";
    ValuationState state;
    state.evaluation_date = evaluation_date;
    return evaluate_whole(forward.identifier, std::move(request), "Missing market data request", requests,
                          environment, operations, std::move(state));
}

Result<EvaluationResults> evaluate_fx_forward(const FxForwardPricer& pricer, const FxForwardPosition& position,
                                              std::span<const Request> requests,
                                              const PricingEnvironment& environment) {
    const FxForward& forward = position.instrument;
    Operations operations = pricer_operations(pricer, position);
    operations.fair_rate = [&](ValuationState& state) -> Result<std::optional<double>> {
        return std::optional(CORVANE_TRY(pricer.fair_rate(position, state)));
    };
    operations.currency = [&](const ValuationState& state) { return pricer.value_currency(position, state); };
    operations.reported_pairs = {CurrencyPair{forward.base_currency, forward.quote_currency}};
    ValuationState state;
    state.evaluation_date = evaluation_date_of(environment);
    // In the quote currency until it fixes, then in the settlement currency: a
    // fixing stored for the reference date fixes it that day.
    const bool fixed = FxForwardPricer::fixed_by(forward, state.evaluation_date, environment.fixings);
    if (!fixed) {
        operations.currencies.push_back(forward.quote_currency);
    }
    if (const auto* ndf = std::get_if<NonDeliverableSettlement>(&forward.settlement)) {
        operations.currencies.push_back(ndf->settlement_currency);
    }
    CORVANE_TRY(refuse_expired("FxForward", position.instrument.identifier, position.instrument.delivery_date,
                               state.evaluation_date));
    return evaluate_whole(position.instrument.identifier,
                          optional_request(pricer.market_data_request(position, state.evaluation_date,
                                                                      environment.fixings)),
                          "Missing market-data request for FX forward", requests, environment, operations,
                          std::move(state));
}

Result<EvaluationResults> evaluate_credit_default_swap(const CdsPricer& pricer, const CdsPosition& position,
                                                       std::span<const Request> requests,
                                                       const PricingEnvironment& environment) {
    Operations operations = in_currency(pricer_operations(pricer, position), position.instrument.currency);
    operations.fair_rate = [&](ValuationState& state) { return pricer.par_spread(position, state); };
    return evaluate_whole(position.instrument.identifier,
                          optional_request(pricer.market_data_request(position.instrument)),
                          "Missing market data request", requests, environment, operations);
}

}  // namespace corvane
