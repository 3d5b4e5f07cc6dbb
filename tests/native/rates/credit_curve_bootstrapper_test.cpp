/*
 * Builds survival curves from CDS quotes and holds them to independent calculations. The main path
 * goes from quote rows through a store and a configuration to build_credit_curve, which strips the
 * quotes in maturity order against a discount curve and returns curves by market index. Prices are
 * checked with a separate CDS valuation, and sensitivities by moving an input and stripping again.
 * Lower down, the strip's own functions and the bisection are called directly on doubles. Tests
 * that use sensitivities share a tape: they record, link the pillars, read the curve, stop, run
 * backward and clear the tape at the end.
 */
#include "rates/bootstrapping/credit_curve_bootstrapper.hpp"

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "curve_test_support.hpp"
#include "instruments/credit/credit_default_swap.hpp"
#include "rates/bootstrapping/bisect.hpp"
#include "time/schedule.hpp"

namespace corvane {
namespace {

const Date reference = Date::from_ymd(2025, 1, 15);
const MarketIndex credit_index = MarketIndex::credit("XYZ");

// A flat 3% continuously compounded SOFR curve out to 30 years.
IndexMap<CurveElement> discount_curves() {
    std::vector<Date> dates;
    std::vector<DualFwd> factors;
    // The 0 gives the curve a node at the reference date with a factor of exp(0) = 1.
    for (int years : {0, 1, 3, 5, 10, 30}) {
        const Date d = reference.advance(years, TimeUnit::Years);
        dates.push_back(d);
        // The log of this factor is linear in time, so log-linear interpolation keeps the 3% rate
        // between the nodes as well.
        factors.push_back(DualFwd(std::exp(-0.03 * year_fraction(DayCounter::Actual365, reference, d))));
    }
    auto curve = DiscountTermStructure<DualFwd>::create(dates, factors, DayCounter::Actual365, Interpolator::LogLinear,
                                                        true);
    IndexMap<CurveElement> curves;
    curves.insert_or_assign(MarketIndex::Tag::SOFR,
                            CurveElement{MarketIndex::Tag::SOFR,
                                         CurveHandle::make(std::move(*curve))});
    return curves;
}

struct QuoteRow {
    std::string identifier;
    std::optional<double> mid;
};

// Bid and ask stay empty, which the refusal at Level::Bid depends on. The identifiers must parse,
// since the result is unwrapped without a check.
QuoteStore quote_store(const std::vector<QuoteRow>& rows) {
    QuoteStoreRecords records{reference, {}};
    for (const QuoteRow& row : rows) records.quotes.push_back(QuoteRecord{row.identifier, row.mid, {}, {}});
    return *QuoteStore::from_records(records);
}

// Listed out of maturity order on purpose: a curve that came back in this order would show that
// the sort had been lost.
const std::vector<QuoteRow> market = {
    {"Cds_XYZ_USD_5Y", 0.0100}, {"Cds_XYZ_USD_1Y", 0.0050}, {"Cds_XYZ_USD_10Y", 0.0120}, {"Cds_XYZ_USD_3Y", 0.0080}};

// Quote names are passed on in the order given. Tests that need another recovery overwrite the
// field afterwards.
CreditCurveConfiguration configuration(std::vector<std::string> quotes) {
    return CreditCurveConfiguration{credit_index,           Currency::USD,        MarketIndex::Tag::SOFR, 0.4,
                                    DayCounter::Actual365,  Frequency::Quarterly, Interpolator::LogLinear, true,
                                    std::move(quotes)};
}

std::vector<std::string> identifiers(const std::vector<QuoteRow>& rows) {
    std::vector<std::string> ids;
    for (const QuoteRow& row : rows) ids.push_back(row.identifier);
    return ids;
}

// The reference points into the curve held by the map, so the map must stay alive while it is
// used. The index must be present, and a curve of another type would make the cast throw.
const DiscountTermStructure<DualFwd>& survival_curve(const IndexMap<CreditCurveElement>& curves) {
    return dynamic_cast<const DiscountTermStructure<DualFwd>&>(*curves.find(credit_index)->borrow());
}

// Premium minus protection leg of a CDS read off the built survival curve (not the
// strip's hazards), on the same discount curve.
double cds_value(const CreditDefaultSwap& cds, const YieldTermStructure<DualFwd>& survival,
                 const YieldTermStructure<DualFwd>& discount) {
    // The payment dates are built again from the CDS's own terms, so the check does not lean on
    // the strip's schedule.
    const Schedule schedule =
        *MakeSchedule(cds.start_date, cds.maturity_date).with_frequency(*cds.premium_frequency).build();
    double premium = 0.0;
    double protection = 0.0;
    // Starts at 1 because a period runs from the date before it to its own date: n dates make n -
    // 1 periods.
    for (std::size_t k = 1; k < schedule.dates.size(); ++k) {
        const Date start = schedule.dates[k - 1];
        const Date end = schedule.dates[k];
        const double df = discount.discount_factor(end)->v();
        const double s0 = survival.discount_factor(start)->v();
        const double s1 = survival.discount_factor(end)->v();
        // The coupon is weighted by the average of survival at the two ends, so a default inside
        // the period costs about half of it.
        premium += year_fraction(*cds.day_counter, start, end) * cds.spread * df * (s0 + s1) / 2.0;
        // The loss is paid at the period's end on the probability of default within it. With
        // recovery 0.4 and survival falling from 1 to 0.99, this adds 0.6 * 0.01 = 0.006 times the
        // discount factor.
        protection += (1.0 - *cds.recovery) * df * (s0 - s1);
    }
    return premium - protection;
}

TEST(CreditCurve, RepricesEveryQuoteInMaturityOrder) {
    const IndexMap<CurveElement> discount = discount_curves();
    const QuoteStore store = quote_store(market);
    const auto curves = build_credit_curve({configuration(identifiers(market))}, store, Level::Mid, discount);
    ASSERT_TRUE(curves.ok()) << curves.error().to_string();
    ASSERT_EQ(curves->size(), 1u);
    EXPECT_EQ(curves->find(credit_index)->market_index, credit_index);
    EXPECT_EQ(curves->find(credit_index)->recovery, 0.4);
    const DiscountTermStructure<DualFwd>& curve = survival_curve(*curves);

    const std::vector<std::string> sorted = {"Cds_XYZ_USD_1Y", "Cds_XYZ_USD_3Y", "Cds_XYZ_USD_5Y", "Cds_XYZ_USD_10Y"};
    EXPECT_EQ(curve.pillar_labels(), sorted);
    // Four pillars plus the node at the reference date, where survival is 1. Node i + 1 therefore
    // belongs to pillar i.
    ASSERT_EQ(curve.dates().size(), 5u);
    EXPECT_EQ(curve.dates()[0], reference);
    EXPECT_EQ(curve.discount_factors()[0].v(), 1.0);
    EXPECT_EQ(curve.day_counter(), DayCounter::Actual365);

    for (std::size_t i = 0; i < sorted.size(); ++i) {
        const Quote quote = *store.get(sorted[i]);
        EXPECT_EQ((*curve.pillar_values())[i].v(), *quote.mid);
        // A positive hazard over each interval makes survival fall strictly from node to node.
        EXPECT_LT(curve.discount_factors()[i + 1].v(), curve.discount_factors()[i].v());
        // The CDS is rebuilt from the stored quote, its maturity coming from the tenor parsed out
        // of the identifier. Its terms repeat those in configuration and must change with them.
        const auto cds = CreditDefaultSwap::create(sorted[i], credit_index, MarketIndex::Tag::SOFR, Currency::USD,
                                                   reference, reference.add_period(*quote.fields.tenor), *quote.mid,
                                                   0.4, Frequency::Quarterly, DayCounter::Actual365);
        ASSERT_TRUE(cds.ok());
        EXPECT_NEAR(cds_value(*cds, curve, *discount.find(MarketIndex::Tag::SOFR)->borrow()), 0.0, 1e-11) << sorted[i];
    }

    // Columns follow maturity order: a quote moves only its own and later pillars.
    const auto& jacobian = *curve.pillar_jacobian();
    for (std::size_t m = 0; m < 4; ++m) {
        // Rows are curve nodes and columns are quotes. A higher spread lowers survival at its own
        // maturity, and a later quote leaves earlier nodes untouched, so the entries above the
        // diagonal are exactly zero.
        EXPECT_LT(jacobian[m][m], 0.0);
        for (std::size_t l = m + 1; l < 4; ++l) EXPECT_EQ(jacobian[m][l], 0.0);
    }

    // Listing the quotes in maturity order builds the same curve.
    const auto again = build_credit_curve({configuration(sorted)}, store, Level::Mid, discount);
    const DiscountTermStructure<DualFwd>& same = survival_curve(*again);
    // Compared without tolerance: once sorted, both lists lead to the same arithmetic.
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(same.discount_factors()[i].v(), curve.discount_factors()[i].v());
    EXPECT_EQ(*same.pillar_jacobian(), jacobian);
}

TEST(CreditCurve, QuoteSensitivitiesMatchBumpAndRebuild) {
    const IndexMap<CurveElement> discount = discount_curves();
    // None of these dates is a pillar. Two lie between pillars and the third lies past the last
    // one at 10Y, so interpolation and extrapolation are covered too.
    const std::vector<Date> dates = {reference.advance(2, TimeUnit::Years), reference.advance(7, TimeUnit::Years),
                                     reference.advance(12, TimeUnit::Years)};
    // Strips afresh from the given rows on the unchanged discount curve and reads survival at one
    // date. It is the reference against which the recorded derivatives are held.
    const auto survival_at = [&](const std::vector<QuoteRow>& rows, Date d) {
        const auto curves =
            build_credit_curve({configuration(identifiers(rows))}, quote_store(rows), Level::Mid, discount);
        return survival_curve(*curves).discount_factor(d)->v();
    };

    const auto curves = build_credit_curve({configuration(identifiers(market))}, quote_store(market), Level::Mid,
                                           discount);
    ASSERT_TRUE(curves.ok());
    // Linking changes the curve, so it needs the mutable borrow. The guard is named so that it
    // lasts for the whole loop, in which curve refers to what it lends.
    const CurveWriteGuard linked = curves->find(credit_index)->borrow_mut();
    ExposedYieldTermStructure& curve = *linked;
    // A tenth of a basis point on the spread, since 0.01 is 100 basis points.
    const double h = 1e-5;
    for (Date d : dates) {
        start_recording();
        // Must come after recording starts and before the curve is read. Otherwise the value read
        // below would have no recorded path back to the pillars.
        curve.link_pillar_sensitivities();
        const DualFwd survival = *curve.discount_factor(d);
        stop_recording();
        ASSERT_TRUE(survival.backward().ok());
        // Taken after backward has run, and again for each date, because linking is repeated on
        // each pass.
        const auto pillars = *curve.labelled_pillars();
        for (const auto& [label, value] : pillars) {
            std::vector<QuoteRow> up = market;
            std::vector<QuoteRow> down = market;
            // Both copies go through one loop; comparing the address with that of up decides the
            // sign of the move.
            for (auto* rows : {&up, &down}) {
                for (QuoteRow& row : *rows)
                    if (row.identifier == label) *row.mid += rows == &up ? h : -h;
            }
            const double expected = (survival_at(up, d) - survival_at(down, d)) / (2.0 * h);
            // The tolerance is relative for large sensitivities and stays at 2e-4 for those below
            // 1 in size.
            EXPECT_NEAR(value->adjoint().value(), expected, 2e-4 * std::max(1.0, std::abs(expected)))
                << label << " at " << d.to_string();
        }
    }
    // Comes after the last adjoint has been read.
    clear_tape();
}

// A SOFR curve whose nodes are its own exposed pillars (an identity Jacobian), as
// a bootstrapped curve hands them out; node `bumped` (1-based) moved by `h`.
IndexMap<CurveElement> exposed_discount_curves(Interpolator interpolator, std::size_t bumped = 0, double h = 0.0) {
    std::vector<Date> dates;
    std::vector<DualFwd> factors;
    std::vector<DualFwd> values;
    std::vector<std::string> labels;
    // One continuously compounded rate per node, in step with tenors below. The rates rise with
    // maturity, so Linear and LogLinear give different values between nodes.
    const std::vector<double> rates = {0.0, 0.030, 0.034, 0.037, 0.039, 0.041};
    const std::vector<int> tenors = {0, 1, 3, 5, 10, 30};
    for (std::size_t i = 0; i < tenors.size(); ++i) {
        const Date d = reference.advance(tenors[i], TimeUnit::Years);
        double factor = std::exp(-rates[i] * year_fraction(DayCounter::Actual365, reference, d));
        // Node 0 is the reference date. The default of 0 for bumped comes with a move of 0, so an
        // unbumped call changes nothing.
        if (i == bumped) factor += h;
        dates.push_back(d);
        factors.push_back(DualFwd(factor));
        // The factor at the reference date is no pillar, so six nodes carry five pillars, labelled
        // D1Y to D30Y.
        if (i == 0) continue;
        values.push_back(DualFwd(factor));
        labels.push_back("D" + std::to_string(tenors[i]) + "Y");
    }
    std::vector<std::vector<double>> identity(values.size(), std::vector<double>(values.size(), 0.0));
    for (std::size_t i = 0; i < identity.size(); ++i) identity[i][i] = 1.0;
    auto curve = *DiscountTermStructure<DualFwd>::create(dates, factors, DayCounter::Actual365, interpolator, true);
    // Each step consumes the curve and returns it. Setting the values or the labels gives a result
    // that has to be unwrapped, while setting the Jacobian gives the curve directly.
    curve = *std::move(curve).with_pillar_values(values);
    curve = *std::move(curve).with_pillar_labels(labels);
    curve = std::move(curve).with_pillar_jacobian(identity);
    IndexMap<CurveElement> curves;
    curves.insert_or_assign(MarketIndex::Tag::SOFR,
                            CurveElement{MarketIndex::Tag::SOFR, CurveHandle::make(std::move(curve))});
    return curves;
}

// The survival probabilities follow the discount curve's nodes as a complete
// re-strip does, and the strip reads that curve as a CDS pricer would: a CDS on
// the curve's terms reprices its quote whatever the curve's interpolation.
TEST(CreditCurve, DiscountSensitivitiesMatchReStripsOnTheCurvesOwnInterpolation) {
    // The middle date falls on a CDS pillar, the first lies between pillars and the last lies
    // beyond them.
    const std::vector<Date> dates = {reference.advance(2, TimeUnit::Years), reference.advance(5, TimeUnit::Years),
                                     reference.advance(12, TimeUnit::Years)};
    for (Interpolator interpolator : {Interpolator::Linear, Interpolator::LogLinear}) {
        const IndexMap<CurveElement> discount = exposed_discount_curves(interpolator);
        const auto curves =
            build_credit_curve({configuration(identifiers(market))}, quote_store(market), Level::Mid, discount);
        ASSERT_TRUE(curves.ok()) << curves.error().to_string();
        const DiscountTermStructure<DualFwd>& survival = survival_curve(*curves);
        for (const char* tenor : {"1Y", "5Y", "10Y"}) {
            const Quote quote = *quote_store(market).get(std::string("Cds_XYZ_USD_") + tenor);
            const auto cds = CreditDefaultSwap::create("CDS", credit_index, MarketIndex::Tag::SOFR, Currency::USD,
                                                       reference, reference.add_period(*quote.fields.tenor),
                                                       *quote.mid, 0.4, Frequency::Quarterly, DayCounter::Actual365);
            // The CDS is priced on the same discount curve that the strip read. If the strip
            // interpolated in its own way, the Linear pass would leave a residual.
            EXPECT_NEAR(cds_value(*cds, survival, *discount.find(MarketIndex::Tag::SOFR)->borrow()), 0.0, 1e-11)
                << tenor;
        }

        const CurveWriteGuard linked = curves->find(credit_index)->borrow_mut();
        ExposedYieldTermStructure& curve = *linked;
        const double h = 1e-5;
        for (Date d : dates) {
            start_recording();
            curve.link_pillar_sensitivities();
            const DualFwd value = *curve.discount_factor(d);
            stop_recording();
            ASSERT_TRUE(value.backward().ok());
            const auto pillars = *curve.labelled_pillars();
            for (std::size_t node = 1; node <= 5; ++node) {
                // The leading 0 keeps positions in step with node numbers, so node 4 gives D10Y.
                const std::string label = "D" + std::to_string(std::vector<int>{0, 1, 3, 5, 10, 30}[node]) + "Y";
                // The credit curve is expected to list the discount curve's pillars along with its
                // own quotes. One that is not listed counts as zero sensitivity, which the
                // comparison then refuses if a fresh strip does move.
                double adjoint = 0.0;
                for (const auto& [name, pillar] : pillars)
                    if (name == label) adjoint = pillar->adjoint().value();
                // Moves one node of the discount curve and strips the unchanged CDS quotes again,
                // so the difference includes the hazards' response as well as the discounting.
                const auto restripped = [&](double move) {
                    const auto moved = build_credit_curve({configuration(identifiers(market))}, quote_store(market),
                                                          Level::Mid, exposed_discount_curves(interpolator, node, move));
                    return survival_curve(*moved).discount_factor(d)->v();
                };
                const double expected = (restripped(h) - restripped(-h)) / (2.0 * h);
                // An absolute part for sensitivities near zero is added to a relative part for the
                // larger ones.
                EXPECT_NEAR(adjoint, expected, 1e-6 + 1e-5 * std::abs(expected)) << label << " at " << d.to_string();
            }
        }
        // Cleared after each interpolation, so the second pass does not start with the first one's
        // recordings.
        clear_tape();
    }
}

// quotes fills the store, while configured names what the curve asks for; keeping them apart
// allows a name that the store does not hold. expected is the complete message.
struct FailureRow {
    const char* name;
    std::vector<QuoteRow> quotes;
    std::vector<std::string> configured;
    double recovery;
    bool with_discount;
    Level level;
    std::string expected;
};

TEST(CreditCurve, RefusesWithMessages) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::string bracket = "Solver error: Bisection requires a sign change over the bracket.";
    // The recovery is passed as text because the message prints it in forms such as 1 and NaN.
    const auto cause = [](const char* recovery) {
        return std::string(" No hazard rate up to 20 prices this CDS at par: its spread may imply a negative forward "
                           "hazard rate (too far below the spreads of shorter pillars) or be too large, or the "
                           "recovery ") +
               recovery + " is too close to 1.";
    };
    // The first row also configures no quotes, so it shows that the discount curve is checked
    // before the list. 1Y and 12M are different identifiers with one maturity, 2026-01-15. The row
    // with a spread of 10.0 lists 3Y first, yet the failure names pillar 1, because pillars are
    // numbered after sorting. With a recovery of 1 there is no loss to protect against, so no
    // hazard can pay for the premium.
    const std::vector<FailureRow> rows = {
        {"missing discount curve", market, {}, 0.4, false, Level::Mid,
         "Not found error: Discount curve SOFR required by credit curve CREDIT:XYZ"},
        {"no quotes", market, {}, 0.4, true, Level::Mid, "Invalid value error: Credit curve CREDIT:XYZ has no quotes"},
        {"unknown quote", market, {"Cds_XYZ_USD_1Y", "Cds_XYZ_USD_7Y"}, 0.4, true, Level::Mid,
         "Not found error: CDS quote Cds_XYZ_USD_7Y"},
        {"no mid", {{"Cds_XYZ_USD_1Y", std::nullopt}}, {"Cds_XYZ_USD_1Y"}, 0.4, true, Level::Mid,
         "Not found error: No mid quote available"},
        {"no bid", market, {"Cds_XYZ_USD_1Y"}, 0.4, true, Level::Bid, "Not found error: No bid quote available"},
        {"equal maturities", {{"Cds_XYZ_USD_1Y", 0.01}, {"Cds_XYZ_USD_12M", 0.01}},
         {"Cds_XYZ_USD_1Y", "Cds_XYZ_USD_12M"}, 0.4, true, Level::Mid,
         "Invalid value error: Credit curve CREDIT:XYZ has duplicate pillar maturities"},
        {"spread beyond the bracket", {{"Cds_XYZ_USD_3Y", 10.0}, {"Cds_XYZ_USD_1Y", 0.01}},
         {"Cds_XYZ_USD_3Y", "Cds_XYZ_USD_1Y"}, 0.4, true, Level::Mid,
         "Solver error: CDS quote Cds_XYZ_USD_3Y: Credit strip failed at pillar 1 (2028-01-15): " + bracket +
             cause("0.4")},
        // A 3Y spread this far below the 1Y one needs a negative hazard after a year.
        {"negative forward hazard", {{"Cds_XYZ_USD_1Y", 0.05}, {"Cds_XYZ_USD_3Y", 0.001}},
         {"Cds_XYZ_USD_1Y", "Cds_XYZ_USD_3Y"}, 0.4, true, Level::Mid,
         "Solver error: CDS quote Cds_XYZ_USD_3Y: Credit strip failed at pillar 1 (2028-01-15): " + bracket +
             cause("0.4")},
        {"full recovery", market, identifiers(market), 1.0, true, Level::Mid,
         "Solver error: CDS quote Cds_XYZ_USD_1Y: Credit strip failed at pillar 0 (2026-01-15): " + bracket +
             cause("1")},
        // A NaN recovery makes every residual NaN: refused, not "solved".
        {"NaN recovery", market, identifiers(market), nan, true, Level::Mid,
         "Solver error: CDS quote Cds_XYZ_USD_1Y: Credit strip failed at pillar 0 (2026-01-15): " + bracket +
             cause("NaN")},
        // A zero spread after a positive one would need survival to stop falling
        // and the protection already bought to be worth nothing: refused like a
        // spread just above it.
        {"zero spread after a positive one", {{"Cds_XYZ_USD_1Y", 0.01}, {"Cds_XYZ_USD_3Y", 0.0}},
         {"Cds_XYZ_USD_1Y", "Cds_XYZ_USD_3Y"}, 0.4, true, Level::Mid,
         "Solver error: CDS quote Cds_XYZ_USD_3Y: Credit strip failed at pillar 1 (2028-01-15): " + bracket +
             cause("0.4")},
        {"negative spread", {{"Cds_XYZ_USD_1Y", 0.01}, {"Cds_XYZ_USD_3Y", -0.001}},
         {"Cds_XYZ_USD_1Y", "Cds_XYZ_USD_3Y"}, 0.4, true, Level::Mid,
         "Invalid value error: CDS quote Cds_XYZ_USD_3Y has a negative par spread -0.001; par spreads are read as "
         "decimals (0.01 is 100 bp) and cannot be negative"},
    };
    const IndexMap<CurveElement> discount = discount_curves();
    for (const FailureRow& row : rows) {
        CreditCurveConfiguration config = configuration(row.configured);
        config.recovery = row.recovery;
        const auto built = build_credit_curve({config}, quote_store(row.quotes), row.level,
                                              row.with_discount ? discount : IndexMap<CurveElement>{});
        EXPECT_EQ(testing::error_text(built), row.expected) << row.name;
    }

