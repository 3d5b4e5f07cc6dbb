/*
 * Checks a discount curve from construction and look-ups to the derivatives it passes on, both on
 * plain doubles and on DualFwd values recorded on a tape. Much of the code reads the same curve by
 * two routes: plain and active, recorded and off the tape, single dates and batches, the curve and
 * the spline kernel. Where two such routes are compared directly, the values must be equal to the
 * last bit. The tape is shared state, so tests that need nodes start recording before they make
 * variables or link a curve, and stop it again afterwards.
 */
#include "rates/yieldtermstructure/discount_term_structure.hpp"

#include <algorithm>
#include <cmath>
#include "math/interpolation/cubicspline.hpp"
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "curve_test_support.hpp"

namespace corvane {
namespace {

using testing::error_text;

// Under Actual365 the times from d0 are 365 / 365 = 1 for d1 and 732 / 365, about 2.0055, for d2;
// the two segments therefore differ slightly in length, which the expected weights below rely on.
const Date d0 = Date::from_ymd(2025, 1, 2);
const Date d1 = Date::from_ymd(2026, 1, 2);
const Date d2 = Date::from_ymd(2027, 1, 4);

// The pillars are handed over out of order on purpose, each factor at the position of its date, so
// every test that uses this curve also depends on create sorting the pairs together.
DiscountTermStructure<double> plain_curve(Interpolator interpolator = Interpolator::LogLinear,
                                          bool extrapolate = true) {
    return DiscountTermStructure<double>::create({d2, d0, d1}, {0.95, 1.0, 0.98}, DayCounter::Actual365,
                                                 interpolator, extrapolate)
        .take();
}

TEST(DiscountTermStructure, ConstructionSortsAndValidates) {
    const auto curve = plain_curve();
    EXPECT_EQ(curve.reference_date(), d0);
    EXPECT_EQ(curve.dates(), (std::vector<Date>{d0, d1, d2}));
    EXPECT_EQ(curve.discount_factors(), (std::vector<double>{1.0, 0.98, 0.95}));
    EXPECT_EQ(curve.times()[1], year_fraction(DayCounter::Actual365, d0, d1));

    struct Case {
        std::vector<Date> dates;
        std::vector<double> dfs;
        const char* error;  // empty: accepted
    };
    // The second and third rows bracket the tolerance on the first factor: 1e-6 away from 1 is
    // refused, 1e-13 is accepted. In the fourth row the 1.0 belongs to the later date, so the
    // check has to look at the factors after sorting, where 0.99 comes first.
    const Case cases[] = {
        {{d0, d1}, {1.0}, "Invalid value error: Dates and discount_factors need to have the same size"},
        {{d0}, {0.999999}, "Invalid value error: First discount factor needs to be 1.0"},
        {{d0}, {1.0 + 1e-13}, ""},
        {{d1, d0}, {1.0, 0.99}, "Invalid value error: First discount factor needs to be 1.0"},
        {{d0, d1, d1}, {1.0, 0.98, 0.97}, "Invalid value error: Pillar dates must be distinct: 2026-01-02 appears more than once"},
    };
    for (const Case& c : cases) {
        auto result = DiscountTermStructure<double>::create(c.dates, c.dfs, DayCounter::Actual365,
                                                            Interpolator::LogLinear, true);
        if (std::string(c.error).empty()) { EXPECT_TRUE(result.ok()); }
        else EXPECT_EQ(error_text(result), c.error);
    }
}

// A curve whose discount factors are not positive at or between its pillars is
// refused, whatever its interpolator; a natural spline through positive pillars
// can dip below zero between them.
TEST(DiscountTermStructure, RefusesDiscountFactorsThatAreNotPositiveBetweenPillars) {
    const Date d3 = Date::from_ymd(2028, 1, 3), d4 = Date::from_ymd(2029, 1, 2);
    struct Case {
        Interpolator interpolator;
        std::vector<double> dfs;
        bool accepted;
    };
    // NaN compares false with everything, so a check that only looked for factors <= 0 would let
    // it through; the check has to demand factors that are > 0.
    const double nan = std::nan("");
    // The fourth and the last row use the same positive factors. Only the spline is refused, which
    // shows that the check follows the interpolated curve and not just the pillar values.
    const Case cases[] = {
        {Interpolator::Linear, {1.0, 0.5, 0.0, 0.2, 0.1}, false},
        {Interpolator::LogLinear, {1.0, 0.5, -0.1, 0.2, 0.1}, false},
        {Interpolator::Linear, {1.0, 0.5, nan, 0.2, 0.1}, false},
        {Interpolator::CubicSpline, {1.0, 0.02, 0.01, 0.9, 0.9}, false},  // the spline dips below zero
        {Interpolator::CubicSpline, {1.0, 0.8, 0.6, 0.5, 0.4}, true},
        {Interpolator::Linear, {1.0, 0.02, 0.01, 0.9, 0.9}, true},
    };
    for (const Case& c : cases) {
        auto curve = DiscountTermStructure<double>::create({d0, d1, d2, d3, d4}, c.dfs, DayCounter::Actual365,
                                                           c.interpolator, true);
        if (c.accepted) {
            EXPECT_TRUE(curve.ok()) << to_string(c.interpolator);
        } else {
            EXPECT_EQ(error_text(curve),
                      "Invalid value error: Discount factors must be positive between the pillars of a curve")
                << to_string(c.interpolator);
        }
    }
}

// Beyond the last pillar every interpolator holds the last segment's forward rate
// flat: the discount factors continue as DF(t_n) exp(-f (t - t_n)) with
// f = ln(DF(t_n-1) / DF(t_n)) / (t_n - t_n-1), on plain and on active curves.
TEST(DiscountTermStructure, ExtendsEveryInterpolatorWithTheLastForwardRate) {
    const Date d3 = Date::from_ymd(2030, 1, 2);
    const std::vector<double> dfs{1.0, 0.97, 0.9, 0.8};
    // These are the times of the last two pillars, which bound the segment whose forward rate is
    // carried on.
    const double t2 = year_fraction(DayCounter::Actual365, d0, d2), t3 = year_fraction(DayCounter::Actual365, d0, d3);
    // With these dates f = ln(0.9 / 0.8) / 2.997, about 0.0393.
    const double f = std::log(dfs[2] / dfs[3]) / (t3 - t2);
    start_recording();
    for (Interpolator interpolator : {Interpolator::Linear, Interpolator::LogLinear, Interpolator::CubicSpline}) {
        const auto curve =
            DiscountTermStructure<double>::create({d0, d1, d2, d3}, dfs, DayCounter::Actual365, interpolator, true)
                .take();
        std::vector<DualFwd> active_dfs;
        // Needs the recording started above, so that the active curve goes through its tape-aware
        // reads while its values are compared.
        for (double df : dfs) active_dfs.push_back(DualFwd::variable(df));
        const auto active = DiscountTermStructure<DualFwd>::create({d0, d1, d2, d3}, active_dfs,
                                                                   DayCounter::Actual365, interpolator, true)
                                .take();
        for (double years : {5.5, 10.0, 60.0}) {
            const double t = t3 + years;
            // At 60 years this is about 0.8 * exp(-2.358) = 0.076, so the tolerances below scale
            // with the expected value instead of staying absolute.
            const double expected = dfs[3] * std::exp(-f * (t - t3));
            EXPECT_NEAR(*curve.discount_factor_from_time(t), expected, 1e-14 * expected) << to_string(interpolator);
            EXPECT_NEAR(active.discount_factor_from_time(t)->v(), expected, 1e-14 * expected) << to_string(interpolator);
            // The forward over one year is DF(t) / DF(t + 1) - 1 = exp(f) - 1, about 0.0401, and
            // does not depend on t while the forward rate is flat.
            EXPECT_NEAR(*curve.forward_rate_from_time(t, t + 1.0), std::expm1(f), 1e-12) << to_string(interpolator);
        }
    }
    stop_recording();
}

TEST(DiscountTermStructure, LookUpsAndTheirEdges) {
    const auto curve = plain_curve();
    EXPECT_EQ(*curve.discount_factor(d0), 1.0);
    EXPECT_EQ(*curve.discount_factor(d2), 0.95);
    EXPECT_EQ(error_text(curve.discount_factor(d0.subtract_days(1))),
              "Invalid value error: Date needs to be greater than reference date");
    EXPECT_EQ(*curve.discount_factor_from_time(0.0), 1.0);
    // Negative zero is not less than zero and must pass as the reference time, while the next line
    // shows that the bound has no tolerance: even -1e-300 fails.
    EXPECT_EQ(*curve.discount_factor_from_time(-0.0), 1.0);
    EXPECT_EQ(error_text(curve.discount_factor_from_time(-1e-300)), "Invalid value error: Time must be non-negative");
    EXPECT_EQ(error_text(curve.forward_rate_from_time(-1.0, 1.0)), "Invalid value error: Time must be non-negative");

    const double t = 0.7;
    // Equal times would divide by a period of length zero, so the curve measures the rate over
    // 1e-6 years from t. The expected value repeats that arithmetic exactly; another step size or
    // order of operations would break the equality.
    EXPECT_EQ(*curve.forward_rate_from_time(t, t),
              (*curve.discount_factor_from_time(t) / *curve.discount_factor_from_time(t + 1e-6) - 1.0) / 1e-6);
    // Reversed times are not swapped or refused. The ratio minus one and the period are both
    // negative, so the rate stays positive: about -0.0252 / -1.
    EXPECT_EQ(*curve.forward_rate_from_time(1.5, 0.5),
              (*curve.discount_factor_from_time(1.5) / *curve.discount_factor_from_time(0.5) - 1.0) / (0.5 - 1.5));
    // Unlike the look-up by time above, a period between equal dates gives a zero rate and takes
    // no small step.
    EXPECT_EQ(*curve.forward_rate(d1, d1, {DayCounter::Actual365, Compounding::Simple, Frequency::Annual}), 0.0);
    const double tau = year_fraction(DayCounter::Actual365, d1, d2);
    // From d1 to d2 there are 367 days, so tau is about 1.0055 and the simple rate about 0.0316 /
    // 1.0055 = 0.0314.
    EXPECT_DOUBLE_EQ(*curve.forward_rate(d1, d2, {DayCounter::Actual365, Compounding::Simple, Frequency::Annual}), (0.98 / 0.95 - 1.0) / tau);

    // Extrapolation: off fails with the kernel's message, on continues the last
    // segment in the logarithm of the discount factor.
    const Date late = Date::from_ymd(2028, 1, 4);
    EXPECT_EQ(error_text(plain_curve(Interpolator::LogLinear, false).discount_factor(late)),
              "Interpolation error: Extrapolation is not enabled, and the provided value is outside the range.");
    const double t1 = curve.times()[1], t2 = curve.times()[2];
    const double tl = year_fraction(DayCounter::Actual365, d0, late);
    // The weight runs past 1 beyond the last pillar: (1097 - 365) / (732 - 365) = 732 / 367, about
    // 1.995, which gives a discount factor near 0.921.
    EXPECT_NEAR(*curve.discount_factor(late), 0.98 * std::exp((tl - t1) / (t2 - t1) * std::log(0.95 / 0.98)), 1e-15);
}

// With a single pillar there is no last segment to take a forward rate from. Linear and log-linear
// curves then stay at 1.0 if extrapolation is on; the spline has too few points to be read at all.
TEST(DiscountTermStructure, ReferencePillarOnly) {
    struct Case {
        Interpolator interpolator;
        bool extrapolate;
        const char* error;
    };
    const Case cases[] = {
        {Interpolator::Linear, true, ""},
        {Interpolator::LogLinear, true, ""},
        {Interpolator::LogLinear, false,
         "Interpolation error: Extrapolation is not enabled, and the provided value is outside the range."},
        {Interpolator::CubicSpline, true, "Interpolation error: Cubic spline requires at least 2 data points."},
    };
    for (const Case& c : cases) {
        // The take applies to every row, the failing ones included: a curve of one pillar can
        // always be built here, and the errors belong to the look-up.
        auto curve = DiscountTermStructure<double>::create({d0}, {1.0}, DayCounter::Actual365, c.interpolator,
                                                           c.extrapolate)
                         .take();
        auto df = curve.discount_factor(d1);
        if (std::string(c.error).empty()) { EXPECT_EQ(*df, 1.0); }
        else EXPECT_EQ(error_text(df), c.error);
    }
}

// The callers start recording first, so that the three factors are variables on the tape and can
// receive adjoints. The values and dates are those of plain_curve, already sorted, which lets the
// tests compare the two directly.
DiscountTermStructure<DualFwd> active_curve() {
    std::vector<DualFwd> dfs{DualFwd::variable(1.0), DualFwd::variable(0.98), DualFwd::variable(0.95)};
    return DiscountTermStructure<DualFwd>::create({d0, d1, d2}, dfs, DayCounter::Actual365, Interpolator::LogLinear,
                                                  true)
        .take();
}

TEST(DiscountTermStructure, ActiveLookUpsMatchPlainAndCarryNodeSensitivities) {
    start_recording();
    const auto curve = active_curve();
    const auto plain = plain_curve();

    // Reading the reference date has to return a constant 1 and leave the tape untouched, although
    // the first pillar is itself a variable; the node count before and after shows that nothing
    // was recorded.
    const std::size_t before = tape_node_count();
    const DualFwd at_reference = *curve.discount_factor(d0);
    EXPECT_EQ(at_reference.v(), 1.0);
    EXPECT_FALSE(at_reference.has_node());
    EXPECT_EQ(tape_node_count(), before);

    const Date mid = Date::from_ymd(2026, 7, 1);
    const DualFwd df = *curve.discount_factor(mid);
    EXPECT_EQ(df.v(), *plain.discount_factor(mid));
    ASSERT_TRUE(df.backward().ok());
    // Log-linear: DF = y1^(1-w) y2^w, so d DF / d y2 = w DF / y2.
    const double t = year_fraction(DayCounter::Actual365, d0, mid);
    // For this date w = 180 / 367, about 0.490, and DF is about 0.965, so the derivative to the
    // last factor is near 0.490 * 0.965 / 0.95 = 0.498.
    const double w = (t - plain.times()[1]) / (plain.times()[2] - plain.times()[1]);
    EXPECT_NEAR(curve.discount_factors()[2].adjoint().value(), w * df.v() / 0.95, 1e-12);

    // The view reads an active curve as plain doubles, so its results are compared with the values
    // of the active reads and with the plain curve, errors included.
    const PlainCurveView view(curve);
    EXPECT_EQ(*view.discount_factor(mid), df.v());
    EXPECT_EQ(*view.forward_rate_from_time(0.3, 1.2), *plain.forward_rate_from_time(0.3, 1.2));
    EXPECT_EQ(view.pillars()[2], (std::pair<Date, double>(d2, 0.95)));
    EXPECT_EQ(error_text(view.discount_factor(d0.subtract_days(1))),
              "Invalid value error: Date needs to be greater than reference date");
    stop_recording();
}

TEST(DiscountTermStructure, ReadsOffTheTapeEqualRecordedReads) {
    const std::vector<Date> dates{d0, d1, d2, Date::from_ymd(2028, 3, 1), Date::from_ymd(2030, 1, 2)};
    // These are constants, and the curves below are built before recording starts, so the same
    // curve serves both rounds and only the state of the tape differs between them.
    const std::vector<DualFwd> factors{1.0, 0.981, 0.953, 0.917, 0.862};
    const double times[] = {0.01, 0.5, 1.0, 1.7, 2.9, 4.2};  // within the pillars  // the last beyond the final pillar
    for (const Interpolator interpolator : {Interpolator::Linear, Interpolator::LogLinear, Interpolator::CubicSpline}) {
        const auto curve =
            DiscountTermStructure<DualFwd>::create(dates, factors, DayCounter::Actual365, interpolator, true).take();
        const auto read = [&](double t) {
            // The two reads cover both look-ups by time; the forward also reads a second point, a
            // quarter of a year later.
            return std::pair{*curve.discount_factor_from_time(t), *curve.forward_rate_from_time(t, t + 0.25)};
        };
        std::vector<std::pair<DualFwd, DualFwd>> off_tape;
        for (double t : times) off_tape.push_back(read(t));
        start_recording();
        for (std::size_t i = 0; i < off_tape.size(); ++i) {
            const auto [df, forward] = read(times[i]);
            // This proves that the two rounds really took different routes. Without it the
            // comparisons below could hold simply because nothing had been recorded.
            EXPECT_TRUE(df.has_node() && !off_tape[i].first.has_node());
            EXPECT_EQ(off_tape[i].first.v(), df.v()) << to_string(interpolator) << " at " << times[i];
            EXPECT_EQ(off_tape[i].second.v(), forward.v()) << to_string(interpolator) << " at " << times[i];
        }
        stop_recording();
    }
}

// A walk over dates reads what date-by-date reads give, with the same derivatives to
// the pillars: on the reference date, on and between pillars, beyond the last
// pillar, for every interpolator and day counter, whatever the order of the dates
// (ascending; two ascending runs, as two legs read them; descending; shuffled); a
// date before the reference fails alike.
TEST(DiscountTermStructure, ReadsAtDatesInAnyOrderEqualSingleReads) {
    const std::vector<Date> pillars{d0, d1, d2, Date::from_ymd(2028, 3, 1), Date::from_ymd(2030, 1, 2)};
    const std::vector<double> factors{1.0, 0.981, 0.953, 0.917, 0.862};
    // Position 0 is the reference date, 3, 5 and 7 are the later pillars d1, d2 and 2030-01-02,
    // and 8 lies beyond the last pillar; 1, 2, 4 and 6 lie between pillars.
    const std::vector<Date> ascending{d0, Date::from_ymd(2025, 1, 3), Date::from_ymd(2025, 7, 1), d1, d1.add_days(1),
                                      d2, Date::from_ymd(2029, 6, 30), Date::from_ymd(2030, 1, 2),
                                      Date::from_ymd(2031, 5, 5)};
    struct Row {
        DayCounter day_counter;
        const char* order;
        // Each row uses every position exactly once, so the number of walked dates expected below
        // is the same for every order.
        std::vector<std::size_t> positions;  // into `ascending`
    };
    const std::vector<Row> rows{
        {DayCounter::Actual365, "ascending", {0, 1, 2, 3, 4, 5, 6, 7, 8}},
        {DayCounter::Actual365, "two runs", {1, 3, 5, 7, 8, 0, 2, 4, 6}},
        {DayCounter::Actual360, "two runs", {2, 4, 6, 7, 1, 3, 5, 8, 0}},
        {DayCounter::Thirty360, "descending", {8, 7, 6, 5, 4, 3, 2, 1, 0}},
        {DayCounter::ActualActual, "shuffled", {4, 7, 0, 3, 8, 1, 6, 2, 5}},
    };
    for (const Row& row : rows) {
        std::vector<Date> dates;
        for (std::size_t position : row.positions) dates.push_back(ascending[position]);
        for (const Interpolator interpolator :
             {Interpolator::Linear, Interpolator::LogLinear, Interpolator::CubicSpline}) {
            const std::string label = std::string(to_string(interpolator)) + ", " + std::string(name(row.day_counter)) + ", " +
                                      row.order;
            start_recording();
            std::vector<DualFwd> inputs;
            for (double factor : factors) inputs.push_back(DualFwd::variable(factor));
            const auto curve =
                DiscountTermStructure<DualFwd>::create(pillars, inputs, row.day_counter, interpolator, true).take();
            // Differentiates a weighted sum of the reads and returns the adjoints of the pillar
            // factors. The weights 1, 2, 3 and so on differ by position, so a derivative credited
            // to the wrong date changes the result instead of cancelling out.
            const auto adjoints = [&](const std::vector<DualFwd>& reads) {
                DualFwd sum(0.0);
                for (std::size_t i = 0; i < reads.size(); ++i) sum = sum + double(i + 1) * reads[i];
                EXPECT_TRUE(sum.backward().ok());
                std::vector<double> out;
                for (const DualFwd& factor : curve.discount_factors()) out.push_back(factor.adjoint().value());
                return out;
            };
            std::vector<DualFwd> single;
            for (Date date : dates) single.push_back(*curve.discount_factor(date));
            const std::vector<double> single_adjoints = adjoints(single);
            // The caller provides the output, with one slot per date in the order of the dates;
            // results are compared slot by slot, so they may not come back sorted.
            std::vector<DualFwd> walked(dates.size());
            ASSERT_TRUE(curve.discount_factors_at(dates, walked).ok());
            const std::vector<double> walked_adjoints = adjoints(walked);
            // With weights: a walked date's partials to its two pillars by hand, any
            // other date through its own node.
            std::vector<DualFwd> weighed(dates.size());
            // Each entry names two pillars by index, anchor and other, with the partial derivative
            // of the read to each, and says whether the date was walked.
            std::vector<DiscountTermStructure<DualFwd>::PillarWeights> weights(dates.size());
            ASSERT_TRUE(curve.discount_factors_at(dates, weighed, weights).ok());
            std::vector<DualFwd> alone;
            std::vector<double> by_hand(pillars.size(), 0.0);
            for (std::size_t i = 0; i < dates.size(); ++i) {
                EXPECT_EQ(weighed[i].v(), single[i].v()) << label << " on " << dates[i].to_string();
                // A walked date comes back as a bare value: its derivatives exist only in the
                // weights, and a caller that ignored them would lose those sensitivities.
                if (weights[i].walked) EXPECT_FALSE(weighed[i].has_node());
                // The constant zero keeps the slot, so the remaining dates keep their multipliers
                // i + 1 and a walked date is not counted twice.
                alone.push_back(weights[i].walked ? DualFwd(0.0) : weighed[i]);
                // These two lines also run for dates that were not walked. Their entries must
                // therefore hold zero partials and indices within the pillars, or the sum below
                // would count those dates twice.
                by_hand[weights[i].anchor] += double(i + 1) * weights[i].to_anchor;
                by_hand[weights[i].other] += double(i + 1) * weights[i].to_other;
            }
            // Log-linear curves walk every date inside the pillars after the reference date.
            const auto walked_count =
                std::count_if(weights.begin(), weights.end(), [](const auto& w) { return w.walked; });
            // Of the nine dates the reference date and 2031-05-05, past the last pillar, are left
            // out, which makes seven; dates on a pillar count as walked, the last pillar included.
            // The other interpolators walk none and return nodes instead.
            EXPECT_EQ(walked_count, interpolator == Interpolator::LogLinear ? 7 : 0) << label;
            const std::vector<double> alone_adjoints = adjoints(alone);
            for (std::size_t k = 0; k < pillars.size(); ++k) {
                // The part by hand and the part from the tape must add up to the adjoints of
                // single reads. The tolerance is relative, so an adjoint of exactly zero allows no
                // difference.
                EXPECT_NEAR(by_hand[k] + alone_adjoints[k], single_adjoints[k], 1e-14 * std::fabs(single_adjoints[k]))
                    << label << " pillar " << k;
            }
            stop_recording();
            // The same curve is read once more with recording off: its factors are still
            // variables, but the reads must not carry nodes.
            std::vector<DualFwd> off_tape(dates.size());
            ASSERT_TRUE(curve.discount_factors_at(dates, off_tape).ok());
            for (std::size_t i = 0; i < dates.size(); ++i) {
                EXPECT_EQ(walked[i].v(), single[i].v()) << label << " on " << dates[i].to_string();
                EXPECT_EQ(off_tape[i].v(), single[i].v()) << label << " on " << dates[i].to_string();
                EXPECT_FALSE(off_tape[i].has_node());
            }
            for (std::size_t k = 0; k < pillars.size(); ++k) {
                EXPECT_NEAR(walked_adjoints[k], single_adjoints[k], 1e-15) << label << " pillar " << k;
            }
            // Only the first of the two dates is too early, so one bad date fails the whole batch,
            // with the same message as a single read.
            std::vector<DualFwd> early(2);
            EXPECT_EQ(error_text(curve.discount_factors_at(std::vector<Date>{d0.subtract_days(1), d1}, early)),
                      error_text(curve.discount_factor(d0.subtract_days(1))));
        }
    }
}

// Spline curves solve their second derivatives once; reads must still give the
// kernel's bits over the current factors, also after a relink replaced them (the
// first factor, within 1e-12 of 1, becomes exactly 1).
TEST(DiscountTermStructure, SplineReadsMatchTheKernelOverTheCurrentFactors) {
    const std::vector<Date> dates{d0, d1, d2, Date::from_ymd(2028, 3, 1), Date::from_ymd(2030, 1, 2)};
    // The first factor is close enough to 1 to be accepted but is not equal to 1, so the relink
    // below really changes one input of the spline.
    const std::vector<double> factors{1.0 + 5e-13, 0.981, 0.953, 0.917, 0.862};
    const double times[] = {0.01, 0.5, 1.0, 1.7, 2.9, 4.2};  // within the pillars
    const auto plain =
        DiscountTermStructure<double>::create(dates, factors, DayCounter::Actual365, Interpolator::CubicSpline, true)
            .take();
    for (double t : times) {
        EXPECT_EQ(*plain.discount_factor_from_time(t),
                  *cubic_spline_interpolate(t, plain.times(), plain.discount_factors(), true))
            << t;
    }

    auto curve = DiscountTermStructure<DualFwd>::create(dates, std::vector<DualFwd>(factors.begin(), factors.end()),
                                                        DayCounter::Actual365, Interpolator::CubicSpline, true)
                     .take()
                     .with_pillar_values({DualFwd(0.03), DualFwd(0.04)})
                     .take()
                     .with_pillar_jacobian({{-1.0, 0.0}, {-2.0, 0.0}, {0.0, -3.0}, {0.0, -4.0}});
    start_recording();
    // Linking rebuilds the factors from the exposed values and the jacobian, so it runs while
    // recording; the reads below compare values only and need no tape.
    curve.link_pillar_sensitivities();
    stop_recording();
    // If the first factor had not changed, the reads below could not tell second derivatives
    // solved for the old factors from those solved for the new ones, so the test stops here.
    ASSERT_EQ(curve.discount_factors()[0].v(), 1.0);
    // The kernel is called here with knots of the same type as the factors, so the plain times are
    // converted first.
    std::vector<DualFwd> knots(plain.times().begin(), plain.times().end());
    for (double t : times) {
        EXPECT_EQ(curve.discount_factor_from_time(t)->v(),
                  cubic_spline_interpolate(DualFwd(t), knots, curve.discount_factors(), true)->v())
            << t;
    }
}

// A relink replaces the node values (the first, within 1e-12 of 1, becomes exactly
// 1): log-linear walks must read the new values, as single reads do.
TEST(DiscountTermStructure, WalkedReadsFollowRelinkedFactors) {
    const std::vector<Date> pillars{d0, d1, d2};
    // Extrapolation is off, which works because every date read below lies within the pillars. The
    // first factor again starts at 1 + 5e-13 so that the relink has something to replace.
    auto curve = DiscountTermStructure<DualFwd>::create(pillars, {DualFwd(1.0 + 5e-13), DualFwd(0.981), DualFwd(0.953)},
                                                        DayCounter::Actual365, Interpolator::LogLinear, false)
                     .take()
                     .with_pillar_values({DualFwd(0.03)})
                     .take()
                     .with_pillar_jacobian({{-1.0}, {-2.0}});
    start_recording();
    curve.link_pillar_sensitivities();
    stop_recording();
    ASSERT_EQ(curve.discount_factors()[0].v(), 1.0);
    const std::vector<Date> dates{Date::from_ymd(2025, 3, 3), Date::from_ymd(2025, 11, 30), d1,
                                  Date::from_ymd(2026, 8, 14)};
    // Both forms of the batch read are tried, with and without weights, since either could hold on
    // to values from before the relink.
    std::vector<DualFwd> walked(dates.size()), weighed(dates.size());
    std::vector<DiscountTermStructure<DualFwd>::PillarWeights> weights(dates.size());
    ASSERT_TRUE(curve.discount_factors_at(dates, walked).ok());
    ASSERT_TRUE(curve.discount_factors_at(dates, weighed, weights).ok());
    for (std::size_t i = 0; i < dates.size(); ++i) {
        // A single read after the relink is the yardstick. The factors differ by only 5e-13, so
        // nothing looser than exact equality would reliably show an old value.
        const double single = curve.discount_factor(dates[i])->v();
        EXPECT_EQ(walked[i].v(), single) << dates[i].to_string();
        EXPECT_EQ(weighed[i].v(), single) << dates[i].to_string();
    }
}

TEST(DiscountTermStructure, ExposedPillarSetters) {
    start_recording();
    // The curve has three factors and no exposed values, so two labels do not match; the error
    // still speaks of exposed values.
    EXPECT_EQ(error_text(active_curve().with_pillar_labels({"a", "b"})),
              "Invalid value error: Pillar labels need to have the same size as the exposed pillar values");
    EXPECT_EQ(error_text(active_curve().with_pillar_values({})), "Invalid value error: Pillar values cannot be empty");
    auto labelled = active_curve().with_pillar_labels({"r", "a", "b"}).take();
    // The size check works in both directions: here the labels came first, and a single value does
    // not fit the three of them.
    EXPECT_EQ(error_text(std::move(labelled).with_pillar_values({DualFwd(0.01)})),
              "Invalid value error: Pillar values need to have the same size as pillar labels");

    // Without exposed values the labels pair with the discount factors.
    auto curve = active_curve().with_pillar_labels({"r", "a", "b"}).take();
    auto pairs = curve.labelled_pillars();
    ASSERT_TRUE(pairs.has_value());
    ASSERT_EQ(pairs->size(), 3u);
    EXPECT_EQ((*pairs)[2].first, "b");
    EXPECT_EQ((*pairs)[2].second->v(), 0.95);
    EXPECT_FALSE(active_curve().labelled_pillars().has_value());

    // Values before labels take any non-empty list; labels then follow the values.
    auto exposed = active_curve().with_pillar_values({DualFwd(0.01), DualFwd(0.02)}).take();
    EXPECT_TRUE(std::move(exposed).with_pillar_labels({"q1", "q2"}).ok());
    stop_recording();
}

TEST(DiscountTermStructure, LinkingRoutesNodeAdjointsToThePillarValues) {
    // Row k belongs to pillar k + 1, because the reference pillar is fixed at 1 and has no row;
    // the columns are the three exposed values. The entry 1e-17 is there to fall below the cut-off
    // used in the expected adjoints.
    const std::vector<std::vector<double>> jacobian{{-0.5, 0.0, 1e-17}, {-0.25, -1.5, 0.75}};
    for (std::size_t k = 0; k < jacobian.size(); ++k) {
        start_recording();  // a fresh tape per sweep: adjoints accumulate across sweeps
        auto curve = active_curve()
                         .with_pillar_values({DualFwd(0.02), DualFwd(0.03), DualFwd(0.04)})
                         .take()
                         .with_pillar_labels({"q1", "q2", "q3"})
                         .take()
                         .with_pillar_jacobian(jacobian);
        // Has to come after the values and the jacobian are set: it ties each later factor to the
        // exposed values, so that adjoints reaching a factor flow on to them.
        curve.link_pillar_sensitivities();
        EXPECT_EQ(curve.discount_factors()[0].v(), 1.0);
        const DualFwd& node = curve.discount_factors()[k + 1];
        // Linking changes where derivatives go, not the numbers: the later factors keep their
        // values.
        EXPECT_EQ(node.v(), k == 0 ? 0.98 : 0.95);
        // Sweeping back from the factor itself starts with an adjoint of 1, so the exposed values
        // receive row k of the jacobian unscaled and can be compared exactly.
        ASSERT_TRUE(node.backward().ok());
        for (std::size_t j = 0; j < 3; ++j) {
            // For k = 0 the expected adjoints are -0.5, 0 and 0: the 1e-17 is not above 1e-16 in
            // size and must be dropped, not passed on as a tiny derivative.
            const double expected = std::fabs(jacobian[k][j]) > 1e-16 ? jacobian[k][j] : 0.0;
            EXPECT_EQ((*curve.pillar_values())[j].adjoint().value(), expected) << k << "," << j;
        }
        stop_recording();
    }
}

}  // namespace
}  // namespace corvane
