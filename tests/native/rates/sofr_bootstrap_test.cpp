// End to end: quotes in a quote store, curve configurations, the calibration
// instruments of the instruments module, the bootstrap driver and its output
// curves.
#include "rates/bootstrapping/bootstrap_curves.hpp"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "curve_test_support.hpp"
#include "instruments/calibration/calibration_instrument_data.hpp"
#include "quotes/quote_identifier.hpp"
#include "rates/bootstrapping/entry_targets.hpp"
#include "rates/bootstrapping/multi_curve_bootstrapper.hpp"
#include "rates/yieldtermstructure/compounding_conversion.hpp"

namespace corvane {
namespace {

const Date reference = Date::from_ymd(2025, 1, 2);
const MarketIndex sofr(MarketIndex::Tag::SOFR);
const MarketIndex term(MarketIndex::Tag::TermSOFR3m);

struct MarketQuote {
    std::string identifier;
    double mid;
};

std::vector<MarketQuote> sofr_quotes() {
    std::vector<MarketQuote> quotes{{"FixedRateDeposit_USD_SOFR_1W", 0.0431}};
    const char* tenors[] = {"1M", "2M", "3M", "6M", "9M", "1Y", "18M", "2Y", "3Y",
                            "4Y", "5Y", "7Y", "10Y", "12Y", "15Y", "20Y", "30Y"};
    const double rates[] = {0.0430, 0.0428, 0.0425, 0.0415, 0.0405, 0.0395, 0.0380, 0.0370, 0.0360,
                            0.0356, 0.0355, 0.0356, 0.0360, 0.0363, 0.0367, 0.0369, 0.0362};
    for (std::size_t i = 0; i < 17; ++i) quotes.push_back({std::string("OIS_USD_SOFR_") + tenors[i], rates[i]});
    return quotes;
}

std::vector<MarketQuote> term_quotes() {
    const char* tenors[] = {"1Y", "2Y", "3Y", "5Y", "7Y", "10Y", "15Y", "20Y", "30Y"};
    std::vector<MarketQuote> quotes;
    for (std::size_t i = 0; i < 9; ++i)
        quotes.push_back({std::string("Swap_USD_TermSOFR3m_") + tenors[i], 0.0400 - 0.0004 * static_cast<double>(i)});
    return quotes;
}

QuoteStore store_of(const std::vector<MarketQuote>& quotes) {
    QuoteStore store(reference);
    for (const MarketQuote& q : quotes)
        store.insert(Quote{parse_quote_identifier(q.identifier, '_').take(), q.mid, std::nullopt, std::nullopt});
    return store;
}

CurveConfiguration configuration(const MarketIndex& index, const std::vector<MarketQuote>& quotes) {
    CurveConfiguration c{{}, std::nullopt, index, std::nullopt, true, Interpolator::LogLinear, DayCounter::Actual360};
    for (const MarketQuote& q : quotes) c.quotes.push_back(q.identifier);
    return c;
}

BootstrapContext context_of(bool with_projection) {
    BootstrapContext context{quote_calibration_instruments(), {configuration(sofr, sofr_quotes())},
                             {SingleCurveCSADiscountPolicy(sofr, Currency::USD), {}},
                             FxStore(),
                             nullptr};
    if (with_projection) context.curve_configurations.push_back(configuration(term, term_quotes()));
    return context;
}

std::vector<MarketQuote> all_quotes() {
    auto quotes = sofr_quotes();
    for (const MarketQuote& q : term_quotes()) quotes.push_back(q);
    return quotes;
}

// An output curve as the calibration instruments read it.
class OutputCurveReader final : public CalibrationCurve {
public:
    explicit OutputCurveReader(const ExposedYieldTermStructure& curve) : view_(curve) {}
    Result<double> discount_factor(Date date) const override { return view_.discount_factor(date); }
    Result<double> forward_rate(Date start, Date end, const RateDefinition& definition) const override {
        const double df1 = CORVANE_TRY(view_.discount_factor(start));
        const double df2 = CORVANE_TRY(view_.discount_factor(end));
        const auto implied = CORVANE_TRY(implied_rate_from_compound_factor(
            df1 / df2, definition.day_counter, definition.compounding, definition.frequency,
            year_fraction(definition.day_counter, start, end)));
        return implied.rate;
    }

private:
    PlainCurveView view_;
};

TEST(SofrBootstrap, OutputCurvesRepriceEveryQuote) {
    const BootstrapContext context = context_of(true);
    const QuoteStore store = store_of(all_quotes());
    auto curves = bootstrap_curves(context, store, Level::Mid);
    ASSERT_TRUE(curves.ok()) << curves.error().to_string();
    ASSERT_EQ(curves->size(), 2u);
    EXPECT_EQ(curves->begin()->first, sofr) << "the discount curve is built first";

    std::vector<OutputCurveReader> readers;
    readers.reserve(2);
    CalibrationCurveSet set(reference, context.discount_policies.collateral, context.discount_policies.fixed_income,
                            context.fx_store);
    for (const auto& [index, element] : *curves) set.insert(index, readers.emplace_back(*element.borrow()));
    for (const MarketQuote& q : all_quotes()) {
        const Quote quote = *store.get(q.identifier);
        const CalibrationInstrument instrument = *calibration_instrument_from_quote(quote, reference, Level::Mid);
        auto residual = instrument.residual(set);
        ASSERT_TRUE(residual.ok()) << residual.error().to_string();
        EXPECT_LT(std::fabs(*residual), 1e-12) << q.identifier;
    }

    const auto& discount = *curves->find(sofr)->borrow();
    EXPECT_EQ(discount.reference_date(), reference);
    EXPECT_EQ(discount.pillars().size(), 19u);
    EXPECT_EQ(discount.pillar_labels()->front(), "FixedRateDeposit_USD_SOFR_1W");
    EXPECT_EQ(curves->find(term)->borrow()->pillar_labels()->size(), 9u + 18u);

    // The plain copy the credit bootstrap reads: same pillars, value parts.
    const auto plain = *curves->find(sofr)->to_discount_term_structure(DayCounter::Actual365);
    ASSERT_EQ(plain.dates().size(), 19u);
    EXPECT_EQ(plain.discount_factors()[18], discount.pillars()[18].second.v());
    EXPECT_EQ(plain.day_counter(), DayCounter::Actual365);
}

// The quote Jacobians of both output curves, the cross-curve block included,
// against central bump-and-rebootstrap of every quote.
TEST(SofrBootstrap, QuoteJacobianMatchesBumpAndRebootstrap) {
    const BootstrapContext context = context_of(true);
    const std::vector<MarketQuote> quotes = all_quotes();
    auto base = *bootstrap_curves(context, store_of(quotes), Level::Mid);
    auto jacobian_of = [&](const MarketIndex& index) {
        return *dynamic_cast<const DiscountTermStructure<DualFwd>&>(*base.find(index)->borrow()).pillar_jacobian();
    };
    const auto j_sofr = jacobian_of(sofr), j_term = jacobian_of(term);
    auto nodes = [](const IndexMap<CurveElement>& curves, const MarketIndex& index) {
        std::vector<double> values;
        for (const auto& [date, df] : curves.find(index)->borrow()->pillars()) values.push_back(df.v());
        return values;
    };
    const double bump = 1e-6;
    const std::size_t nd = 18, np = 9;
    for (std::size_t q = 0; q < quotes.size(); ++q) {
        auto up_quotes = quotes, down_quotes = quotes;
        up_quotes[q].mid += bump;
        down_quotes[q].mid -= bump;
        const auto up = *bootstrap_curves(context, store_of(up_quotes), Level::Mid);
        const auto down = *bootstrap_curves(context, store_of(down_quotes), Level::Mid);
        // Column of quote q in each curve's Jacobian (own quotes first).
        const bool discount_quote = q < nd;
        struct Block {
            const MarketIndex* index;
            const std::vector<std::vector<double>>* jacobian;
            std::size_t column;
        };
        std::vector<Block> blocks;
        if (discount_quote) blocks = {{&sofr, &j_sofr, q}, {&term, &j_term, np + q}};
        else blocks = {{&term, &j_term, q - nd}};
        for (const Block& block : blocks) {
            const auto u = nodes(up, *block.index), d = nodes(down, *block.index);
            double scale = 0.0;
            for (const auto& row : *block.jacobian) scale = std::fmax(scale, std::fabs(row[block.column]));
            for (std::size_t k = 0; k < block.jacobian->size(); ++k) {
                const double fd = (u[k + 1] - d[k + 1]) / (2 * bump);
                EXPECT_NEAR((*block.jacobian)[k][block.column], fd, 1e-6 * std::fmax(scale, 1e-3))
                    << quotes[q].identifier << " on " << block.index->to_string() << " node " << k + 1;
            }
        }
    }
}

// The residual Jacobian of one traced pass against central differences, row by
// row: in the curve's own nodes (the first pillar included) and, for the
// projection curve, in the nodes of the discount curve it is priced on. Pillars
// pulled in by 5 % make the last entries read beyond the last pillar, on the
// extrapolated segment. A futures quote among the discount curve's swaps is
// priced on the partials tape while the swaps beside it are not.
TEST(SofrBootstrap, TracedJacobianMatchesCentralDifferences) {
    // The differences move a factor by 1e-6: near a factor of 5e-4 (30Y at 25 %)
    // their own truncation error is about (1e-6 / 5e-4)^2.
    struct Case {
        Interpolator interpolator;
        double rate;
        double pillar_scale;
        double tolerance;  // relative to the row's largest entry
        bool with_future = false;
    };
    const Case cases[] = {
        {Interpolator::LogLinear, 0.04, 1.0, 1e-7},
        {Interpolator::LogLinear, 0.04, 0.95, 1e-7},
        {Interpolator::LogLinear, 0.04, 1.0, 1e-7, true},
        {Interpolator::Linear, 0.25, 1.0, 1e-5},
        {Interpolator::Linear, 0.04, 0.95, 1e-7},
        {Interpolator::CubicSpline, 0.04, 1.0, 1e-7},
        {Interpolator::CubicSpline, 0.04, 0.95, 1e-7},
    };
    const MarketQuote future{"Future_USD_SOFR_H5", 95.75};
    std::vector<MarketQuote> quotes = all_quotes();
    quotes.push_back(future);
    const QuoteStore store = store_of(quotes);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(to_string(c.interpolator)) + " at " + std::to_string(c.rate) + ", pillars x " +
                     std::to_string(c.pillar_scale) + (c.with_future ? ", with a future" : ""));
        BootstrapContext context = context_of(true);
        for (CurveConfiguration& configuration : context.curve_configurations)
            configuration.interpolator = c.interpolator;
        if (c.with_future) context.curve_configurations[0].quotes.push_back(future.identifier);
        IndexMap<BootstrappedCurve> built;
        for (const CurveConfiguration& configuration : context.curve_configurations) {
            CurveConfiguration resolved = configuration;
            ASSERT_TRUE(build_calibration_instruments(quote_calibration_instruments(), resolved, store, Level::Mid, std::nullopt).ok());
            const std::unique_ptr<CalibrationTargets> targets =
                make_entry_targets(*resolved.calibration_instruments, context);
            CurveCalibrationProblem problem;
            problem.pillar_times.push_back(0.0);
            for (Date date : resolved.pillar_dates())
                problem.pillar_times.push_back(c.pillar_scale *
                                               year_fraction(DayCounter::Actual360, reference, date));
            problem.market_index = resolved.market_index;
            problem.built_curves = &built;
            problem.reference_date = reference;
            problem.interpolator = c.interpolator;
            problem.targets = targets.get();
            std::vector<double> x;
            for (std::size_t k = 1; k < problem.pillar_times.size(); ++k)
                x.push_back(std::exp(-c.rate * problem.pillar_times[k]));

            const auto traced = MultiCurveBootstrapper::linearize(problem, x, true);
            ASSERT_TRUE(traced.ok()) << traced.error().to_string();
            EXPECT_EQ(traced->residuals, *MultiCurveBootstrapper::residuals(problem, x));
            auto expect_rows = [&c](const std::vector<std::vector<double>>& analytic,
                                  const std::vector<std::vector<double>>& differences, const char* block) {
                ASSERT_EQ(analytic.size(), differences.size());
                for (std::size_t k = 0; k < analytic.size(); ++k) {
                    ASSERT_EQ(analytic[k].size(), differences[k].size());
                    double scale = 0.0;
                    for (double entry : differences[k]) scale = std::fmax(scale, std::fabs(entry));
                    for (std::size_t j = 0; j < analytic[k].size(); ++j)
                        EXPECT_NEAR(analytic[k][j], differences[k][j], c.tolerance * scale + 1e-9)
                            << block << " row " << k << " column " << j;
                }
            };
            expect_rows(traced->own, *MultiCurveBootstrapper::jacobian(problem, x), "own");
            ASSERT_EQ(traced->cross.size(), built.size());
            for (const auto& [index, block] : traced->cross)
                expect_rows(block, *MultiCurveBootstrapper::node_moves(problem, index, *built.find(index), x),
                            "cross");

            auto curve = MultiCurveBootstrapper::solve(context, resolved.market_index, resolved, built);
            ASSERT_TRUE(curve.ok()) << curve.error().to_string();
            built.insert_or_assign(resolved.market_index, std::move(curve).take());
        }
    }
}

