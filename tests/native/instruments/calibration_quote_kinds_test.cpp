// Calibration instruments of futures, FX forward, cross-currency, option, cap,
// caplet and swaption quotes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "ad/partials_tape.hpp"
#include "check_order.hpp"
#include "discount_policies/discount_policy.hpp"
#include "instruments/calibration/calibration_instrument_data.hpp"
#include "quotes/calibration_instrument.hpp"
#include "quotes/fx_store.hpp"
#include "quotes/quote_identifier.hpp"
#include "rates/bootstrapping/bootstrapped_curve.hpp"
#include "zero_curve.hpp"

namespace corvane {
namespace {

using testing_support::error_text;
using testing_support::ZeroCurve;
using Tag = MarketIndex::Tag;
using Type = CalibrationInstrumentType;

Date ymd(int y, unsigned m, unsigned d) { return Date::from_ymd(y, m, d); }

// A Wednesday. The one-year, five-year and IMM dates expected below follow from it, and
// TwoParameterCurve measures its times from it.
const Date reference = ymd(2025, 1, 15);
// The curve that the CSA policy asks for when EUR flows are backed by USD collateral; it appears
// as COLL:EUR/USD in error texts.
const MarketIndex eur_collateral = MarketIndex::collateral(Currency::EUR, Currency::USD);

// USD collateral: SOFR discounts USD, COLL:EUR/USD discounts EUR; ESTR projects.
struct Market {
    SingleCurveCSADiscountPolicy csa{MarketIndex(Tag::SOFR), Currency::USD};
    FixedIncomeDiscountPolicy fixed_income{{{Currency::USD, MarketIndex(Tag::SOFR)}}, true};
    FxStore fx;
    ZeroCurve sofr{MarketIndex(Tag::SOFR), reference, {{0.25, 0.043}, {1.0, 0.041}, {5.0, 0.038}, {10.0, 0.039}}};
    ZeroCurve estr{MarketIndex(Tag::ESTR), reference, {{0.5, 0.024}, {2.0, 0.022}, {10.0, 0.026}}};
    ZeroCurve collateral{eur_collateral, reference, {{0.5, 0.027}, {3.0, 0.025}, {10.0, 0.028}}};

    // One EUR is 1.1 USD. The FX forward tests use this number directly as the spot in their
    // expected outright.
    Market() { fx.insert(Currency::EUR, Currency::USD, 1.1); }

