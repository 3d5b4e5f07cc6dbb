/*
 * Builds an XvaEngine from a small pricing environment and a list of model entries, then checks
 * what was copied, what was refused and in which words. The first tests stop at build_xva_engine:
 * they look at its model parameters, curve snapshots, FX spots and the errors it keeps for curves
 * it could not take. The ChunkSimulation tests hand the built engine to simulate_chunk through a
 * minimal exposure context, since some set-up errors appear there and not in the build. Expected
 * messages are compared as whole strings, so a change of wording in the library has to be made
 * here too.
 */
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "xva/chunk_simulation.hpp"
#include "xva/model_parameters.hpp"
#include "xva/xva_engine.hpp"
#include "xva_fixture.hpp"

namespace corvane {
namespace {

using xva_test::CurveSpec;
using xva_test::fixed_model;

const MarketIndex sofr = MarketIndex::Tag::SOFR;
const MarketIndex estr = MarketIndex::Tag::ESTR;
const MarketIndex term = MarketIndex::Tag::TermSOFR3m;

// Three flat curves with different rates, so that a snapshot taken from the wrong curve shows in
// its discount factors: the term curve at 2 % gives exp(-0.02) after one year, where ESTR at 4 %
// would give exp(-0.04).
PricingEnvironment three_curves() {
    return xva_test::environment({CurveSpec{sofr}, CurveSpec{term, 0.02}, CurveSpec{estr, 0.04}});
}

// A derived entry names a driver and leaves `lambda` and the parameter source empty. Both must
// stay empty, because the build refuses a driver given together with either of them.
LgmModelConfig derived(MarketIndex index, MarketIndex driver) {
    return LgmModelConfig{std::move(index), std::nullopt, std::nullopt, std::move(driver)};
}

// Four paths on a quarterly grid, and no FX entries: a test that needs them assigns `fx_configs`
// to the result before it builds.
XvaEngineConfig config_of(std::vector<LgmModelConfig> models) {
    return XvaEngineConfig{std::move(models), {}, 4, 7, Frequency::Quarterly};
}

TEST(XvaEngineBuild, CopiesCurvesAndModels) {
    const PricingEnvironment env = three_curves();
    // The same two entries in both orders. In the second list the derived curve comes before its
    // driver, so the build cannot resolve drivers in one pass that expects the driver to be there
    // already.
    for (const auto& models : {std::vector{fixed_model(sofr, 0.05, 0.01), derived(term, sofr)},
                               std::vector{derived(term, sofr), fixed_model(sofr, 0.05, 0.01)}}) {
        const XvaEngine engine = build_xva_engine(env, config_of(models)).take();
        ASSERT_EQ(engine.model_parameters.size(), 2u);
        const LgmModelParameters& term_model = engine.model_parameters.at(term);
        // The derived model still names its driver but holds the driver's numbers: lambda 0.05,
        // and sigma 0.01 as a schedule with one step that starts at time 0.
        EXPECT_EQ(term_model.driver, sofr);
        EXPECT_EQ(term_model.lambda, 0.05);
        EXPECT_EQ(term_model.sigma_schedule, (std::vector<std::pair<double, double>>{{0.0, 0.01}}));
        const CurveSnapshot& snapshot = engine.curve_snapshots.at(term);
        // There is one date more than there are pillars, because this curve has a node that no
        // pillar stands for. Index 1 is therefore the one-year node, with discount factor
        // exp(-0.02 * 1), and an index into the pillars is not an index into the dates.
        EXPECT_EQ(snapshot.dates.size(), 11u);
        EXPECT_EQ(snapshot.pillar_labels.size(), 10u);
        EXPECT_EQ(snapshot.pillar_values.size(), 10u);
        EXPECT_NEAR(snapshot.discount_factors[1], std::exp(-0.02), 1e-15);
        EXPECT_TRUE(snapshot.jacobian.has_value());
        // Three snapshots from two model entries: ESTR has no entry here, yet its discount curve
        // is kept as well.
        EXPECT_EQ(engine.discount_snapshots.size(), 3u);
        // The domestic index does not follow the order of the entries: it is SOFR even when the
        // list starts with the term curve.
        EXPECT_EQ(engine.domestic_index, sofr);
        EXPECT_EQ(engine.reference_date, xva_test::reference());
        EXPECT_EQ(engine.n_paths, 4u);
    }
}

TEST(XvaEngineBuild, ChecksTheModelRulesInOrder) {
    const PricingEnvironment env = three_curves();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The base for the first row: an entry with neither a driver nor a source has no dynamics at
    // all, and the message asks for the source before it asks for `lambda`.
    LgmModelConfig no_source{sofr, std::nullopt, std::nullopt, std::nullopt};
    LgmModelConfig no_lambda = fixed_model(sofr, 0.0, 0.01);
    // An empty `lambda` is not the same as 0.0. In the row that uses this entry, the term model
    // before it has lambda 0.0 and passes, so the error points at `model_configs[1]`.
    no_lambda.lambda.reset();
    // A calibrated source needs `lambda` as an input, so its absence is reported in other words
    // than for a fixed source, where a driver is offered as the alternative.
    LgmModelConfig calibrated_without_lambda{
        sofr, std::nullopt,
        ParameterSource<GaussianRateModelParameters>::calibrated(ModelCalibrationConfiguration{
            CalibrationSource{CalibrationSource::Kind::Surface, sofr}, CalibrationBasket{}}),
        std::nullopt};
    LgmModelConfig derived_with_lambda = derived(term, sofr);
    // Zero still counts as given: the check on a driver asks whether `lambda` is set, not whether
    // it differs from 0.
    derived_with_lambda.lambda = 0.0;
    // Where a message quotes a field, the number in brackets is the entry's position in this row's
    // list. Adding an entry in front of the faulty one changes the expected text.
    const struct {
        std::vector<LgmModelConfig> models;
        std::string message;
    } rows[] = {
        {{no_source},
         "Invalid value error: LgmModelConfig for SOFR must set `parameter_source` (field "
         "`model_configs[0].parameter_source`)"},
        {{fixed_model(term, 0.0, 0.01), no_lambda},
         "Invalid value error: LgmModelConfig for SOFR must set `lambda` (or use `driver`) (field "
         "`model_configs[1].lambda`)"},
        {{calibrated_without_lambda},
         "Invalid value error: LgmModelConfig for SOFR must set `lambda` to calibrate (field "
         "`model_configs[0].lambda`)"},
        {{fixed_model(sofr, 0.1, nan)},
         "Invalid value error: Gaussian short-rate sigma must be finite and non-negative, got NaN (field "
         "`model_configs[0].parameter_source.Fixed.sigma`)"},
        {{fixed_model(sofr, 0.1, -0.5)},
         "Invalid value error: Gaussian short-rate sigma must be finite and non-negative, got -0.5 (field "
         "`model_configs[0].parameter_source.Fixed.sigma`)"},
        {{fixed_model(sofr, 0.1, 0.01), derived_with_lambda},
         "Invalid value error: LgmModelConfig for TermSOFR3m: `driver` is mutually exclusive with `lambda` and "
         "`parameter_source` because the curve inherits its driver's dynamics"},
        {{fixed_model(sofr, 0.1, 0.01), derived(MarketIndex::Tag::TermSOFR6m, term), derived(term, sofr)},
         "Not found error: Driver model TermSOFR3m for TermSOFR6m must be configured as a non-derived "
         "LgmModelConfig; TermSOFR3m itself takes the dynamics of SOFR, a chain of drivers; give the LgmModelConfig "
         "for TermSOFR6m the `driver` SOFR, the curve that carries the USD rate factor"},
    };
    // ASSERT_FALSE leaves the test at the first row that builds, so the error is read from a
    // failed result alone; the streamed message tells which row it was.
    for (const auto& row : rows) {
        const Result<XvaEngine> built = build_xva_engine(env, config_of(row.models));
        ASSERT_FALSE(built.ok()) << row.message;
        EXPECT_EQ(built.error().to_string(), row.message);
    }
    // Negative zero compares equal to zero, so it passes the rule that sigma must be non-negative.
    // The sign bit is checked because EXPECT_EQ could not tell -0.0 from 0.0: the value must
    // arrive as it was given, without being normalised.
    const XvaEngine negative_zero = build_xva_engine(env, config_of({fixed_model(sofr, 0.1, -0.0)})).take();
    EXPECT_TRUE(std::signbit(negative_zero.model_parameters.at(sofr).sigma_schedule[0].second));

    // A configured curve the context has not built is left out, with its error for the
    // netting sets that read it (a curve it drives with it); its entry's rules still hold.
    const MarketIndex tonar = MarketIndex::Tag::TONAR;
    // The build succeeds although two of its three entries cannot be simulated: TONAR is not among
    // the three curves, and TIBOR6m takes its dynamics from TONAR.
    const XvaEngine without =
        build_xva_engine(env, config_of({fixed_model(sofr, 0.1, 0.01), fixed_model(tonar, 0.1, 0.01),
                                         derived(MarketIndex::Tag::TIBOR6m, tonar)}))
            .take();
    EXPECT_EQ(without.model_parameters.size(), 1u);
    const std::string missing = "Not found error: Discount curve not found for index TONAR; the LgmModelConfig for "
                                "TONAR simulates it: build the curve in the pricing context";
    EXPECT_EQ(without.missing_curves.at(tonar).to_string(), missing);
    // The driven curve repeats its driver's error and adds its own name at the end, so that a
    // netting set reading TIBOR6m is told that TONAR is the curve to build.
    EXPECT_EQ(without.missing_curves.at(MarketIndex::Tag::TIBOR6m).to_string(), missing + "; it drives TIBOR6m");
    LgmModelConfig tonar_without_source{tonar, 0.1, std::nullopt, std::nullopt};
    // An entry that lacks its source fails the whole build when its curve is absent too. The error
    // then names the curve and not the source, and it has no tail about the LgmModelConfig, unlike
    // the one stored in `missing_curves`.
    EXPECT_EQ(build_xva_engine(env, config_of({tonar_without_source})).error().to_string(),
              "Not found error: Discount curve not found for index TONAR");
}

// A curve element without nodes.
class EmptyCurve final : public ExposedYieldTermStructure {
public:
    Date reference_date() const override { return xva_test::reference(); }
    Result<DualFwd> discount_factor(Date) const override { return DualFwd(1.0); }
    Result<DualFwd> forward_rate(Date, Date, const RateDefinition&) const override { return DualFwd(0.0); }
    // No pillars and no labels are what make this curve empty. Its discount factors and forwards
    // still answer with plain values, so the build has to look at the nodes: no query on this
    // curve would fail and give it away.
    std::vector<std::pair<Date, DualFwd>> pillars() const override { return {}; }
    DayCounter day_counter() const override { return DayCounter::Actual365; }
    Result<DualFwd> discount_factor_from_time(double) const override { return DualFwd(1.0); }
    Result<DualFwd> forward_rate_from_time(double, double) const override { return DualFwd(0.0); }
    std::optional<std::vector<std::pair<std::string, const DualFwd*>>> labelled_pillars() const override {
        return std::nullopt;
    }
    std::optional<std::vector<std::string>> pillar_labels() const override { return std::nullopt; }
    void link_pillar_sensitivities() override {}
};

TEST(XvaEngineBuild, CurvesWithoutNodes) {
    PricingEnvironment env = three_curves();
    // Adds TONAR as a fourth curve that is present in the environment but has no nodes, as opposed
    // to the earlier test, where TONAR is absent.
    env.element_maps.discount_curves.insert_or_assign(
        MarketIndex::Tag::TONAR, CurveElement{MarketIndex::Tag::TONAR, CurveHandle::make(EmptyCurve{})});
    const XvaEngine engine = build_xva_engine(env, config_of({fixed_model(sofr, 0.1, 0.01)})).take();
    EXPECT_EQ(engine.discount_snapshots.count(MarketIndex::Tag::TONAR), 0u);  // skipped when not configured
    // The same curve once an entry asks for it: the build still succeeds, and the reason is kept
    // under the curve's index for the sets that read it.
    EXPECT_EQ(build_xva_engine(env, config_of({fixed_model(MarketIndex::Tag::TONAR, 0.1, 0.01)}))
                  .take()
                  .missing_curves.at(MarketIndex::Tag::TONAR)
                  .to_string(),
              "Not found error: Curve has no nodes; the LgmModelConfig for TONAR simulates it: build the curve in the "
              "pricing context");
    // A credit curve is treated more strictly than a discount curve: without nodes it fails the
    // build at once, although nothing in the configuration refers to it.
    env.element_maps.credit_curves.insert_or_assign(
        MarketIndex::credit("X"), CreditCurveElement{MarketIndex::credit("X"), CurveHandle::make(EmptyCurve{}), 0.4});
    EXPECT_EQ(build_xva_engine(env, config_of({fixed_model(sofr, 0.1, 0.01)})).error().to_string(),
              "Not found error: Credit curve CREDIT:X has no nodes");
}

TEST(XvaEngineBuild, ReadsFxSpotsAndCreditCurves) {
    PricingEnvironment env = three_curves();
    // One EUR is worth 1.1 USD, and the engine keeps it that way round: `fx_spots` holds the price
    // of the foreign currency in the context's own.
    env.fx.insert(Currency::EUR, Currency::USD, DualFwd(1.1));
    env.element_maps.credit_curves.insert_or_assign(
        MarketIndex::credit("ACME"),
        CreditCurveElement{MarketIndex::credit("ACME"), xva_test::flat_curve(CurveSpec{MarketIndex::credit("ACME"),
                                                                                       0.02, 3, false}),
                           0.4});
    XvaEngineConfig config = config_of({fixed_model(sofr, 0.1, 0.01)});
    config.fx_configs = {{Currency::EUR, 0.1, 0.0}, {Currency::USD, 0.1, 0.0}};
    const XvaEngine engine = build_xva_engine(env, config).take();
    EXPECT_EQ(engine.fx_spots.at(Currency::EUR), 1.1);
    EXPECT_EQ(engine.fx_spots.count(Currency::USD), 0u);  // the context's own currency simulates nothing
    const CreditCurveSnapshot& credit = engine.credit_snapshots.at(MarketIndex::credit("ACME"));
    // As many dates as labels here, unlike the labelled discount curves above with their extra
    // date. The labels are made from the curve's index and the node's position, counted from 0.
    EXPECT_EQ(credit.dates.size(), 3u);
    EXPECT_EQ(credit.pillar_labels, (std::vector<std::string>{"CREDIT:ACME.pillar_0", "CREDIT:ACME.pillar_1",
                                                              "CREDIT:ACME.pillar_2"}));

    // A currency the store cannot price has no spot: the run refuses only a netting
    // set that converts it.
    config.fx_configs = {{Currency::GBP, 0.1, 0.0}, {Currency::EUR, 0.1, 0.0}};
    const XvaEngine without = build_xva_engine(env, config).take();
    // GBP comes first in the list, so the EUR spot checked next also shows that a currency without
    // a rate does not stop the entries after it from being read.
    EXPECT_EQ(without.fx_spots.count(Currency::GBP), 0u);
    EXPECT_EQ(without.fx_spots.at(Currency::EUR), 1.1);
}

// The smallest context a chunk accepts: two dates, an empty claim list for each and one discount
// factor per date. These three must stay the same length. The context holds the address of the
// engine, so the engine has to outlive it; callers pass a named engine, not a temporary.
ExposureContext context_of(const XvaEngine& engine) {
    ExposureContext context;
    context.engine = &engine;
    context.dates = {xva_test::reference(), xva_test::reference().advance(1, TimeUnit::Years)};
    context.claim_schedule.resize(2);
    context.discount_factors = {1.0, 0.97};
    return context;
}

TEST(ChunkSimulation, ReportsModelSetUpErrors) {
    PricingEnvironment env = three_curves();
    // This TONAR curve gets through the build, but the chunk finds no pillar values in it when it
    // sets up the rate models, which is what the first row expects.
    env.element_maps.discount_curves.insert_or_assign(
        MarketIndex::Tag::TONAR,
        CurveElement{MarketIndex::Tag::TONAR, xva_test::flat_curve(CurveSpec{MarketIndex::Tag::TONAR, 0.0, 5, false})});
    // With a EUR rate in the store, the second row fails for the reason it is meant to show: ESTR
    // is modelled but the domestic SOFR curve is not.
    env.fx.insert(Currency::EUR, Currency::USD, DualFwd(1.1));
    env.fx.insert(Currency::JPY, Currency::USD, DualFwd(0.007));
    const struct {
        std::vector<LgmModelConfig> models;
        std::vector<FxModelConfig> fx;
        std::string message;
    } rows[] = {
        {{fixed_model(sofr, 0.1, 0.01), fixed_model(MarketIndex::Tag::TONAR, 0.1, 0.01)},
         {},
         "Invalid value error: Pillar values cannot be empty"},
        {{fixed_model(estr, 0.1, 0.01)}, {{Currency::EUR, 0.1, 0.0}}, "Not found error: Domestic rate model not found for FX"},
    };
    for (const auto& row : rows) {
        XvaEngineConfig config = config_of(row.models);
        config.fx_configs = row.fx;
        // The build has to succeed for both rows; the error belongs to simulate_chunk, which is
        // asked for the two paths from 0 up to 2.
        const XvaEngine engine = build_xva_engine(env, config).take();
        const Result<ChunkResult> chunk = simulate_chunk(context_of(engine), 0, 2);
        ASSERT_FALSE(chunk.ok()) << row.message;
        EXPECT_EQ(chunk.error().to_string(), row.message);
    }

    // An FX configuration without its currency's rate model or spot makes no FX state,
    // nor does one for the domestic currency: a chunk that converts nothing runs.
    XvaEngine engine = build_xva_engine(env, config_of({fixed_model(sofr, 0.1, 0.01), fixed_model(estr, 0.1, 0.01)}))
                           .take();
    // Set on the finished engine, so these entries do not pass through build_xva_engine and the
    // chunk has to sort them out itself. GBP has neither a curve nor a rate in this environment,
    // and USD is the domestic currency.
    engine.fx_configs = {{Currency::EUR, 0.1, 0.0}, {Currency::GBP, 0.1, 0.0}, {Currency::USD, 0.1, 0.0}};
    EXPECT_TRUE(simulate_chunk(context_of(engine), 0, 2).ok());

    // Without FX entries, the failures below can come from the damaged ESTR model alone.
    engine.fx_configs.clear();
    // Each change damages one thing in the ESTR model: it is removed, its schedule is emptied, or
    // two steps share the time 1.0, which is refused because the times must strictly increase.
    const struct {
        std::function<void(XvaEngine&)> change;
        std::string message;
    } changes[] = {
        {[](XvaEngine& e) { e.model_parameters.erase(estr); }, "Not found error: Model config missing for curve ESTR"},
        {[](XvaEngine& e) { e.model_parameters.at(estr).sigma_schedule.clear(); },
         "Invalid value error: LgmRateModel: sigma schedule cannot be empty"},
        {[](XvaEngine& e) { e.model_parameters.at(estr).sigma_schedule = {{1.0, 0.01}, {1.0, 0.02}}; },
         "Invalid value error: LgmRateModel: sigma schedule times must be strictly increasing"},
    };
    for (const auto& change : changes) {
        // A fresh copy for each change, so that no row sees the damage done by the one before.
        XvaEngine changed = engine;
        change.change(changed);
        EXPECT_EQ(simulate_chunk(context_of(changed), 0, 2).error().to_string(), change.message);
    }
}

TEST(ChunkSimulation, LabelsCurveAndFxInputs) {
    PricingEnvironment env = three_curves();
    env.fx.insert(Currency::EUR, Currency::USD, DualFwd(1.1));
    XvaEngineConfig config = config_of({fixed_model(sofr, 0.1, 0.01), fixed_model(estr, 0.1, 0.01)});
    config.fx_configs = {{Currency::EUR, 0.1, 0.3}};
    const XvaEngine engine = build_xva_engine(env, config).take();
    const ChunkResult chunk = simulate_chunk(context_of(engine), 0, 2).take();
    // 23 is ten pillars for each of the two modelled curves, then the FX rate, its volatility and
    // its correlation. The term curve has no model and adds nothing. ESTR leads although SOFR is
    // configured first, so the order of the labels is not that of the entries, and the FX inputs
    // start at index 20.
    ASSERT_EQ(chunk.sensitivities.size(), 23u);
    EXPECT_EQ(chunk.sensitivities.front().first, "ESTR.1Y");
    EXPECT_EQ(chunk.sensitivities[20].first, "EUR/USD");  // the stored rate itself
    EXPECT_EQ(chunk.sensitivities[21].first, "FX.EURUSD.vol");
    EXPECT_EQ(chunk.sensitivities[22].first, "FX.EURUSD.rho");
    for (const auto& [label, value] : chunk.sensitivities) EXPECT_EQ(value, 0.0) << label;  // no measures
    EXPECT_TRUE(chunk.measure_sums.empty());
    EXPECT_EQ(chunk.exposures.total, std::vector<double>(2, 0.0));  // a set without claims
}

}  // namespace
}  // namespace corvane
