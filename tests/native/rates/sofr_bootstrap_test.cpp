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
#include "quotes/calibration_instrument.hpp"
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
    BootstrapContext context{{configuration(sofr, sofr_quotes())},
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
    for (const auto& [index, element] : *curves) set.insert(index, readers.emplace_back(*element.curve));
    for (const MarketQuote& q : all_quotes()) {
        const Quote quote = *store.get(q.identifier);
        const CalibrationInstrument instrument = *CalibrationInstrument::from_quote(quote, reference, Level::Mid);
        auto residual = instrument.residual(set);
        ASSERT_TRUE(residual.ok()) << residual.error().to_string();
        EXPECT_LT(std::fabs(*residual), 1e-12) << q.identifier;
    }

    const auto& discount = *curves->find(sofr)->curve;
    EXPECT_EQ(discount.reference_date(), reference);
    EXPECT_EQ(discount.pillars().size(), 19u);
    EXPECT_EQ(discount.pillar_labels()->front(), "FixedRateDeposit_USD_SOFR_1W");
    EXPECT_EQ(curves->find(term)->curve->pillar_labels()->size(), 9u + 18u);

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
        return *dynamic_cast<const DiscountTermStructure<DualFwd>&>(*base.find(index)->curve).pillar_jacobian();
    };
    const auto j_sofr = jacobian_of(sofr), j_term = jacobian_of(term);
    auto nodes = [](const IndexMap<CurveElement>& curves, const MarketIndex& index) {
        std::vector<double> values;
        for (const auto& [date, df] : curves.find(index)->curve->pillars()) values.push_back(df.v());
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

// The calibration targets seen through the plain interface only, so that the
// finite-difference Jacobian reprices every entry at every point.
class FullRepricing final : public CalibrationTargets {
public:
    explicit FullRepricing(std::unique_ptr<CalibrationTargets> targets) : targets_(std::move(targets)) {}
    std::size_t size() const override { return targets_->size(); }
    const std::string& label(std::size_t k) const override { return targets_->label(k); }
    double value(std::size_t k) const override { return targets_->value(k); }
    Result<std::vector<double>> residuals(const CurveSetView& curves, Date d) const override {
        return targets_->residuals(curves, d);
    }
    Result<std::vector<double>> quote_sensitivities(const CurveSetView& curves, Date d) const override {
        return targets_->quote_sensitivities(curves, d);
    }

private:
    std::unique_ptr<CalibrationTargets> targets_;
};

// The Jacobian that reprices only the entries and cash flows a bumped node reaches
// equals the one that reprices everything, bit for bit: on the discount curve and
// on the projection curve priced against it (with the moves in the discount
// curve's nodes), at two points in a row.
TEST(SofrBootstrap, JacobianRepricingOnlyWhatABumpReachesEqualsFullRepricing) {
    const BootstrapContext context = context_of(true);
    const QuoteStore store = store_of(all_quotes());
    IndexMap<BootstrappedCurve> built;
    for (const CurveConfiguration& configuration : context.curve_configurations) {
        SCOPED_TRACE(configuration.market_index.to_string());
        CurveConfiguration resolved = configuration;
        ASSERT_TRUE(build_calibration_instruments(resolved, store, Level::Mid, std::nullopt).ok());
        const std::unique_ptr<CalibrationTargets> targets =
            make_entry_targets(*resolved.calibration_instruments, context);
        const FullRepricing full(make_entry_targets(*resolved.calibration_instruments, context));
        CurveCalibrationProblem problem;
        problem.pillar_times.push_back(0.0);
        for (Date date : resolved.pillar_dates())
            problem.pillar_times.push_back(year_fraction(DayCounter::Actual360, reference, date));
        problem.market_index = resolved.market_index;
        problem.built_curves = &built;
        problem.reference_date = reference;
        for (double rate : {0.03, 0.05}) {
            std::vector<double> x;
            for (std::size_t k = 1; k < problem.pillar_times.size(); ++k)
                x.push_back(std::exp(-rate * problem.pillar_times[k]));
            problem.targets = targets.get();
            const auto reusing = MultiCurveBootstrapper::jacobian(problem, x);
            problem.targets = &full;
            const auto repricing = MultiCurveBootstrapper::jacobian(problem, x);
            ASSERT_TRUE(reusing.ok() && repricing.ok());
            EXPECT_EQ(*reusing, *repricing);
            // The same for the moves of the residuals with the nodes of the curves
            // built before.
            for (const auto& [index, curve] : built) {
                problem.targets = targets.get();
                const auto reused_moves = MultiCurveBootstrapper::node_moves(problem, index, curve, x);
                problem.targets = &full;
                const auto repriced_moves = MultiCurveBootstrapper::node_moves(problem, index, curve, x);
                ASSERT_TRUE(reused_moves.ok() && repriced_moves.ok());
                EXPECT_EQ(*reused_moves, *repriced_moves);
            }
        }
        auto curve = MultiCurveBootstrapper::solve(context, resolved.market_index, resolved, built);
        ASSERT_TRUE(curve.ok()) << curve.error().to_string();
        built.insert_or_assign(resolved.market_index, std::move(curve).take());
    }
}

// Pricing runs on plain numbers: the tape receives the quotes as variables and
// the linked output nodes, nothing from the Newton iterations.
TEST(SofrBootstrap, OnlyQuotesAndLinkedNodesReachTheTape) {
    start_recording();
    auto curves = bootstrap_curves(context_of(false), store_of(sofr_quotes()), Level::Mid);
    ASSERT_TRUE(curves.ok());
    const auto& curve = dynamic_cast<const DiscountTermStructure<DualFwd>&>(*curves->find(sofr)->curve);
    std::size_t links = 0;
    for (const auto& row : *curve.pillar_jacobian())
        for (double entry : row) links += std::fabs(entry) > 1e-16 ? 1 : 0;
    EXPECT_EQ(tape_node_count(), 18u + 19u + links);
    // A sweep from a node reaches the quotes through the Jacobian.
    const DualFwd& node = curve.discount_factors()[10];
    ASSERT_TRUE(node.backward().ok());
    for (std::size_t j = 0; j < 18; ++j) {
        const double expected = (*curve.pillar_jacobian())[9][j];
        EXPECT_EQ((*curve.pillar_values())[j].adjoint()->v, std::fabs(expected) > 1e-16 ? expected : 0.0);
    }
    stop_recording();
}

TEST(SofrBootstrap, DriverEdges) {
    BootstrapContext empty = context_of(false);
    empty.curve_configurations.clear();
    EXPECT_TRUE(bootstrap_curves(empty, store_of({}), Level::Mid)->empty());

    // A swap curve in a currency other than the collateral currency is discounted on
    // the collateral index of its currency, which nobody configured here.
    BootstrapContext euro = context_of(false);
    euro.curve_configurations = {configuration(MarketIndex(MarketIndex::Tag::EURIBOR3m), {{"Swap_EUR_EURIBOR3m_5Y", 0.02}})};
    EXPECT_EQ(testing::error_text(bootstrap_curves(euro, store_of({{"Swap_EUR_EURIBOR3m_5Y", 0.02}}), Level::Mid)),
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
              "rate path between EUR and USD");

    // A projection curve on an index nobody configured a discount curve for.
    BootstrapContext missing = context_of(true);
    missing.curve_configurations.erase(missing.curve_configurations.begin());
    EXPECT_EQ(testing::error_text(bootstrap_curves(missing, store_of(all_quotes()), Level::Mid)),
              "Not found error: Curve TermSOFR3m requires SOFR for discounting but no curve configuration was "
              "provided for it. Add market data (pillars) and configuration for SOFR.");
}

}  // namespace
}  // namespace corvane