    // TermSOFR3m has no curve here, so instruments on that index can be built but not priced with
    // this set. The set points at the members of this Market, which must outlive it.
    CalibrationCurveSet curves() const {
        CalibrationCurveSet set(reference, csa, fixed_income, fx);
        set.insert(MarketIndex(Tag::SOFR), sofr);
        set.insert(MarketIndex(Tag::ESTR), estr);
        set.insert(eur_collateral, collateral);
        return set;
    }
};

// A parse failure is recorded with the identifier, so a mistyped table row is reported by name.
Quote quote(const std::string& identifier, double mid) {
    Result<QuoteFields> fields = parse_quote_identifier(identifier, '_');
    if (!fields.ok()) ADD_FAILURE() << identifier << ": " << fields.error().to_string();
    return Quote{std::move(fields).take(), mid, std::nullopt, std::nullopt};
}

// Hands back the Result unopened. The optional spot matters for cross-currency swaps, where it
// becomes the notional of the domestic leg.
Result<CalibrationInstrument> build(const std::string& identifier, double mid,
                                    std::optional<double> fx_spot = std::nullopt) {
    return calibration_instrument_from_quote(quote(identifier, mid), reference, Level::Mid, fx_spot);
}

CalibrationInstrument instrument(const std::string& identifier, double mid,
                                 std::optional<double> fx_spot = std::nullopt) {
    Result<CalibrationInstrument> built = build(identifier, mid, fx_spot);
    if (!built.ok()) ADD_FAILURE() << identifier << ": " << built.error().to_string();
    return std::move(built).take();
}

// Covers the kinds whose quote is a futures price, an FX level or a cross-currency rate or spread.
// The instrument is built again at quote + h and quote - h, since the quote is fixed at build
// time.
TEST(CalibrationQuoteKinds, QuoteSensitivityIsTheDerivativeOfTheResidualInTheQuote) {
    struct Case {
        const char* identifier;
        double quote;
        // Passed to the builder in all three builds of a row, so the notional stays the same while
        // the quote moves.
        std::optional<double> fx_spot;
        Type type;
    };
    // A futures quote is 100 minus the rate in percent, so 95.8 means 4.2 %. Forward points are an
    // amount on top of the spot, an outright is the full level near 1.1, and the swap rows run
    // both with and without a spot.
    const std::vector<Case> cases = {
        {"Future_USD_SOFR_H5", 95.8, std::nullopt, Type::RateFutures},
        {"FxForward_EURUSD_1Y_AnchorForwardPoints", 0.016, std::nullopt, Type::FxForward},
        {"FxForward_EURUSD_6M_AnchorOutrightPrice", 1.108, std::nullopt, Type::FxForward},
        {"FixFloatCrossCurrencySwap_EUR_SOFR_USD_5Y", 0.024, 1.1, Type::FixFloatCrossCurrencySwap},
        {"FixFloatCrossCurrencySwap_EUR_SOFR_USD_3Y_Annual_Quarterly", 0.025, std::nullopt,
         Type::FixFloatCrossCurrencySwap},
        {"FloatFloatCrossCurrencySwap_EUR_ESTR_SOFR_USD_5Y", -0.0012, 1.1, Type::FloatFloatCrossCurrencySwap},
    };
    const Market market;
    const CalibrationCurveSet curves = market.curves();
    for (const Case& c : cases) {
        const CalibrationInstrument base = instrument(c.identifier, c.quote, c.fx_spot);
        EXPECT_EQ(base.type(), c.type) << c.identifier;
        EXPECT_EQ(base.quoted_value(), c.quote);
        const double sensitivity = base.quote_sensitivity(curves).value();
        // For the futures price this step moves the rate by only 1e-6, because one price point is
        // 0.01 in rate; the sensitivity there is 0.01. For an FX forward it is -1, since the
        // residual is the model level minus the quote.
        const double h = 1e-4;
        const double up = instrument(c.identifier, c.quote + h, c.fx_spot).residual(curves).value();
        const double down = instrument(c.identifier, c.quote - h, c.fx_spot).residual(curves).value();
        // These residuals are linear in the quote, so the central difference has no truncation
        // error and rounding alone remains. That allows tight bounds.
        EXPECT_NEAR(sensitivity, (up - down) / (2 * h), 1e-8 * std::abs(sensitivity) + 1e-10) << c.identifier;
        // A sensitivity and a difference that were both zero would pass the check above.
        EXPECT_NE(sensitivity, 0.0) << c.identifier;
    }
}

// A curve with discount factors exp(-(a + b t) t), t in Actual365 years from the
// reference date; a and b are inputs `first` and `first + 1` of the partials tape.
class TwoParameterCurve final : public CalibrationCurve {
public:
    // The third argument is the position of a among the tape inputs, and b has to sit directly
    // after it. The fourth curve of a test therefore starts at 6 and uses 6 and 7.
    TwoParameterCurve(double a, double b, std::uint32_t first) : a_(a), b_(b), first_(first) {}
    // With a = 0.04 and b = -0.001, one year gives exp(-0.039), about 0.9618.
    Result<double> discount_factor(Date date) const override { return std::exp(-(a_ + b_ * time(date)) * time(date)); }
    // Goes through the same formula as the traced version below, so both produce identical values
    // and the tests may compare them with equality.
    Result<double> forward_rate(Date start, Date end, const RateDefinition& definition) const override {
        return BootstrappedCurve::forward_rate_from(*discount_factor(start), *discount_factor(end), start, end,
                                                    definition);
    }
    // The derivative of exp(-(a + b t) t) is -t df in a and -t * t df in b. At t = 2 with a = 0.04
    // and b = -0.001 the factor is about 0.9268 and the partials are about -1.8536 and -3.7073.
    Result<Traced> traced_discount_factor(Date date) const override {
        const double t = time(date);
        const double df = *discount_factor(date);
        PartialsTape* tape = active_partials_tape();
        // While no tape is recording, the value is returned as a constant without partials.
        if (tape == nullptr) return Traced(df);
        return tape->traced(df, tape->push(first_, -t * df, first_ + 1, -t * t * df));
    }
    // The inputs are traced discount factors, so the partials pass through the forward formula and
    // no derivative has to be written by hand here.
    Result<Traced> traced_forward_rate(Date start, Date end, const RateDefinition& definition) const override {
        return BootstrappedCurve::forward_rate_from(*traced_discount_factor(start), *traced_discount_factor(end),
                                                    start, end, definition);
    }

private:
    // Counts from the file's reference date, not from that of the curve set. A set dated later
    // therefore reads unchanged discount factors from the same curves.
    static double time(Date date) { return year_fraction(DayCounter::Actual365, reference, date); }
    double a_, b_;
    std::uint32_t first_;
};

// Each entry of `gradient` against the central difference of `residual` in that
// parameter (step 1e-6).
template <class Residual>
void expect_central_differences(const std::vector<double>& gradient, const std::vector<double>& parameters,
                                const Residual& residual) {
    for (std::size_t j = 0; j < parameters.size(); ++j) {
        const double h = 1e-6;
        // Fresh copies for each parameter, so that one bump is not carried into the next.
        std::vector<double> up = parameters, down = parameters;
        up[j] += h;
        down[j] -= h;
        const double difference = (residual(up) - residual(down)) / (2 * h);
        // The fixed 1e-7 is what counts for curves the instrument does not read: their difference
        // is zero, and the gradient entry has to be zero within that bound as well.
        EXPECT_NEAR(gradient[j], difference, 1e-6 * std::fabs(difference) + 1e-7) << "parameter " << j;
    }
}

// Every kind of curve-calibrating instrument: its traced residual has the plain
// residual's value bit for bit, and its partials in the parameters of every curve
// it reads are those of central differences.
TEST(CalibrationQuoteKinds, TracedResidualsCarryTheirDerivativesInTheCurves) {
    // No reference date or type is needed here; the rows differ in identifier, quote and optional
    // spot.
    struct Case {
        const char* identifier;
        double quote;
        std::optional<double> fx_spot;
    };
    const Case cases[] = {
        {"FixedRateDeposit_USD_SOFR_3M", 0.04, std::nullopt},
        {"FixedRateBond_USD_SOFR_5Y_Semiannual_0.045_AnchorPrice", 101.5, std::nullopt},
        {"OIS_USD_SOFR_5Y", 0.037, std::nullopt},
        {"OIS_USD_SOFR_18M_Quarterly_Quarterly", 0.038, std::nullopt},
        {"Swap_USD_TermSOFR3m_5Y", 0.04, std::nullopt},
        {"BasisSwap_USD_SOFR_TermSOFR3m_5Y_Quarterly_Quarterly", 0.002, std::nullopt},
        {"Future_USD_SOFR_H5", 95.8, std::nullopt},
        {"FxForward_EURUSD_1Y_AnchorForwardPoints", 0.016, std::nullopt},
        {"FxForward_EURUSD_6M_AnchorOutrightPrice", 1.108, std::nullopt},
        {"FixFloatCrossCurrencySwap_EUR_SOFR_USD_5Y", 0.024, 1.1},
        {"FloatFloatCrossCurrencySwap_EUR_ESTR_SOFR_USD_5Y", -0.0012, 1.1},
    };
    // SOFR, ESTR, the EUR collateral curve and TermSOFR3m, two parameters each, then
    // the EUR/USD spot. A cross-currency quote built with a spot (the notional of
    // its EUR leg: one USD in EUR) is built again with the moved spot.
    const MarketIndex indices[] = {MarketIndex(Tag::SOFR), MarketIndex(Tag::ESTR), eur_collateral,
                                   MarketIndex(Tag::TermSOFR3m)};
    // Positions 0 to 7 hold the pairs a and b of the four curves in the order of the indices
    // above, and position 8 holds the spot. The tape inputs use the same numbering, so entry j of
    // the gradient belongs to entry j here.
    const std::vector<double> parameters{0.04, -0.001, 0.022, 0.0005, 0.026, 0.0002, 0.041, -0.0003, 1.1};
    const Market market;
    // Rebuilds curves, FX store, set and instrument from the given parameters, because a bumped
    // parameter may enter any of them. The flag chooses between the traced and the plain residual.
    auto residual_at = [&](const Case& c, const std::vector<double>& p, bool traced) -> Result<Traced> {
        std::vector<TwoParameterCurve> curves;
        // All four curves are created before the first is inserted. The set keeps their addresses,
        // and a growing vector would move them.
        for (std::uint32_t i = 0; i < 4; ++i) curves.emplace_back(p[2 * i], p[2 * i + 1], 2 * i);
        FxStore fx;
        fx.insert(Currency::EUR, Currency::USD, p[8]);
        CalibrationCurveSet set(reference, market.csa, market.fixed_income, fx);
        for (std::size_t i = 0; i < 4; ++i) set.insert(indices[i], curves[i]);
        // Ties the EUR/USD rate to tape input 8, so that partials in the spot are recorded too.
        set.trace_fx_rate(Currency::EUR, Currency::USD, 8);
        // The spot in the table serves only as a flag; the value used is 1 / p[8], about 0.909 EUR
        // for one USD at 1.1. Bumping p[8] thus moves both the conversion rate and the notional,
        // and the traced partial must match their combined effect.
        const std::optional<double> spot = c.fx_spot ? std::optional<double>(1.0 / p[8]) : std::nullopt;
        const CalibrationInstrument built = instrument(c.identifier, c.quote, spot);
        if (traced) return built.traced_residual(set);
        // Wraps the plain number as a constant, so both paths share one return type.
        return Traced(CORVANE_TRY(built.residual(set)));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.identifier);
        PartialsTape tape;
        // Reserves the first nine positions for the parameters; what the pricing records comes
        // after them.
        tape.reset(parameters.size());
        std::vector<double> gradient(parameters.size(), 0.0);
        {
            // The tape is active only inside this block. The central differences that follow run
            // without recording.
            const PartialsRecording recording(tape);
            const Traced traced = residual_at(c, parameters, true).take();
            // Exact equality is intended: tracing must not change the order or the form of any
            // arithmetic on the value.
            EXPECT_EQ(traced.v, residual_at(c, parameters, false)->v);
            const std::uint32_t first = static_cast<std::uint32_t>(parameters.size());
            // Walks back from the result to the inputs and adds the partials, weighted by 1.0, to
            // the gradient, which must start at zero. The second argument is the first position
            // after the inputs, nine here.
            ASSERT_TRUE(tape.add_gradient(traced, first, 1.0, gradient).ok());
        }
        expect_central_differences(gradient, parameters,
                                   [&](const std::vector<double>& p) { return residual_at(c, p, false)->v; });
    }
}

// The compiled residual of every instrument that has one: evaluated on the
// discount factors it reads it is the instrument's residual bit for bit, and the
// derivatives it hands out, taken on to the curves' parameters, are those of
// central differences. The other kinds compile to nothing, and so does an OIS
// whose first coupon has started and whose rate is not telescoped.
TEST(CalibrationQuoteKinds, PlansPriceAsTheInstrumentsDo) {
    struct Case {
        const char* identifier;
        double quote;
        // States whether a plan must exist; both outcomes are asserted.
        bool planned;
        // Date of the curve set only. The instrument is built from the file's reference date in
        // every row.
        Date reference;
    };
    // The sixth row repeats the 5Y OIS of the second with a set dated 2025-01-20. Its accrual
    // began two business days after 2025-01-15, on 2025-01-17, so the first coupon is already
    // running and no plan is expected. The rows after it are kinds without a plan.
    const Case cases[] = {
        {"FixedRateDeposit_USD_SOFR_3M", 0.04, true, reference},
        {"OIS_USD_SOFR_5Y", 0.037, true, reference},
        {"OIS_USD_SOFR_18M_Quarterly_Quarterly", 0.038, true, reference},
        {"Swap_USD_TermSOFR3m_5Y", 0.04, true, reference},
        {"BasisSwap_USD_SOFR_TermSOFR3m_5Y_Quarterly_Quarterly", 0.002, true, reference},
        {"OIS_USD_SOFR_5Y", 0.037, false, ymd(2025, 1, 20)},
        {"FixedRateBond_USD_SOFR_5Y_Semiannual_0.045_AnchorPrice", 101.5, false, reference},
        {"Future_USD_SOFR_H5", 95.8, false, reference},
        {"FxForward_EURUSD_1Y_AnchorForwardPoints", 0.016, false, reference},
        {"FixFloatCrossCurrencySwap_EUR_SOFR_USD_5Y", 0.024, false, reference},
    };
    const MarketIndex indices[] = {MarketIndex(Tag::SOFR), MarketIndex(Tag::ESTR), eur_collateral,
                                   MarketIndex(Tag::TermSOFR3m)};
    const std::vector<double> parameters{0.04, -0.001, 0.022, 0.0005, 0.026, 0.0002, 0.041, -0.0003};
    const Market market;
    FxStore fx;
    fx.insert(Currency::EUR, Currency::USD, 1.1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.identifier);
        const CalibrationInstrument built = instrument(c.identifier, c.quote);
        // The set points into the vector passed in, so that vector must live as long as the set is
        // used.
        auto set_of = [&](const std::vector<TwoParameterCurve>& curves) {
            CalibrationCurveSet set(c.reference, market.csa, market.fixed_income, fx);
            for (std::size_t i = 0; i < 4; ++i) set.insert(indices[i], curves[i]);
            return set;
        };
        // Returns the finished vector, so its elements no longer move when a caller takes their
        // addresses.
        auto curves_at = [](const std::vector<double>& p) {
            std::vector<TwoParameterCurve> curves;
            for (std::uint32_t i = 0; i < 4; ++i) curves.emplace_back(p[2 * i], p[2 * i + 1], 2 * i);
            return curves;
        };
        const std::vector<TwoParameterCurve> curves = curves_at(parameters);
        const CalibrationCurveSet set = set_of(curves);
        const std::optional<CalibrationPlan> plan = built.plan(set);
        // Fatal on mismatch, because the code below relies on a plan being there for the rows that
        // expect one.
        ASSERT_EQ(plan.has_value(), c.planned);
        if (!plan) continue;
        std::vector<double> values;
        // Fills one discount factor per lookup in the plan's own order; evaluate identifies its
        // inputs by that position.
        for (const CalibrationPlan::Lookup& lookup : plan->lookups)
            values.push_back(*lookup.curve->discount_factor(lookup.date));
        std::vector<double> gradient(parameters.size(), 0.0);
        // The callback receives the derivative d of the residual in the discount factor at the
        // given position. The chain rule takes it on to the parameters: d times -t df for a and d
        // times -t * t df for b.
        const double residual = plan->evaluate(values, [&](std::uint32_t position, double d) {
            const CalibrationPlan::Lookup& lookup = plan->lookups[position];
            const double t = year_fraction(DayCounter::Actual365, reference, lookup.date);
            for (std::size_t i = 0; i < 4; ++i) {
                // Curves are told apart by address, which works because the plan holds pointers to
                // the curves in this set.
                if (lookup.curve != &curves[i]) continue;
                // Adds instead of assigning, since several lookups read the same curve at
                // different dates.
                gradient[2 * i] += d * -t * values[position];
                gradient[2 * i + 1] += d * -t * t * values[position];
            }
        });
        // Compared without tolerance: the plan must repeat the arithmetic of the residual exactly.
        EXPECT_EQ(residual, *built.residual(set));
        expect_central_differences(gradient, parameters, [&](const std::vector<double>& p) {
            // The temporary vector and set live until the end of this full expression, so the
            // residual is computed before the curves go away.
            return *built.residual(set_of(curves_at(p)));
        });
    }
}