// Flat quotes at high rates. A log-linear curve, and a spline at 25 %, reprice
// every quote. A curve linear in its discount factors cannot reprice the 30Y quote
// at 25 % or 80 % with positive factors (the fixed leg on a straight line from the
// 20Y factor down outweighs the floating leg for every 30Y factor), nor can a
// positive spline at 80 %: the solve says which quote it is left with.
TEST(SofrBootstrap, FlatQuotesAtHighRates) {
    struct Case {
        Interpolator interpolator;
        double rate;
        const char* error;  // empty: solved
    };
    const Case cases[] = {
        {Interpolator::LogLinear, 0.25, ""},
        {Interpolator::LogLinear, 0.80, ""},
        {Interpolator::CubicSpline, 0.25, ""},
        {Interpolator::CubicSpline, 0.80, "quote 'OIS_USD_SOFR_30Y' is left at"},
        {Interpolator::Linear, 0.25, "quote 'OIS_USD_SOFR_30Y' is left at"},
        {Interpolator::Linear, 0.80, "is left at"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(to_string(c.interpolator)) + " at " + std::to_string(c.rate));
        std::vector<MarketQuote> quotes = sofr_quotes();
        for (MarketQuote& q : quotes) q.mid = c.rate;
        BootstrapContext context = context_of(false);
        context.curve_configurations[0].interpolator = c.interpolator;
        const QuoteStore store = store_of(quotes);
        auto curves = bootstrap_curves(context, store, Level::Mid);
        if (std::string(c.error).empty()) {
            ASSERT_TRUE(curves.ok()) << curves.error().to_string();
        } else {
            ASSERT_FALSE(curves.ok());
            EXPECT_NE(curves.error().to_string().find(
                          "Solver error: Vector Newton step failed to improve residual of curve SOFR"),
                      std::string::npos)
                << curves.error().to_string();
            EXPECT_NE(curves.error().to_string().find(c.error), std::string::npos) << curves.error().to_string();
            continue;
        }
        std::vector<OutputCurveReader> readers;
        readers.reserve(1);
        CalibrationCurveSet set(reference, context.discount_policies.collateral,
                                context.discount_policies.fixed_income, context.fx_store);
        for (const auto& [index, element] : *curves) set.insert(index, readers.emplace_back(*element.borrow()));
        for (const MarketQuote& q : quotes) {
            const CalibrationInstrument instrument =
                *calibration_instrument_from_quote(*store.get(q.identifier), reference, Level::Mid);
            auto residual = instrument.residual(set);
            ASSERT_TRUE(residual.ok()) << residual.error().to_string();
            EXPECT_LT(std::fabs(*residual), 1e-10) << q.identifier;
        }
    }
}

