/*
 * Turns a bond position and a pricing environment into the requested figures, or into the spread
 * alone, in two stages. The plain stage works in ordinary doubles on a borrowed discount curve: it
 * resolves the coupons, gathers the flows after settlement and finds the spread that matches the
 * anchor. The borrow is then given up and the recording stage values the bond at that spread into
 * a BondValuationState, from which the price, sensitivities and cashflow table are read.
 * Fixed-rate bonds share one anchoring routine between their two entry points, while
 * stepped-coupon bonds run one template over a tree or a Fourier pricer.
 */
#include "requests/bond_front_ends.hpp"

#include <cmath>
#include <optional>
#include <span>
#include <string>

#include "foundation/errors/core_error.hpp"
#include "indices/shown_index.hpp"
#include "pricers/fixedincome/backward_fourier_bond_pricer.hpp"
#include "pricers/fixedincome/bond_anchor_solve.hpp"
#include "pricers/fixedincome/bond_market_data.hpp"
#include "pricers/fixedincome/bond_support.hpp"
#include "pricers/fixedincome/bond_value_step.hpp"
#include "pricers/fixedincome/tree_based_bond_pricer.hpp"
#include "pricers/reporting_currency.hpp"
#include "requests/cashflow_table_builder.hpp"

namespace corvane {

namespace {

// Every cashflow of the leg the value step resolved, with the rates it found for
// the floating coupons: nothing filtered by settlement, no sign of side.
Result<CashflowTable> bond_cashflow_table(const BondValuationState& state) {
    // The fixings are dereferenced below, so a state without them has to leave here.
    if (!state.floating_fixings) return build_cashflow_table(state.legs, state.evaluation_date);
    return build_cashflow_table(state.legs, state.evaluation_date, *state.floating_fixings);
}

// The tables every bond gives alike from its valuation state: its sensitivities, in
// the reporting currency, or its cashflow table.
Result<void> add_state_table(Request request, const BondValuationState& state, const ReportingCurrency& reporting,
                             Currency currency, EvaluationResults& results) {
    // Both callers pass either Sensitivities or Cashflows; whatever is not Sensitivities is
    // answered with the cashflow table.
    if (request == Request::Sensitivities) {
        // The market data is read from the state, since the callers have moved their own response
        // into it. If either table fails, the function returns before `results` is replaced.
        results = std::move(results).with_sensitivities(
            reporting.with_conversion_adjoints(CORVANE_TRY(bond_sensitivities(state)), state.response, {}, currency));
    } else {
        results = std::move(results).with_cashflows(CORVANE_TRY(bond_cashflow_table(state)));
    }
    return {};
}

// A missing settlement date means settlement on the evaluation date. With an evaluation date of 10
// March, 10 March passes and 9 March is refused.
Result<Date> settlement_date_of(const std::optional<Date>& settlement, Date evaluation_date) {
    const Date date = settlement.value_or(evaluation_date);
    if (date < evaluation_date) {
        return CoreError::invalid_value("Bond settlement date cannot precede the evaluation date");
    }
    return date;
}

// The bond's discount index; the policy's refusal names the trade, as every other
// failure of its valuation does.
template <class Bond>
Result<MarketIndex> discount_index_of(const std::shared_ptr<const DiscountPolicy>& policy, const Bond& bond) {
    // Checked before the policy is dereferenced; this refusal does not carry the bond's
    // identifier.
    if (!policy) return CoreError::value_not_set("Bond discount policy");
    Result<MarketIndex> index = policy->discount_index(leg_descriptor(bond.leg));
    if (!index.ok()) return CoreError::led_by_trade(std::move(index).error(), bond.identifier);
    return index;
}

// What the plain steps of a front end work from: the settlement-date inputs, the
// outstanding principal and the plain cashflows.
struct SettlementInputs {
    std::shared_ptr<const ExposedYieldTermStructure> curve;  // a read borrow of the curve while the view is used
    // Built over `*curve`, so it must go first. Declaring it after `curve` gives that order on
    // destruction too, because members are destroyed in reverse. Being on the heap, it keeps its
    // address when this struct is moved.
    std::unique_ptr<PlainCurveView> view;
    // Its `discount_curve` is a raw pointer to `*view`: valid while `view` lives, and null after
    // `release_curve`.
    CallableBondInputs<double> inputs;
    DayCounter spread_day_counter = DayCounter::Actual365;
    // Principal still outstanding after settlement, which scales an anchored price into a money
    // amount.
    double principal = 0.0;
    // The same amounts and dates as `inputs.cashflows`, in the form the yield functions take; they
    // remain usable after `release_curve`.
    std::vector<DatedAmount> flows;
    std::vector<std::optional<DualFwd>> floating_rates;  // of inputs.leg, in cashflow order