// Recomputes each residual independently from the market curves and checks its value, its sign and
// the last date.
TEST(CalibrationQuoteKinds, ResidualsRepriceTheirQuotes) {
    const Market market;
    const CalibrationCurveSet curves = market.curves();

    // H5 runs from the March to the June IMM date; 97.5 stands for 2.5 %.
    const CalibrationInstrument futures = instrument("Future_USD_SOFR_H5", 97.5);
    const auto& record = std::get<RateFutures>(calibration_data(futures).instrument);
    // The third Wednesday of March 2025; the end date is the third Wednesday of June.
    EXPECT_EQ(record.start_date, ymd(2025, 3, 19));
    EXPECT_EQ(record.end_date, ymd(2025, 6, 18));
    EXPECT_EQ(record.contract_size, 2500.0);
    // Uses the rate definition stored in the record, so the expected forward follows the same day
    // count and compounding as the instrument.
    const double forward =
        market.sofr.forward_rate(record.start_date, record.end_date, record.rate_definition).value();
    // 100 - 97.5 = 2.5 % gives 0.025. The residual is the curve forward minus that rate, with no
    // further term such as a convexity adjustment.
    EXPECT_NEAR(futures.residual(curves).value(), forward - 0.025, 1e-15);
    EXPECT_EQ(futures.last_date().value(), ymd(2025, 6, 18));

    // Outright = spot x DF(EUR) / DF(USD) at delivery; points are outright - spot.
    const Date delivery = ymd(2026, 1, 15);
    // The EUR factor comes from the collateral curve, not from ESTR, because the currency basis is
    // part of the forward.
    const double outright = 1.1 * market.collateral.discount_factor(delivery).value() /
                            market.sofr.discount_factor(delivery).value();
    // The quote 1.2 is far from the model on purpose of the check: the residual is a plain
    // difference and needs no nearby starting point.
    EXPECT_NEAR(instrument("FxForward_EURUSD_1Y_AnchorOutrightPrice", 1.2).residual(curves).value(),
                outright - 1.2, 1e-15);
    // A points quote is compared after the spot from the FX store, 1.1, is taken off the outright.
    EXPECT_NEAR(instrument("FxForward_EURUSD_1Y_AnchorForwardPoints", 0.01).residual(curves).value(),
                outright - 1.1 - 0.01, 1e-15);
    EXPECT_EQ(instrument("FxForward_EURUSD_1Y_AnchorForwardPoints", 0.01).last_date().value(), delivery);

    // With both currencies on one curve the outright is the spot.
    SingleCurveCSADiscountPolicy one_curve = market.csa;
    // A copy of the policy with EUR redirected to SOFR. Both discount factors then cancel, the
    // model points are zero and the residual is minus the quote, -0.013.
    one_curve.index_overrides.emplace(Currency::EUR, MarketIndex(Tag::SOFR));
    CalibrationCurveSet same(reference, one_curve, market.fixed_income, market.fx);
    same.insert(MarketIndex(Tag::SOFR), market.sofr);
    EXPECT_NEAR(instrument("FxForward_EURUSD_1Y_AnchorForwardPoints", 0.013).residual(same).value(), -0.013, 1e-15);

    // Cross-currency swaps: one Newton step in the linear quote lands on the implied one.
    for (const char* identifier :
         {"FixFloatCrossCurrencySwap_EUR_SOFR_USD_5Y", "FloatFloatCrossCurrencySwap_EUR_ESTR_SOFR_USD_5Y"}) {
        // The same spot of 1.1 goes into both builds; a different notional would change the
        // residual and its slope, and the step would no longer fit.
        const CalibrationInstrument guess = instrument(identifier, 0.01, 1.1);
        const double implied = 0.01 - guess.residual(curves).value() / guess.quote_sensitivity(curves).value();
        EXPECT_NEAR(instrument(identifier, implied, 1.1).residual(curves).value(), 0.0, 1e-13) << identifier;
        // The last date is the plain five-year anniversary of the reference date, without a
        // settlement lag.
        EXPECT_EQ(guess.last_date().value(), ymd(2030, 1, 15)) << identifier;
    }
}