// Beyond its last pillar every curve holds the last segment's forward rate: from
// a single 5Y quote, every interpolator gives the 10Y discount factor
// DF(5Y)^(t / t5Y) (a linear curve used to continue its straight line).
TEST(SofrBootstrap, OneQuoteCurvesAgreeBeyondTheirPillar) {
    const std::vector<MarketQuote> quotes{{"OIS_USD_SOFR_5Y", 0.0355}};
    const QuoteStore store = store_of(quotes);
    const Date ten_years = reference.advance(10, TimeUnit::Years);
    for (Interpolator interpolator : {Interpolator::Linear, Interpolator::LogLinear, Interpolator::CubicSpline}) {
        BootstrapContext context{quote_calibration_instruments(), {configuration(sofr, quotes)},
                                 {SingleCurveCSADiscountPolicy(sofr, Currency::USD), {}},
                                 FxStore(),
                                 nullptr};
        context.curve_configurations[0].interpolator = interpolator;
        auto curves = bootstrap_curves(context, store, Level::Mid);
        ASSERT_TRUE(curves.ok()) << curves.error().to_string();
        const PlainCurveView curve(*curves->find(sofr)->borrow());
        const auto pillars = curve.pillars();
        ASSERT_EQ(pillars.size(), 2u);
        const double t5 = year_fraction(DayCounter::Actual360, reference, pillars[1].first);
        const double t10 = year_fraction(DayCounter::Actual360, reference, ten_years);
        const double df10 = *curve.discount_factor(ten_years);
        EXPECT_NEAR(df10, std::pow(pillars[1].second, t10 / t5), 1e-14) << to_string(interpolator);
    }
}

