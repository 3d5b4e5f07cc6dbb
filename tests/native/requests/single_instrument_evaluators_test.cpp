/*
 * Checks the evaluators for single trades, from rate futures and forwards to swaptions, credit
 * default swaps and caps, on small markets set up in the tests. An evaluator takes a pricer, a
 * position and a request list, and gives back either results or an error, whose text is often
 * compared in full. Apart from the futures, the pricers here are given a discount policy before
 * use, and one test shows the errors when it is missing or unsuitable. FX and equity options
 * appear only in refusals. Several tests also check that recording on the tape has ended, since
 * that state outlives a call.
 */
#include "requests/single_instrument_evaluators.hpp"

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "valuation_test_support.hpp"

namespace corvane {
namespace {

using testing::error_text;
using testing::sofr;
using R = Request;

RateFutures sofr_futures() {
    MakeRateFutures builder;
    builder.identifier = "SFR_H5";
    builder.market_index = sofr;
    // Such futures are quoted as 100 minus the rate in percent, so 96.0 stands for a rate of 4%.
    // This is the traded price against which a position's gain is measured.
    builder.futures_price = 96.0;
    builder.start_date = Date::from_ymd(2025, 3, 19);
    builder.end_date = Date::from_ymd(2025, 6, 18);
    return make_rate_futures(std::move(builder)).take();
}

// By default one long contract. A second overload further down takes an equity forward position,
// and the type of the first argument chooses between them.
Result<EvaluationResults> evaluate(const RateFutures& futures, std::vector<Request> requests,
                                   const PricingEnvironment& market, double contracts = 1.0,
                                   Side side = Side::LongReceive) {
    const Position<RateFutures> position{futures, contracts, Date::from_ymd(2025, 1, 2), side};
    return evaluate_rate_futures(RateFuturesPricer(), position, requests, market);
}

TEST(RateFuturesEvaluator, SensitivitiesMatchBumpAndRebuild) {
    const RateFutures futures = sofr_futures();
    const Result<EvaluationResults> results =
        evaluate(futures, {R::Value, R::Sensitivities}, testing::sofr_market());
    ASSERT_TRUE(results.ok()) << results.error().to_string();
    EXPECT_EQ(results->identifier, "SFR_H5");
    ASSERT_TRUE(results->price.has_value());
    // The curve puts the model price above the traded 96.0, so the long position shows a gain.
    EXPECT_GT(*results->price, 0.0);
    const Sensitivities& sensitivities = *results->sensitivities;
    ASSERT_EQ(sensitivities.labels(), testing::ois_identifiers());
    // A contract gains 2500 per point, and a point is 1% of rate, so a derivative is at most of
    // the order of 250,000. A bump of 1e-6 then moves the value by up to about 0.25, enough for
    // the central difference to meet a tolerance of 1e-4.
    const double h = 1e-6;
    for (std::size_t i = 0; i < sensitivities.labels().size(); ++i) {
        const std::string& label = sensitivities.labels()[i];
        const double up = *evaluate(futures, {R::Value}, testing::sofr_market({{label, h}}))->price;
        const double down = *evaluate(futures, {R::Value}, testing::sofr_market({{label, -h}}))->price;
        EXPECT_NEAR(sensitivities.values()[i], (up - down) / (2.0 * h), 1e-4) << label;
    }
}

// The position gains contract size x contracts per point the model price lies
// above the traded price; a short gains what a long loses.
TEST(RateFuturesEvaluator, PositionScalesThePriceMove) {
    const PricingEnvironment market = testing::sofr_market();
    ValuationState state;
    // The evaluation date has to be set first, because the market data request on the next line is
    // made from it.
    state.evaluation_date = market.quotes_in_use().reference_date();
    state.response = market.resolve(*RateFuturesPricer().market_data_request(sofr_futures(), state.evaluation_date))
                         .take();
    // The futures price read from the curve, before position size, side or traded price enter. It
    // gives the rows below a reference that does not pass through the evaluator.
    const double model_price = *value_rate_futures(sofr_futures(), state);
    const Result<EvaluationResults> unit = evaluate(sofr_futures(), {R::Value, R::Sensitivities}, market);
    ASSERT_TRUE(unit.ok()) << unit.error().to_string();
    const struct {
        double contracts, contract_size;
        Side side;
        double sign;
    } rows[] = {{1.0, 2500.0, Side::LongReceive, 1.0},
                {7.0, 2500.0, Side::PayShort, -1.0},
                {3.0, 4167.0, Side::LongReceive, 1.0},
                {0.0, 2500.0, Side::PayShort, -1.0}};
    // For 7 short contracts of size 2500 the scale is -17,500, so a model price 0.1 above the
    // traded one gives a loss of 1,750. The row with 0 contracts must be worth nothing and still
    // succeed.
    for (const auto& row : rows) {
        RateFutures futures = sofr_futures();
        futures.contract_size = row.contract_size;
        const Result<EvaluationResults> results =
            evaluate(futures, {R::Value, R::Sensitivities}, market, row.contracts, row.side);
        ASSERT_TRUE(results.ok()) << results.error().to_string();
        const double scale = row.sign * row.contracts * row.contract_size;
        EXPECT_NEAR(*results->price, scale * (model_price - 96.0), 1e-9 * row.contract_size) << row.contracts;
        for (std::size_t i = 0; i < unit->sensitivities->values().size(); ++i) {
            // The unit position is one long contract of size 2500, hence the division: 7 short
            // contracts must show -7 times its sensitivities. The traded price plays no part here,
            // since it is a constant.
            EXPECT_NEAR(results->sensitivities->values()[i],
                        scale / 2500.0 * unit->sensitivities->values()[i], 1e-9 * row.contract_size);
        }
    }
}

TEST(RateFuturesEvaluator, AnswersValueAndSensitivitiesOnly) {
    const PricingEnvironment market = testing::sofr_market();
    const Result<EvaluationResults> reference = evaluate(sofr_futures(), {R::Value, R::Sensitivities}, market);
    ASSERT_TRUE(reference.ok());
    const struct {
        std::vector<Request> requests;
        bool price, sensitivities;
    } cases[] = {
        {{}, false, false},
        {{R::Sensitivities}, false, true},
        {{R::YieldToMaturity, R::Cashflows, R::FairRate, R::OAS}, false, false},
        {{R::Value, R::Value}, true, false},
        {{R::Sensitivities, R::Sensitivities}, false, true},
        {{R::Value, R::Sensitivities, R::Value, R::Sensitivities}, true, true},
    };
    // Measures that a futures trade has no answer for are passed over without an error, unlike for
    // the equity forward below. Repeated requests fill the same field again and do not add up.
    for (const auto& row : cases) {
        const Result<EvaluationResults> results = evaluate(sofr_futures(), row.requests, market);
        ASSERT_TRUE(results.ok()) << results.error().to_string();
        EXPECT_EQ(results->price.has_value(), row.price);
        EXPECT_EQ(results->sensitivities.has_value(), row.sensitivities);
        EXPECT_FALSE(results->fair_rate || results->cashflows || results->yield_to_maturity || results->oas);
        if (row.price) { EXPECT_DOUBLE_EQ(*results->price, *reference->price); }
        if (row.sensitivities) { EXPECT_EQ(results->sensitivities->values(), reference->sensitivities->values()); }
        EXPECT_FALSE(is_recording());
    }
}

TEST(RateFuturesEvaluator, FailuresReturnTheErrorOnly) {
    RateFutures futures = sofr_futures();
    // The changed index leaves two things missing, the ESTR curve and a rate from EUR to USD. The
    // error must report both at once, so that a user need not fix one to discover the other.
    futures.market_index = MarketIndex::Tag::ESTR;
    EXPECT_EQ(error_text(evaluate(futures, {R::Value}, testing::sofr_market())),
              "valuing trade SFR_H5: Not found error: Discount curve not found for index ESTR; it lacks as well: No "
              "exchange rate path between EUR and USD; give the EUR/USD spot in the FxStore (the PricingContext's "
              "`fx=`); trade SFR_H5 reads ESTR "
              "to value it; configure it as a CurveConfiguration with market_index \"ESTR\" on quotes of that index, "
              "such as OIS_EUR_ESTR_5Y");

    // A futures period before the curve's reference date fails inside the valuation.
    RateFutures expired = sofr_futures();
    expired.start_date = Date::from_ymd(2024, 9, 18);
    expired.end_date = Date::from_ymd(2024, 12, 18);
    // Sensitivities are requested on purpose: the failure then happens in a valuation meant to be
    // recorded, and the error path must still switch recording off.
    const Result<EvaluationResults> failed = evaluate(expired, {R::Sensitivities}, testing::sofr_market());
    EXPECT_FALSE(failed.ok());
    EXPECT_FALSE(is_recording());
}

// An equity forward on a SOFR market with the equity's own curve and its spot
// fixing on the evaluation date.
const MarketIndex acme = MarketIndex::equity("ACME");
// One year after the reference date. The FX forward, an FX option and the credit default swap
// below use it as well, so moving it shifts their expected numbers too.
const Date delivery = Date::from_ymd(2026, 1, 2);

PricingEnvironment equity_market(bool with_spot = true) {
    FixingStore fixings;
    // The spot enters as a fixing of the equity index on the reference date, not as a quote.
    // Leaving it out gives the market for the missing-spot test.
    if (with_spot) fixings.add(acme, testing::reference, 100.0);
    PricingEnvironment market = testing::sofr_market({}, std::move(fixings));
    market.element_maps.discount_curves.insert_or_assign(acme, CurveElement{acme, testing::flat_curve(0.98)});
    return market;
}

// The defaults describe a valid forward that has not expired, so a case needs to name only the
// term it spoils.
EquityForwardPosition equity_forward(double strike = 95.0, double notional = 10.0, Date delivery_date = delivery) {
    EquityForward forward{"FWD_ACME", acme, strike, delivery_date, DayCounter::Actual360, Currency::USD};
    return EquityForwardPosition{forward, notional, testing::reference, Side::LongReceive};
}

Result<EvaluationResults> evaluate(const EquityForwardPosition& position, std::vector<Request> requests,
                                   const PricingEnvironment& market) {
    EquityForwardPricer pricer;
    // The pricer takes ownership of its policy, and a new pricer is made for each call, so no
    // state passes from one case to the next.
    pricer.set_discount_policy(std::make_unique<SingleCurveCSADiscountPolicy>(testing::sofr_csa()));
    return evaluate_equity_forward(pricer, position, requests, market);
}

TEST(EquityForwardEvaluator, ForwardPriceIsSpotOverTheEquityDiscount) {
    const PricingEnvironment market = equity_market();
    const Result<EvaluationResults> results =
        evaluate(equity_forward(), {R::FairRate, R::Value, R::Sensitivities}, market);
    ASSERT_TRUE(results.ok()) << results.error().to_string();
    // The forward price is 100 / 0.98, about 102.04. The strike of 95 does not enter it, only the
    // value.
    EXPECT_NEAR(*results->fair_rate, 100.0 / 0.98, 1e-9);
    ASSERT_TRUE(results->price.has_value());
    ASSERT_TRUE(results->sensitivities.has_value());
    EXPECT_FALSE(is_recording());

    // Delivery on the evaluation date itself is still accepted. No time is left to discount over,
    // so the forward equals the spot of 100.
    const Result<EvaluationResults> today = evaluate(equity_forward(95.0, 10.0, testing::reference), {R::FairRate},
                                                     market);
    ASSERT_TRUE(today.ok()) << today.error().to_string();
    EXPECT_NEAR(*today->fair_rate, 100.0, 1e-12);
}

TEST(EquityForwardEvaluator, RefusesBadTermsAndOtherRequests) {
    const PricingEnvironment market = equity_market();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    const char* bad_terms = "Invalid value error: Equity forward requires a finite strike and finite non-negative notional";
    // A request the trade cannot answer is refused naming the trade and the request.
    const std::string unsupported =
        "Invalid value error: Equity forward supports only Value, FairRate, Sensitivities and Cashflows";
    const std::string oas = "valuing trade FWD_ACME, request OAS: " + unsupported;
    const std::string yield = "valuing trade FWD_ACME, request YieldToMaturity: " + unsupported;
    // The bad terms come with an empty request list, so they are refused whatever is asked for. A
    // notional of -0.0 passes because it is not less than zero. In the list of Value and OAS, the
    // one unsupported request refuses the whole evaluation, although Value alone would succeed.
    const struct {
        EquityForwardPosition position;
        std::vector<Request> requests;
        const char* message;  // null: succeeds
    } cases[] = {
        {equity_forward(nan), {}, bad_terms},
        {equity_forward(95.0, -1.0), {}, bad_terms},
        {equity_forward(95.0, infinity), {}, bad_terms},
        {equity_forward(95.0, nan), {}, bad_terms},
        {equity_forward(95.0, -0.0), {R::Value}, nullptr},
        {equity_forward(95.0, 0.0), {R::Value}, nullptr},
        {equity_forward(95.0, 1.0, Date::from_ymd(2025, 1, 1)), {},
         "EquityForward 'FWD_ACME' expired on 2025-01-01, before the reference date 2025-01-02: Invalid value error: "
         "Equity forward delivery precedes the evaluation date"},
        {equity_forward(), {R::Value, R::OAS}, oas.c_str()},
        {equity_forward(), {R::Cashflows}, nullptr},
        {equity_forward(), {R::YieldToMaturity}, yield.c_str()},
        {equity_forward(), {}, nullptr},
    };
    for (const auto& row : cases) {
        const Result<EvaluationResults> results = evaluate(row.position, row.requests, market);
        if (row.message == nullptr) {
            EXPECT_TRUE(results.ok()) << results.error().to_string();
        } else {
            EXPECT_EQ(error_text(results), row.message);
        }
    }
}

TEST(EquityForwardEvaluator, SpotFixingOnTheEvaluationDateIsRequired) {
    // Nothing is requested here, and the missing spot still fails the evaluation. The longer hint
    // about supplying fixings belongs to a store that is entirely empty.
    EXPECT_EQ(error_text(evaluate(equity_forward(), {}, equity_market(false))),
              "valuing trade FWD_ACME: Not found error: Fixings of index " + acme.to_string() + " for date " +
                  testing::reference.to_string() +
                  " not found in fixings data. The context holds no fixings: give them to the PricingContext as "
                  "fixings=FixingStore.from_dict({\"values\": {\"EQ:ACME\": {\"2025-01-02\": <fixing>, ...}}}) or "
                  "FixingStore.from_json(path).");
}

// FX forward EUR/USD under the SOFR CSA: euro flows discount on Collateral(EUR, USD).
const MarketIndex euro_collateral = MarketIndex::collateral(Currency::EUR, Currency::USD);

PricingEnvironment fx_market() {
    PricingEnvironment market = testing::sofr_market();
    // The euro collateral curve is added by hand, since the SOFR market does not bring it. It
    // discounts to 0.99 at the one-year delivery date.
    market.element_maps.discount_curves.insert_or_assign(euro_collateral,
                                                         CurveElement{euro_collateral, testing::flat_curve(0.99)});
    FxStore fx;
    fx.insert(Currency::EUR, Currency::USD, DualFwd(1.1));
    return PricingEnvironmentBuilder::with_fx(std::move(market), std::move(fx));
}

// Buys 1,000,000 EUR at 1.12 USD, against a spot of 1.1 in the test market, so the contract price
// differs from both the spot and the fair forward.
FxForwardPosition fx_forward() {
    MakeFxForward builder;
    builder.identifier = "FXFWD";
    builder.forward_price = 1.12;
    builder.delivery_date = delivery;
    builder.base_currency = Currency::EUR;
    builder.quote_currency = Currency::USD;
    return FxForwardPosition{make_fx_forward(std::move(builder)).take(), 1'000'000.0, testing::reference,
                             Side::LongReceive};
}

TEST(FxForwardEvaluator, FairRateIsTheForwardFxRate) {
    const PricingEnvironment market = fx_market();
    FxForwardPricer pricer;
    pricer.set_discount_policy(std::make_unique<SingleCurveCSADiscountPolicy>(testing::sofr_csa()));
    const Result<EvaluationResults> results =
        evaluate_fx_forward(pricer, fx_forward(), std::vector{R::FairRate, R::Value, R::Sensitivities}, market);
    ASSERT_TRUE(results.ok()) << results.error().to_string();
    const double usd_discount = PricingEnvironment::find_curve(market.element_maps.discount_curves, sofr)
                                    ->borrow()->discount_factor(delivery)->v();
    // Spot times the euro discount over the dollar discount. With a dollar discount of 0.96, for
    // example, the forward would be 1.1 x 0.99 / 0.96 = 1.134375, and the value below 1,000,000 x
    // 0.014375 x 0.96 = 13,800.
    const double forward = 1.1 * 0.99 / usd_discount;
    EXPECT_NEAR(*results->fair_rate, forward, 1e-12);
    EXPECT_NEAR(*results->price, 1'000'000.0 * (forward - 1.12) * usd_discount, 1e-6);
    const std::vector<std::string>& labels = results->sensitivities->labels();
    ASSERT_FALSE(labels.empty());
    // The FX rate is labelled after the curve quotes, so back() picks out its sensitivity.
    EXPECT_EQ(labels.back(), "EUR/USD");
    // Multiplied out, the value is notional x (spot x 0.99 - 1.12 x dollar discount). Only the
    // first term depends on the spot, which leaves 990,000 per unit of the rate.
    EXPECT_NEAR(results->sensitivities->values().back(), 1'000'000.0 * 0.99, 1e-6);
}

// The expiry is the only term that varies between tests: one passes a date already gone, the other
// the one-year delivery date.
FxEuropeanOption fx_option(Date expiry) {
    MakeFxEuropeanOption builder;
    builder.identifier = "FXO";
    builder.strike = Strike::absolute(1.1);
    builder.fx_pair = FxPair::validate(Currency::EUR, Currency::USD).take();
    builder.expiry_date = expiry;
    builder.option_type = OptionType::Call;
    builder.base_currency = Currency::EUR;
    builder.quote_currency = Currency::USD;
    return make_fx_option(std::move(builder)).take();
}

// An option or a forward whose date has passed is refused before any market data is
// read, naming the trade and the date.
TEST(SingleInstrumentEvaluators, RefuseWhatExpiredBeforeTheReferenceDate) {
    const Date yesterday = Date::from_ymd(2025, 1, 1);
    const std::vector<Request> requests = {R::Value};
    // Each pricer owns its policy through a unique_ptr, so the lambda makes a new one every time
    // it is called.
    const auto csa = [] { return std::make_unique<SingleCurveCSADiscountPolicy>(testing::sofr_csa()); };
    FxForwardPricer forward_pricer;
    forward_pricer.set_discount_policy(csa());
    FxOptionPricer option_pricer;
    option_pricer.set_discount_policy(csa());
    EquityOptionPricer equity_pricer;
    equity_pricer.set_discount_policy(csa());
    FxForwardPosition forward = fx_forward();
    // The date is changed after the forward has been built, so the refusal tested is the
    // evaluator's own and not that of make_fx_forward.
    forward.instrument.delivery_date = yesterday;
    const EquityOptionPosition equity_option{
        EquityEuropeanOption{Strike::absolute(100.0), "EQO", acme, yesterday, OptionType::Put, DayCounter::Actual360,
                             Currency::USD},
        1.0, testing::reference, Side::LongReceive};
    const struct {
        Result<EvaluationResults> result;
        const char* message;
    } cases[] = {
        {evaluate_fx_forward(forward_pricer, forward, requests, fx_market()),
         "Invalid value error: FxForward 'FXFWD' expired on 2025-01-01, before the reference date 2025-01-02"},
        {evaluate_fx_option(option_pricer,
                            FxOptionPosition{fx_option(yesterday), 1.0, testing::reference, Side::LongReceive},
                            requests, fx_market()),
         "Invalid value error: FxOption 'FXO' expired on 2025-01-01, before the reference date 2025-01-02"},
        {evaluate_equity_option(equity_pricer, equity_option, requests, equity_market()),
         "Invalid value error: EquityOption 'EQO' expired on 2025-01-01, before the reference date 2025-01-02"},
        {evaluate(equity_forward(95.0, 1.0, yesterday), requests, equity_market()),
         "EquityForward 'FWD_ACME' expired on 2025-01-01, before the reference date 2025-01-02: Invalid value error: "
         "Equity forward delivery precedes the evaluation date"},
    };
    for (const auto& row : cases) EXPECT_EQ(error_text(row.result), row.message);
}

// Pricers that cannot name their market data make the evaluation fail.
TEST(SingleInstrumentEvaluators, MissingMarketDataRequest) {
    const PricingEnvironment market = fx_market();
    const FxEuropeanOption option = fx_option(delivery);
    // This pricer does have a policy, but one under which it gives no request for an equity
    // forward. The two FX pricers below have no policy at all. Both situations must end in an
    // error result.
    EquityForwardPricer fixed_income_policy;
    fixed_income_policy.set_discount_policy(std::make_unique<FixedIncomeDiscountPolicy>());
    const std::vector<Request> requests = {R::Value};

    const struct {
        Result<EvaluationResults> result;
        const char* message;
    } cases[] = {
        {evaluate_fx_forward(FxForwardPricer(), fx_forward(), requests, market),
         "Invalid value error: Missing market-data request for FX forward"},
        {evaluate_fx_option(FxOptionPricer(), FxOptionPosition{option, 1.0, testing::reference, Side::LongReceive},
                            requests, market),
         "Invalid value error: Missing market-data request for FX option"},
        {evaluate_equity_forward(fixed_income_policy, equity_forward(), requests, equity_market()),
         "Invalid value error: Missing market data request"},
    };
    for (const auto& row : cases) EXPECT_EQ(error_text(row.result), row.message);
}

// A 1Y x 3Y payer swaption under a fixed-sigma Hull-White model.
struct SwaptionCase {
    // Keeps the configured pricer together with the trade it is meant for, so that the swaption
    // tests can start from the same setup.
    HullWhiteSwaptionPricer pricer;
    SwaptionPosition position;
};

SwaptionCase swaption_case() {
    using P = PricerImplementation;
    // The model parameters are given as fixed values, so the tests need no volatility quotes to
    // calibrate to.
    const ModelConfiguration model{ModelConfiguration::HullWhite{
        0.03, ParameterSource<GaussianRateModelParameters>::fixed(GaussianRateModelParameters{0.01})}};
    // The model is registered under SOFR, and the next statement asks for a pricer with the same
    // index. The swaption's own index is SOFR too, and the three have to be changed together.
    const PricerConfiguration configuration{InstrumentType::EuropeanSwaption, P{P::HullWhiteClosedForm{}},
                                            {PricingModelConfiguration{sofr, model}}};
    HullWhiteSwaptionPricer pricer = price_european_swaption_hull_white(configuration, sofr).take();
    pricer.set_discount_policy(std::make_unique<SingleCurveCSADiscountPolicy>(testing::sofr_csa()));
    MakeEuropeanSwaption builder;
    builder.identifier = "SWPT";
    builder.strike = 0.037;
    builder.notional = 1'000'000.0;
    // Expiry comes about a year after the reference date, and the underlying swap then runs for
    // three years, to January 2029.
    builder.expiry_date = Date::from_ymd(2026, 1, 5);
    builder.maturity_date = Date::from_ymd(2029, 1, 5);
    builder.market_index = sofr;
    builder.currency = Currency::USD;
    builder.rate_definition = RateDefinition{DayCounter::Actual360, Compounding::Simple, Frequency::Annual};
    EuropeanSwaption<DualFwd> swaption = make_european_swaption<DualFwd>(std::move(builder)).take();
    return {std::move(pricer), SwaptionPosition{std::move(swaption), 1.0, testing::reference, Side::LongReceive}};
}

// The swaption values at most once: repeats change nothing.
TEST(SwaptionEvaluator, ValuesOnceWhateverTheListRepeats) {
    const PricingEnvironment market = testing::sofr_market();
    const SwaptionCase swaption = swaption_case();
    const auto run = [&](std::vector<Request> requests) {
        Result<EvaluationResults> results =
            evaluate_european_swaption(swaption.pricer, swaption.position, requests, market);
        // An EXPECT and not an ASSERT, because the fatal form returns without a value and so
        // cannot be used in a lambda that returns one.
        EXPECT_TRUE(results.ok()) << results.error().to_string();
        return std::move(results).take();
    };
    const EvaluationResults once = run({R::Value, R::Sensitivities});
    ASSERT_TRUE(once.price.has_value());
    EXPECT_GT(*once.price, 0.0);
    ASSERT_TRUE(once.sensitivities.has_value());

    // The order is changed as well as the number of requests. Had the second Sensitivities added
    // to the first, the derivatives would be doubled, so the comparison is exact.
    const EvaluationResults repeated = run({R::Sensitivities, R::Value, R::Value, R::Sensitivities});
    EXPECT_EQ(*repeated.price, *once.price);
    EXPECT_EQ(repeated.sensitivities->values(), once.sensitivities->values());

    const EvaluationResults sensitivities_only = run({R::Sensitivities});
    // The price underlies the derivatives but is reported only when requested.
    EXPECT_FALSE(sensitivities_only.price.has_value());
    EXPECT_EQ(sensitivities_only.sensitivities->values(), once.sensitivities->values());

    const EvaluationResults nothing = run({R::YieldToMaturity, R::Cashflows, R::FairRate});
    EXPECT_FALSE(nothing.price || nothing.sensitivities || nothing.cashflows || nothing.fair_rate);
    // The identifier is filled in even when no measure is answered, so a result can still be
    // matched to its trade.
    EXPECT_EQ(nothing.identifier, "SWPT");
}

// A value alone writes no tape node and is the value recorded with the
// sensitivities, to the bit.
TEST(SwaptionEvaluator, AValueAloneWritesNoNodeAndIsTheRecordedValue) {
    const PricingEnvironment market = testing::sofr_market();
    const SwaptionCase swaption = swaption_case();
    const auto run = [&](std::vector<Request> requests) {
        Result<EvaluationResults> results =
            evaluate_european_swaption(swaption.pricer, swaption.position, requests, market);
        EXPECT_TRUE(results.ok()) << results.error().to_string();
        return *results->price;
    };
    const double recorded = run({R::Value, R::Sensitivities});
    // The order matters: the recorded run leaves its nodes on the tape, and without this call they
    // would be counted below as if the plain valuation had written them.
    clear_tape();
    EXPECT_EQ(run({R::Value}), recorded);
    EXPECT_EQ(tape_node_count(), 0u);
    EXPECT_FALSE(is_recording());
}

// A one-year CDS on a flat survival curve.
const MarketIndex acme_credit = MarketIndex::credit("ACME");

CdsPosition cds(double spread) {
    // The 0.4 is the recovery rate, which the credit curve in the test below repeats. The contract
    // runs one year from the reference date, with the spread as the only term left open.
    CreditDefaultSwap swap = CreditDefaultSwap::create("CDS_ACME", acme_credit, sofr, Currency::USD,
                                                       testing::reference, delivery, spread, 0.4, Frequency::Quarterly,
                                                       DayCounter::Actual360)
                                 .take();
    return CdsPosition{std::move(swap), 1'000'000.0, testing::reference, Side::LongReceive};
}

TEST(CreditDefaultSwapEvaluator, FairRateIsTheParSpread) {
    PricingEnvironment market = testing::sofr_market();
    market.element_maps.credit_curves.insert_or_assign(
        acme_credit, CreditCurveElement{acme_credit, testing::flat_curve(0.97), 0.4});
    CdsPricer pricer;
    pricer.set_discount_policy(std::make_unique<SingleCurveCSADiscountPolicy>(testing::sofr_csa()));
    const std::vector<Request> requests = {R::Value, R::FairRate, R::Sensitivities, R::Value};
    const Result<EvaluationResults> off_market = evaluate_credit_default_swap(pricer, cds(0.01), requests, market);
    ASSERT_TRUE(off_market.ok()) << off_market.error().to_string();
    ASSERT_TRUE(off_market->fair_rate && off_market->price && off_market->sensitivities);
    // Survival of 0.97 means a default probability of 0.03, and a loss of 0.6 gives about 0.018 a
    // year. The tolerance of 0.002 leaves room for day count, payment dates and discounting, which
    // this estimate ignores.
    EXPECT_NEAR(*off_market->fair_rate, 0.6 * 0.03, 2e-3);  // close to (1 - R) x default probability

    // The sharper check: a contract struck at the spread just found must be worth nothing. The
    // first contract paid 1%, well away from par, so its fair rate cannot simply be its own
    // spread.
    const Result<EvaluationResults> at_par =
        evaluate_credit_default_swap(pricer, cds(*off_market->fair_rate), std::vector{R::Value}, market);
    ASSERT_TRUE(at_par.ok()) << at_par.error().to_string();
    EXPECT_NEAR(*at_par->price, 0.0, 1e-8);
}

// A two-year SOFR cap on the SOFR market with its caplet volatility surface.
TEST(CapFloorEvaluator, RepeatsValueAgainAndSweepsOnce) {
    // Each builder step takes the market by move and hands it back, hence the reassignments.
    // Quotes and both configurations must be in place before build(), which makes the curve and
    // the volatility surface from them.
    PricingEnvironment market = PricingEnvironmentBuilder::create();
    market = PricingEnvironmentBuilder::with_quotes(std::move(market), testing::market_quotes());
    market = PricingEnvironmentBuilder::with_curve_configurations(std::move(market), {testing::sofr_curve()});
    market = PricingEnvironmentBuilder::with_volatility_surface_configurations(std::move(market),
                                                                              {testing::sofr_surface()});
    const Result<void> built = market.build();
    ASSERT_TRUE(built.ok()) << built.error().to_string();

    MakeCapFloor builder;
    builder.identifier = "CAP";
    builder.strike = 0.035;
    builder.notional = 1'000'000.0;
    builder.market_index = sofr;
    // The cap starts three months after the reference date, so no caplet has begun and none needs
    // a past fixing.
    builder.start_date = Date::from_ymd(2025, 4, 2);
    builder.maturity_date = Date::from_ymd(2027, 4, 2);
    builder.cap_floor_type = CapFloorType::Cap;
    builder.currency = Currency::USD;
    const CapFloorPosition cap{make_cap_floor(std::move(builder)).take(), 1.0, testing::reference,
                               Side::LongReceive};
    CapFloorPricer pricer;
    pricer.set_discount_policy(std::make_unique<SingleCurveCSADiscountPolicy>(testing::sofr_csa()));
    const auto run = [&](std::vector<Request> requests) {
        Result<EvaluationResults> results = evaluate_cap_floor(pricer, cap, requests, market);
        EXPECT_TRUE(results.ok()) << results.error().to_string();
        return std::move(results).take();
    };

    const EvaluationResults once = run({R::Value, R::Sensitivities});
    ASSERT_TRUE(once.price && once.sensitivities);
    EXPECT_GT(*once.price, 0.0);
    // Valuing twice and asking twice for sensitivities must reproduce the single run exactly;
    // derivatives left over from an earlier sweep would show up as larger numbers.
    const EvaluationResults twice = run({R::Value, R::Value, R::Sensitivities, R::Sensitivities});
    EXPECT_EQ(*twice.price, *once.price);
    EXPECT_EQ(twice.sensitivities->values(), once.sensitivities->values());
    const EvaluationResults passed_over = run({R::FairRate, R::ZSpread});
    EXPECT_FALSE(passed_over.price || passed_over.sensitivities || passed_over.fair_rate || passed_over.cashflows);
    // Cashflows lists the caplets without valuing them.
    const EvaluationResults table = run({R::Cashflows});
    EXPECT_FALSE(table.price || table.sensitivities);
    ASSERT_TRUE(table.cashflows.has_value());
    // One row per caplet is expected, and the price stays empty because the list did not ask for
    // it.
    EXPECT_EQ(table.cashflows->size(), cap.instrument.caplets.size());
}

}  // namespace
}  // namespace corvane
