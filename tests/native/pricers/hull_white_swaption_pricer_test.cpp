#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <vector>

#include "models/hullwhite/hull_white_closed_forms.hpp"
#include "pricer_test_support.hpp"
#include "pricers/fixedincome/backward_fourier_bond_pricer.hpp"
#include "pricers/fixedincome/tree_based_bond_pricer.hpp"
#include "pricers/rates/calibrated_hull_white.hpp"
#include "pricers/rates/hull_white_swaption_pricer.hpp"
#include "volatility/volatility_builder.hpp"

namespace corvane {
namespace {

using namespace testing;

const MarketIndex sofr(MarketIndex::Tag::SOFR);
const MarketIndex estr(MarketIndex::Tag::ESTR);
const Date expiry = reference.advance(1, TimeUnit::Years);

Market swaption_market() {
    return Market{{flat_curve(CurveKind::Discount, sofr, "SOFR", 0.03), flat_curve(CurveKind::Discount, estr, "ESTR", 0.02)},
                  {}, {}, {}};
}

PricingModelConfiguration hull_white(const MarketIndex& index, double alpha, double sigma) {
    return {index, ModelConfiguration{ModelConfiguration::HullWhite{
                       alpha, ParameterSource<GaussianRateModelParameters>::fixed({sigma})}}};
}

PricerConfiguration configuration(std::vector<PricingModelConfiguration> models,
                                  PricerImplementation pricer = {PricerImplementation::HullWhiteClosedForm{}}) {
    return PricerConfiguration{InstrumentType::EuropeanSwaption, pricer, std::move(models)};
}

SwaptionPosition swaption(SwaptionType type, double strike = 0.03, Date start = expiry, Side side = Side::LongReceive,
                          RateDefinition fixed_rate = {DayCounter::Actual360, Compounding::Simple, Frequency::Annual}) {
    MakeEuropeanSwaption builder;
    builder.identifier = "SWO";
    builder.strike = strike;
    builder.notional = 1.0;
    builder.expiry_date = expiry;
    builder.start_date = start;
    builder.maturity_date = start.advance(5, TimeUnit::Years);
    builder.market_index = sofr;
    builder.currency = Currency::USD;
    builder.swaption_type = type;
    builder.fixed_leg_frequency = Frequency::Annual;
    builder.floating_leg_frequency = Frequency::Annual;
    builder.rate_definition = fixed_rate;
    auto made = make_european_swaption<DualFwd>(builder);
    EXPECT_TRUE(made.ok()) << made.error().to_string();
    return SwaptionPosition{std::move(made).take(), 1e6, reference, side};
}

HullWhiteSwaptionPricer pricer(double alpha = 0.05, double sigma = 0.01) {
    return price_european_swaption_hull_white(configuration({hull_white(sofr, alpha, sigma)}), sofr).take();
}

double value(const HullWhiteSwaptionPricer& p, const SwaptionPosition& position, const Market& market) {
    ValuationState state = state_of(market);
    const Result<double> result = value_european_swaption_hull_white(p, position, state);
    EXPECT_TRUE(result.ok()) << result.error().to_string();
    return result.ok() ? *result : 0.0;
}

// The strike pays the fixed leg's own compounding: with annual periods of exactly
// one year, a continuously compounded strike K pays what a simple strike exp(K) - 1
// pays, and an annually compounded strike what the same simple strike pays.
TEST(HullWhiteSwaptionPricer, TheStrikeCompoundsAsTheFixedLegSays) {
    const auto with = [](double strike, Compounding compounding) {
        return value(pricer(), swaption(SwaptionType::Payer, strike, expiry, Side::LongReceive,
                                        {DayCounter::Thirty360, compounding, Frequency::Annual}),
                     swaption_market());
    };
    const double strike = 0.031;
    EXPECT_NEAR(with(strike, Compounding::Continuous), with(std::expm1(strike), Compounding::Simple), 1e-9);
    EXPECT_NEAR(with(strike, Compounding::Compounded), with(strike, Compounding::Simple), 1e-9);
    EXPECT_GT(with(strike, Compounding::Simple) - with(strike, Compounding::Continuous), 1.0);
}

TEST(HullWhiteSwaptionPricer, AgreesWithTheModelClosedFormAndParity) {
    const SwaptionPosition payer = swaption(SwaptionType::Payer);
    const SwaptionPosition receiver = swaption(SwaptionType::Receiver);
    const double payer_value = value(pricer(), payer, swaption_market());

    // The model's own price on the plain curve: one route, to rounding.
    auto plain = DiscountTermStructure<double>::create(swaption_market().curves[0].dates,
                                                       swaption_market().curves[0].factors, DayCounter::Actual365,
                                                       Interpolator::LogLinear, true);
    const DiscountTermStructure<double> curve = std::move(plain).take();
    const HullWhite model(0.05, curve);
    std::vector<std::pair<double, double>> coupons;
    double annuity = 0.0;
    const auto fixed_coupons = collect_fixed_coupons(payer.instrument.underlying.legs[0]);
    ASSERT_EQ(fixed_coupons.size(), 5u);
    const double last_payment = *curve.discount_factor(fixed_coupons.back()->payment_date);
    for (const FixedRateCoupon<DualFwd>* coupon : fixed_coupons) {
        const double tau = year_fraction(coupon->rate.day_counter, coupon->accrual_start, coupon->accrual_end);
        coupons.emplace_back(year_fraction(DayCounter::Actual365, reference, coupon->payment_date), tau);
        annuity += tau * curve.discount_factor(coupon->payment_date).value();
    }
    const double expiry_time = year_fraction(DayCounter::Actual365, reference, expiry);
    EXPECT_NEAR(payer_value, 1e6 * *hull_white_swaption_price(model, 0.03, expiry_time, coupons, 0.01, curve), 1e-9);

    // Receiver - payer = the receiver swap: fixed coupons plus notional less P(T).
    const double swap = 0.03 * annuity + last_payment - *curve.discount_factor(expiry);
    EXPECT_NEAR(value(pricer(), receiver, swaption_market()) - payer_value, 1e6 * swap, 1e-6);
    EXPECT_NEAR(value(pricer(), swaption(SwaptionType::Payer, 0.03, expiry, Side::PayShort), swaption_market()),
                -payer_value, 1e-9);

    // Zero sigma leaves the intrinsic values: a deep in-the-money payer is the payer swap.
    EXPECT_NEAR(value(pricer(0.05, 0.0), swaption(SwaptionType::Payer, 0.01), swaption_market()),
                -1e6 * (0.01 * annuity + last_payment - *curve.discount_factor(expiry)),
                1e-6);
    EXPECT_EQ(value(pricer(0.05, 0.0), swaption(SwaptionType::Receiver, 0.01), swaption_market()), 0.0);
}

TEST(HullWhiteSwaptionPricer, DiscountPolicy) {
    HullWhiteSwaptionPricer same = pricer();
    same.set_discount_policy(std::make_unique<SingleCurveCSADiscountPolicy>(sofr, Currency::USD));
    const SwaptionPosition payer = swaption(SwaptionType::Payer);
    const double plain = value(pricer(), payer, swaption_market());
    EXPECT_NEAR(value(same, payer, swaption_market()), plain, 1e-9);
    EXPECT_EQ(market_data_request_european_swaption_hull_white(same, payer).elements->size(), 1u);

    HullWhiteSwaptionPricer other = pricer();
    other.set_discount_policy(std::make_unique<SingleCurveCSADiscountPolicy>(estr, Currency::USD));
    const MarketDataRequest request = market_data_request_european_swaption_hull_white(other, payer);
    EXPECT_EQ(*request.elements, (std::vector<MarketDataElement>{{MarketDataElementKind::DiscountCurve, sofr},
                                                                 {MarketDataElementKind::DiscountCurve, estr}}));
    EXPECT_FALSE(request.calibration.has_value());
    EXPECT_GT(value(other, payer, swaption_market()), plain);

    const ModelCalibrationConfiguration calibration{{CalibrationSource::Kind::Cube, estr}, {}};
    HullWhiteSwaptionPricer calibrated{ParameterSource<GaussianRateModelParameters>::calibrated(calibration), 0.05,
                                       nullptr};
    const MarketDataRequest calibrated_request = market_data_request_european_swaption_hull_white(calibrated, payer);
    EXPECT_EQ(*calibrated_request.elements,
              (std::vector<MarketDataElement>{{MarketDataElementKind::DiscountCurve, sofr},
                                              {MarketDataElementKind::VolatilityCube, estr},
                                              {MarketDataElementKind::DiscountCurve, estr}}));
    EXPECT_EQ(*calibrated_request.calibration, calibration);
}

TEST(HullWhiteSwaptionPricer, MakingThePricerChecksTheConfiguration) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const PricingModelConfiguration lgm{
        sofr, ModelConfiguration{ModelConfiguration::Lgm{0.05, ParameterSource<GaussianRateModelParameters>::fixed({0.01})}}};
    struct Case {
        const char* name;
        PricerConfiguration configuration;
        std::string error;
    };
    const Case cases[] = {
        {"Black pricer", configuration({hull_white(sofr, 0.05, 0.01)}, {PricerImplementation::BlackClosedForm{}}),
         "Invalid value error: EuropeanSwaption requires HullWhiteClosedForm"},
        {"LGM model", configuration({lgm, hull_white(sofr, 0.05, 0.01)}),
         "Invalid value error: EuropeanSwaption requires a HullWhite model for SOFR"},
        {"model of another index", configuration({hull_white(estr, 0.05, 0.01)}),
         "Invalid value error: EuropeanSwaption requires a HullWhite model for SOFR"},
        // The swaption's own index's model is held to the closed form's need, named;
        // an entry of another index with alpha 0 is never read.
        {"zero alpha", configuration({hull_white(sofr, 0.0, 0.01)}),
         "Invalid value error: Hull-White alpha must be finite and positive; in the HullWhite model for SOFR"},
        {"NaN alpha", configuration({hull_white(estr, 0.0, 0.01), hull_white(sofr, nan, 0.01)}),
         "Invalid value error: Hull-White alpha must be finite and positive; in the HullWhite model for SOFR"},
        {"alpha past the model's range", configuration({hull_white(sofr, 6.0, 0.01)}),
         "Invalid value error: alpha must be finite and from -0.05 to 5, got 6; in the HullWhite model for SOFR"},
        {"negative sigma", configuration({hull_white(sofr, 0.05, -0.5)}),
         "Invalid value error: Gaussian short-rate sigma must be finite and non-negative, got -0.5; in the "
         "HullWhite model for SOFR"},
    };
    for (const Case& c : cases) {
        const Result<HullWhiteSwaptionPricer> made = price_european_swaption_hull_white(c.configuration, sofr);
        ASSERT_FALSE(made.ok()) << c.name;
        EXPECT_EQ(made.error().to_string(), c.error) << c.name;
    }
    EXPECT_TRUE(price_european_swaption_hull_white(configuration({hull_white(sofr, 0.05, -0.0)}), sofr).ok());
    EXPECT_TRUE(
        price_european_swaption_hull_white(configuration({hull_white(estr, 0.0, 0.01), hull_white(sofr, 0.05, 0.01)}),
                                           sofr)
            .ok());
}

TEST(HullWhiteSwaptionPricer, ValuationFailures) {
    Market later = swaption_market();
    for (CurveInput& curve : later.curves) curve.dates.front() = expiry.advance(1, TimeUnit::Days);
    for (CurveInput& curve : later.curves) {
        for (std::size_t i = 1; i < curve.dates.size(); ++i) curve.dates[i] = curve.dates[i].advance(2, TimeUnit::Years);
    }
    struct Case {
        const char* name;
        SwaptionPosition position;
        Market market;
        bool with_response;
        std::string error;
    };
    const Case cases[] = {
        {"no market data", swaption(SwaptionType::Payer), swaption_market(), false,
         "Value not set error: Swaption market data"},
        {"expiry before the curve", swaption(SwaptionType::Payer), later, true,
         "Invalid value error: Swaption expiry 2026-01-02 is before curve reference date 2026-01-03"},
        {"coupon paid on the expiry date", swaption(SwaptionType::Payer, 0.03, reference), swaption_market(), true,
         "Invalid value error: Swaption fixed-leg payment 2026-01-02 must be after expiry 2026-01-02"},
    };
    for (const Case& c : cases) {
        ValuationState state = state_of(c.market);
        if (!c.with_response) state.response.reset();
        const Result<double> result = value_european_swaption_hull_white(pricer(), c.position, state);
        ASSERT_FALSE(result.ok()) << c.name;
        EXPECT_EQ(result.error().to_string(), c.error) << c.name;
        EXPECT_FALSE(state.price.has_value()) << c.name;
        EXPECT_FALSE(is_recording()) << c.name;
    }
}

HullWhiteSwaptionPricer csa_pricer(double sigma) {
    HullWhiteSwaptionPricer p = pricer(0.05, sigma);
    p.set_discount_policy(std::make_unique<SingleCurveCSADiscountPolicy>(estr, Currency::USD));
    return p;
}

// With zero sigma every coupon option is intrinsic: in the money it carries the
// curves' sensitivities, out of the money it is zero and still answers them (zeros).
// A payer struck at -100 % is always exercised: the swap's sensitivities.
TEST(HullWhiteSwaptionPricer, SensitivitiesMatchFiniteDifferences) {
    struct Case {
        double sigma;
        SwaptionType type;
        double strike;
    };
    for (const Case& c : {Case{0.01, SwaptionType::Payer, 0.035}, Case{0.0, SwaptionType::Payer, 0.01},
                          Case{0.0, SwaptionType::Receiver, 0.01}, Case{0.01, SwaptionType::Receiver, 0.045},
                          Case{0.01, SwaptionType::Payer, -1.0}}) {
        const SwaptionPosition position = swaption(c.type, c.strike);
        ValuationState state = state_of(swaption_market());
        const Result<Sensitivities> sensitivities =
            sensitivities_european_swaption_hull_white(csa_pricer(c.sigma), position, state);
        ASSERT_TRUE(sensitivities.ok()) << c.sigma << ": " << sensitivities.error().to_string();
        EXPECT_EQ(sensitivities->labels().size(), 12u);
        expect_matches_finite_differences(
            *sensitivities, swaption_market(),
            // A bump large enough that the values' rounding (of 1e6 notional) stays
            // below the tolerance.
            [&](const Market& market) { return value(csa_pricer(c.sigma), position, market); }, 1e-5, 1e-5);
    }
}

// Deep in the money at a large sigma the swap's change of sign lies far out in the
// state: its sensitivities, on one curve and on two, still equal central
// differences of a full rebuild.
TEST(HullWhiteSwaptionPricer, DeepInTheMoneySensitivitiesMatchABumpedRebuild) {
    struct Case {
        bool two_curves;
        double alpha;
        SwaptionType type;
        double strike;
    };
    for (const Case& c : {Case{false, 0.0001, SwaptionType::Payer, -0.9}, Case{false, 0.0001, SwaptionType::Receiver, -0.9},
                          Case{true, 0.0001, SwaptionType::Payer, -0.9}, Case{true, 0.0001, SwaptionType::Receiver, -0.9},
                          Case{false, 0.01, SwaptionType::Payer, -0.95}, Case{true, 0.01, SwaptionType::Receiver, -0.95}}) {
        const auto make = [&] {
            HullWhiteSwaptionPricer made = pricer(c.alpha, 0.5);
            if (c.two_curves) made.set_discount_policy(std::make_unique<SingleCurveCSADiscountPolicy>(estr, Currency::USD));
            return made;
        };
        const SwaptionPosition position = swaption(c.type, c.strike);
        ValuationState state = state_of(swaption_market());
        const Result<Sensitivities> sensitivities = sensitivities_european_swaption_hull_white(make(), position, state);
        ASSERT_TRUE(sensitivities.ok()) << c.strike << ": " << sensitivities.error().to_string();
        expect_matches_finite_differences(
            *sensitivities, swaption_market(), [&](const Market& market) { return value(make(), position, market); },
            // The out-of-the-money option sums terms near 1 that cancel to a small
            // value: a bump of 1e-4 keeps their rounding (of 1e6 notional) far below
            // the tolerance.
            1e-4, 1e-5);
    }
}

// A swaption cube over SOFR of at-the-money quotes (1Y and 2Y into 5Y), as
// resolution hands it to a calibrated pricer: the cube, its quotes and the SOFR
// curve of the market.
struct CalibrationMarket {
    Market market;
    VolatilityType type = VolatilityType::Black;
    std::vector<double> volatilities;