    // Ends the plain steps before the recording relinks the curve: the view goes,
    // and the curve's read borrow with it.
    void release_curve() {
        // The users go before what they use: first the raw pointer to the view, then the view over
        // the curve, then the borrow itself. Discounting through `inputs` has to be finished by
        // now.
        inputs.discount_curve = nullptr;
        view.reset();
        curve.reset();
    }
};

// Gathers everything the plain stage needs, for fixed and stepped bonds alike. `call_windows` is
// empty for a bond without issuer calls. The result holds a borrow of the discount curve, which
// the caller must release before recording.
template <class Bond>
Result<SettlementInputs> settlement_inputs(const BondPosition<Bond>& position, const MarketDataResponse& response,
                                           const MarketIndex& discount_index,
                                           const std::vector<CallScheduleEntry>& call_windows, Date evaluation_date,
                                           Date settlement) {
    // A null pointer means the response holds no curve for this index.
    const CurveElement* element = PricingEnvironment::find_curve(response.elements.discount_curves, discount_index);
    if (element == nullptr) {
        return CoreError::not_found("Discount curve not found for index " + shown_index(discount_index));
    }
    SettlementInputs result;
    // Stored in the result rather than in a local, so the curve stays borrowed for as long as the
    // view reads it after this function returns.
    result.curve = element->curve.borrow_shared();
    result.view = std::make_unique<PlainCurveView>(*result.curve);
    // A day counter given with the position wins over the curve's own.
    result.spread_day_counter = position.spread_day_counter.value_or(result.curve->day_counter());
    ResolvedLeg resolved = CORVANE_TRY(resolve_bond_coupons(position.bond.leg, response, evaluation_date));
    // A reference into `resolved`, not a copy; every step that reads the leg has to come before it
    // is moved out below.
    Leg<DualFwd>& leg = resolved.leg;
    const std::vector<BondCashflow> flows =
        CORVANE_TRY(bond_cashflows_after_settlement(leg, settlement, resolved.floating_rates));
    // `cashflows` and `floating_periods` grow together, one entry per flow, so equal indices speak
    // of the same flow. `v()` takes the plain number out of the amount, as this stage carries no
    // derivatives.
    for (const BondCashflow& flow : flows) {
        result.flows.push_back({flow.amount.v(), flow.payment_date});
        result.inputs.cashflows.emplace_back(flow.amount.v(), flow.payment_date);
        result.inputs.floating_periods.push_back(flow.floating);
    }
    // Points at the heap object and not at a member of `result`, so it survives the moves of this
    // struct into its callers.
    result.inputs.discount_curve = result.view.get();
    result.inputs.call_windows = call_windows;
    result.inputs.units = position.bond.units;
    // The plain valuation is as of settlement, not of the evaluation date;
    // `fixed_rate_bond_spread` reads the settlement date back from here.
    result.inputs.valuation_date = settlement;
    result.inputs.day_counter = result.spread_day_counter;
    // Needs the leg, so it runs before the move on the next line.
    result.principal = CORVANE_TRY(outstanding_principal_after_settlement(leg, settlement));
    result.inputs.leg = std::move(leg);
    result.floating_rates = std::move(resolved.floating_rates);
    return result;
}

// The anchor's spread, or the one whose value reproduces the anchored price.
template <class Bond, class Solve>
Result<double> anchored_spread(const BondPosition<Bond>& position, const SettlementInputs& settlement_data,
                               Date settlement, Solve&& solve) {
    // An anchor that is already a spread is returned as it stands, without calling `solve`. The
    // callers have by then refused the spread kind that does not fit their bond.
    const BondPricingAnchor& anchor = position.pricing_anchor;
    if (anchor.kind == BondPricingAnchor::Kind::ZSpread || anchor.kind == BondPricingAnchor::Kind::OAS) {
        return anchor.value;
    }
    CORVANE_TRY(check_anchor_price_scale(anchor, position.bond.units));
    const std::optional<double> dirty =
        CORVANE_TRY(dirty_price_from_anchor(anchor, settlement_data.inputs.leg, position.bond.units, settlement,
                                            settlement_data.principal, settlement_data.floating_rates));
    // The conversion can succeed and still give no price; without one there is no target to solve
    // for.
    if (!dirty) return CoreError::value_not_set("Dirty settlement value");
    // Turns the price per `units` into money on the outstanding principal, the scale on which the
    // solver compares values. With a principal of 1,000,000, a dirty price of 98.5 and units of
    // 100, the target is 985,000.
    return solve(settlement_data.principal * *dirty / position.bond.units);
}

// The sensitivity label of a fixed-rate bond's spread.
std::string z_spread_label(const std::string& identifier) { return identifier + ".ZSpread"; }

// Fills the inputs of the recording stage but no price: `state.price` has to wait for
// `record_bond_value` or an instance's `record`. The response is taken by value so that callers
// can move theirs in.
template <class Bond>
BondValuationState valuation_state(const BondPosition<Bond>& position, MarketDataResponse response,
                                   const MarketIndex& discount_index, std::string spread_label, double spread,
                                   Date evaluation_date, Date settlement, DayCounter spread_day_counter,
                                   TapeUse tape) {
    BondValuationState state;
    state.tape = tape;
    // The position is const and belongs to the caller, so the state works on a clone of the bond.
    state.legs = {clone_bond_pricing_inputs(position.bond)};
    state.spread_label = std::move(spread_label);
    state.response = std::move(response);
    state.discount_index = discount_index;
    state.spread_value = spread;
    state.evaluation_date = evaluation_date;
    state.settlement_date = settlement;
    state.spread_day_counter = spread_day_counter;
    return state;
}

// A fixed-rate bond position up to its z-spread: the anchor checked, the market
// data resolved (with the FX pairs `fx_pairs` its caller reports at), the
// settlement inputs built and the spread anchored.
struct AnchoredFixedRateBond {
    Date evaluation_date;
    Date settlement;
    MarketIndex discount_index;
    MarketDataResponse response;
    // Still holds the curve borrow when handed back; a caller that goes on to record must call
    // `release_curve` first.
    SettlementInputs data;
    double z_spread = 0.0;
};

// Runs the plain stage for both fixed-rate entry points. `requests` serves just to refuse OAS; the
// other requests are answered by the caller. Refusals that depend on the position and requests
// alone come before market data is resolved.
Result<AnchoredFixedRateBond> anchored_fixed_rate_bond(const std::shared_ptr<const DiscountPolicy>& discount_policy,
                                                       const BondPosition<FixedRateBond<DualFwd>>& position,
                                                       const std::vector<Request>& requests,
                                                       const PricingEnvironment& environment,
                                                       std::span<const CurrencyPair> fx_pairs) {
    const BondPricingAnchor& anchor = position.pricing_anchor;
    CORVANE_TRY(check_bond_anchor(anchor.kind, anchor.value));
    if (anchor.kind == BondPricingAnchor::Kind::OAS) {
        return CoreError::invalid_value("OAS requires a bond with an issuer call schedule");
    }
    if (requested(requests, Request::OAS)) {
        return CoreError::invalid_value("OAS is not defined for a bond without an issuer call schedule");
    }
    const Date evaluation_date = bond_evaluation_date(environment);
    const Date settlement = CORVANE_TRY(settlement_date_of(position.settlement_date, evaluation_date));
    MarketIndex discount_index = CORVANE_TRY(discount_index_of(discount_policy, position.bond));
    MarketDataResponse response = CORVANE_TRY(
        resolve_bond_market_data(position.bond.leg, discount_index, environment, position.bond.identifier, fx_pairs));
    // The empty braces are the call windows: this bond has no issuer calls.
    SettlementInputs data =
        CORVANE_TRY(settlement_inputs(position, response, discount_index, {}, evaluation_date, settlement));
    // Runs for clean and dirty price anchors. The lambda refers to `data`, so it has to finish
    // before `data` is moved into the result below.
    const double z_spread = CORVANE_TRY(anchored_spread(position, data, settlement, [&](double target) {
        return solve_bond_anchor(BondAnchorContext{data.inputs, target});
    }));
    return AnchoredFixedRateBond{evaluation_date, settlement,     std::move(discount_index),
                                 std::move(response), std::move(data), z_spread};
}

}  // namespace

// Stops after the plain stage: nothing is recorded or converted, hence the empty requests and
// currency pairs. The curve borrow ends when `anchored` is destroyed on return.
Result<BondSpread> fixed_rate_bond_spread(const std::shared_ptr<const DiscountPolicy>& discount_policy,
                                          const BondPosition<FixedRateBond<DualFwd>>& position,
                                          const PricingEnvironment& environment) {
    const AnchoredFixedRateBond anchored =
        CORVANE_TRY(anchored_fixed_rate_bond(discount_policy, position, {}, environment, {}));
    BondSpread spread{anchored.z_spread, anchored.data.spread_day_counter, anchored.discount_index,
                      z_spread_label(position.bond.identifier)};
    const BondPricingAnchor::Kind kind = position.pricing_anchor.kind;
    // A spread that was found from a price also carries the settlement date and flows it was
    // solved on; a spread given as the anchor has none to report.
    if (kind != BondPricingAnchor::Kind::ZSpread && kind != BondPricingAnchor::Kind::OAS) {
        spread.solved = true;
        spread.settlement = anchored.data.inputs.valuation_date;
        spread.solved_flows = anchored.data.inputs.cashflows;
    }
    return spread;
}

// Answers the requests of a fixed-rate bond. Figures that need the curve view are computed first,
// then the view is released, the bond is recorded, and the requests are answered in the order
// given.
Result<EvaluationResults> evaluate_fixed_rate_bond(const std::shared_ptr<const DiscountPolicy>& discount_policy,
                                                   const BondPosition<FixedRateBond<DualFwd>>& position,
                                                   const std::vector<Request>& requests,
                                                   const PricingEnvironment& environment) {
    const ReportingCurrency reporting = ReportingCurrency::of(environment);
    const Currency currency = position.bond.leg.currency;
    // The currency pairs are asked for together with the rest of the market data, since the
    // conversion below reads its rates from the same response.
    AnchoredFixedRateBond anchored = CORVANE_TRY(anchored_fixed_rate_bond(
        discount_policy, position, requests, environment, reporting.conversion_pairs(currency)));
    const Date evaluation_date = anchored.evaluation_date;
    const Date settlement = anchored.settlement;
    const MarketIndex& discount_index = anchored.discount_index;
    MarketDataResponse& response = anchored.response;
    SettlementInputs& data = anchored.data;
    const double z_spread = anchored.z_spread;
    // The bond's value at its spread, in its own currency, as of settlement; the yield is solved
    // to reproduce it. It discounts through the curve view, so it must precede `release_curve`.
    const double settlement_value = CORVANE_TRY(discounted_value_at_spread<double>(data.inputs, z_spread));
    std::optional<RateDefinition> rate_definition;
    // Looked up just for the two requests that use it, so a bond whose definition fails can still
    // answer the others.
    if (requested(requests, Request::YieldToMaturity) || requested(requests, Request::ModifiedDuration)) {
        rate_definition = CORVANE_TRY(position.bond.rate_definition());
    }

    // Recording relinks the curve, so the plain stage's read borrow must be gone. `data.flows` and
    // the spread day counter are still used below.
    data.release_curve();
    // `response` is moved from here on; later steps read `state.response`.
    BondValuationState state =
        valuation_state(position, std::move(response), discount_index, z_spread_label(position.bond.identifier),
                        z_spread, evaluation_date, settlement, data.spread_day_counter, tape_use(requests));
    // Sets `state.price`, which the conversion and the tables below rely on.
    CORVANE_TRY(record_bond_value(position, state));
    // The value and its sensitivities in the reporting currency, at spot; spreads,
    // yields and durations stay the bond's own.
    const double value = CORVANE_TRY(reporting.convert(state.price, state.response, currency, state.tape));
    std::optional<double> yield;
    // Needs the flows and the settlement value but no curve, so it can run after the release.
    if (rate_definition) {
        yield = CORVANE_TRY(solve_bond_yield(data.flows, settlement, *rate_definition, settlement_value));
    }

    EvaluationResults results;
    results.evaluation_date = evaluation_date;
    results.identifier = position.bond.identifier;
    for (const Request request : requests) {
        // Wrapped in a lambda so that an early return or a failed CORVANE_TRY leaves the switch
        // and not the whole function; the error can then be tied to the request that caused it.
        Result<void> answered = [&]() -> Result<void> {
            switch (request) {
                case Request::Value:
                    results.price = value;
                    break;
                case Request::YieldToMaturity:
                    // The yield was solved above whenever this or the duration request is present;
                    // the test guards the dereference should those conditions drift apart.
                    if (!yield) return CoreError::value_not_set("Yield to maturity");
                    results.yield_to_maturity = *yield;
                    break;
                case Request::ModifiedDuration: {
                    if (!yield) return CoreError::value_not_set("Yield to maturity");
                    if (!rate_definition) return CoreError::value_not_set("Fixed bond rate definition");
                    // Gives the present value at the solved yield and its derivative with respect
                    // to that yield.
                    const auto [present_value, derivative] =
                        CORVANE_TRY(yield_compound_factor(data.flows, settlement, *rate_definition, *yield));
                    // The present value is the divisor below, so one that is practically zero is
                    // refused.
                    if (std::abs(present_value) < 2.220446049250313e-16) {
                        return CoreError::invalid_value("Cannot compute duration for a zero bond price");
                    }
                    // The relative fall in value per unit of yield. A present value of 1,000 with
                    // a derivative of -4,500 gives 4.5.
                    results.modified_duration = -derivative / present_value;
                    break;
                }
                case Request::ZSpread:
                    results.z_spread = z_spread;
                    break;
                case Request::Sensitivities:
                case Request::Cashflows:
                    return add_state_table(request, state, reporting, currency, results);
                // An OAS request does not get this far: `anchored_fixed_rate_bond` has refused it.
                case Request::OAS:
                case Request::FairRate:
                    break;
            }
            return {};
        }();
        // The first request that fails ends the evaluation, and the figures already filled in are
        // dropped with it.
        if (!answered.ok()) return refusal_of_request(std::move(answered).error(), results.identifier, request);
    }
    return results;
}

namespace {

// Binds `evaluate_stepped_coupon_bond` to the tree pricer. An instance supplies `check`, `solve`,
// `price` and `record`, and the template calls them in that order.
struct TreeInstance {
    using Model = CallableBondModel;
    // The returned setup must have a `response` and a `model`, the two members the template reads.
    static auto check(const SteppedCouponBond& bond, const MarketIndex& index, const PricingEnvironment& env,
                      std::span<const CurrencyPair> fx_pairs) {
        return TreeBasedBondPricer::check_configuration(bond, index, env, fx_pairs);
    }
    // Finds the spread whose value equals `target`; called when the anchor is a price.
    static Result<double> solve(const CallableBondInputs<double>& inputs, const std::optional<Model>& model,
                                double target) {
        return solve_bond_anchor_tree(TreeBondAnchorContext{inputs, model, target});
    }
    static Result<double> price(const CallableBondInputs<double>& inputs, const std::optional<Model>& model,
                                double spread) {
        return TreeBasedBondPricer::price(inputs, model, spread);
    }
    // Works on the state in place: the template drops the returned number and reads `state.price`.
    static Result<double> record(const std::shared_ptr<const DiscountPolicy>& policy,
                                 const BondPosition<SteppedCouponBond>& position, BondValuationState& state,
                                 const std::optional<Model>& model) {
        return record_callable_bond_value_tree(policy, position, state, model);
    }
};

// The Fourier counterpart of `TreeInstance`, with the same four operations, so the template needs
// no branch on the method. An operation added to one must be added to the other.
struct FourierInstance {
    using Model = FourierCallableBondModel;
    static auto check(const SteppedCouponBond& bond, const MarketIndex& index, const PricingEnvironment& env,
                      std::span<const CurrencyPair> fx_pairs) {
        return BackwardFourierEvolutionBondPricer::check_configuration(bond, index, env, fx_pairs);
    }
    static Result<double> solve(const CallableBondInputs<double>& inputs, const std::optional<Model>& model,
                                double target) {
        return solve_bond_anchor_fourier(FourierBondAnchorContext{inputs, model, target});
    }
    static Result<double> price(const CallableBondInputs<double>& inputs, const std::optional<Model>& model,
                                double spread) {
        return BackwardFourierEvolutionBondPricer::price(inputs, model, spread);
    }
    static Result<double> record(const std::shared_ptr<const DiscountPolicy>& policy,
                                 const BondPosition<SteppedCouponBond>& position, BondValuationState& state,
                                 const std::optional<Model>& model) {
        return record_callable_bond_value_fourier(policy, position, state, model);
    }
};

// Evaluates a stepped-coupon bond with the pricer that `Instance` names. One `spread` variable
// stands for the OAS of a callable bond and for the z-spread of any other; the checks at the top
// keep the two from being mixed.
template <class Instance>
Result<EvaluationResults> evaluate_stepped_coupon_bond(const std::shared_ptr<const DiscountPolicy>& discount_policy,
                                                       const BondPosition<SteppedCouponBond>& position,
                                                       const std::vector<Request>& requests,
                                                       const PricingEnvironment& environment) {
    const BondPricingAnchor& anchor = position.pricing_anchor;
    // An entry in the call schedule is what makes the bond callable here; the refusals, the
    // settlement rule and the spread's label all follow from this flag.
    const bool callable = !position.bond.call_schedule.empty();
    CORVANE_TRY(check_bond_anchor(anchor.kind, anchor.value));
    if (callable && anchor.kind == BondPricingAnchor::Kind::ZSpread) {
        return CoreError::invalid_value("An issuer-call bond must be anchored by clean price, dirty price, or OAS");
    }
    if (!callable && anchor.kind == BondPricingAnchor::Kind::OAS) {
        return CoreError::invalid_value("OAS requires a bond with an issuer call schedule");
    }
    if (!callable && requested(requests, Request::OAS)) {
        return CoreError::invalid_value("OAS is not defined for a bond without an issuer call schedule");
    }
    if (callable && requested(requests, Request::ZSpread)) {
        return CoreError::invalid_value("Use OAS rather than ZSpread for an issuer-call bond");
    }
    const Date evaluation_date = bond_evaluation_date(environment);
    const Date settlement = CORVANE_TRY(settlement_date_of(position.settlement_date, evaluation_date));
    // An earlier settlement has been refused already, so this rules out a later one. A bond
    // without calls may still settle after the evaluation date.
    if (callable && settlement != evaluation_date) {
        return CoreError::invalid_value("Callable-bond lattice settlement must equal the context evaluation date");
    }
    const MarketIndex discount_index = CORVANE_TRY(discount_index_of(discount_policy, position.bond));
    const ReportingCurrency reporting = ReportingCurrency::of(environment);
    const Currency currency = position.bond.leg.currency;
    auto setup =
        CORVANE_TRY(Instance::check(position.bond, discount_index, environment, reporting.conversion_pairs(currency)));
    // Passes the call schedule as the call windows; it is empty for a bond without calls. The
    // response is still needed afterwards, so it is moved out later, at the recording state.
    SettlementInputs data = CORVANE_TRY(settlement_inputs(position, setup.response, discount_index,
                                                                position.bond.call_schedule, evaluation_date,
                                                                settlement));
    const double spread = CORVANE_TRY(anchored_spread(
        position, data, settlement, [&](double target) { return Instance::solve(data.inputs, setup.model, target); }));
    // The value is dropped; the call is there for its failure. An anchor given as a spread skipped
    // the solver, so this is the first pricing at that spread, and a refusal stops the evaluation
    // before anything is recorded.
    CORVANE_TRY(Instance::price(data.inputs, setup.model, spread));
    // One yield or duration request refuses the whole evaluation, whatever else was asked. Coming
    // after the pricing, it lets a pricing failure be reported first.
    if (requested(requests, Request::YieldToMaturity) || requested(requests, Request::ModifiedDuration)) {
        return stepped_bond_yield_not_defined_error();
    }

    // The last use of the curve view was the pricing above; recording needs the borrow gone.
    data.release_curve();
    // Moves just the response out of `setup`; its model is still read by `record`. The label's
    // suffix follows the same split as the meaning of `spread`.
    BondValuationState state = valuation_state(
        position, std::move(setup.response), discount_index,
        position.bond.identifier + (callable ? ".OAS" : ".ZSpread"), spread, evaluation_date, settlement,
        data.spread_day_counter, tape_use(requests));
    // Must run before the conversion, which reads the price and tape from the state.
    CORVANE_TRY(Instance::record(discount_policy, position, state, setup.model));
    const double value = CORVANE_TRY(reporting.convert(state.price, state.response, currency, state.tape));

    EvaluationResults results;
    results.evaluation_date = evaluation_date;
    results.identifier = position.bond.identifier;
    for (const Request request : requests) {
        // As for fixed-rate bonds, the lambda confines early returns so that a failure can be
        // reported with its request.
        Result<void> answered = [&]() -> Result<void> {
            switch (request) {
                case Request::Value:
                    results.price = value;
                    break;
                // Reached for bonds without calls, as callable ones were refused this request at
                // the top.
                case Request::ZSpread:
                    results.z_spread = spread;
                    break;
                // Reached for callable bonds, so `spread` is an OAS here.
                case Request::OAS:
                    results.oas = spread;
                    break;
                case Request::Sensitivities:
                case Request::Cashflows:
                    return add_state_table(request, state, reporting, currency, results);
                // Yield and duration requests have already returned an error before the recording.
                case Request::YieldToMaturity:
                case Request::ModifiedDuration:
                case Request::FairRate:
                    break;
            }
            return {};
        }();
        if (!answered.ok()) return refusal_of_request(std::move(answered).error(), results.identifier, request);
    }
    return results;
}

}  // namespace

// Entry point for the tree pricer. The template and its instances sit in an unnamed namespace, so
// other source files reach them through this function and its Fourier counterpart.
Result<EvaluationResults> evaluate_stepped_coupon_bond_on_tree(
    const std::shared_ptr<const DiscountPolicy>& discount_policy, const BondPosition<SteppedCouponBond>& position,
    const std::vector<Request>& requests, const PricingEnvironment& environment) {
    return evaluate_stepped_coupon_bond<TreeInstance>(discount_policy, position, requests, environment);
}

// Entry point for the Fourier pricer, with the same checks, order of steps and results as the tree
// one.
Result<EvaluationResults> evaluate_stepped_coupon_bond_by_fourier(
    const std::shared_ptr<const DiscountPolicy>& discount_policy, const BondPosition<SteppedCouponBond>& position,
    const std::vector<Request>& requests, const PricingEnvironment& environment) {
    return evaluate_stepped_coupon_bond<FourierInstance>(discount_policy, position, requests, environment);
}

}  // namespace corvane
