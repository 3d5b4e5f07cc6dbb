/*
 * Checks the exposure and measure calculations one at a time, on numbers small enough to work out
 * by hand. Interpolation of survival and spread feeds the CVA and FVA measures, whose compute()
 * returns labelled inputs and an aggregator that is then applied to the values of one path. The
 * other tests cover the averaging of paths into profiles, the split of paths into chunks, the
 * schedule of live claims, and the variation margin that turns values into net exposures. Dates
 * are a year apart, starting at the fixture's reference date, which keeps year fractions simple.
 */
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "xva/exposure_evaluation.hpp"
#include "xva/exposure_profile.hpp"
#include "xva/path_exposures.hpp"
#include "xva/xva_measures.hpp"
#include "xva_fixture.hpp"

namespace corvane {
namespace {

using xva_test::reference;

std::vector<DualFwd> actives(const std::vector<double>& values) {
    std::vector<DualFwd> result;
    for (double v : values) result.emplace_back(v);
    return result;
}

std::vector<Date> yearly(int n) {
    std::vector<Date> dates;
    for (int y = 0; y < n; ++y) dates.push_back(reference().advance(y, TimeUnit::Years));
    return dates;
}

TEST(Interpolation, SurvivalAndSpreadThroughTheNodes) {
    const std::vector<DualFwd> one{DualFwd(0.98)};
    // Time 0 acts as a node with survival 1, although the first node given is at 1.0.
    EXPECT_DOUBLE_EQ(interpolated_survival({1.0}, one, 0.0).v(), 1.0);
    // Before the first node, the hazard rate is the constant one that reaches 0.98 at time 1, so
    // half a year gives 0.98 to the power 0.5. With a single node the same rate also runs on after
    // it: 0.98 squared, or 0.9604, at time 2.
    EXPECT_NEAR(interpolated_survival({1.0}, one, 0.5).v(), std::pow(0.98, 0.5), 1e-15);
    EXPECT_NEAR(interpolated_survival({1.0}, one, 2.0).v(), std::pow(0.98, 2.0), 1e-15);
    const std::vector<DualFwd> two{DualFwd(0.98), DualFwd(0.95)};
    // Between nodes the logarithm is linear, so the midpoint is the geometric mean of 0.98 and
    // 0.95, not their average 0.965.
    EXPECT_NEAR(interpolated_survival({1.0, 2.0}, two, 1.5).v(), std::sqrt(0.98 * 0.95), 1e-15);
    // Past the last node, the hazard of the last interval continues: one more year multiplies 0.95
    // by 0.95 / 0.98, about 0.9209.
    EXPECT_NEAR(interpolated_survival({1.0, 2.0}, two, 3.0).v(), 0.95 * 0.95 / 0.98, 1e-15);

    const std::vector<DualFwd> spreads{DualFwd(0.01), DualFwd(0.02)};
    // Spreads behave differently from survival: linear between the nodes, as 0.015 at 1.5 shows,
    // and flat outside them, so 0.5 gives 0.01 and 3.0 gives 0.02.
    const struct {
        double x, expected;
    } rows[] = {{0.5, 0.01}, {1.0, 0.01}, {1.5, 0.015}, {2.0, 0.02}, {3.0, 0.02}};
    for (const auto& row : rows) EXPECT_NEAR(interpolated_spread({1.0, 2.0}, spreads, row.x).v(), row.expected, 1e-15);
    // No nodes means no spread, and the result is zero, not an error.
    EXPECT_EQ(interpolated_spread({}, {}, 1.0).v(), 0.0);
}

TEST(XvaMeasures, FlatMeasuresWeighTheDates) {
    const std::vector<Date> dates = yearly(3);
    FlatSpreadCva cva;
    cva.credit_spread = 0.01;
    cva.recovery = 0.4;
    cva.n_paths = 2;
    FlatSpreadFva fva;
    fva.funding_spread = 0.005;
    fva.n_paths = 2;
    // One factor for each date; the FVA below uses the factor at the end of each interval, so the
    // leading 1.0 does not enter the sum.
    fva.discount_factors = std::vector<double>{1.0, 0.9, 0.8};
    const PreparedInputs cva_prepared = cva.compute(dates.front(), dates);
    const PreparedInputs fva_prepared = fva.compute(dates.front(), dates);
    ASSERT_EQ(cva_prepared.inputs.size(), 2u);
    EXPECT_EQ(cva_prepared.inputs[0].label, "CVA.credit_spread");
    EXPECT_EQ(cva_prepared.inputs[1].label, "CVA.recovery");
    EXPECT_EQ(fva_prepared.inputs[0].label, "FVA.funding_spread");
    EXPECT_EQ(cva.name(), "CVA");
    EXPECT_EQ(fva_prepared.aggregator->name(), "FVA");

    // The hazard rate implied by a flat spread is spread / (1 - recovery), here 0.01 / 0.6, or
    // about 0.0167 a year.
    const double lambda = 0.01 / 0.6;
    auto survival = [&](int i) {
        return std::exp(-lambda * year_fraction(DayCounter::Actual365, dates[0], dates[i]));
    };
    const std::vector<DualFwd> values = actives({5.0, 10.0, -4.0});
    // 0.6 is the loss given default, and 0.5 is 1 / n_paths, which each path carries so that
    // adding the paths gives the mean. An interval takes the value at its end: 10 is weighed by
    // the chance of default in the first year, the -4 after it is floored at zero, and the 5 on
    // the first date has no interval. The result is about 0.0496.
    const double expected_cva = 0.6 * 0.5 * (10.0 * (survival(0) - survival(1)));
    EXPECT_NEAR(cva_prepared.aggregator->aggregate(values, dates).v(), expected_cva, 1e-15);
    const double tau1 = year_fraction(DayCounter::Actual365, dates[0], dates[1]);
    const double tau2 = year_fraction(DayCounter::Actual365, dates[1], dates[2]);
    // FVA keeps the sign, so negative values reduce it: 0.0025 * (10 * 0.9 - 4 * 0.8) = 0.0145
    // with both intervals one year long.
    const double expected_fva = 0.5 * 0.005 * (10.0 * tau1 * 0.9 - 4.0 * tau2 * 0.8);
    EXPECT_NEAR(fva_prepared.aggregator->aggregate(values, dates).v(), expected_fva, 1e-15);

    // The floor at zero is what separates the two measures: a path that is negative throughout has
    // no CVA but still has an FVA.
    const std::vector<DualFwd> negative = actives({-1.0, -2.0, -3.0});
    EXPECT_EQ(cva_prepared.aggregator->aggregate(negative, dates).v(), 0.0);
    EXPECT_NE(fva_prepared.aggregator->aggregate(negative, dates).v(), 0.0);
    // One value makes no interval, so nothing is added, even though the list of dates is longer
    // than the list of values.
    EXPECT_EQ(cva_prepared.aggregator->aggregate(actives({7.0}), dates).v(), 0.0);
}

TEST(XvaMeasures, CurveMeasuresLabelTheirNodes) {
    const std::vector<Date> dates = yearly(3);
    CreditCurveCva cva;
    // The nodes sit on the second and third exposure dates, so the survival probabilities used are
    // the node values themselves and no interpolation enters the expected number.
    cva.node_dates = {dates[1], dates[2]};
    cva.node_values = {0.98, 0.95};
    cva.node_labels = {"C.1Y", "C.2Y"};
    cva.recovery = 0.4;
    cva.n_paths = 1;
    const PreparedInputs prepared = cva.compute(dates.front(), dates);
    // One input for each node, in node order and with the measure's name in front of the label,
    // and the recovery last. Code that reads the inputs by position depends on this order.
    ASSERT_EQ(prepared.inputs.size(), 3u);
    EXPECT_EQ(prepared.inputs[0].label, "CVA.C.1Y");
    EXPECT_EQ(prepared.inputs[2].label, "CVA.recovery");
    // Survival is 1 on the first date, then 0.98 and 0.95, so the default probabilities are 0.02
    // and 0.03 and the CVA is 0.6 * 0.05 = 0.03.
    EXPECT_NEAR(prepared.aggregator->aggregate(actives({0.0, 1.0, 1.0}), dates).v(),
                0.6 * ((1.0 - 0.98) + (0.98 - 0.95)), 1e-15);

    ZeroRateCurveData data{reference(), {dates[1], dates[2]}, {0.01, 0.02},
                           RateDefinition{DayCounter::Actual365, Compounding::Continuous, Frequency::Annual},
                           Interpolator::Linear, true, std::nullopt};
    FundingCurveFva fva;
    fva.node_dates = {dates[1]};
    fva.node_values = {0.001};
    fva.node_labels = {"F.1Y"};
    fva.funding_curve = ZeroRateCurve<double>::from_curve_data(data).take();
    fva.n_paths = 1;
    const PreparedInputs funding = fva.compute(dates.front(), dates);
    // The funding node comes first, followed by one spread for each date after the first, labelled
    // with that date. The first date ends no interval and has no input.
    ASSERT_EQ(funding.inputs.size(), 3u);
    EXPECT_EQ(funding.inputs[0].label, "FVA.F.1Y");
    EXPECT_EQ(funding.inputs[1].label, "FVA.funding_spread.2026-01-15");
    EXPECT_EQ(funding.inputs[2].label, "FVA.funding_spread.2027-01-15");
    const double tau2 = year_fraction(DayCounter::Actual365, dates[1], dates[2]);
    // The two spreads add up. The funding node at one year holds flat to year two and gives 0.001,
    // the spread curve gives 0.02 there, and the interval is one year long: 0.021.
    EXPECT_NEAR(funding.aggregator->aggregate(actives({0.0, 0.0, 1.0}), dates).v(), (0.001 + 0.02) * tau2, 1e-15);
}

// A netting set's exposures over the given paths, summed as a run sums them.
NettingSetExposures exposures_of(std::vector<Date> dates, const std::vector<std::vector<double>>& paths) {
    NettingSetExposures exposures{"A", std::move(dates), ExposureSums(0)};
    // Sized from the member, because `dates` has been moved into it by now and can no longer be
    // asked for its length. The zero above is a placeholder until then.
    exposures.sums = ExposureSums(exposures.dates.size());
    for (const std::vector<double>& path : paths) exposures.sums.add_path(path);
    return exposures;
}

TEST(ExposureProfile, AveragesPathsPerDate) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Date> three = yearly(3);
    // With one path, the profile is the path itself, split by sign: positive parts in `epe`,
    // negative parts in `ene` and the plain value in `ee`.
    const ExposureProfileSeries single = exposure_profile(exposures_of(three, {{5.0, -3.0, 0.0}}));
    EXPECT_EQ(single.epe, (std::vector<double>{5.0, 0.0, 0.0}));
    EXPECT_EQ(single.ene, (std::vector<double>{0.0, -3.0, 0.0}));
    EXPECT_EQ(single.ee, (std::vector<double>{5.0, -3.0, 0.0}));
    // Values 4 and -2 over two paths: `epe` is 4 / 2 = 2, `ene` is -2 / 2 = -1, and `ee` is 2 / 2
    // = 1, the sum of the other two.
    const ExposureProfileSeries pair = exposure_profile(exposures_of(yearly(1), {{4.0}, {-2.0}}));
    EXPECT_EQ(pair.epe[0], 2.0);
    EXPECT_EQ(pair.ene[0], -1.0);
    EXPECT_EQ(pair.ee[0], 1.0);
    // Without paths the averages would be 0 / 0; the profile gives zeros instead, still one for
    // each date.
    const ExposureProfileSeries none = exposure_profile(exposures_of(three, {}));
    EXPECT_EQ(none.ee, std::vector<double>(3, 0.0));
    // A NaN counts as zero in the two clipped sums but still as a path, so `epe` is (0 + 2) / 2 =
    // 1. The plain mean keeps the NaN, which is how a bad path stays visible. Turning round the
    // operands of the comparison that clips could change this.
    const ExposureProfileSeries with_nan = exposure_profile(exposures_of(yearly(1), {{nan}, {2.0}}));
    EXPECT_EQ(with_nan.epe[0], 1.0);
    EXPECT_EQ(with_nan.ene[0], 0.0);
    EXPECT_TRUE(std::isnan(with_nan.ee[0]));
    NettingSetExposures named = exposures_of(yearly(2), {{1.0, 2.0}});
    named.name = "B";
    const ExposureProfile record = exposure_profile_record(named);
    EXPECT_EQ(record.netting_set, "B");
    EXPECT_EQ(record.dates, (std::vector<std::string>{"2025-01-15", "2026-01-15"}));
}

TEST(ExposureEvaluation, ChunkRangesDependOnThePathCountAlone) {
    using Ranges = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
    // Ranges are half-open. Small runs use chunks of eight paths with a shorter last one, so 10
    // paths give 0 to 8 and 8 to 10, and no paths give no chunk.
    const struct {
        std::uint64_t paths;
        Ranges expected;
    } rows[] = {
        {0, {}},
        {3, {{0, 3}}},
        {10, {{0, 8}, {8, 10}}},
        {64, {{0, 8}, {8, 16}, {16, 24}, {24, 32}, {32, 40}, {40, 48}, {48, 56}, {56, 64}}},
    };
    for (const auto& row : rows) EXPECT_EQ(chunk_ranges(row.paths), row.expected) << row.paths;
    // About 32 chunks of an even size, contiguous and in path order.
    for (const std::uint64_t paths : {1000u, 10000u, 12345u}) {
        const Ranges ranges = chunk_ranges(paths);
        EXPECT_LE(ranges.size(), 32u);
        EXPECT_GE(ranges.size(), 30u);
        // The first range starts the run, so its end is also the chunk size, which must be even.
        EXPECT_EQ(ranges.front().second % 2, 0u);
        // Each chunk starts where the one before it ends, and the last one ends at the path count,
        // so no path is skipped or simulated twice in between.
        for (std::size_t k = 1; k < ranges.size(); ++k) EXPECT_EQ(ranges[k].first, ranges[k - 1].second);
        EXPECT_EQ(ranges.back().second, paths);
    }
}

TEST(ExposureEvaluation, ClaimsStopCountingOnTheirPaymentDate) {
    const std::vector<Date> dates = yearly(3);
    const std::vector<CashflowClaim> claims{xva_test::claim("y", dates[2], 1.0, Side::LongReceive, KnownAmount{1.0}),
                                            xva_test::claim("x", dates[1], 1.0, Side::LongReceive, KnownAmount{1.0})};
    // The claims are given with the later payment first, and the schedule keeps that order, so "x"
    // is at index 1 on the first date. On its own payment date "x" is already gone, and on the
    // last date "y" is too: a claim counts while its payment lies strictly after the exposure
    // date.
    const ClaimSchedule schedule = build_claim_schedule(dates, claims);
    ASSERT_EQ(schedule.size(), 3u);
    ASSERT_EQ(schedule[0].size(), 2u);
    EXPECT_EQ(schedule[0][1].claim->trade_id, "x");
    ASSERT_EQ(schedule[1].size(), 1u);
    EXPECT_EQ(schedule[1][0].claim->trade_id, "y");
    EXPECT_TRUE(schedule[2].empty());
}

// Builds the simulated answers that the margin code reads: on each date, row 0 holds the FX rate
// and row 1 the discount. The CSA records below refer to these positions, with `fx_request` 0 and
// remuneration {1}. An empty argument leaves its answer unset, which is how a missing answer is
// staged.
PathResponses discount_rows(std::size_t dates, std::optional<double> discount, std::optional<double> fx) {
    PathResponses rows(dates, std::vector<ScenarioRow>(2));
    for (auto& date_rows : rows) {
        if (fx) date_rows[0].fx_state = DualFwd(*fx);
        if (discount) date_rows[1].discount = DualFwd(*discount);
    }
    return rows;
}

TEST(VariationMargin, HoldsCollateralAboveTheThresholds) {
    CsaTerms terms = xva_test::plain_terms();
    terms.variation_margin = true;
    terms.counterparty_threshold = 1e6;
    CsaRecord record{std::nullopt, {1}, terms};
    const PathResponses rows = discount_rows(2, 1.0, std::nullopt);
    // The threshold is 1e6. A value of 5e5 stays below it and no collateral is held; at 1.5e6 the
    // excess of 5e5 is held, which leaves a net exposure of 1e6.
    const std::vector<DualFwd> net = apply_variation_margin(record, actives({5e5, 1.5e6}), rows).take();
    EXPECT_EQ(net[0].v(), 5e5);
    EXPECT_EQ(net[1].v(), 1e6);

    record.csa.minimum_transfer_amount = 1e9;
    // The call would be 5e5, less than the minimum transfer amount of 1e9, so nothing is moved and
    // the full value remains exposed.
    EXPECT_EQ(apply_variation_margin(record, actives({5e5, 1.5e6}), rows).take()[1].v(), 1.5e6);

    // Collateral in a foreign currency: converted at the FX answer, carried by 1/D.
    record.csa.counterparty_threshold = 0.0;
    record.csa.minimum_transfer_amount = 0.0;
    record.fx_request = 0;
    // With thresholds and transfer amount at zero, the collateral follows the value in full on
    // both dates. The net is zero whatever the rate of 2.0 and the growth by 1 / 0.5 do to the
    // collateral in between, so a conversion applied in one direction alone would show here.
    const std::vector<DualFwd> foreign =
        apply_variation_margin(record, actives({100.0, 150.0}), discount_rows(2, 0.5, 2.0)).take();
    EXPECT_EQ(foreign[0].v(), 0.0);
    EXPECT_EQ(foreign[1].v(), 0.0);

    // With the margin switched off, the values pass through untouched and the answers are not
    // needed: the record still asks for an FX rate, and these rows have none.
    record.csa.variation_margin = false;
    EXPECT_EQ(apply_variation_margin(record, actives({3.0, 4.0}), rows).take()[1].v(), 4.0);
}

TEST(VariationMargin, ReportsMissingOrBadAnswers) {
    CsaTerms terms = xva_test::plain_terms();
    terms.variation_margin = true;
    const std::vector<DualFwd> values = actives({1.0, 2.0});
    // One thing is wrong in each row: an answer is unset, the record names no discount row, an
    // answer is not positive, or the terms hold a negative threshold. The second row gives the
    // same message as the first, although its discount is there, because the record does not point
    // to it.
    const struct {
        std::optional<double> discount, fx;
        std::vector<std::size_t> remuneration;
        double own_threshold;
        const char* message;
    } rows[] = {
        {std::nullopt, 1.0, {1}, 0.0, "Evaluation error: Missing CSA remuneration discount"},
        {1.0, 1.0, {}, 0.0, "Evaluation error: Missing CSA remuneration discount"},
        {0.0, 1.0, {1}, 0.0, "Invalid value error: CSA remuneration discount must be finite and positive"},
        {1.0, std::nullopt, {1}, 0.0, "Evaluation error: Missing CSA collateral FX rate"},
        {1.0, -2.0, {1}, 0.0, "Invalid value error: CSA collateral FX rate must be finite and positive"},
        {1.0, 1.0, {1}, -1.0, "Invalid value error: CSA own_threshold must be finite and non-negative"},
    };
    for (const auto& row : rows) {
        CsaRecord record{std::size_t{0}, row.remuneration, terms};
        record.csa.own_threshold = row.own_threshold;
        const auto result = apply_variation_margin(record, values, discount_rows(2, row.discount, row.fx));
        ASSERT_FALSE(result.ok()) << row.message;
        EXPECT_EQ(result.error().to_string(), row.message);
    }
}

}  // namespace
}  // namespace corvane