// Checks which leg each piece of a cross-currency identifier lands on. The domestic leg is always
// legs[0] here, and it carries the quoted rate or spread.
TEST(CalibrationQuoteKinds, CrossCurrencyQuotesFillTheirBuilders) {
    const CalibrationInstrument fix_float = instrument("FixFloatCrossCurrencySwap_EUR_SOFR_USD_5Y", 0.024, 1.1);
    // The identifier reads domestic currency, foreign index, foreign currency, so EUR_SOFR_USD
    // pays fixed-rate coupons in EUR against SOFR in USD.
    const auto& xf = std::get<FixFloatCrossCurrencySwap<double>>(calibration_data(fix_float).instrument);
    EXPECT_EQ(xf.domestic_currency, Currency::EUR);
    EXPECT_EQ(xf.foreign_currency, Currency::USD);
    EXPECT_EQ(xf.legs[0].currency, Currency::EUR);
    EXPECT_EQ(xf.legs[0].rate->rate, 0.024);
    EXPECT_EQ(xf.legs[0].rate->day_counter, DayCounter::Actual360);  // SOFR's rate definition
    EXPECT_EQ(xf.legs[1].market_index, MarketIndex(Tag::SOFR));

    const CalibrationInstrument float_float =
        instrument("FloatFloatCrossCurrencySwap_EUR_ESTR_SOFR_USD_5Y_Annual_Semiannual", -0.001);
    // With two indices the domestic one comes first: EUR_ESTR_SOFR_USD puts ESTR on the EUR leg
    // and SOFR on the USD leg.
    const auto& ff = std::get<FloatFloatCrossCurrencySwap<double>>(calibration_data(float_float).instrument);
    EXPECT_EQ(ff.domestic_market_index, MarketIndex(Tag::ESTR));
    EXPECT_EQ(ff.foreign_market_index, MarketIndex(Tag::SOFR));
    EXPECT_EQ(*ff.legs[0].spread, -0.001);
    // The foreign leg has an explicit zero spread, so dereferencing it is valid.
    EXPECT_EQ(*ff.legs[1].spread, 0.0);

    // The domestic notional is the FX spot passed with the quote, else 1.0.
    auto notionals = [](const std::vector<Leg<double>>& legs) {
        std::vector<double> out;
        for (const Leg<double>& leg : legs) {
            for (const Cashflow<double>& flow : leg.cashflows) {
                if (const auto* c = std::get_if<FixedRateCoupon<double>>(&flow)) out.push_back(c->notional);
                if (const auto* c = std::get_if<FloatingRateCoupon<double>>(&flow)) out.push_back(c->notional());
                // The first leg is finished once one value is collected, the second once there are
                // two. The address comparison tells the legs apart.
                if (out.size() > (&leg == &legs[0] ? 0u : 1u)) break;
            }
        }
        return out;
    };
    // The spot of 1.1 scales only the EUR leg; the foreign notional remains 1.0.
    EXPECT_EQ(notionals(xf.legs), (std::vector<double>{1.1, 1.0}));
    EXPECT_EQ(notionals(ff.legs), (std::vector<double>{1.0, 1.0}));

    // The curves the residual reads: both legs' discount indices, then the indices.
    const Market market;
    // SOFR discounts the USD leg and also projects it, but is listed once, at its first place. A
    // curve is thus requested a single time.
    EXPECT_EQ(float_float.curve_indices(market.csa, market.fixed_income),
              (std::vector<MarketIndex>{eur_collateral, MarketIndex(Tag::SOFR), MarketIndex(Tag::ESTR)}));
    // The fixed EUR leg has no index of its own and adds nothing beyond its discount curve.
    EXPECT_EQ(fix_float.curve_indices(market.csa, market.fixed_income),
              (std::vector<MarketIndex>{eur_collateral, MarketIndex(Tag::SOFR)}));
    EXPECT_EQ(instrument("FxForward_EURUSD_1Y_AnchorForwardPoints", 0.01).curve_indices(market.csa, market.fixed_income),
              (std::vector<MarketIndex>{eur_collateral, MarketIndex(Tag::SOFR)}));
    // Futures are not discounted, so the projection index is the only entry.
    EXPECT_EQ(instrument("Future_USD_SOFR_H5", 97.5).curve_indices(market.csa, market.fixed_income),
              (std::vector<MarketIndex>{MarketIndex(Tag::SOFR)}));
    // Option kinds do not calibrate curves and list none.
    EXPECT_TRUE(instrument("CapFloor_USD_SOFR_1Y_ATM_Normal", 0.01)
                    .curve_indices(market.csa, market.fixed_income)
                    .empty());
}