    std::vector<std::string> identifiers() const {
        const std::string suffix = type == VolatilityType::Normal ? "_ATM_Normal" : "_ATM_Black";
        return {"Swaption_USD_SOFR_1Y_5Y" + suffix, "Swaption_USD_SOFR_2Y_5Y" + suffix};
    }

    MarketDataResponse::Slot response() const {
        const std::vector<std::string> ids = identifiers();
        QuoteStoreRecords records{reference, {}};
        for (std::size_t i = 0; i < ids.size(); ++i) {
            records.quotes.push_back({ids[i], volatilities[i], std::nullopt, std::nullopt});
        }
        const QuoteStore store = QuoteStore::from_records(records).take();
        MarketDataResponse::Slot response = market.response();
        response->elements.volatility_cubes =
            build_volatility_cubes({{sofr, type, SmileType::Strike, ids, ExtrapolationPolicy::Flat}}, store, Level::Mid)
                .take();
        response->calibration_quotes = std::make_shared<const QuoteStore>(store);
        return response;
    }

    // The market with the input of `label` (a curve pillar or a quote) moved by h.
    CalibrationMarket bumped(const std::string& label, double h) const {
        CalibrationMarket moved = *this;
        if (moved.market.bump(label, h)) return moved;
        const std::vector<std::string> ids = identifiers();
        const auto found = std::find(ids.begin(), ids.end(), label);
        EXPECT_NE(found, ids.end()) << "unknown label " << label;
        if (found != ids.end()) moved.volatilities[found - ids.begin()] += h;
        return moved;
    }
};

HullWhiteSwaptionPricer calibrated_pricer() {
    const ModelCalibrationConfiguration calibration{{CalibrationSource::Kind::Cube, sofr}, {}};
    return HullWhiteSwaptionPricer{ParameterSource<GaussianRateModelParameters>::calibrated(calibration), 0.05, nullptr};
}

// A payer swaption into 5Y on the terms of the quote's own instrument: the swap
// starts at the expiry, its fixed leg is annual on SOFR's rate definition.
SwaptionPosition basket_swaption(int expiry_years, double strike, SwaptionType type = SwaptionType::Payer) {
    MakeEuropeanSwaption builder;
    builder.identifier = "SWO";
    builder.strike = strike;
    builder.notional = 1.0;
    builder.expiry_date = reference.advance(expiry_years, TimeUnit::Years);
    builder.maturity_date = builder.expiry_date->advance(5, TimeUnit::Years);
    builder.market_index = sofr;
    builder.currency = Currency::USD;
    builder.swaption_type = type;
    builder.fixed_leg_frequency = Frequency::Annual;
    builder.rate_definition = RateDefinition{DayCounter::Actual360, Compounding::Simple, Frequency::Annual};
    auto made = make_european_swaption<DualFwd>(builder);
    EXPECT_TRUE(made.ok()) << made.error().to_string();
    return SwaptionPosition{std::move(made).take(), 1e6, reference, Side::LongReceive};
}

double calibrated_value(const CalibrationMarket& market, const SwaptionPosition& position) {
    ValuationState state;
    state.response = market.response();
    const Result<double> value = value_european_swaption_hull_white(calibrated_pricer(), position, state);
    EXPECT_TRUE(value.ok()) << value.error().to_string();
    return value.ok() ? *value : 0.0;
}

// The bootstrapped sigmas reprice every basket swaption through the pricer, and
// the sensitivities to every curve pillar and volatility quote equal central
// differences of a full rebuild (recalibration included), at positive rates with
// Black quotes and at -0.5 % with normal quotes of 50 bp.
TEST(HullWhiteSwaptionPricer, CalibratedSigmasRepriceTheBasketAndCarryEverySensitivity) {
    const CalibrationMarket cases[] = {
        {swaption_market(), VolatilityType::Black, {0.20, 0.22}},
        {Market{{flat_curve(CurveKind::Discount, sofr, "SOFR", -0.005)}, {}, {}, {}}, VolatilityType::Normal,
         {0.005, 0.0055}},
    };
    for (const CalibrationMarket& market : cases) {
        SCOPED_TRACE(market.identifiers()[0]);
        CalibratedHullWhite model = select_callable_bond_model(
                                        ModelConfiguration{ModelConfiguration::HullWhite{0.05, calibrated_pricer().parameter_source}})
                                        .take();
        const MarketDataResponse::Slot response = market.response();
        ASSERT_TRUE(calibrated_hull_white_for_pricer(model, *response, sofr, sofr).ok());
        const std::vector<HullWhiteCalibrationRecord>& rows = model.calibration->quality;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const SwaptionPosition position = basket_swaption(static_cast<int>(i) + 1, rows[i].effective_strike);
            EXPECT_NEAR(calibrated_value(market, position), 1e6 * rows[i].market_price, 1e-10 * 1e6) << i;
        }
        for (const SwaptionType type : {SwaptionType::Payer, SwaptionType::Receiver}) {
            const SwaptionPosition position = basket_swaption(2, rows[1].effective_strike + 0.001, type);
            ValuationState state;
            state.response = market.response();
            const Result<Sensitivities> sensitivities =
                sensitivities_european_swaption_hull_white(calibrated_pricer(), position, state);
            ASSERT_TRUE(sensitivities.ok()) << sensitivities.error().to_string();
            for (std::size_t k = 0; k < sensitivities->labels().size(); ++k) {
                const std::string& label = sensitivities->labels()[k];
                if (label.ends_with("_ref")) continue;
                // Each rebuild solves to 1e-12 in price: bumps large enough that this
                // noise (over 1e6 notional) stays near 0.1, and that floor in the tolerance.
                const std::vector<std::string> ids = market.identifiers();
                const auto quote = std::find(ids.begin(), ids.end(), label);
                const double h = quote != ids.end() ? 1e-3 * market.volatilities[quote - ids.begin()] : 1e-5;
                const double difference = (calibrated_value(market.bumped(label, h), position) -
                                           calibrated_value(market.bumped(label, -h), position)) /
                                          (2.0 * h);
                EXPECT_NEAR(sensitivities->values()[k], difference, 1e-5 * std::abs(difference) + 0.2) << label;
            }
        }
    }
}

