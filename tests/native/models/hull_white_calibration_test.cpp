// Hull-White calibration: repricing of swaptions and caplets at the calibrated
// sigmas, the strike rules, the sensitivity matrix against re-calibration, the
// refusals and the basket's pillar and ordering rules.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "models/hullwhite/hull_white_calibration.hpp"
#include "models/model_test_support.hpp"

namespace corvane {
namespace {

using testing::error_text;
using testing::FlatCurve;

const Date evaluation = Date::from_ymd(2025, 1, 2);

Quote swaption_quote(const std::string& id, Period expiry, Period tenor, double vol,
                     std::optional<Strike> strike = Strike::atm(), VolatilityType type = VolatilityType::Black) {
    Quote q;
    q.fields.kind = QuoteKind::Swaption;
    q.fields.identifier = id;
    q.fields.currency = Currency::USD;
    q.fields.market_index = MarketIndex(MarketIndex::Tag::SOFR);
    q.fields.expiry = expiry;
    q.fields.tenor = tenor;
    q.fields.strike = strike;
    q.fields.volatility_type = type;
    q.mid = vol;
    return q;
}

CalibrationBasketElement swaption(const std::string& id, Period expiry, Period tenor, double vol,
                                  std::optional<Strike> strike = Strike::atm(),
                                  VolatilityType type = VolatilityType::Black) {
    Result<CalibrationBasketElement> e =
        calibration_basket_element(swaption_quote(id, expiry, tenor, vol, strike, type), evaluation, Level::Mid);
    EXPECT_TRUE(e.ok()) << e.error().to_string();
    return std::move(e).take();
}

// A caplet fixing on `fixing` (its start unless given), paid at its end.
CalibrationBasketElement caplet(Date start, Date end, double vol, std::optional<Date> fixing = std::nullopt) {
    CalibrationBasketElement e;
    e.quote.fields.identifier = "caplet";
    e.quote.fields.volatility_type = VolatilityType::Normal;
    e.instrument_type = CalibrationInstrumentType::CapletFloorlet;
    e.accrual = CapletAccrual{fixing.value_or(start), start, end, end, DayCounter::Actual360};
    e.market_vol = vol;
    e.maturity = fixing.value_or(start);
    return e;
}

const MarketIndex sofr(MarketIndex::Tag::SOFR);
const MarketIndex estr(MarketIndex::Tag::ESTR);

// A one-curve market: the model's curve discounts the trades.
CalibrationCurves<double> on(const YieldTermStructure<double>& curve) { return {curve, sofr, curve, sofr}; }

class HullWhiteCalibration : public ::testing::Test {
protected:
    FlatCurve<double> curve{0.03, evaluation};
};

// The bootstrapped schedule, read as every pricer reads it (sigma_k from its node
// on), reprices each instrument; each sigma starts at the expiry before its own.
// The lower-triangular sensitivities agree with re-calibrating at a bumped
// volatility, entry by entry. On a positive curve with a mixed basket, and on a
// negative one (-0.5 %) with normal volatilities of 50 bp.
TEST(HullWhiteCalibrationBootstrap, RepricesEveryInstrumentUnderTheWholeSchedule) {
    struct Case {
        double rate;
        std::vector<CalibrationBasketElement> basket;
    };
    const Case cases[] = {
        {0.03,
         {caplet(Date::from_ymd(2025, 7, 2), Date::from_ymd(2026, 1, 2), 0.008),
          swaption("S1", Period(1, TimeUnit::Years), Period(2, TimeUnit::Years), 0.25),
          swaption("S2", Period(2, TimeUnit::Years), Period(18, TimeUnit::Months), 0.006, Strike::relative(0.005),
                   VolatilityType::Normal)}},
        {-0.005,
         {swaption("N1", Period(1, TimeUnit::Years), Period(5, TimeUnit::Years), 0.005, Strike::atm(),
                   VolatilityType::Normal),
          swaption("N2", Period(2, TimeUnit::Years), Period(5, TimeUnit::Years), 0.005, Strike::atm(),
                   VolatilityType::Normal),
          swaption("N5", Period(5, TimeUnit::Years), Period(5, TimeUnit::Years), 0.005, Strike::atm(),
                   VolatilityType::Normal)}},
    };
    for (const Case& c : cases) {
        const FlatCurve<double> curve{c.rate, evaluation};
        HullWhite model(0.05, curve);
        const Result<void> done = calibrate_hull_white(model, c.basket, evaluation, on(curve));
        ASSERT_TRUE(done.ok()) << done.error().to_string();
        ASSERT_TRUE(model.vol_func && model.calibration_records && model.calibration_identifiers &&
                    model.volatility_sensitivities && model.price_sensitivities);
        const std::vector<SigmaNode<double>>& schedule = *model.vol_func;
        const std::size_t n = c.basket.size();
        ASSERT_EQ(schedule.size(), n);
        for (std::size_t i = 0; i < n; ++i) {
            const HullWhiteCalibrationRecord& r = (*model.calibration_records)[i];
            EXPECT_EQ(schedule[i].first, i == 0 ? 0.0 : (*model.calibration_records)[i - 1].t);
            EXPECT_EQ(schedule[i].second, r.calibrated_sigma);
            EXPECT_GT(r.calibrated_sigma, 0.0);
            const double variance =
                hull_white_integral<double>(0.05, std::span<const SigmaNode<double>>(schedule), 0.0, r.t);
            const CalibrationParams<double> params =
                extract_calibration_params<double>(c.basket[i], evaluation, on(curve)).take();
            const double price =
                hull_white_model_price<double>(0.05, c.basket[i], params, variance, evaluation, on(curve)).take();
            EXPECT_NEAR(price, r.market_price, 1e-10) << c.rate << " " << i;
            EXPECT_NEAR(r.model_price, r.market_price, 1e-10);
        }
        const auto& jacobian = *model.volatility_sensitivities;
        for (std::size_t j = 0; j < n; ++j) {
            const double h = 1e-3 * c.basket[j].market_vol;  // well above the solver's tolerance
            std::vector<double> moved[2];
            for (const int side : {0, 1}) {
                auto bumped = c.basket;
                bumped[j].market_vol += side == 0 ? h : -h;
                HullWhite other(0.05, curve);
                ASSERT_TRUE(calibrate_hull_white(other, bumped, evaluation, on(curve)).ok());
                for (const auto& node : *other.vol_func) moved[side].push_back(node.second);
            }
            for (std::size_t i = 0; i < n; ++i) {
                const double slope = (moved[0][i] - moved[1][i]) / (2.0 * h);
                if (i < j) EXPECT_EQ(jacobian[i][j], 0.0);
                EXPECT_NEAR(jacobian[i][j], slope, 1e-5 * std::abs(jacobian[j][j])) << c.rate << " " << i << j;
            }
        }
    }
    const FlatCurve<double> curve{0.03, evaluation};
    HullWhite model(0.05, curve);
    ASSERT_TRUE(calibrate_hull_white(model, {swaption("S1", Period(1, TimeUnit::Years), Period(2, TimeUnit::Years), 0.25)},
                                     evaluation, on(curve))
                    .ok());
    const HullWhiteCalibrationRecord& s1 = (*model.calibration_records)[0];
    EXPECT_EQ(s1.identifier, "S1");
    EXPECT_EQ(s1.expiry, Period(1, TimeUnit::Years));
    EXPECT_NEAR(s1.t, 1.0, 1e-12);
    EXPECT_NEAR(s1.big_t, 3.0, 0.01);
    EXPECT_EQ(s1.effective_strike, s1.forward_rate);
}

// With the trades discounted on D apart from the model's curve P, a target is the
// quote's price of its trade on both curves and the model price carries each option
// by D / P. A caplet's target and model price then both scale by D(T) / P(T): its
// sigma is the one calibrated on P alone. A swaption's target is the annuity on D
// times the Bachelier price at its forward. Each is repriced.
TEST(HullWhiteCalibrationBootstrap, ReadsTheForwardOnTheModelsCurveAndDiscountsOnTheTrades) {
    const FlatCurve<double> projection{0.03, evaluation};
    const FlatCurve<double> discount{0.025, evaluation};
    const Date start = Date::from_ymd(2025, 7, 2);
    const Date end = Date::from_ymd(2026, 1, 2);
    const CalibrationCurves<double> one = on(projection);
    const CalibrationCurves<double> two{projection, sofr, discount, estr};
    const auto record = [&](const CalibrationBasketElement& element, const CalibrationCurves<double>& curves) {
        HullWhite model(0.05, projection);
        const Result<void> done = calibrate_hull_white(model, {element}, evaluation, curves);
        EXPECT_TRUE(done.ok()) << done.error().to_string();
        return done.ok() ? (*model.calibration_records)[0] : HullWhiteCalibrationRecord{};
    };

    const HullWhiteCalibrationRecord alone = record(caplet(start, end, 0.008), one);
    const HullWhiteCalibrationRecord apart = record(caplet(start, end, 0.008), two);
    // The caplet's own Act/360 accrual, forward and time to expiry: the model's Act/365
    // times would leave the target some 1.4 % low.
    const double accrual = 184.0 / 360.0;
    const double forward = (*projection.discount_factor(start) / *projection.discount_factor(end) - 1.0) / accrual;
    EXPECT_NEAR(alone.forward_rate, forward, 1e-15);
    const double caplet_at_the_money = 0.008 * std::sqrt(181.0 / 360.0 / (2.0 * std::numbers::pi));
    EXPECT_NEAR(alone.market_price, accrual * *projection.discount_factor(end) * caplet_at_the_money, 1e-15);
    const double carry = *discount.discount_factor(end) / *projection.discount_factor(end);
    EXPECT_GT(carry, 1.0 + 1e-3);
    EXPECT_EQ(apart.forward_rate, alone.forward_rate);
    EXPECT_NEAR(apart.market_price, alone.market_price * carry, 1e-15);
    EXPECT_NEAR(apart.model_price, apart.market_price, 1e-12);
    EXPECT_NEAR(apart.calibrated_sigma, alone.calibrated_sigma, 1e-9 * alone.calibrated_sigma);

    const CalibrationBasketElement quoted =
        swaption("S", Period(1, TimeUnit::Years), Period(5, TimeUnit::Years), 0.006, Strike::atm(),
                 VolatilityType::Normal);
    const HullWhiteCalibrationRecord swaption_record = record(quoted, two);
    double annuity = 0.0;
    for (const SwaptionFixedCoupon& coupon : quoted.fixed_coupons)
        annuity += coupon.accrual * *discount.discount_factor(coupon.payment);
    const double at_the_money = 0.006 * std::sqrt(swaption_record.t / (2.0 * std::numbers::pi));
    EXPECT_EQ(swaption_record.effective_strike, swaption_record.forward_rate);
    EXPECT_NEAR(swaption_record.market_price, annuity * at_the_money, 1e-15);
    EXPECT_NEAR(swaption_record.model_price, swaption_record.market_price, 1e-12);
    // On P alone the forward and the annuity move: the target is another price.
    EXPECT_GT(std::abs(record(quoted, one).market_price - swaption_record.market_price), 1e-5);
}

// A caplet that fixes two days before it starts: its target runs the option to the
// fixing date on its index's day counter, as the caplet's pricer does, and its
// sigma applies up to the fixing. The model price is the put, seen at the fixing
// date, on the forward bond from start to end: the log of that bond has the
// variance (B(t_f, T) - B(t_f, S))^2 v(t_f), B(t, u) = (1 - e^{-a(u - t)}) / a.
TEST(HullWhiteCalibrationBootstrap, ExpiresACapletAtItsFixingDate) {
    const double a = 0.05;
    const FlatCurve<double> curve{0.03, evaluation};
    const Date fixing = Date::from_ymd(2025, 6, 30);
    const Date start = Date::from_ymd(2025, 7, 2);
    const Date end = Date::from_ymd(2026, 1, 2);
    HullWhite model(a, curve);
    ASSERT_TRUE(calibrate_hull_white(model, {caplet(start, end, 0.008, fixing)}, evaluation, on(curve)).ok());
    const HullWhiteCalibrationRecord& r = (*model.calibration_records)[0];
    EXPECT_EQ(r.t, hull_white_time(evaluation, fixing));
    const double accrual = 184.0 / 360.0;
    const double to_fixing = 179.0 / 360.0;
    const double p_start = *curve.discount_factor(start);
    const double p_end = *curve.discount_factor(end);
    EXPECT_NEAR(r.market_price, accrual * p_end * 0.008 * std::sqrt(to_fixing / (2.0 * std::numbers::pi)), 1e-15);

    const auto b = [&](double t, double u) { return (1.0 - std::exp(-a * (u - t))) / a; };
    const double t_f = r.t;
    const double variance = r.calibrated_sigma * r.calibrated_sigma * (1.0 - std::exp(-2.0 * a * t_f)) / (2.0 * a);
    const double s = hull_white_time(evaluation, start), t = hull_white_time(evaluation, end);
    const double sigma_p = (b(t_f, t) - b(t_f, s)) * std::sqrt(variance);
    const double gross = 1.0 + accrual * r.effective_strike;
    const double forward_bond = p_end / p_start;
    const double h = (std::log(forward_bond * gross) + 0.5 * sigma_p * sigma_p) / sigma_p;
    const auto n = [](double x) { return 0.5 * std::erfc(-x / std::numbers::sqrt2); };
    const double put = p_start * (n(sigma_p - h) / gross - forward_bond * n(-h));
    EXPECT_NEAR(r.model_price, gross * put, 1e-14);
    EXPECT_NEAR(r.model_price, r.market_price, 1e-12);
}

// A swaption struck 1 % in the money is worth its discounted intrinsic value and
// more: the model's floor at sigma -> 0 is that intrinsic value of the same swap,
// so a sigma reprices it. Each pillar alone, at positive and negative rates.
TEST(HullWhiteCalibrationBootstrap, CalibratesToInTheMoneyStrikes) {
    const Period y1(1, TimeUnit::Years), y2(2, TimeUnit::Years), y5(5, TimeUnit::Years), y10(10, TimeUnit::Years);
    const std::pair<Period, Period> pillars[] = {{y1, y2}, {y1, y5}, {y1, y10}, {y2, y10}};
    for (const double rate : {0.03, -0.005}) {
        const FlatCurve<double> curve{rate, evaluation};
        for (const auto& [expiry, tenor] : pillars) {
            CalibrationBasketElement element =
                swaption("ITM", expiry, tenor, 0.006, Strike::atm(), VolatilityType::Normal);
            const CalibrationParams<double> at_the_money =
                extract_calibration_params<double>(element, evaluation, on(curve)).take();
            element.quote.fields.strike = Strike::absolute(at_the_money.forward_rate - 0.01);
            HullWhite model(0.03, curve);
            const Result<void> done = calibrate_hull_white(model, {element}, evaluation, on(curve));
            ASSERT_TRUE(done.ok()) << rate << " " << tenor.debug() << ": " << done.error().to_string();
            const HullWhiteCalibrationRecord& r = (*model.calibration_records)[0];
            EXPECT_GT(r.market_price, 0.01 * at_the_money.annuity);
            EXPECT_NEAR(r.model_price, r.market_price, 1e-10) << rate << " " << tenor.debug();
        }
    }
}

TEST_F(HullWhiteCalibration, FailuresLeaveTheModelUnchanged) {
    HullWhite model(0.05, curve);
    ASSERT_TRUE(calibrate_hull_white(model, {swaption("S", Period(1, TimeUnit::Years), Period(1, TimeUnit::Years), 0.2)},
                                     evaluation, on(curve))
                    .ok());
    const auto before = *model.calibration_records;

    struct Row {
        CalibrationBasketElement element;
        const char* error;
    };
    CalibrationBasketElement no_expiry = swaption("X", Period(1, TimeUnit::Years), Period(1, TimeUnit::Years), 0.2);
    no_expiry.quote.fields.expiry.reset();
    no_expiry.quote.fields.tenor.reset();
    CalibrationBasketElement no_tenor = swaption("X", Period(1, TimeUnit::Years), Period(1, TimeUnit::Years), 0.2);
    no_tenor.quote.fields.tenor.reset();
    CalibrationBasketElement swap = no_tenor;
    swap.instrument_type = CalibrationInstrumentType::Swap;
    const Row rows[] = {
        {no_expiry, "Hull-White calibration to X: Invalid value error: EuropeanSwaption: missing option_expiry"},
        {no_tenor, "Hull-White calibration to X: Invalid value error: EuropeanSwaption: missing swap tenor"},
        {swap, "Hull-White calibration to X: Invalid value error: extract_calibration_params: unsupported instrument "
               "type CalibrationInstrumentType::Swap"},
        // No sigma in [1e-8, 2] is as low as a normal volatility of 1e-11.
        {swaption("X", Period(1, TimeUnit::Years), Period(1, TimeUnit::Years), 1e-11, Strike::atm(),
                  VolatilityType::Normal),
         "Hull-White calibration to X: Solver error: Bisection requires a sign change over the bracket."},
        {swaption("X", Period(0, TimeUnit::Days), Period(1, TimeUnit::Years), 0.2),
         "Hull-White calibration to X: Invalid value error: time to expiry must be positive"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(error_text(calibrate_hull_white(model, {row.element}, evaluation, on(curve))), row.error);
        EXPECT_EQ(*model.calibration_records, before);
    }
}

class MapQuotes final : public QuoteSource {
public:
    std::map<std::string, Quote> quotes;
    std::optional<Quote> quote(std::string_view id) const override {
        const auto it = quotes.find(std::string(id));
        return it == quotes.end() ? std::nullopt : std::optional(it->second);
    }
    Date reference_date() const override { return evaluation; }
};

TEST(HullWhiteCalibrationBasket, PillarsAndOrder) {
    MapQuotes source;
    const Period y1(1, TimeUnit::Years), y2(2, TimeUnit::Years), y5(5, TimeUnit::Years);
    source.quotes["A"] = swaption_quote("A", y5, y1, 0.2);
    source.quotes["B"] = swaption_quote("B", y2, y1, 0.21);
    source.quotes["C"] = swaption_quote("C", y2, y2, 0.22);
    source.quotes["D"] = swaption_quote("D", y2, y1, 0.23, Strike::absolute(0.04));

    const auto basket = calibration_basket({"A", "B", "C"}, source, Level::Mid, evaluation, std::nullopt);
    ASSERT_TRUE(basket.ok()) << basket.error().to_string();
    ASSERT_EQ(basket->size(), 3u);
    // Sorted by maturity; equal maturities keep identifier order.
    EXPECT_EQ((*basket)[0].quote.identifier(), "B");
    EXPECT_EQ((*basket)[1].quote.identifier(), "C");
    EXPECT_EQ((*basket)[2].quote.identifier(), "A");
    EXPECT_EQ((*basket)[0].market_vol, 0.21);
    EXPECT_EQ((*basket)[0].instrument_type, CalibrationInstrumentType::EuropeanSwaption);

    EXPECT_EQ(error_text(calibration_basket({"B", "D"}, source, Level::Mid, evaluation, std::nullopt)),
              "Invalid value error: Calibration selected multiple smile nodes for expiry Some(Period { length: 2, "
              "units: Years }) and tenor Some(Period { length: 1, units: Years }). Set calibration_basket.strike "
              "to choose one strike rule per pillar");
    const auto ruled = calibration_basket({"D", "B"}, source, Level::Mid, evaluation, Strike::relative(0.01));
    ASSERT_TRUE(ruled.ok());
    ASSERT_EQ(ruled->size(), 1u);
    EXPECT_EQ((*ruled)[0].quote.identifier(), "D");
    EXPECT_EQ((*ruled)[0].quote.fields.strike, Strike::relative(0.01));
    EXPECT_EQ(error_text(calibration_basket({"Z"}, source, Level::Mid, evaluation, std::nullopt)),
              "Not found error: Calibration quote not found: Z");
    EXPECT_EQ(error_text(calibration_basket({"A"}, source, Level::Bid, evaluation, std::nullopt)),
              "Not found error: No bid quote available");
}

}  // namespace
}  // namespace corvane