TEST(CalibrationQuoteKinds, OptionQuotesBuildTheirInstruments) {
    // A caplet 1Y into 3M: fixes and starts accruing on 2026-01-15, pays 2026-04-15.
    const CalibrationInstrument caplet =
        instrument("CapletFloorlet_USD_TermSOFR3m_3M_1Y_Relative_0.01_Straddle_Black", 0.2);
    // In the identifier the index tenor 3M comes before the expiry 1Y, and the accrual period
    // starts at expiry and lasts one index tenor.
    const auto& c = std::get<CapletFloorlet>(calibration_data(caplet).instrument);
    EXPECT_EQ(caplet.type(), Type::CapletFloorlet);
    EXPECT_EQ(c.fixing_date, ymd(2026, 1, 15));
    EXPECT_EQ(c.start_accrual_date, ymd(2026, 1, 15));
    EXPECT_EQ(c.end_accrual_date, ymd(2026, 4, 15));
    EXPECT_EQ(c.payment_date, ymd(2026, 4, 15));
    EXPECT_EQ(c.strike, Strike::relative(0.01));
    // A straddle quote is still stored as a caplet.
    EXPECT_EQ(c.payoff_type, CapletFloorletType::Caplet);
    // The last date is the fixing, not the payment three months later, since the volatility
    // matters only until the rate is known.
    EXPECT_EQ(caplet.last_date().value(), ymd(2026, 1, 15));

    // Cap and swaption strikes: absolute as given, ATM 0, relative its offset.
    struct StrikeCase {
        const char* identifier;
        double strike;
    };
    // The second and third identifiers name no frequency, and yet each cap has four caplets like
    // the first, so quarterly is the default for this index.
    for (const StrikeCase& s : {StrikeCase{"CapFloor_USD_SOFR_1Y_Quarterly_ATM_Normal", 0.0},
                                StrikeCase{"CapFloor_USD_SOFR_1Y_Relative_0.01_Black", 0.01},
                                StrikeCase{"CapFloor_USD_SOFR_1Y_Absolute_0.045_Black", 0.045}}) {
        const CalibrationInstrument cap = instrument(s.identifier, 0.3);
        const auto& record = std::get<CapFloor>(calibration_data(cap).instrument);
        // The kind of strike is lost on the way: ATM becomes an absolute 0.0 and a relative 0.01
        // an absolute 0.01. Code that reads the record cannot tell an offset from a level.
        EXPECT_EQ(record.strike, Strike::absolute(s.strike)) << s.identifier;
        EXPECT_EQ(record.cap_floor_type, CapFloorType::Cap);
        // Fatal, because the check below takes the last element of the list.
        ASSERT_EQ(record.caplets.size(), 4u);
        // The last caplet fixes at the start of its period, not at maturity.
        EXPECT_EQ(cap.last_date().value(), record.caplets.back().fixing_date);
        // One year of quarterly periods from 2025-01-15 starts in January, April, July and
        // October; the last of these starts is the last date.
        EXPECT_EQ(cap.last_date().value(), ymd(2025, 10, 15));
    }
    // Without a strike field the quote value is the strike.
    Quote no_strike = quote("CapFloor_USD_SOFR_1Y_ATM_Normal", 0.037);
    // The strike is cleared after parsing, which leaves the quote value 0.037 as the only number
    // that can serve as strike.
    no_strike.fields.strike.reset();
    const CalibrationInstrument at_quote = calibration_instrument_from_quote(no_strike, reference, Level::Mid).take();
    EXPECT_EQ(std::get<CapFloor>(calibration_data(at_quote).instrument).strike, Strike::absolute(0.037));

    const CalibrationInstrument swaption =
        instrument("Swaption_USD_SOFR_1Y_5Y_Annual_Quarterly_Relative_-0.005_Black", 0.25);
    // The first tenor is the option expiry and the second the length of the underlying swap.
    const auto& sw = std::get<EuropeanSwaption<double>>(calibration_data(swaption).instrument);
    EXPECT_EQ(swaption.type(), Type::EuropeanSwaption);
    EXPECT_EQ(sw.identifier, "Swaption_USD_SOFR_1Y_5Y_Annual_Quarterly_Relative_-0.005_Black");
    EXPECT_EQ(sw.underlying.identifier, sw.identifier + "_underlying");
    // Held as a bare number, so the relative offset looks the same as an absolute strike.
    EXPECT_EQ(sw.strike, -0.005);
    EXPECT_EQ(sw.swaption_type, SwaptionType::Payer);
    EXPECT_EQ(sw.expiry_date, ymd(2026, 1, 15));
    // The swap starts at expiry: 2026-01-15 plus five years. The last date of the swaption itself
    // is the expiry.
    EXPECT_EQ(sw.underlying.last_date(), ymd(2031, 1, 15));
    EXPECT_EQ(swaption.last_date().value(), ymd(2026, 1, 15));

    const CalibrationInstrument fx_put = instrument("FxPut_EURUSD_6M_Relative_0.1", 0.08);
    // Unlike caps and swaptions, the FX option keeps the strike together with its kind, here a
    // relative one.
    const auto& fx = std::get<FxEuropeanOption>(calibration_data(fx_put).instrument);
    EXPECT_EQ(fx_put.type(), Type::FxPut);
    EXPECT_EQ(fx.strike, Strike::relative(0.1));
    EXPECT_EQ(fx.expiry_date, ymd(2025, 7, 15));
    EXPECT_EQ(fx.day_counter, DayCounter::Actual360);
    EXPECT_EQ(fx_put.quoted_value(), 0.08);

    const CalibrationInstrument equity = instrument("EquityCall_USD_XYZ_1Y_Absolute_100", 0.2);
    // The underlying is stored as an equity index made from the ticker in the identifier, and the
    // expiry is one year after the reference date.
    const auto& eq = std::get<EquityEuropeanOption>(calibration_data(equity).instrument);
    EXPECT_EQ(equity.type(), Type::EquityCall);
    EXPECT_EQ(eq.market_index, MarketIndex::equity("XYZ"));
    EXPECT_EQ(eq.currency, Currency::USD);
    EXPECT_EQ(equity.last_date().value(), ymd(2026, 1, 15));
    EXPECT_EQ(instrument("EquityPut_USD_XYZ_1Y_Absolute_100", 0.2).type(), Type::EquityPut);
    // This entry point takes the fields without a price, and the caller states call or put through
    // the last argument.
    EXPECT_EQ(calibration_instrument_from_fx_option_quote(quote("FxCall_EURUSD_6M_ATM_", 0.1).fields, reference,
                                                          OptionType::Call)
                  ->type(),
              Type::FxCall);
}