// One set of discount factors on New Year's days, under the curve day counter
// `day_counter`. Each of Actual360, Actual365 and ActualActual counts time linearly
// in days between two such pillars, so the three curves give one discount factor
// at every date and differ only in how they label time.
CurveInput new_year_curve(DayCounter day_counter) {
    CurveInput curve{CurveKind::Discount, sofr, {reference}, {1.0}, {"SOFR_ref"}};
    for (int year = 2026; year <= 2045; ++year) {
        const Date date = Date::from_ymd(year, 1, 1);
        const double t = year_fraction(DayCounter::Actual365, reference, date);
        curve.dates.push_back(date);
        curve.factors.push_back(std::exp(-(0.03 + 0.001 * std::sqrt(t)) * t));
        curve.labels.push_back("SOFR_" + std::to_string(year));
    }
    curve.day_counter = day_counter;
    return curve;
}

// Every model value under one curve labelling: the calibrated sigmas, swaptions
// under a fixed and a calibrated sigma, a callable zero-coupon bond on the tree and
// by Fourier evolution under the calibrated model, and a short-rate path.
std::vector<double> model_values(DayCounter day_counter) {
    const CalibrationMarket market{Market{{new_year_curve(day_counter)}, {}, {}, {}}, VolatilityType::Normal,
                                   {0.0060, 0.0065}};
    std::vector<double> values;
    CalibratedHullWhite model = select_callable_bond_model(
                                    ModelConfiguration{ModelConfiguration::HullWhite{
                                        0.05, calibrated_pricer().parameter_source}})
                                    .take();
    const MarketDataResponse::Slot response = market.response();
    const Result<void> calibrated = calibrated_hull_white_for_pricer(model, *response, sofr, sofr);
    EXPECT_TRUE(calibrated.ok()) << calibrated.error().to_string();
    if (!calibrated.ok()) return values;
    for (const auto& [time, sigma] : model.sigma_schedule) values.insert(values.end(), {time, sigma});
    for (const HullWhiteCalibrationRecord& row : model.calibration->quality) {
        values.insert(values.end(), {row.market_price, row.forward_rate});
    }

    const SwaptionPosition position = basket_swaption(2, 0.032);
    values.push_back(value(pricer(), position, market.market));
    values.push_back(calibrated_value(market, position));

    const CurveReadGuard borrowed = response->elements.discount_curves.at(sofr).borrow();
    const PlainCurveView curve(*borrowed);
    const Date maturity = Date::from_ymd(2031, 1, 2);
    CallableBondInputs<double> inputs;
    inputs.discount_curve = &curve;
    inputs.cashflows = {{100.0, maturity}};
    inputs.leg.cashflows.push_back(Redemption{100.0, maturity});
    inputs.call_windows = {{Date::from_ymd(2027, 1, 4), Date::from_ymd(2030, 1, 2), 92.0}};
    inputs.valuation_date = reference;
    const CallableBondModel bond_model{model, {24, 5000, *model.day_counter}};
    values.push_back(TreeBasedBondPricer::price(inputs, bond_model, 0.0).take());
    const FourierCallableBondModel fourier{bond_model, {128, 8.0}};
    values.push_back(BackwardFourierEvolutionBondPricer::price(inputs, fourier, 0.0).take());

    HullWhite simulated(0.05, curve);
    simulated.vol_func = model.sigma_schedule;
    std::vector<double> times;
    for (int quarter = 1; quarter <= 12; ++quarter) {
        times.push_back(hull_white_time(reference, reference.advance(3 * quarter, TimeUnit::Months)));
    }
    std::vector<double> draws(times.size()), path(times.size());
    for (std::size_t i = 0; i < draws.size(); ++i) draws[i] = std::sin(1.0 + static_cast<double>(i));
    EXPECT_TRUE(simulated.simulate_path(times, draws, path).ok());
    values.insert(values.end(), path.begin(), path.end());
    return values;
}

// The day counter that places a curve's pillars is the curve's own bookkeeping:
// on one set of discount factors, calibration, closed form, lattice, Fourier
// evolution and path step give the same numbers under every label.
TEST(HullWhiteModelTime, TheCurvesDayCounterChangesNoModelValue) {
    const std::vector<double> expected = model_values(DayCounter::Actual365);
    ASSERT_EQ(expected.size(), 4u + 4u + 4u + 12u);
    for (const DayCounter day_counter : {DayCounter::Actual360, DayCounter::ActualActual}) {
        SCOPED_TRACE(name(day_counter));
        const std::vector<double> values = model_values(day_counter);
        ASSERT_EQ(values.size(), expected.size());
        for (std::size_t i = 0; i < values.size(); ++i) {
            EXPECT_NEAR(values[i], expected[i], 1e-10 * std::abs(expected[i])) << i;
        }
    }
}

}  // namespace
}  // namespace corvane