    // A quote without a tenor is refused before its value is read.
    QuoteStore store = quote_store(market);
    Quote untenored = *store.get("Cds_XYZ_USD_1Y");
    // A new identifier makes insert add a quote instead of replacing the 1Y one.
    untenored.fields.identifier = "Cds_XYZ_USD_X";
    untenored.fields.tenor.reset();
    // With no mid either, reading the value first would give "No mid quote available", so the
    // message below proves the order of the two checks.
    untenored.mid.reset();
    store.insert(untenored);
    EXPECT_EQ(testing::error_text(build_credit_curve({configuration({"Cds_XYZ_USD_X"})}, store, Level::Mid, discount)),
              "Invalid value error: CDS quote Cds_XYZ_USD_X has no tenor");
}

// A curve element without pillars.
class EmptyCurve final : public ExposedYieldTermStructure {
public:
    Date reference_date() const override { return reference; }
    Result<DualFwd> discount_factor(Date) const override { return DualFwd(1.0); }
    Result<DualFwd> forward_rate(Date, Date, const RateDefinition&) const override { return DualFwd(0.0); }
    // The other reads answer with constants, so what this curve lacks is its nodes, not its
    // values.
    std::vector<std::pair<Date, DualFwd>> pillars() const override { return {}; }
    DayCounter day_counter() const override { return DayCounter::Actual365; }
    Result<DualFwd> discount_factor_from_time(double) const override { return DualFwd(1.0); }
    Result<DualFwd> forward_rate_from_time(double, double) const override { return DualFwd(0.0); }
    // For an optional return type, {} means no value at all, not an empty list.
    std::optional<std::vector<std::pair<std::string, const DualFwd*>>> labelled_pillars() const override { return {}; }
    std::optional<std::vector<std::string>> pillar_labels() const override { return {}; }
    void link_pillar_sensitivities() override {}
};

TEST(CreditCurve, DiscountCurveWithoutNodesAndRepeatedIndex) {
    IndexMap<CurveElement> empty;
    empty.insert_or_assign(MarketIndex::Tag::SOFR,
                           CurveElement{MarketIndex::Tag::SOFR, CurveHandle::make(EmptyCurve{})});
    EXPECT_EQ(testing::error_text(
                  build_credit_curve({configuration(identifiers(market))}, quote_store(market), Level::Mid, empty)),
              "Invalid value error: Curve has no nodes");

    // The same market index configured twice keeps only the later curve.
    CreditCurveConfiguration first = configuration({"Cds_XYZ_USD_1Y"});
    CreditCurveConfiguration second = configuration({"Cds_XYZ_USD_3Y", "Cds_XYZ_USD_5Y"});
    // A recovery unlike the default 0.4 shows which of the two configurations was kept.
    second.recovery = 0.25;
    const auto curves = build_credit_curve({first, second}, quote_store(market), Level::Mid, discount_curves());
    ASSERT_TRUE(curves.ok());
    ASSERT_EQ(curves->size(), 1u);
    EXPECT_EQ(curves->find(credit_index)->recovery, 0.25);
    // Two quotes and the reference node make three dates; the first configuration would have given
    // two.
    EXPECT_EQ(survival_curve(*curves).dates().size(), 3u);
}

// Gives the flat SOFR curve on plain doubles, the number type CreditStrip reads. It is returned by
// value and so does not depend on the local map.
DiscountTermStructure<double> plain_sofr_curve() {
    const IndexMap<CurveElement> discount = discount_curves();
    return *discount.find(MarketIndex::Tag::SOFR)->to_discount_term_structure(DayCounter::Actual365);
}

// A strip over `curve`, which it borrows.
CreditStrip strip(const YieldTermStructure<double>& curve, std::vector<Date> pillars) {
    // The strip keeps the address of the curve, so callers hold the curve in a variable that
    // outlives the strip.
    return CreditStrip{&curve,
                       std::move(pillars),
                       0.4,
                       reference,
                       Frequency::Quarterly,
                       DayCounter::Actual365};
}

TEST(CreditStrip, FloorsZeroSpreadsAtParAndSkipsPastPeriods) {
    const std::vector<Date> pillars = {reference.advance(1, TimeUnit::Years), reference.advance(2, TimeUnit::Years),
                                       reference.advance(3, TimeUnit::Years)};
    const DiscountTermStructure<double> curve = plain_sofr_curve();
    const CreditStrip s = strip(curve, pillars);
    // Zero spreads before any positive one are at par on the floor hazard.
    const std::vector<double> spreads = {0.0, 0.0, 0.01};
    const auto hazards = bootstrap_hazard_rates(s, spreads);
    ASSERT_TRUE(hazards.ok());
    // The floor is returned as it stands, not solved for, so it can be compared exactly.
    EXPECT_EQ((*hazards)[0], 1e-12);
    EXPECT_EQ((*hazards)[1], 1e-12);
    // The first two years carry almost no default risk, so the third year's protection has to pay
    // for three years of premium: roughly 3 * 0.01 / 0.6, or a hazard near 0.05.
    EXPECT_GT((*hazards)[2], 0.01);
    const std::vector<double> survival = survival_probabilities(s, *hazards, pillars);
    EXPECT_LT(survival[1], survival[0]);
    // A hazard of 1e-12 over one year lowers survival by a relative 1e-12. The bound of 2e-12
    // leaves room for rounding, while the check above still requires a strict fall.
    EXPECT_GT(survival[1], survival[0] * (1.0 - 2e-12));
    // With no hazards there is no default risk, so survival is 1 at each of the three dates.
    EXPECT_EQ(survival_probabilities(s, {}, pillars), std::vector<double>(3, 1.0));

    // A zero or negative spread after a positive one cannot be repriced by any
    // hazard that is not negative.
    for (const double later : {0.0, -0.01}) {
        // The strip stops at the middle pillar, so the valid third spread plays no part in the
        // outcome.
        const std::vector<double> after = {0.01, later, 0.01};
        EXPECT_NE(testing::error_text(bootstrap_hazard_rates(s, after))
                      .find("Credit strip failed at pillar 1 (2027-01-15): Solver error: Bisection requires a sign "
                            "change over the bracket. No hazard rate up to 20"),
                  std::string::npos)
            << later;
    }

    // The solved hazard zeroes the par residual; a period ending on the reference
    // date adds nothing.
    const std::vector<Date> quarters = {reference, reference.advance(3, TimeUnit::Months),
                                        reference.advance(6, TimeUnit::Months), reference.advance(9, TimeUnit::Months),
                                        pillars[0]};
    const std::vector<double> first = *bootstrap_hazard_rates(s, std::vector<double>{0.01, 0.01, 0.01});
    // The empty list stands for no earlier hazards, because the quarters end at the first pillar.
    EXPECT_NEAR(*cds_par_residual(s, {}, quarters, 0.01, first[0]), 0.0, 1e-12);
    std::vector<Date> with_past = quarters;
    with_past.insert(with_past.begin(), reference.advance(-3, TimeUnit::Months));
    // The added period runs from three months back to the reference date. A hazard of 0.05 is far
    // from par, so the two sides agree on a residual that is not merely zero.
    EXPECT_EQ(*cds_par_residual(s, {}, with_past, 0.01, 0.05), *cds_par_residual(s, {}, quarters, 0.01, 0.05));
}

// iterations caps the halvings. A row that expects a result leaves error empty.
struct BisectRow {
    const char* name;
    BisectionObjective objective;
    double lower;
    double upper;
    int iterations;
    std::optional<BisectionResult> expected;  // absent: the error below
    std::string error;
};

TEST(Bisect, RootsAndRefusals) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::string bracket = "Solver error: Bisection requires a sign change over the bracket.";
    const auto shifted = [](double x) -> Result<double> { return x - 0.3; };
    // The first row halves [0, 1] at 0.5, 0.25 and 0.375, then returns 0.3125, the midpoint of
    // what is left, marked as not converged. The second hits 0.25 exactly on its second midpoint.
    // The sign test reads the sign of zero: a lower end of 0.0 counts as positive and gives no
    // sign change, while -0.0 counts as negative, so two halvings lead to 0.125.
    const std::vector<BisectRow> rows = {
        {"last midpoint when not converged", shifted, 0.0, 1.0, 3, BisectionResult{0.3125, 0.3125 - 0.3, false}, ""},
        {"converged", [](double x) -> Result<double> { return x - 0.25; }, 0.0, 1.0, 200,
         BisectionResult{0.25, 0.0, true}, ""},
        {"same signs", shifted, 0.5, 1.0, 200, std::nullopt, bracket},
        {"zero counts as positive", [](double x) -> Result<double> { return x; }, 0.0, 1.0, 200, std::nullopt,
         bracket},
        {"negative zero counts as negative", [](double x) -> Result<double> { return x; }, -0.0, 1.0, 2,
         BisectionResult{0.125, 0.125, false}, ""},
        {"NaN at an end", [nan](double x) -> Result<double> { return x > 0.9 ? nan : x - 0.3; }, 0.0, 1.0, 200,
         std::nullopt, bracket},
        {"NaN inside", [nan](double x) -> Result<double> { return x == 0.5 ? nan : x - 0.3; }, 0.0, 1.0, 200,
         std::nullopt, "Solver error: Bisection objective is not a number at 0.5"},
        {"objective error", [](double x) -> Result<double> {
             // 0.5 is the first midpoint, so the ends have already passed the sign check. The
             // objective's own error is expected back without a solver prefix.
             if (x == 0.5) return CoreError::invalid_value("no value");
             return x - 0.3;
         },
         0.0, 1.0, 200, std::nullopt, "Invalid value error: no value"},
    };
    for (const BisectRow& row : rows) {
        const auto result = bisect(row.objective, row.lower, row.upper, 1e-12, row.iterations);
        if (!row.expected) {
            EXPECT_EQ(testing::error_text(result), row.error) << row.name;
            continue;
        }
        ASSERT_TRUE(result.ok()) << row.name << ": " << result.error().to_string();
        // Compared exactly: the midpoints are sums of powers of two, which doubles hold without
        // rounding.
        EXPECT_EQ(result->root, row.expected->root) << row.name;
        EXPECT_EQ(result->value, row.expected->value) << row.name;
        EXPECT_EQ(result->converged, row.expected->converged) << row.name;
    }
}

}  // namespace
}  // namespace corvane