// Both functions must refuse with an error instead of returning zero, which a solver would take
// for a repriced quote or a flat residual.
TEST(CalibrationQuoteKinds, OptionKindsNeitherCalibrateCurvesNorHaveQuoteSensitivities) {
    const Market market;
    const CalibrationCurveSet curves = market.curves();
    struct Case {
        const char* identifier;
        // The name of the instrument type as it appears in the message, which can differ from the
        // quote kind: a Swaption quote gives EuropeanSwaption.
        const char* type;
    };
    for (const Case& c : {Case{"EquityCall_USD_XYZ_1Y_Absolute_100", "EquityCall"},
                          Case{"FxPut_EURUSD_6M_Relative_0.1", "FxPut"},
                          Case{"CapFloor_USD_SOFR_1Y_ATM_Normal", "CapFloor"},
                          Case{"CapletFloorlet_USD_SOFR_3M_1Y_ATM_Straddle_Black", "CapletFloorlet"},
                          Case{"Swaption_USD_SOFR_1Y_5Y_ATM_Normal", "EuropeanSwaption"}}) {
        const CalibrationInstrument option = instrument(c.identifier, 0.2);
        // The text is compared letter by letter, so its spelling here has to follow what residual
        // returns.
        EXPECT_EQ(error_text(option.residual(curves)), std::string("Invalid value error: Calibration Instrumet of type "
                                                                   "CalibrationInstrumentType::") +
                                                           c.type + " is not supported for curve bootstrapping.");
        EXPECT_EQ(error_text(option.quote_sensitivity(curves)),
                  "Invalid value error: Unsupported instrument type for quote sensitivity");
    }

    // A cap or floor without caplets has no last date.
    CalibrationInstrumentData empty{
        CapFloor{Strike::absolute(0.04), "C", {}, MarketIndex(Tag::SOFR), reference, reference, CapFloorType::Cap,
                 Currency::USD},
        0.2};
    // The last date is read from the final caplet, so an empty list has to be reported. The record
    // is put together by hand because a quote with a tenor always yields caplets in these tests.
    EXPECT_EQ(error_text(calibration_instrument(std::move(empty)).last_date()),
              "Value not set error: cap/floor has no caplet/floorlets");
}

