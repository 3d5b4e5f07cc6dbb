/*
 * Exercises the fixed-rate and stepped-coupon bond evaluators end to end: small builders make a
 * flat curve, an environment and a bond position, an evaluator turns these and a list of requests
 * into results, and the assertions check them against hand sums, finite differences or a second
 * evaluation. The position's anchor fixes a price or a spread, and several tests feed a solved
 * spread back as the next anchor to close the loop. Policy and environment have to agree on the
 * index, because the environment holds a SOFR curve alone. Recording on the tape is shared state,
 * so some tests also check that it is off afterwards.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "pricers/bond_test_support.hpp"
#include "pricers/fixedincome/bond_support.hpp"
#include "pricers/fixedincome/bond_value_step.hpp"
#include "pricers/fixedincome/tree_based_bond_pricer.hpp"
#include "rates/yieldtermstructure/discount_term_structure.hpp"
#include "requests/bond_front_ends.hpp"
#include "requests/cashflow_table_builder.hpp"

namespace corvane {
namespace {

using namespace bond_testing;
using Kind = BondPricingAnchor::Kind;
const MarketIndex sofr = MarketIndex::Tag::SOFR;
// The environments built here hold no curve for this index, and the missing-curve refusals rely on
// that.
const MarketIndex estr = MarketIndex::Tag::ESTR;

// A labelled SOFR curve at 3 % whose pillars are its discount factors.
CurveHandle labelled_curve() {
    // The last pillar, at 6 years, lies beyond the maturity of both test bonds, the later being 2
    // January 2030, so their flows are discounted inside the curve.
    const std::vector<double> years{1.0, 2.0, 3.0, 6.0};
    // The reference date with factor 1 is a curve node but not a pillar, so five dates and factors
    // stand against four pillars, labels and jacobian rows.
    std::vector<Date> dates{reference};
    std::vector<DualFwd> factors{DualFwd(1.0)};
    std::vector<DualFwd> pillars;
    std::vector<std::string> labels;
    std::vector<std::vector<double>> jacobian(years.size(), std::vector<double>(years.size(), 0.0));
    for (std::size_t i = 0; i < years.size(); ++i) {
        // Counting 365 days to the year makes each node's Actual365 time exactly years[i]: 2.0
        // becomes 730 days and a factor of exp(-0.06), about 0.9418. Log-linear interpolation
        // between such nodes keeps the rate at 3 % in between.
        dates.push_back(reference.add_days(static_cast<std::int64_t>(365 * years[i])));
        factors.emplace_back(std::exp(-0.03 * years[i]));
        pillars.push_back(factors.back());
        labels.push_back("SOFR_" + std::to_string(static_cast<int>(years[i])) + "Y");
        // The identity matrix ties each label to its own discount factor, with no mixing between
        // pillars.
        jacobian[i][i] = 1.0;
    }
    auto curve = DiscountTermStructure<DualFwd>::create(dates, factors, DayCounter::Actual365, Interpolator::LogLinear,
                                                        true)
                     .take()
                     .with_pillar_values(pillars)
                     .take()
                     .with_pillar_labels(labels)
                     .take()
                     .with_pillar_jacobian(jacobian);
    return CurveHandle::make(std::move(curve));
}

// Without a pricer the environment has no pricer configuration, which is enough for fixed-rate
// bonds and for stepped bonds without calls; the callable tests pass a tree or a Fourier one. The
// builder steps consume the environment by move and hand it back, so each result must be assigned
// to env again.
PricingEnvironment environment(std::optional<PricerImplementation> pricer = std::nullopt) {
    PricingEnvironment env = PricingEnvironmentBuilder::create();
    env = PricingEnvironmentBuilder::with_quotes(std::move(env), QuoteStore(reference));
    if (pricer) {
        env = PricingEnvironmentBuilder::with_pricer_configurations(
            std::move(env), {{InstrumentType::SteppedCouponBond, *pricer, {{sofr, fixed_hull_white(0.05, 0.01)}}}});
    }
    env.element_maps.discount_curves.emplace(sofr, CurveElement{sofr, labelled_curve()});
    return env;
}

// The USD entry names the curve that discounts the bonds' flows, and the false flag leaves the map
// in charge rather than an index of the instrument's own. The object reads sofr while it is
// initialised, so that constant has to stay defined above it.
const std::shared_ptr<const DiscountPolicy> policy =
    std::make_shared<FixedIncomeDiscountPolicy>(std::map<Currency, MarketIndex>{{Currency::USD, sofr}}, false);

// The default start puts the evaluation date 184 days into the first coupon period, so interest
// has accrued and clean and dirty prices differ. An empty settlement makes the bond settle on the
// evaluation date.
BondPosition<FixedRateBond<DualFwd>> fixed_bond(BondPricingAnchor anchor, Side side = Side::LongReceive,
                                                std::optional<Date> settlement = std::nullopt,
                                                Date start = ymd(2024, 7, 2)) {
    MakeFixedRateBond make;
    make.identifier = "BOND";
    make.notional = 100.0;
    make.rate = 0.04;
    make.rate_definition = RateDefinition{DayCounter::Actual365, Compounding::Simple, Frequency::Annual};
    make.start_date = start;
    make.maturity_date = ymd(2028, 7, 2);
    make.currency = Currency::USD;
    make.payment_frequency = Frequency::Annual;
    return {make_fixed_rate_bond<DualFwd>(make).take(), anchor, settlement, side, std::nullopt};
}

// The bond starts on the evaluation date, so nothing has accrued and its clean and dirty prices
// coincide there, which lets a test compare a value with a clean price directly.
BondPosition<SteppedCouponBond> stepped_bond(BondPricingAnchor anchor, bool callable,
                                             std::optional<Date> settlement = std::nullopt) {
    MakeSteppedCouponBond make;
    make.identifier = "STEP";
    make.notional = 100.0;
    make.start_date = reference;
    make.maturity_date = ymd(2030, 1, 2);
    make.currency = Currency::USD;
    make.payment_frequency = Frequency::Annual;
    // One coupon entry with three equal dates, together with one notional percentage, describes
    // the whole five-year bond. The dates are not those of a real coupon period: the table test
    // below expects more than five cashflows from this bond.
    make.coupons = {FixedRateCoupon<DualFwd>{
        CouponRate<DualFwd>{0.045, Frequency::Annual, Compounding::Simple, DayCounter::Actual365}, 1.0, reference,
        reference, reference}};
    make.notional_percentages = {1.0};
    // The schedule is the only difference between the callable and the straight bond. With it the
    // tests anchor by OAS or price; without it they anchor by ZSpread.
    if (callable) make.call_schedule = {{ymd(2027, 1, 2), ymd(2029, 1, 2), 100.0}};
    return {make_stepped_coupon_bond(std::move(make)).take(), anchor, settlement, Side::LongReceive, std::nullopt};
}

// At a zero spread the value has to be the plain sum of the remaining flows times their curve
// factors, so the expected figure is built from the leg and the curve, apart from the evaluator.
TEST(FixedRateBondFrontEnd, ZSpreadZeroDiscountsTheRemainingCashflows) {
    const PricingEnvironment env = environment();
    const auto position = fixed_bond({Kind::ZSpread, 0.0});
    const EvaluationResults results =
        evaluate_fixed_rate_bond(policy, position,
                                 {Request::Value, Request::ZSpread, Request::YieldToMaturity,
                                  Request::ModifiedDuration, Request::FairRate},
                                 env)
            .take();
    // The position leaves its settlement empty, so the reference date is passed in its place. The
    // disbursement of July 2024 lies before it and must not enter the sum.
    const auto flows = bond_cashflows_after_settlement(position.bond.leg, reference).take();
    double expected = 0.0;
    for (const BondCashflow& flow : flows) {
        expected += flow.amount.v() * env.element_maps.discount_curves.at(sofr).borrow()->discount_factor(flow.payment_date)->v();
    }
    EXPECT_EQ(results.identifier, "BOND");
    EXPECT_EQ(results.evaluation_date, reference);
    EXPECT_NEAR(*results.price, expected, 1e-10);
    // Exact equality: a spread given as the anchor is expected back unchanged, without the
    // rounding of a search.
    EXPECT_EQ(*results.z_spread, 0.0);
    // FairRate was requested, yet the evaluation succeeds and leaves the field empty, so a caller
    // has to test it before reading.
    EXPECT_FALSE(results.fair_rate.has_value());
    // The yield reprices the settlement value under the bond's own convention.
    std::vector<DatedAmount> dated;
    for (const BondCashflow& flow : flows) dated.push_back({flow.amount.v(), flow.payment_date});
    const RateDefinition convention{DayCounter::Actual365, Compounding::Simple, Frequency::Annual};
    EXPECT_NEAR(yield_compound_factor(dated, reference, convention, *results.yield_to_maturity)->first, expected, 1e-9);
    // With 4 due after about 0.5, 1.5 and 2.5 years and 104 after 3.5, the undiscounted mean time
    // is (18 + 364) / 116, about 3.3 years. The bounds therefore catch a wrong sign or unit, not a
    // small error.
    EXPECT_GT(*results.modified_duration, 2.0);
    EXPECT_LT(*results.modified_duration, 4.0);
}

// Both sides quote the same positive price of 99. The spread is solved from that quote alone, and
// the side then flips the sign of the value and of the risks.
TEST(FixedRateBondFrontEnd, PriceAnchorsSolveTheSpreadAndShortPositionsNegate) {
    const PricingEnvironment env = environment();
    const std::vector<Request> requests{Request::Value, Request::ZSpread, Request::Sensitivities};
    const EvaluationResults clean = evaluate_fixed_rate_bond(policy, fixed_bond({Kind::CleanPrice, 99.0}), requests, env).take();
    // Anchoring the solved spread gives back the same value.
    const EvaluationResults spread =
        evaluate_fixed_rate_bond(policy, fixed_bond({Kind::ZSpread, *clean.z_spread}), requests, env).take();
    EXPECT_NEAR(*spread.price, *clean.price, 1e-9);
    // Clean 99 plus the half year accrued at 4 %, per 100 outstanding.
    const double dirty = 99.0 + 100.0 * 0.04 * 184.0 / 365.0;
    // That is 99 + 2.0164 = 101.0164. The bond settles on the evaluation date here, so the dirty
    // price is also today's value; a later settlement would put discounting between the two.
    EXPECT_NEAR(*clean.price, dirty, 1e-8);

    const EvaluationResults short_position =
        evaluate_fixed_rate_bond(policy, fixed_bond({Kind::CleanPrice, 99.0}, Side::PayShort), requests, env).take();
    EXPECT_NEAR(*short_position.price, -*clean.price, 1e-12);
    EXPECT_EQ(*short_position.z_spread, *clean.z_spread);
    const Sensitivities& long_risk = *clean.sensitivities;
    const Sensitivities& short_risk = *short_position.sensitivities;
    // The spread's label is made of the bond's identifier and the anchor type, and it comes last,
    // which is why the risk to the spread is read with back() further down. The label lists must
    // match before the values are compared by position.
    ASSERT_EQ(long_risk.labels().back(), "BOND.ZSpread");
    ASSERT_EQ(long_risk.labels(), short_risk.labels());
    for (std::size_t i = 0; i < long_risk.values().size(); ++i) {
        EXPECT_NEAR(short_risk.values()[i], -long_risk.values()[i], 1e-12) << long_risk.labels()[i];
    }
    // The spread risk is the value's derivative in the spread.
    const double h = 1e-6;
    const auto value_at = [&](double z) {
        return *evaluate_fixed_rate_bond(policy, fixed_bond({Kind::ZSpread, z}), {Request::Value}, env)->price;
    };
    EXPECT_NEAR(long_risk.values().back(), (value_at(*clean.z_spread + h) - value_at(*clean.z_spread - h)) / (2 * h),
                1e-4);
}

TEST(FixedRateBondFrontEnd, LaterSettlementSolvesAtSettlementAndValuesAtEvaluation) {
    const PricingEnvironment env = environment();
    // Settlement is a week after evaluation. No cashflow falls between 2 and 9 January, so
    // positions settling on either date hold the same flows and their values can be compared at
    // one spread.
    const Date settlement = ymd(2025, 1, 9);
    const EvaluationResults results =
        evaluate_fixed_rate_bond(policy, fixed_bond({Kind::DirtyPrice, 101.0}, Side::LongReceive, settlement),
                                 {Request::Value, Request::ZSpread}, env)
            .take();
    const EvaluationResults same_spread =
        evaluate_fixed_rate_bond(policy, fixed_bond({Kind::ZSpread, *results.z_spread}), {Request::Value}, env).take();
    // The price of 101 holds on 9 January, and the value takes it back seven days. At the curve's
    // 3 % alone that removes about 101 x 0.03 x 7 / 365 = 0.06.
    EXPECT_NEAR(*results.price, *same_spread.price, 1e-10);
    EXPECT_LT(*results.price, 101.0);  // the same flows discounted a week further
}

// Each row spoils one input of an evaluation and pins the complete message, so a change of wording
// fails here just as a change of rule does.
TEST(FixedRateBondFrontEnd, Refusals) {
    const PricingEnvironment env = environment();
    struct Case {
        BondPosition<FixedRateBond<DualFwd>> position;
        std::vector<Request> requests;
        std::shared_ptr<const DiscountPolicy> policy;
        std::string error;
    };
    const auto on_estr =
        std::make_shared<FixedIncomeDiscountPolicy>(std::map<Currency, MarketIndex>{{Currency::USD, estr}}, false);
    auto zero_bond = fixed_bond({Kind::ZSpread, 0.0});
    std::erase_if(zero_bond.bond.leg.cashflows,  // coupons without redemption
                  [](const Cashflow<DualFwd>& flow) { return std::holds_alternative<Redemption>(flow); });
    // Anchor and requests are judged separately: the first row has an OAS anchor with a plain
    // Value request, the second a valid anchor with an OAS request. A price of exactly 0 is
    // already refused, as is a settlement one day before the evaluation date. The ESTR row has a
    // well-formed policy whose index has no curve in the environment.
    const Case cases[] = {
        {fixed_bond({Kind::OAS, 0.01}), {Request::Value}, policy,
         "Invalid value error: OAS requires a bond with an issuer call schedule"},
        {fixed_bond({Kind::ZSpread, 0.0}), {Request::OAS}, policy,
         "Invalid value error: OAS is not defined for a bond without an issuer call schedule"},
        {fixed_bond({Kind::CleanPrice, 0.0}), {Request::Value}, policy,
         "Invalid value error: Clean and dirty bond prices must be positive (a price per the bond's units), got "
         "CleanPrice 0"},
        {fixed_bond({Kind::ZSpread, 0.0}, Side::LongReceive, ymd(2025, 1, 1)), {Request::Value}, policy,
         "Invalid value error: Bond settlement date cannot precede the evaluation date"},
        {fixed_bond({Kind::ZSpread, 0.0}), {Request::Value}, nullptr, "Value not set error: Bond discount policy"},
        {fixed_bond({Kind::ZSpread, 0.0}), {Request::Value}, on_estr,
         "valuing trade BOND: Not found error: Discount curve not found for index ESTR; trade BOND reads "
         "ESTR to discount its flows; configure it as a CurveConfiguration with market_index \"ESTR\" on "
         "quotes of that index, such as OIS_EUR_ESTR_5Y"},
        {zero_bond, {Request::Value}, policy,
         "Invalid value error: Bond has no outstanding principal after settlement"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(error_text(evaluate_fixed_rate_bond(c.policy, c.position, c.requests, env)), c.error);
    }
}

// Under a EUR collateral policy the USD bond's value and sensitivities are
// reported at the spot EUR/USD, which the valuation needs; the spread is the
// bond's own and needs no rate.
TEST(FixedRateBondFrontEnd, ReportsInTheCollateralCurrencyAtSpot) {
    const std::vector<Request> requests{Request::Value, Request::Sensitivities};
    const auto position = fixed_bond({Kind::ZSpread, 0.002});
    const EvaluationResults in_usd = evaluate_fixed_rate_bond(policy, position, requests, environment()).take();

    // Only the collateral currency changes from the run above, so the error can come from nothing
    // but the missing conversion.
    PricingEnvironment env = environment();
    env.collateral_currency = Currency::EUR;
    EXPECT_EQ(error_text(evaluate_fixed_rate_bond(policy, position, requests, env)),
              "valuing trade BOND: Not found error: No exchange rate path between USD and EUR; give the EUR/USD "
              "spot in the FxStore (the PricingContext's `fx=`)");
    // The spread succeeds in the very environment that refuses the value, so the lookup of the
    // exchange rate must stay out of the spread's path.
    EXPECT_EQ(fixed_rate_bond_spread(policy, position, env).take().spread, 0.002);

    FxStore fx;
    // The rate is dollars per euro, so a dollar amount is divided by it: 100 dollars become 80
    // euros.
    fx.insert(Currency::EUR, Currency::USD, DualFwd(1.25));
    env = PricingEnvironmentBuilder::with_fx(std::move(env), std::move(fx));
    const EvaluationResults in_eur = evaluate_fixed_rate_bond(policy, position, requests, env).take();
    EXPECT_DOUBLE_EQ(*in_eur.price, *in_usd.price / 1.25);
    // The curve's sensitivities scale alike; the spot's is d(value / spot) / d spot.
    const std::vector<std::string> labels = in_eur.sensitivities->labels();
    // The spot adds one label after those of the dollar run, so in this result the last entry is
    // the spot and no longer the bond's spread.
    ASSERT_EQ(labels.size(), in_usd.sensitivities->labels().size() + 1);
    EXPECT_EQ(labels.back(), "EUR/USD");
    // Stopping one short of the end leaves out the spot, which has no counterpart in the dollar
    // result.
    for (std::size_t i = 0; i + 1 < labels.size(); ++i) {
        EXPECT_NEAR(in_eur.sensitivities->values()[i], in_usd.sensitivities->values()[i] / 1.25, 1e-9) << labels[i];
    }
    // For a bond worth 100 dollars this is -100 / 1.5625 = -64: the euro value falls as the euro
    // gets dearer.
    EXPECT_NEAR(in_eur.sensitivities->values().back(), -*in_usd.price / (1.25 * 1.25), 1e-9);
}

TEST(FixedRateBondFrontEnd, CashflowTableListsTheWholeLegAsStored) {
    const PricingEnvironment env = environment();
    // A short position settling after a coupon already paid: the table still shows
    // every cashflow of the leg with its stored amount and sign.
    const auto position = fixed_bond({Kind::ZSpread, 0.0}, Side::PayShort, ymd(2025, 1, 9), ymd(2023, 7, 2));
    const EvaluationResults risk = evaluate_fixed_rate_bond(policy, position, {Request::Sensitivities}, env).take();
    const EvaluationResults results =
        evaluate_fixed_rate_bond(policy, position, {Request::Cashflows, Request::Sensitivities}, env).take();
    // Value is not among the requests, so the price stays empty even though the sensitivities come
    // from a valuation.
    EXPECT_FALSE(results.price.has_value());
    EXPECT_EQ(results.sensitivities->values(), risk.sensitivities->values());  // the table leaves the tape alone

    const CashflowTable& table = *results.cashflows;
    // The loop reads the leg and the table with one index, so their sizes must agree before it
    // starts.
    ASSERT_EQ(table.size(), position.bond.leg.cashflows.size());
    ASSERT_EQ(table.size(), 7u);  // five annual coupons, the disbursement, the redemption
    for (std::size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(table.currency[i], Currency::USD);
        EXPECT_EQ(table.leg_index[i], 0u);
        EXPECT_FALSE(table.fixing[i] || table.caplet_strike[i] || table.floorlet_strike[i]);
        if (const auto* coupon = std::get_if<FixedRateCoupon<DualFwd>>(&position.bond.leg.cashflows[i])) {
            // Actual365 does not make a year exactly 1: a period of 366 days, such as one across
            // February 2024, gives 366 / 365 and an amount of about 4.011 rather than 4.
            const double years = year_fraction(DayCounter::Actual365, coupon->accrual_start, coupon->accrual_end);
            EXPECT_EQ(table.type[i], "FixedRateCoupon");
            EXPECT_EQ(table.payment_date[i], coupon->payment_date);
            EXPECT_NEAR(*table.amount[i], 4.0 * years, 1e-12);
            EXPECT_NEAR(table.accrual_period[i], years, 1e-15);
        } else if (const auto* disbursement = std::get_if<Disbursement>(&position.bond.leg.cashflows[i])) {
            EXPECT_EQ(table.type[i], "Disbursement");
            EXPECT_EQ(table.payment_date[i], ymd(2023, 7, 2));
            EXPECT_EQ(*table.amount[i], disbursement->amount);
            EXPECT_EQ(table.accrual_period[i], 0.0);
        } else {
            EXPECT_EQ(table.type[i], "Redemption");
            EXPECT_EQ(table.payment_date[i], ymd(2028, 7, 2));
            // The amount stays positive although the position is short; the side is applied to
            // values and risks, not to the table.
            EXPECT_EQ(*table.amount[i], 100.0);
            EXPECT_EQ(table.accrual_period[i], 0.0);
        }
    }
    // The disbursement is a year earlier, so only the first coupon pays on this date. A count of 1
    // shows that a row settled before 9 January 2025 is neither dropped nor doubled.
    EXPECT_EQ(std::count(table.payment_date.begin(), table.payment_date.end(), ymd(2024, 7, 2)), 1);  // paid earlier
}

// The state is filled step by step, so the refusal moves from the missing market data to the
// missing curve, which also fixes the order of the two checks.
TEST(BondValueStep, RefusesStatesWithoutMarketDataOrCurveAndStopsRecording) {
    const auto position = fixed_bond({Kind::ZSpread, 0.0});
    BondValuationState state;
    state.evaluation_date = reference;
    state.settlement_date = reference;
    EXPECT_EQ(error_text(record_bond_value(position, state)), "Value not set error: Bond market data");
    // The recording flag belongs to no single state object. If a failed step left it on, later and
    // unrelated arithmetic would go on being recorded.
    EXPECT_FALSE(is_recording());
    // An empty response is enough to pass the first check; the lookup of the ESTR curve then fails
    // because there is nothing in it.
    state.response = MarketDataResponse{};
    state.discount_index = estr;
    EXPECT_EQ(error_text(record_bond_value(position, state)), "Not found error: Bond discount curve");
    EXPECT_FALSE(is_recording());
    // A refused step leaves no partial price behind in the state.
    EXPECT_FALSE(state.price.has_value());
}

TEST(SteppedCouponBondFrontEnds, CallableBondsOnTheTreeAndByFourierEvolution) {
    // At 24 steps a year the five-year bond needs about 120 steps, well under the limit of 1000,
    // so the limit does not coarsen the grid.
    const PricingEnvironment tree_env = environment(PricerImplementation{
        PricerImplementation::TreeBased{{24, 1000, DayCounter::Actual365}}});
    const PricingEnvironment fourier_env = environment(PricerImplementation{
        PricerImplementation::BackwardFourierEvolution{{24, 1000, DayCounter::Actual365}, {128, 8.0}}});
    const std::vector<Request> requests{Request::OAS, Request::Value, Request::Sensitivities};
    const EvaluationResults tree =
        evaluate_stepped_coupon_bond_on_tree(policy, stepped_bond({Kind::OAS, 0.01}, true), requests, tree_env).take();
    const EvaluationResults fourier =
        evaluate_stepped_coupon_bond_by_fourier(policy, stepped_bond({Kind::OAS, 0.01}, true), requests, fourier_env)
            .take();
    EXPECT_EQ(*tree.oas, 0.01);
    // Tree and Fourier evolution approximate the same callable value on different grids, so they
    // agree within a tolerance and not exactly; 0.05 is per 100 of notional.
    EXPECT_NEAR(*fourier.price, *tree.price, 0.05);
    EXPECT_EQ(tree.sensitivities->labels().back(), "STEP.OAS");
    // A larger OAS discounts the flows more heavily, so the value has to fall as it rises.
    EXPECT_LT(tree.sensitivities->values().back(), 0.0);
    EXPECT_NEAR(fourier.sensitivities->values().back(), tree.sensitivities->values().back(), 3.0);
    EXPECT_FALSE(tree.cashflows.has_value());

    // Both instances list the bond's own leg.
    const auto position = stepped_bond({Kind::OAS, 0.01}, true);
    // The expected table is built straight from the bond's leg, passed as a span of one, so a
    // pricer that listed its own lattice flows instead would show up here.
    const CashflowTable expected = build_cashflow_table(std::span(&position.bond.leg, 1), reference).take();
    for (const auto& result :
         {evaluate_stepped_coupon_bond_on_tree(policy, position, {Request::Cashflows}, tree_env),
          evaluate_stepped_coupon_bond_by_fourier(policy, position, {Request::Cashflows}, fourier_env)}) {
        const CashflowTable& table = *result->cashflows;
        // Five annual coupons alone would give five rows, so more than five means that principal
        // flows are listed too. The check also keeps two empty tables from passing as equal.
        EXPECT_GT(table.size(), 5u);
        EXPECT_EQ(table.payment_date, expected.payment_date);
        EXPECT_EQ(table.type, expected.type);
        EXPECT_EQ(table.amount, expected.amount);
        EXPECT_EQ(table.accrual_period, expected.accrual_period);
    }

    // A clean price anchor: the OAS found reproduces the price.
    const EvaluationResults anchored =
        evaluate_stepped_coupon_bond_on_tree(policy, stepped_bond({Kind::CleanPrice, 101.0}, true), requests, tree_env)
            .take();
    // Nothing has accrued on the start date, so the value equals the clean price of 101 with no
    // accrued interest to add.
    EXPECT_NEAR(*anchored.price, 101.0, 1e-8);
    const EvaluationResults again =
        evaluate_stepped_coupon_bond_on_tree(policy, stepped_bond({Kind::OAS, *anchored.oas}, true), requests, tree_env)
            .take();
    EXPECT_NEAR(*again.price, 101.0, 1e-8);
}

// A value alone, on the tree and by Fourier evolution, at an OAS and at a clean
// price, writes no tape node and is the value recorded with the sensitivities.
TEST(SteppedCouponBondFrontEnds, AValueAloneWritesNoNodeAndIsTheRecordedValue) {
    const PricingEnvironment tree_env = environment(PricerImplementation{
        PricerImplementation::TreeBased{{24, 1000, DayCounter::Actual365}}});
    const PricingEnvironment fourier_env = environment(PricerImplementation{
        PricerImplementation::BackwardFourierEvolution{{24, 1000, DayCounter::Actual365}, {128, 8.0}}});
    // The OAS anchor is used as given, while the price anchor first needs a search for the OAS, so
    // the second round shows that the search writes no node either.
    for (const BondPricingAnchor anchor :
         {BondPricingAnchor{Kind::OAS, 0.01}, BondPricingAnchor{Kind::CleanPrice, 101.0}}) {
        const auto position = stepped_bond(anchor, true);
        const auto run = [&](bool tree, std::vector<Request> requests) {
            Result<EvaluationResults> results =
                tree ? evaluate_stepped_coupon_bond_on_tree(policy, position, requests, tree_env)
                     : evaluate_stepped_coupon_bond_by_fourier(policy, position, requests, fourier_env);
            // A fatal assertion cannot be used here because the lambda returns a value, and those
            // need a function returning void.
            EXPECT_TRUE(results.ok()) << results.error().to_string();
            return *results->price;
        };
        for (const bool tree : {true, false}) {
            const double recorded = run(tree, {Request::Value, Request::Sensitivities});
            // The recorded run may leave nodes behind; clearing them first means that the count
            // below belongs to the value-only run.
            clear_tape();
            // The comparison is exact, so both modes must do the same arithmetic in the same
            // order, whether or not it is recorded.
            EXPECT_EQ(run(tree, {Request::Value}), recorded) << (tree ? "tree" : "Fourier");
            EXPECT_EQ(tape_node_count(), 0u) << (tree ? "tree" : "Fourier");
            EXPECT_FALSE(is_recording());
        }
    }
}

TEST(SteppedCouponBondFrontEnds, BondsWithoutCallsAreStraightBondsUnderBothInstances) {
    const PricingEnvironment env = environment();  // no pricer configuration needed
    const std::vector<Request> requests{Request::Value, Request::ZSpread, Request::Sensitivities};
    // Settlement one day after evaluation is accepted here, whereas the refusals below show the
    // lattice rejecting it for a callable bond.
    const auto position = stepped_bond({Kind::ZSpread, 0.002}, false, ymd(2025, 1, 3));
    const EvaluationResults tree = evaluate_stepped_coupon_bond_on_tree(policy, position, requests, env).take();
    const EvaluationResults fourier = evaluate_stepped_coupon_bond_by_fourier(policy, position, requests, env).take();
    // Exact equality holds only if both entry points take the same straight-bond path, with no
    // lattice or grid involved.
    EXPECT_EQ(*tree.price, *fourier.price);
    EXPECT_EQ(*tree.z_spread, 0.002);
    EXPECT_EQ(tree.sensitivities->labels().back(), "STEP.ZSpread");
}

TEST(SteppedCouponBondFrontEnds, Refusals) {
    const PricingEnvironment tree_env = environment(PricerImplementation{
        PricerImplementation::TreeBased{{24, 1000, DayCounter::Actual365}}});
    struct Case {
        BondPosition<SteppedCouponBond> position;
        std::vector<Request> requests;
        bool fourier;
        std::string error;
    };
    // The first four rows keep the two spreads apart: OAS belongs to bonds with a call schedule
    // and ZSpread to bonds without one, as an anchor and as a request. The yield row also asks for
    // Value, so one undefined request refuses the whole evaluation. The last row runs the Fourier
    // entry point on a tree configuration, and the check after the loop does the reverse.
    const Case cases[] = {
        {stepped_bond({Kind::ZSpread, 0.0}, true), {Request::Value}, false,
         "Invalid value error: An issuer-call bond must be anchored by clean price, dirty price, or OAS"},
        {stepped_bond({Kind::OAS, 0.0}, false), {Request::Value}, false,
         "Invalid value error: OAS requires a bond with an issuer call schedule"},
        {stepped_bond({Kind::ZSpread, 0.0}, false), {Request::OAS}, false,
         "Invalid value error: OAS is not defined for a bond without an issuer call schedule"},
        {stepped_bond({Kind::OAS, 0.0}, true), {Request::ZSpread}, false,
         "Invalid value error: Use OAS rather than ZSpread for an issuer-call bond"},
        {stepped_bond({Kind::OAS, 0.0}, true, ymd(2025, 1, 3)), {Request::Value}, false,
         "Invalid value error: Callable-bond lattice settlement must equal the context evaluation date"},
        {stepped_bond({Kind::OAS, 0.0}, true), {Request::Value, Request::YieldToMaturity}, false,
         "Invalid value error: Yield-to-maturity and modified duration are not defined for SteppedCouponBond; use "
         "price, OAS, and sensitivities"},
        {stepped_bond({Kind::OAS, 0.0}, true), {Request::Value}, true,
         "Invalid value error: BackwardFourierEvolutionBondPricer requires a BackwardFourierEvolution context "
         "configuration, got TreeBased { time_grid: TimeGridConfiguration { steps_per_year: 24, max_steps: 1000, "
         "day_counter: Actual365 } }"},
    };
    for (const Case& c : cases) {
        const auto result = c.fourier ? evaluate_stepped_coupon_bond_by_fourier(policy, c.position, c.requests, tree_env)
                                      : evaluate_stepped_coupon_bond_on_tree(policy, c.position, c.requests, tree_env);
        EXPECT_EQ(error_text(result), c.error);
    }
    const PricingEnvironment fourier_env = environment(PricerImplementation{
        PricerImplementation::BackwardFourierEvolution{{24, 1000, DayCounter::Actual365}, {128, 8.0}}});
    // Only the fixed start of the message is compared. It is 89 characters long, counting the
    // space after "got", and the printed configuration follows it; a change of wording has to
    // change the length too.
    EXPECT_EQ(error_text(evaluate_stepped_coupon_bond_on_tree(policy, stepped_bond({Kind::OAS, 0.0}, true),
                                                              {Request::Value}, fourier_env))
                  .substr(0, 89),
              "Invalid value error: TreeBasedBondPricer requires a TreeBased context configuration, got ");
}

}  // namespace
}  // namespace corvane