// Pricing runs on plain numbers: the tape receives the quotes as variables and
// the linked output nodes, nothing from the Newton iterations.
TEST(SofrBootstrap, OnlyQuotesAndLinkedNodesReachTheTape) {
    start_recording();
    auto curves = bootstrap_curves(context_of(false), store_of(sofr_quotes()), Level::Mid);
    ASSERT_TRUE(curves.ok());
    const auto& curve = dynamic_cast<const DiscountTermStructure<DualFwd>&>(*curves->find(sofr)->borrow());
    // One node per quote and one per output node, however many quotes it moves with.
    EXPECT_EQ(tape_node_count(), 18u + 19u);
    // A sweep from a node reaches the quotes through the Jacobian.
    const DualFwd& node = curve.discount_factors()[10];
    ASSERT_TRUE(node.backward().ok());
    for (std::size_t j = 0; j < 18; ++j) {
        const double expected = (*curve.pillar_jacobian())[9][j];
        EXPECT_EQ((*curve.pillar_values())[j].adjoint().value(), std::fabs(expected) > 1e-16 ? expected : 0.0);
    }
    stop_recording();
}

// A market short of collateral curves is told every one its curves want, and is
// offered the CSA of another currency only where it builds as given: with the curve of
// that CSA's index and no curve of a currency that CSA would want a collateral curve for.
TEST(SofrBootstrap, MissingCollateralCurvesAndTheCsaTheMarketBuildsUnder) {
    const MarketIndex estr(MarketIndex::Tag::ESTR), sonia(MarketIndex::Tag::SONIA), tonar(MarketIndex::Tag::TONAR);
    const std::vector<MarketQuote> estr_quotes{{"OIS_EUR_ESTR_1Y", 0.023}, {"OIS_EUR_ESTR_5Y", 0.024}};
    const std::vector<MarketQuote> sonia_quotes{{"OIS_GBP_SONIA_1Y", 0.042}, {"OIS_GBP_SONIA_5Y", 0.041}};
    const std::vector<MarketQuote> tonar_quotes{{"OIS_JPY_TONAR_1Y", 0.004}, {"OIS_JPY_TONAR_5Y", 0.007}};
    const std::string jpy_csa = "; or, if the trades are collateralised in JPY, give the context "
                                "csa_policy=SingleCurveCSADiscountPolicy(\"JPY\", \"TONAR\"): Not found error";
    struct Case {
        const char* name;
        std::vector<CurveConfiguration> curves;
        std::vector<std::string> named;  // the collateral curves the message names, in order
        bool offers_jpy_csa;
    };
    const Case cases[] = {
        {"three currencies, no collateral curve",
         {configuration(sofr, sofr_quotes()), configuration(estr, estr_quotes), configuration(sonia, sonia_quotes)},
         {"no curve for COLL:EUR/USD", "; no curve either for COLL:GBP/USD"}, false},
        // Under a JPY CSA the SOFR curve would want COLL:USD/JPY.
        {"SOFR and TONAR", {configuration(sofr, sofr_quotes()), configuration(tonar, tonar_quotes)},
         {"no curve for COLL:JPY/USD"}, false},
        {"TONAR alone", {configuration(tonar, tonar_quotes)}, {"no curve for COLL:JPY/USD"}, true},
    };
    std::vector<MarketQuote> quotes = sofr_quotes();
    for (const auto* more : {&estr_quotes, &sonia_quotes, &tonar_quotes})
        quotes.insert(quotes.end(), more->begin(), more->end());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BootstrapContext market = context_of(false);
        market.curve_configurations = c.curves;
        const std::string text = testing::error_text(bootstrap_curves(market, store_of(quotes), Level::Mid));
        std::size_t at = 0;
        for (const std::string& named : c.named) {
            at = text.find(named, at);
            EXPECT_NE(at, std::string::npos) << named << " in " << text;
        }
        std::size_t curves = 0;  // each named once, none besides
        for (std::size_t k = text.find(", which discounts "); k != std::string::npos;
             k = text.find(", which discounts ", k + 1))
            ++curves;
        EXPECT_EQ(curves, c.named.size()) << text;
        EXPECT_EQ(text.find(jpy_csa) != std::string::npos, c.offers_jpy_csa) << text;
        EXPECT_EQ(text.find("csa_policy=") != std::string::npos, c.offers_jpy_csa) << text;
    }
}