// Each set lacks exactly the piece that its rows are meant to report, so the messages also show in
// which order the pricing looks things up.
TEST(CalibrationQuoteKinds, MissingCurvesAndFxRates) {
    const Market market;
    const FxStore no_fx;
    CalibrationCurveSet usd_only(reference, market.csa, market.fixed_income, market.fx);
    usd_only.insert(MarketIndex(Tag::SOFR), market.sofr);
    // Holds the three curves but an empty FX store. Pricing gets past the curve lookups and stops
    // at the currency conversion.
    CalibrationCurveSet no_rates(reference, market.csa, market.fixed_income, no_fx);
    no_rates.insert(MarketIndex(Tag::SOFR), market.sofr);
    no_rates.insert(MarketIndex(Tag::ESTR), market.estr);
    no_rates.insert(eur_collateral, market.collateral);
    const CalibrationCurveSet empty(reference, market.csa, market.fixed_income, market.fx);
    // The quote currency's curve is looked up after the base currency's.
    SingleCurveCSADiscountPolicy eur_csa(MarketIndex(Tag::ESTR), Currency::EUR);
    CalibrationCurveSet eur_only(reference, eur_csa, market.fixed_income, market.fx);
    // With EUR collateral the base currency EUR discounts on ESTR, which is present, so the search
    // goes on to USD and fails on COLL:USD/EUR.
    eur_only.insert(MarketIndex(Tag::ESTR), market.estr);

    struct Case {
        const char* identifier;
        // Points at one of the sets above, which stay alive for the whole test.
        const CalibrationCurveSet* curves;
        const char* error;
    };
    // With usd_only both the FX forward and the fix-float swap stop at the EUR discount curve, but
    // only the forward adds the role of the currency to the message.
    const std::vector<Case> cases = {
        {"Future_USD_SOFR_H5", &empty, "Not found error: Missing curve SOFR for rate futures"},
        {"FxForward_EURUSD_1Y_AnchorForwardPoints", &usd_only,
         "Not found error: Missing discount curve COLL:EUR/USD for FX forward base currency"},
        {"FxForward_EURUSD_1Y_AnchorForwardPoints", &eur_only,
         "Not found error: Missing discount curve COLL:USD/EUR for FX forward quote currency"},
        {"FxForward_EURUSD_1Y_AnchorForwardPoints", &no_rates,
         "Not found error: No exchange rate path between EUR and USD"},
        {"FixFloatCrossCurrencySwap_EUR_SOFR_USD_5Y", &usd_only, "Not found error: Missing discount curve COLL:EUR/USD"},
        {"FloatFloatCrossCurrencySwap_EUR_ESTR_SOFR_USD_5Y", &no_rates,
         "Not found error: No exchange rate path between EUR and USD"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(error_text(instrument(c.identifier, 0.01).residual(*c.curves)), c.error) << c.identifier;
}

// The counterpart for these kinds of the field checks on single-currency quotes. Each row must
// fail with one exact message, so a change in the order of the checks can alter which message a
// row gives.
TEST(CalibrationQuoteKinds, RefusesQuotesWithoutTheFieldsTheirKindNeeds) {
    // The mid is set to 0.01 throughout, which leaves the fields as the cause of a refusal.
    auto with = [](QuoteFields fields) { return Quote{std::move(fields), 0.01, std::nullopt, std::nullopt}; };
    const Period y1{1, TimeUnit::Years};
    const MarketIndex sofr(Tag::SOFR);
    const Currency usd = Currency::USD;
    const Currency eur = Currency::EUR;
    using K = QuoteKind;
    struct Case {
        Quote quote;
        const char* error;
    };
    // For a fix-float swap market_index is the foreign index; for a float-float swap it is the
    // domestic one and second_market_index the foreign one, so a float-float row with only
    // market_index reports the foreign index. FX options ask for the tenor before the currencies,
    // and equal currencies fail when the pair is formed. A swaption rejects an equity index before
    // it notices the absent currency, while a caplet with an equity index reports the currency
    // first. Two futures rows are complete but hold an invalid month letter or an index that is
    // not a rate.
    const std::vector<Case> cases = {
        {with({.kind = K::FixFloatCrossCurrencySwap, .identifier = "X"}),
         "Value not set error: Domestic currency on xccy swap quote"},
        {with({.kind = K::FixFloatCrossCurrencySwap, .identifier = "X", .base_currency = eur}),
         "Value not set error: Foreign currency on xccy swap quote"},
        {with({.kind = K::FixFloatCrossCurrencySwap, .identifier = "X", .base_currency = eur, .quote_currency = usd}),
         "Value not set error: Foreign market index on xccy swap quote"},
        {with({.kind = K::FixFloatCrossCurrencySwap, .identifier = "X", .base_currency = eur, .quote_currency = usd,
               .market_index = sofr}),
         "Value not set error: Tenor on xccy swap quote"},
        {with({.kind = K::FixFloatCrossCurrencySwap, .identifier = "X", .base_currency = eur, .quote_currency = usd,
               .market_index = MarketIndex::equity("XYZ"), .tenor = y1}),
         "Invalid value error: Index is not rate index"},
        {with({.kind = K::FloatFloatCrossCurrencySwap, .identifier = "X", .base_currency = eur}),
         "Value not set error: Foreign currency on ff-xccy swap quote"},
        {with({.kind = K::FloatFloatCrossCurrencySwap, .identifier = "X", .base_currency = eur, .quote_currency = usd,
               .market_index = sofr}),
         "Value not set error: Foreign market index on ff-xccy swap quote"},
        {with({.kind = K::FloatFloatCrossCurrencySwap, .identifier = "X", .base_currency = eur, .quote_currency = usd,
               .second_market_index = sofr}),
         "Value not set error: Tenor on ff-xccy swap quote"},
        {with({.kind = K::FloatFloatCrossCurrencySwap, .identifier = "X", .base_currency = eur, .quote_currency = usd,
               .second_market_index = sofr, .tenor = y1}),
         "Value not set error: Market index on ff-xccy swap quote"},
        {with({.kind = K::FxForward, .identifier = "F", .quote_currency = usd, .tenor = y1}),
         "Value not set error: Base currency on FX forward quote"},
        {with({.kind = K::FxForward, .identifier = "F", .base_currency = eur, .tenor = y1}),
         "Value not set error: Quote currency on FX forward quote"},
        {with({.kind = K::FxForward, .identifier = "F", .base_currency = eur, .quote_currency = usd}),
         "Value not set error: Tenor on FX forward quote"},
        {with({.kind = K::FxForward, .identifier = "F", .base_currency = eur, .quote_currency = usd, .tenor = y1}),
         "Value not set error: Calibration strategy on FX forward quote"},
        {with({.kind = K::Future, .identifier = "U", .market_index = sofr}),
         "Value not set error: Contract code on futures quote"},
        {with({.kind = K::Future, .identifier = "U", .contract_code = "H5"}),
         "Value not set error: Market index on futures quote"},
        {quote("Future_USD_SOFR_A5", 97.0), "Invalid value error: Invalid IMM month letter"},
        {quote("Future_USD_VIX_H5", 97.0), "Invalid value error: Index is not rate index"},
        {with({.kind = K::FxCall, .identifier = "O", .base_currency = eur, .quote_currency = usd, .tenor = y1}),
         "Value not set error: Strike on FX option quote"},
        {with({.kind = K::FxCall, .identifier = "O", .strike = Strike::atm()}),
         "Value not set error: Tenor on FX option quote"},
        {with({.kind = K::FxPut, .identifier = "O", .tenor = y1, .strike = Strike::atm()}),
         "Value not set error: Base currency on FX option quote"},
        {with({.kind = K::FxPut, .identifier = "O", .base_currency = eur, .tenor = y1, .strike = Strike::atm()}),
         "Value not set error: Quote currency on FX option quote"},
        {with({.kind = K::FxPut, .identifier = "O", .base_currency = eur, .quote_currency = eur, .tenor = y1,
               .strike = Strike::atm()}),
         "Invalid value error: FxPair: base and quote must differ, got EUR/EUR"},
        {with({.kind = K::EquityCall, .identifier = "E", .currency = usd, .tenor = y1}),
         "Value not set error: Strike on equity option quote"},
        {with({.kind = K::EquityCall, .identifier = "E", .currency = usd, .strike = Strike::atm()}),
         "Value not set error: Tenor on equity option quote"},
        {with({.kind = K::EquityPut, .identifier = "E", .tenor = y1, .strike = Strike::atm()}),
         "Value not set error: Currency on equity option quote"},
        {with({.kind = K::EquityPut, .identifier = "E", .currency = usd, .tenor = y1, .strike = Strike::atm()}),
         "Value not set error: Market index on equity option quote"},
        {with({.kind = K::CapletFloorlet, .identifier = "C", .currency = usd, .market_index = sofr}),
         "Value not set error: Option expiry on CapletFloorlet"},
        {with({.kind = K::CapletFloorlet, .identifier = "C", .expiry = y1}),
         "Value not set error: Index tenor on CapletFloorlet"},
        {with({.kind = K::CapletFloorlet, .identifier = "C", .expiry = y1, .accrual_period = y1}),
         "Value not set error: Market index on CapletFloorlet quote"},
        {with({.kind = K::CapletFloorlet, .identifier = "C", .market_index = MarketIndex::equity("XYZ"),
               .expiry = y1, .accrual_period = y1}),
         "Value not set error: Currency on CapletFloorlet"},
        {with({.kind = K::Swaption, .identifier = "S", .tenor = y1}),
         "Value not set error: Option expiry on Swaption quote"},
        {with({.kind = K::Swaption, .identifier = "S", .expiry = y1}),
         "Value not set error: Swap tenor on Swaption quote"},
        {with({.kind = K::Swaption, .identifier = "S", .currency = usd, .tenor = y1, .expiry = y1}),
         "Value not set error: Market index on Swaption quote"},
        {with({.kind = K::Swaption, .identifier = "S", .market_index = MarketIndex::equity("XYZ"), .tenor = y1,
               .expiry = y1}),
         "Invalid value error: Index is not rate index"},
        {with({.kind = K::Swaption, .identifier = "S", .market_index = sofr, .tenor = y1, .expiry = y1}),
         "Value not set error: Currency on Swaption quote"},
        {with({.kind = K::CapFloor, .identifier = "C", .currency = usd, .market_index = sofr}),
         "Value not set error: Tenor on CapFloor quote"},
        {with({.kind = K::CapFloor, .identifier = "C", .currency = usd, .tenor = y1}),
         "Value not set error: Market index on CapFloor quote"},
        {with({.kind = K::CapFloor, .identifier = "C", .market_index = sofr, .tenor = y1}),
         "Value not set error: Currency on CapFloor quote"},
    };
    // Identifiers such as X or O are shared by several rows, so the numeric quote kind is printed
    // as well to narrow down a failing one.
    for (const Case& c : cases)
        EXPECT_EQ(error_text(calibration_instrument_from_quote(c.quote, reference, Level::Mid)), c.error)
            << c.quote.identifier() << " " << static_cast<int>(c.quote.fields.kind);
}

}  // namespace
}  // namespace corvane
