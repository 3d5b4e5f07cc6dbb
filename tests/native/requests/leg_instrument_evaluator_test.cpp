/*
 * Runs leg-based trades, chiefly swaps on a SOFR test market, through evaluate_leg_instrument and
 * checks the measures, error texts and market data requests that come back. Many tests go through
 * the local evaluate helper, which supplies the CSA discount policy; others call the library
 * functions directly, with a policy of their own or with none. Expected numbers come from a second
 * route: the quotes behind the curve, markets rebuilt from bumped quotes, or sums over the
 * cashflow table. The tape and its recording flag outlive a single evaluation, so the test that
 * counts nodes clears the tape before each row, and several tests check that recording is off
 * afterwards.
 */
#include "requests/leg_instrument_evaluator.hpp"

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "valuation_test_support.hpp"

namespace corvane {
namespace {

using testing::error_text;
using testing::sofr;
using R = Request;

// The swaps pay a 5% coupon, far from the three quotes, so a fair rate that merely echoed the
// coupon would fail. Agreement to 1e-10 asks that the curve reprice the quotes it was built from.
TEST(LegInstrumentEvaluator, FairRateOfACalibrationSwapIsItsQuote) {
    const PricingEnvironment market = testing::sofr_market();
    const SingleCurveCSADiscountPolicy policy = testing::sofr_csa();
    for (const auto& [tenor, quote] : {std::pair{"1Y", 0.040}, {"2Y", 0.038}, {"5Y", 0.036}}) {
        const Swap<DualFwd> swap = testing::sofr_swap(tenor, 0.05);
        const std::vector<Request> requests = {R::FairRate};
        const Result<EvaluationResults> results = evaluate_leg_instrument(&policy, swap, requests, market);
        ASSERT_TRUE(results.ok()) << results.error().to_string();
        ASSERT_TRUE(results->fair_rate.has_value());
        EXPECT_NEAR(*results->fair_rate, quote, 1e-10) << tenor;
        // Only the fair rate was asked for, so the price has to stay empty; a caller can then tell
        // a measure that was not requested from one that is zero.
        EXPECT_FALSE(results->price.has_value());
    }
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

using testing::error_text;
using testing::sofr;
using R = Request;

// The policy is a local passed by address, so it exists only until the call returns. Tests that
// need a different policy, or an instrument other than a swap, cannot use this helper.
Result<EvaluationResults> evaluate(const Swap<DualFwd>& swap, std::vector<Request> requests,
                                   const PricingEnvironment& market) {
    const SingleCurveCSADiscountPolicy policy = testing::sofr_csa();
    return evaluate_leg_instrument(&policy, swap, requests, market);
}

// The fixed coupons of the swap's fixed leg at `rate`, compounded as given.
Swap<DualFwd> with_fixed_coupons(Swap<DualFwd> swap, double rate, Compounding compounding) {
    // The swap is taken by value, so the caller's trade keeps its own rates. Leg 0 is the fixed
    // leg, and get_if passes over flows of other types, which lets an added Redemption survive the
    // change of rate.
    for (Cashflow<DualFwd>& flow : swap.legs[0].cashflows) {
        if (auto* fixed = std::get_if<FixedRateCoupon<DualFwd>>(&flow)) {
            fixed->rate.rate = DualFwd(rate);
            fixed->rate.compounding = compounding;
        }
    }
    return swap;
}

// The fair rate is the rate of the fixed coupons at which the whole instrument is
// worth nothing, whatever their compounding and whatever else the legs pay.
TEST(LegInstrumentEvaluator, InstrumentAtItsFairRateIsWorthNothing) {
    const PricingEnvironment market = testing::sofr_market();
    const struct {
        Compounding compounding;
        double exchanged;  // a principal the fixed leg also receives at its end
    } rows[] = {
        {Compounding::Simple, 0.0},        {Compounding::Compounded, 0.0}, {Compounding::Continuous, 0.0},
        {Compounding::Simple, 250'000.0}, {Compounding::Continuous, 250'000.0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(name(row.compounding)) + " " + std::to_string(row.exchanged));
        Swap<DualFwd> swap = with_fixed_coupons(testing::sofr_swap("5Y", 0.05, 1e6), 0.05, row.compounding);
        // The principal goes to the fixed leg alone, with nothing on the floating leg to offset
        // it. On a notional of 1,000,000 it is 25%, about 5% a year over five years before
        // discounting, so the fair coupon of these rows lies far from the 3.6% quote.
        if (row.exchanged != 0.0) {
            swap.legs[0].cashflows.push_back(Redemption{row.exchanged, swap.legs[0].end_date});
        }
        const Result<EvaluationResults> fair = evaluate(swap, {R::FairRate}, market);
        ASSERT_TRUE(fair.ok()) << fair.error().to_string();
        // Feeds the fair rate back as the coupon of the same swap, including the Redemption if one
        // was added, and keeps the compounding. A rate solved under one convention and applied
        // under another would leave a value here.
        const Result<EvaluationResults> at_fair =
            evaluate(with_fixed_coupons(swap, *fair->fair_rate, row.compounding), {R::Value}, market);
        ASSERT_TRUE(at_fair.ok()) << at_fair.error().to_string();
        EXPECT_NEAR(*at_fair->price, 0.0, 1e-6);
        // The quote is a simple rate on a swap without an extra principal, so only that row can be
        // compared with 0.036; the others are judged by their zero value alone.
        if (row.compounding == Compounding::Simple && row.exchanged == 0.0) EXPECT_NEAR(*fair->fair_rate, 0.036, 1e-10);
    }
}

TEST(LegInstrumentEvaluator, SwapAtItsQuoteIsWorthNothing) {
    const Result<EvaluationResults> results =
        evaluate(testing::sofr_swap("2Y", 0.038, 1'000'000.0), {R::Value}, testing::sofr_market());
    ASSERT_TRUE(results.ok()) << results.error().to_string();
    EXPECT_NEAR(*results->price, 0.0, 1e-6);
    // The identifier is made from the tenor given to sofr_swap, here 2Y. The expected error texts
    // further down rely on the same pattern, with SWAP_1Y.
    EXPECT_EQ(results->identifier, "SWAP_2Y");
    EXPECT_EQ(results->evaluation_date, testing::reference);
}

// A payer of term-SOFR coupons (quarterly, forwards read from the curve) against a
// semiannual fixed leg: start, end and payment dates shared between coupons and legs.
Swap<DualFwd> term_swap(const char* tenor_end, double fixed_rate) {
    // The start lies four days after the reference date of 2 January 2025, so no coupon has begun
    // to accrue when the trade is valued.
    MakeSwap builder;
    builder.identifier = "TERM";
    builder.notional = 1'000'000.0;
    builder.fixed_rate = fixed_rate;
    builder.rate_definition = RateDefinition{DayCounter::Actual360, Compounding::Simple, Frequency::Annual};
    builder.start_date = Date::from_ymd(2025, 1, 6);
    // Despite its name, tenor_end is a date such as 2029-01-06 and not a tenor such as 4Y. The
    // parsed result is unwrapped without a check, so callers must pass a well-formed date.
    builder.maturity_date = Date::parse(tenor_end).value();
    builder.market_index = sofr;
    builder.currency = Currency::USD;
    return make_swap<DualFwd>(std::move(builder)).take();
}

// The derivative of the value by each quote equals the central difference of
// values on markets rebuilt from bumped quotes; the recorded and the unrecorded
// valuations give the same value.
TEST(LegInstrumentEvaluator, SensitivitiesMatchBumpAndRebuild) {
    const struct {
        const char* name;
        Swap<DualFwd> swap;
    } rows[] = {
        {"OIS 3Y", testing::sofr_swap("3Y", 0.05, 1'000'000.0)},
        {"term 4Y", term_swap("2029-01-06", 0.037)},
        {"term 7Y, beyond the last quote", term_swap("2032-01-06", 0.037)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Result<EvaluationResults> results =
            evaluate(row.swap, {R::Value, R::Sensitivities}, testing::sofr_market());
        ASSERT_TRUE(results.ok()) << results.error().to_string();
        ASSERT_TRUE(results->sensitivities.has_value());
        // Exact equality is intended: recording for the sensitivities may not change even the last
        // bit of the price.
        EXPECT_EQ(*results->price, *evaluate(row.swap, {R::Value}, testing::sofr_market())->price);
        const Sensitivities& sensitivities = *results->sensitivities;
        // The labels must come in the order of the test quotes, and values()[i] belongs to
        // labels()[i]. The loop below relies on that pairing when it bumps a quote by its label.
        ASSERT_EQ(sensitivities.labels(), testing::ois_identifiers());

        // A hundredth of a basis point. The central difference cancels the second-order term, and
        // with a derivative of 1,000,000 each bump still moves the value by about 1, far above
        // rounding noise.
        const double h = 1e-6;
        double largest = 0.0;
        for (std::size_t i = 0; i < sensitivities.labels().size(); ++i) {
            const std::string& label = sensitivities.labels()[i];
            // Shifts one quote and builds the market anew, so the difference includes the effect
            // of the quote on the whole curve. The other quotes stay where they were.
            const double up = *evaluate(row.swap, {R::Value}, testing::sofr_market({{label, h}}))->price;
            const double down = *evaluate(row.swap, {R::Value}, testing::sofr_market({{label, -h}}))->price;
            const double difference = (up - down) / (2.0 * h);
            // The tolerance is relative for large derivatives and absolute for small ones: a
            // difference of 2,000,000 allows 200, while a difference of 0, as for a quote the
            // trade does not depend on, allows 1e-4.
            EXPECT_NEAR(sensitivities.values()[i], difference, 1e-4 * std::max(1.0, std::abs(difference))) << label;
            largest = std::max(largest, std::abs(sensitivities.values()[i]));
        }
        // Guards against an empty success: if sensitivities and differences were all zero, the
        // comparisons above would pass. At least one quote must move a trade of 1,000,000 by more
        // than 10 per basis point.
        EXPECT_GT(largest, 1e5);
    }
}

// Which measures a request list fills; bond measures are passed over for legs. The
// tape holds a recording only when sensitivities are asked for.
TEST(LegInstrumentEvaluator, AnswersTheRequestsInTheList) {
    const PricingEnvironment market = testing::sofr_market();
    const struct {
        std::vector<Request> requests;
        bool price, sensitivities, cashflows, fair_rate, recorded;
    } cases[] = {
        {{}, false, false, false, false, false},
        {{R::FairRate}, false, false, false, true, false},
        {{R::Sensitivities}, false, true, false, false, true},
        {{R::Cashflows, R::Value}, true, false, true, false, false},
        {{R::YieldToMaturity, R::ZSpread, R::OAS, R::ModifiedDuration}, false, false, false, false, false},
        {{R::Value, R::Sensitivities, R::Cashflows, R::FairRate}, true, true, true, true, true},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(::testing::PrintToString(row.requests.size()));
        // Nodes stay on the tape after an evaluation. Without clearing, those of the Sensitivities
        // row would still be counted in the next row, which expects none.
        clear_tape();
        const Result<EvaluationResults> results = evaluate(testing::sofr_swap("2Y", 0.04), row.requests, market);
        ASSERT_TRUE(results.ok()) << results.error().to_string();
        // The flags follow the request list strictly: Sensitivities alone leaves the price empty,
        // although the derivatives are those of the price.
        EXPECT_EQ(results->price.has_value(), row.price);
        EXPECT_EQ(results->sensitivities.has_value(), row.sensitivities);
        EXPECT_EQ(results->cashflows.has_value(), row.cashflows);
        EXPECT_EQ(results->fair_rate.has_value(), row.fair_rate);
        EXPECT_FALSE(results->yield_to_maturity || results->modified_duration || results->z_spread || results->oas);
        // The nodes left behind show that a recording took place, while the flag checked next must
        // be off again; the two are separate states.
        EXPECT_EQ(tape_node_count() > 0, row.recorded);
        EXPECT_FALSE(is_recording());
    }
}

TEST(LegInstrumentEvaluator, RepeatedSensitivitiesGiveTheSameAnswer) {
    const Result<EvaluationResults> once =
        evaluate(testing::sofr_swap("3Y", 0.05, 1e6), {R::Sensitivities}, testing::sofr_market());
    // The second list asks for sensitivities twice, with a fair rate in between. If a later sweep
    // added to the derivatives of an earlier one, the numbers would come out doubled, so the
    // vectors are compared exactly.
    const Result<EvaluationResults> twice = evaluate(testing::sofr_swap("3Y", 0.05, 1e6),
                                                     {R::Sensitivities, R::FairRate, R::Sensitivities},
                                                     testing::sofr_market());
    ASSERT_TRUE(once.ok() && twice.ok());
    EXPECT_EQ(once->sensitivities->values(), twice->sensitivities->values());
}

// Valuing reads the instrument and never writes it, and every valuation on a curve
// hands out the curve's one label list: two evaluations of one swap give the same
// answers, the coupons hold no fixing afterwards, and the labels are one object.
TEST(LegInstrumentEvaluator, ValuationReadsTheInstrumentAndSharesTheCurveLabels) {
    const PricingEnvironment market = testing::sofr_market();
    const Swap<DualFwd> swap = testing::sofr_swap("2Y", 0.04, 100.0);
    const Result<EvaluationResults> first = evaluate(swap, {R::Value, R::Sensitivities, R::Cashflows}, market);
    const Result<EvaluationResults> second = evaluate(swap, {R::Value, R::Sensitivities, R::Cashflows}, market);
    ASSERT_TRUE(first.ok() && second.ok());
    EXPECT_EQ(first->price, second->price);
    EXPECT_EQ(first->cashflows->fixing, second->cashflows->fixing);
    // Compares addresses, not contents: two equal copies of the list would fail. Both evaluations
    // must therefore use the same market object.
    EXPECT_EQ(&first->sensitivities->labels(), &second->sensitivities->labels());
    for (const Cashflow<DualFwd>& flow : swap.legs[1].cashflows) {
        // The swap is const, but the check also covers a fixing stored behind the coupon's
        // interface. std::get throws if leg 1 holds anything other than floating coupons.
        EXPECT_FALSE(std::get<FloatingRateCoupon<DualFwd>>(flow).fixing().has_value());
    }
}

TEST(LegInstrumentEvaluator, CashflowTableShowsTheFixingsOfTheValuation) {
    const PricingEnvironment market = testing::sofr_market();
    const Swap<DualFwd> swap = testing::sofr_swap("2Y", 0.04, 100.0);
    const Result<EvaluationResults> results = evaluate(swap, {R::FairRate, R::Cashflows}, market);
    ASSERT_TRUE(results.ok()) << results.error().to_string();
    const CashflowTable& table = *results->cashflows;
    const std::size_t fixed_count = swap.legs[0].cashflows.size();
    // The table lists the flows of leg 0 first and then those of leg 1, so the position in the
    // table tells which leg a row belongs to.
    ASSERT_EQ(table.size(), fixed_count + swap.legs[1].cashflows.size());
    double floating_value = 0.0;
    double annuity = 0.0;
    const CurveElement* curve = PricingEnvironment::find_curve(market.element_maps.discount_curves, sofr);
    for (std::size_t i = 0; i < table.size(); ++i) {
        const bool fixed = i < fixed_count;
        EXPECT_EQ(table.leg_index[i], fixed ? 0u : 1u);
        EXPECT_EQ(table.type[i], fixed ? "FixedRateCoupon" : "FloatingRateCoupon");
        EXPECT_EQ(table.fixing[i].has_value(), !fixed);
        EXPECT_EQ(table.currency[i], Currency::USD);
        const double discount = curve->borrow()->discount_factor(table.payment_date[i])->v();
        if (fixed) {
            // The 4.0 is the notional of 100 times the 4% coupon, so an accrual period of 0.5
            // gives an amount of 2.0.
            EXPECT_NEAR(*table.amount[i], 4.0 * table.accrual_period[i], 1e-12);
            annuity += table.accrual_period[i] * 100.0 * discount;
        } else {
            floating_value += *table.amount[i] * discount;
        }
    }
    // The par rate rebuilt from the table: discounted floating amounts over the sum of accrual x
    // notional x discount. Both sums carry the notional of 100, so it cancels. This ties the
    // displayed fixings to the ones the fair rate used.
    EXPECT_NEAR(floating_value / annuity, *results->fair_rate, 1e-14);
    EXPECT_NEAR(*results->fair_rate, 0.038, 1e-10);
}

// A leg with a single coupon of 3% on 100 over 365 days, which pays 100 x 0.03 x 365 / 360, about
// 3.04. Without a discount index of its own, the leg's curve is left to the policy.
Leg<DualFwd> fixed_leg(Currency currency, std::optional<MarketIndex> discount_index = std::nullopt) {
    Leg<DualFwd> leg;
    CouponRate<DualFwd> rate{DualFwd(0.03), Frequency::Annual, Compounding::Simple, DayCounter::Actual360};
    leg.cashflows.push_back(FixedRateCoupon<DualFwd>{rate, 100.0, testing::reference, Date::from_ymd(2026, 1, 2),
                                                     Date::from_ymd(2026, 1, 2)});
    leg.currency = currency;
    leg.discount_index = std::move(discount_index);
    return leg;
}

TEST(LegInstrumentEvaluator, FailuresReturnTheErrorOnly) {
    const PricingEnvironment market = testing::sofr_market();
    const SingleCurveCSADiscountPolicy policy = testing::sofr_csa();

    FixedRateDeposit<DualFwd> deposit{fixed_leg(Currency::USD), "DEPOSIT", std::nullopt};
    Swap<DualFwd> floating_only = testing::sofr_swap("1Y", 0.04);
    // With the fixed leg gone, the floating leg moves to index 0. The trade passes the check for a
    // floating leg and fails one step later, where the fixed coupons should give an annuity. Value
    // comes first in its request list, yet the outcome is the error alone.
    floating_only.legs.erase(floating_only.legs.begin());
    Swap<DualFwd> not_linear = testing::sofr_swap("1Y", 0.04);
    not_linear.legs[1].is_linear = false;
    Swap<DualFwd> constant_amount = testing::sofr_swap("1Y", 0.04);
    // A flow type that a leg can hold but this pricer refuses, even when only the cashflow table
    // is asked for.
    constant_amount.legs[0].cashflows.push_back(ConstantAmount{1.0, Date::from_ymd(2025, 6, 2)});
    Swap<DualFwd> unknown_curve = testing::sofr_swap("1Y", 0.04);
    // The market has no ESTR curve. This case has an empty request list and fails all the same, so
    // the market data is resolved whatever is asked for.
    unknown_curve.legs[0].discount_index = MarketIndex::Tag::ESTR;

    const struct {
        Result<EvaluationResults> result;
        const char* message;
    } cases[] = {
        // A request the instrument has no answer for names the trade and the request.
        {evaluate_leg_instrument(&policy, deposit, std::vector{R::FairRate}, market),
         "valuing trade DEPOSIT, request FairRate: Invalid value error: At least one leg must be floating to get a "
         "fair rate"},
        {evaluate_leg_instrument(&policy, floating_only, std::vector{R::Value, R::FairRate}, market),
         "valuing trade SWAP_1Y, request FairRate: Invalid value error: Cannot compute par rate: annuity is zero (no "
         "fixed coupons found)"},
        {evaluate_leg_instrument(&policy, not_linear, std::vector{R::Value}, market),
         "Invalid value error: Leg 1 is not linear. DiscountedCashflowPricer only supports linear payoffs"},
        {evaluate_leg_instrument(&policy, constant_amount, std::vector{R::Cashflows}, market),
         "Invalid value error: Unsupported cashflow type in leg 0. DiscountedCashflowPricer only supports "
         "FixedRateCoupon, FloatingRateCoupon, Redemption and Disbursement cashflows."},
        {evaluate_leg_instrument(&policy, unknown_curve, std::vector<Request>{}, market),
         "valuing trade SWAP_1Y: Not found error: Discount curve not found for index ESTR; trade SWAP_1Y reads "
         "ESTR to discount its flows; configure it as a CurveConfiguration with market_index \"ESTR\" on "
         "quotes of that index, such as OIS_EUR_ESTR_5Y"},
    };
    // The texts are compared in full, so a change of wording in the library has to be repeated
    // here. The evaluations themselves ran while the array was being filled.
    for (const auto& row : cases) EXPECT_EQ(error_text(row.result), row.message);
    EXPECT_FALSE(is_recording());
}

// A swap that started a month ago needs the overnight fixings since its start: a
// missing earlier fixing fails the resolution, today's may be missing.
TEST(LegInstrumentEvaluator, PastOvernightFixingsAreRequired) {
    const Date trade_date = Date::from_ymd(2024, 11, 29);
    const Swap<DualFwd> swap = testing::sofr_swap("1Y", 0.04, 1.0, trade_date);
    // No policy is needed here: the fixings follow from the legs and the evaluation date. The list
    // comes back with the evaluation date last, which the checks and the two stores below build
    // on.
    const Result<MarketDataRequest> request = leg_market_data_request(nullptr, swap.legs, testing::reference);
    ASSERT_TRUE(request.ok());
    ASSERT_TRUE(request->fixings.has_value());
    const std::vector<FixingRequirement>& fixings = *request->fixings;
    // A month holds about twenty business days, so 15 is a loose lower bound that does not depend
    // on the exact holiday calendar.
    ASSERT_GT(fixings.size(), 15u);
    EXPECT_EQ(fixings.back().date, testing::reference);
    EXPECT_TRUE(fixings.back().may_be_missing);
    for (std::size_t i = 0; i + 1 < fixings.size(); ++i) {
        EXPECT_LT(fixings[i].date, testing::reference);
        EXPECT_FALSE(fixings[i].may_be_missing);
        EXPECT_EQ(fixings[i].market_index, sofr);
    }

    FixingStore all_but_today;
    for (std::size_t i = 0; i + 1 < fixings.size(); ++i) all_but_today.add(sofr, fixings[i].date, 0.045);
    FixingStore missing_first = all_but_today;
    // Only the copy loses its first fixing. The store without today's fixing stays as it was and
    // must still value the swap.
    missing_first.series(sofr).erase(fixings.front().date);

    const Result<EvaluationResults> valued =
        evaluate(swap, {R::Value, R::FairRate, R::Cashflows}, testing::sofr_market({}, all_but_today));
    ASSERT_TRUE(valued.ok()) << valued.error().to_string();
    EXPECT_TRUE(valued->price.has_value());
    EXPECT_GT(*valued->fair_rate, 0.03);

    std::ostringstream first;
    first << fixings.front().date;
    // Today's fixing is absent from this store too, yet the message names only the first date,
    // since today's is allowed to be missing.
    EXPECT_EQ(error_text(evaluate(swap, {R::Value}, testing::sofr_market({}, missing_first))),
              "valuing trade SWAP_1Y: Not found error: Fixings of index SOFR for date " + first.str() +
                  " not found in fixings data.");
}

// A coupon settled by the evaluation date needs no fixing: the request asks only for
// the running coupon's, unless the cashflow table wants the settled ones too, which
// may then be missing. A trade with every flow settled is worth nothing and has no
// fair rate, even with an empty fixing store.
TEST(LegInstrumentEvaluator, SettledCouponsNeedNoFixings) {
    const Swap<DualFwd> running = testing::sofr_swap("2Y", 0.04, 1.0, Date::from_ymd(2023, 6, 1));
    const auto& settled = std::get<FloatingRateCoupon<DualFwd>>(running.legs[1].cashflows.front());
    ASSERT_LE(settled.payment_date(), testing::reference);
    const auto& current = std::get<FloatingRateCoupon<DualFwd>>(running.legs[1].cashflows.back());
    ASSERT_LT(current.accrual_start(), testing::reference);

    for (const bool with_paid : {false, true}) {
        SCOPED_TRACE(with_paid);
        const Result<MarketDataRequest> request =
            leg_market_data_request(nullptr, running.legs, testing::reference, with_paid);
        ASSERT_TRUE(request.ok() && request->fixings.has_value());
        bool any_settled = false;
        for (const FixingRequirement& fixing : *request->fixings) {
            // Splits the fixings by date: one before the first coupon's accrual end belongs to the
            // settled coupon, a later one to the running coupon. A fixing of the running coupon is
            // required unless it is dated on the reference date.
            const bool of_settled = fixing.date < settled.accrual_end();
            any_settled = any_settled || of_settled;
            EXPECT_EQ(fixing.may_be_missing, of_settled || fixing.date == testing::reference) << fixing.date;
        }
        EXPECT_EQ(any_settled, with_paid);
    }

    const Swap<DualFwd> matured = testing::sofr_swap("1Y", 0.04, 1.0, Date::from_ymd(2023, 6, 1));
    const Result<EvaluationResults> results =
        evaluate(matured, {R::Value, R::FairRate, R::Sensitivities, R::Cashflows}, testing::sofr_market());
    ASSERT_TRUE(results.ok()) << results.error().to_string();
    EXPECT_EQ(*results->price, 0.0);
    // A matured trade is no error: the fair rate is simply left out. Compare the swap without a
    // fixed leg above, whose missing annuity fails the request.
    EXPECT_FALSE(results->fair_rate.has_value());
    // The sensitivities are present and zero, not absent, because they were asked for.
    for (const double value : results->sensitivities->values()) EXPECT_EQ(value, 0.0);
    const CashflowTable& table = *results->cashflows;
    for (std::size_t i = 0; i < table.size(); ++i) {
        // A fixed coupon's amount is known from its terms. A settled floating coupon without
        // fixings shows an empty amount, so that it cannot be taken for a payment of zero.
        EXPECT_EQ(table.amount[i].has_value(), table.type[i] != "FloatingRateCoupon") << i;
    }
}

// Curves once per index; one FX pair per leg discounted on a collateral index.
TEST(LegInstrumentEvaluator, RequestFromTheLegsAndThePolicy) {
    const SingleCurveCSADiscountPolicy policy = testing::sofr_csa();
    Swap<DualFwd> swap = testing::sofr_swap("1Y", 0.04);
    // One leg now names SOFR itself while the other leaves its discounting to the policy, which
    // gives SOFR as well. The curve must still be listed once.
    swap.legs[0].discount_index = sofr;
    const Result<MarketDataRequest> single = leg_market_data_request(&policy, swap.legs, testing::reference);
    ASSERT_TRUE(single.ok());
    EXPECT_EQ(*single->elements, (std::vector<MarketDataElement>{{MarketDataElementKind::DiscountCurve, sofr}}));
    EXPECT_FALSE(single->fx_pairs.has_value());
    EXPECT_FALSE(single->fixings.has_value());

    // The first leg brings its own ESTR discount curve; the second has none, so the policy sends
    // it to the euro collateral curve, which also brings in the currency pair.
    const std::vector<Leg<DualFwd>> euro_legs = {fixed_leg(Currency::EUR, MarketIndex::Tag::ESTR),
                                                 fixed_leg(Currency::EUR)};
    const Result<MarketDataRequest> collateral = leg_market_data_request(&policy, euro_legs, testing::reference);
    ASSERT_TRUE(collateral.ok());
    const MarketIndex euro_collateral = MarketIndex::collateral(Currency::EUR, Currency::USD);
    EXPECT_EQ(*collateral->elements,
              (std::vector<MarketDataElement>{{MarketDataElementKind::DiscountCurve, MarketIndex::Tag::ESTR},
                                              {MarketDataElementKind::DiscountCurve, euro_collateral}}));
    // Each pair asked for once, however many legs convert with it.
    EXPECT_EQ(*collateral->fx_pairs, (std::vector<CurrencyPair>{{Currency::EUR, Currency::USD}}));

    const Result<MarketDataRequest> no_policy = leg_market_data_request(nullptr, euro_legs, testing::reference);
    // Without a policy the second leg adds nothing, which leaves the ESTR curve of the first leg
    // and no conversion.
    EXPECT_EQ(no_policy->elements->size(), 1u);
    EXPECT_FALSE(no_policy->fx_pairs.has_value());
}

// A euro swap under the USD CSA discounts on Collateral(EUR, USD) and converts its
// flows at the EUR/USD rate: the value is linear in that rate, and the rate cancels
// out of the par rate.
TEST(LegInstrumentEvaluator, ForeignLegsUnderTheCsaConvertAtTheFxRate) {
    const MarketIndex estr = MarketIndex::Tag::ESTR;
    const MarketIndex euro_collateral = MarketIndex::collateral(Currency::EUR, Currency::USD);
    PricingEnvironment market = testing::sofr_market();
    // The two euro curves get different levels, so using one where the other belongs would change
    // the results. They are placed in the market directly and not built from quotes.
    market.element_maps.discount_curves.insert_or_assign(estr, CurveElement{estr, testing::flat_curve(0.975)});
    market.element_maps.discount_curves.insert_or_assign(euro_collateral,
                                                         CurveElement{euro_collateral, testing::flat_curve(0.985)});
    FxStore fx;
    fx.insert(Currency::EUR, Currency::USD, DualFwd(1.1));
    market = PricingEnvironmentBuilder::with_fx(std::move(market), std::move(fx));

    MakeSwap builder;
    builder.identifier = "EUR_SWAP";
    builder.notional = 1'000'000.0;
    builder.fixed_rate = 0.02;
    builder.rate_definition = RateDefinition{DayCounter::Actual360, Compounding::Simple, Frequency::Annual};
    builder.start_date = Date::from_ymd(2025, 1, 6);
    builder.maturity_date = Date::from_ymd(2027, 1, 6);
    builder.market_index = estr;
    builder.currency = Currency::EUR;
    const Swap<DualFwd> swap = make_swap<DualFwd>(std::move(builder)).take();

    const Result<EvaluationResults> results =
        evaluate(swap, {R::Value, R::Sensitivities, R::FairRate, R::Cashflows}, market);
    ASSERT_TRUE(results.ok()) << results.error().to_string();
    // The flat test curves expose no pillars: the one label is the rate's.
    EXPECT_EQ(results->sensitivities->labels(), std::vector<std::string>{"EUR/USD"});
    // The value is the euro value times the rate, so its derivative by the rate is the value over
    // 1.1: a price of 11,000 would give 10,000.
    EXPECT_NEAR(results->sensitivities->values()[0], *results->price / 1.1, 1e-8);

    const CashflowTable& table = *results->cashflows;
    const CurveElement* collateral_curve =
        PricingEnvironment::find_curve(market.element_maps.discount_curves, euro_collateral);
    double floating_value = 0.0;
    double annuity = 0.0;
    for (std::size_t i = 0; i < table.size(); ++i) {
        const double discount = collateral_curve->borrow()->discount_factor(table.payment_date[i])->v();
        // Only coupons count: the notional exchanges pass over.
        if (table.type[i] == "FixedRateCoupon") annuity += table.accrual_period[i] * 1'000'000.0 * discount;
        if (table.type[i] == "FloatingRateCoupon") floating_value += *table.amount[i] * discount;
    }
    // Neither sum contains the 1.1, and both discount on the collateral curve, so agreement shows
    // that the conversion cancels and that ESTR is not used for discounting.
    EXPECT_NEAR(*results->fair_rate, floating_value / annuity, 1e-14);
}

}  // namespace
}  // namespace corvane