TEST(SofrBootstrap, DriverEdges) {
    BootstrapContext empty = context_of(false);
    empty.curve_configurations.clear();
    EXPECT_TRUE(bootstrap_curves(empty, store_of({}), Level::Mid)->empty());

    // A swap curve in a currency other than the collateral currency is discounted on
    // the collateral index of its currency, which nobody configured here; without an
    // ESTR curve no EUR CSA builds the market either, so none is offered.
    BootstrapContext euro = context_of(false);
    euro.curve_configurations = {configuration(MarketIndex(MarketIndex::Tag::EURIBOR3m), {{"Swap_EUR_EURIBOR3m_5Y", 0.02}})};
    EXPECT_EQ(testing::error_text(bootstrap_curves(euro, store_of({{"Swap_EUR_EURIBOR3m_5Y", 0.02}}), Level::Mid)),
              "no curve for COLL:EUR/USD, which discounts EUR cashflows collateralised in USD under the context's "
              "csa_policy (USD on SOFR unless one is given); configure it as a CurveConfiguration with market_index "
              "{\"Collateral\": [\"EUR\", \"USD\"]} on FX forward quotes such as "
              "FxForward_EURUSD_1Y_AnchorForwardPoints (points in units of the FX rate) or _AnchorOutrightPrice, and "
              "give the EUR/USD spot in the FxStore (the forwards of another pair with EUR on one side build it as "
              "well, with that pair's spot and the curve of its other currency collateralised in USD): "
              "Not found error: Curve EURIBOR3m requires COLL:EUR/USD for discounting but no curve configuration was "
              "provided for it. Add market data (pillars) and configuration for COLL:EUR/USD.");

    // An FX forward curve without an FX spot to price against: the residual's
    // failure names the quote.
    BootstrapContext no_spot = context_of(false);
    const MarketQuote forward{"FxForward_EURUSD_1Y_AnchorForwardPoints", 0.01};
    no_spot.curve_configurations.push_back(configuration(MarketIndex::collateral(Currency::EUR, Currency::USD), {forward}));
    std::vector<MarketQuote> with_forward = sofr_quotes();
    with_forward.push_back(forward);
    EXPECT_EQ(testing::error_text(bootstrap_curves(no_spot, store_of(with_forward), Level::Mid)),
              "pricing calibration instrument 'FxForward_EURUSD_1Y_AnchorForwardPoints': Not found error: No exchange "
              "rate path between EUR and USD; give the EUR/USD spot in the FxStore (the PricingContext's `fx=`)");

    // A collateral curve posted in EUR under the USD CSA: its forwards discount USD on
    // SOFR and EUR on COLL:EUR/USD, never on it, so it is refused before any solve.
    BootstrapContext posted_elsewhere = context_of(false);
    for (const MarketIndex& index : {MarketIndex::collateral(Currency::EUR, Currency::USD),
                                     MarketIndex::collateral(Currency::USD, Currency::EUR)})
        posted_elsewhere.curve_configurations.push_back(configuration(index, {forward}));
    EXPECT_EQ(testing::error_text(bootstrap_curves(posted_elsewhere, store_of(with_forward), Level::Mid)),
              "Invalid value error: Curve configuration COLL:USD/EUR discounts USD cashflows collateralised in EUR, "
              "but the context's csa_policy (collateral in USD) discounts USD cashflows on SOFR: none of its quotes "
              "(FxForward_EURUSD_1Y_AnchorForwardPoints the first) is discounted on it, so they cannot solve it; "
              "remove it from the curve configurations (it builds only in a context whose csa_policy collateralises "
              "in EUR)");

    // A projection curve on an index nobody configured a discount curve for.
    BootstrapContext missing = context_of(true);
    missing.curve_configurations.erase(missing.curve_configurations.begin());
    EXPECT_EQ(testing::error_text(bootstrap_curves(missing, store_of(all_quotes()), Level::Mid)),
              "Not found error: Curve TermSOFR3m requires SOFR for discounting but no curve configuration was "
              "provided for it. Add market data (pillars) and configuration for SOFR.");
}

}  // namespace
}  // namespace corvane
