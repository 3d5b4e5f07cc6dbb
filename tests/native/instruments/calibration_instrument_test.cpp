/*
 * Checks how calibration instruments are built from market quotes and how they price against a set
 * of curves, for deposits, bonds, OIS, swaps and basis swaps. An identifier string is parsed into
 * quote fields, the builder turns the quote and a reference date into an instrument, and the
 * instrument is then asked for its residual, quote sensitivity, last date or curve indices. Market
 * supplies the policies and curves that the sets are made from, so it has to stay alive while a
 * set is in use. Failures come back as Result values, and the tests compare their text literally.
 * The last test covers the basket filter and the calendar name lookup, which need no curves.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "discount_policies/discount_policy.hpp"
#include "instruments/calibration/calibration_basket.hpp"
#include "instruments/calibration/calibration_instrument_data.hpp"
#include "quotes/calibration_instrument.hpp"
#include "quotes/fx_store.hpp"
#include "quotes/quote_identifier.hpp"
#include "rates/bootstrapping/bootstrapped_curve.hpp"
#include "zero_curve.hpp"

namespace corvane {
namespace {

using Tag = MarketIndex::Tag;

Date ymd(int y, unsigned m, unsigned d) { return Date::from_ymd(y, m, d); }

// The dates expected below are counted from this Monday: three months on is 2025-06-03, 92 days
// later, and five years on is 2030-03-03, a Sunday. Moving it changes the day counts, the OIS
// settlement dates and the pillar bounds written out in the tests.
const Date reference = ymd(2025, 3, 3);

using testing_support::ZeroCurve;

// With USD collateral the CSA policy discounts USD flows on SOFR, while TermSOFR3m only projects
// coupons. The FX store stays empty because the instruments priced here have a single currency.
struct Market {
    SingleCurveCSADiscountPolicy csa{MarketIndex(Tag::SOFR), Currency::USD};
    FixedIncomeDiscountPolicy fixed_income{{{Currency::USD, MarketIndex(Tag::SOFR)}}, true};
    FxStore fx;
    ZeroCurve sofr{MarketIndex(Tag::SOFR), reference, {{0.25, 0.041}, {1.0, 0.039}, {5.0, 0.036}, {30.0, 0.04}}};
    // At 0.25 this curve holds 0.043 against 0.041 for SOFR, so an instrument that read the other
    // curve would price differently.
    ZeroCurve term{MarketIndex(Tag::TermSOFR3m), reference, {{0.25, 0.043}, {2.0, 0.041}, {10.0, 0.039}}};

    // The set keeps the addresses of the inserted curves, so it must not outlive this Market. That
    // is why each test declares its market before the set.
    CalibrationCurveSet curves() const {
        CalibrationCurveSet set(reference, csa, fixed_income, fx);
        set.insert(MarketIndex(Tag::SOFR), sofr);
        set.insert(MarketIndex(Tag::TermSOFR3m), term);
        return set;
    }
};

// Fills the mid and leaves the other two price slots empty, so the result is meant for building at
// Level::Mid.
Quote quote(const std::string& identifier, double mid) {
    return Quote{parse_quote_identifier(identifier, '_').take(), mid, std::nullopt, std::nullopt};
}

// A refused build is recorded as a test failure that carries the identifier and the error text,
// which shows the table row at fault inside a loop.
CalibrationInstrument instrument(const std::string& identifier, double mid) {
    Result<CalibrationInstrument> built = calibration_instrument_from_quote(quote(identifier, mid), reference, Level::Mid);
    if (!built.ok()) ADD_FAILURE() << identifier << ": " << built.error().to_string();
    return std::move(built).take();
}

// Success maps to an empty string, so comparing the outcome with a non-empty message also fails
// when an expected refusal does not happen. It is a template because the tests pass results of
// several types, such as Result<double> and Result<Date>.
template <class R>
std::string error_of(const R& result) {
    return result.ok() ? "" : result.error().to_string();
}

// The quote is baked into the instrument when it is built, so the test moves it by building two
// more instruments at quote + h and quote - h on the same curves. The slope between their
// residuals is compared with the analytic sensitivity of the unmoved one.
TEST(CalibrationInstrument, QuoteSensitivityIsTheDerivativeOfTheResidualInTheQuote) {
    struct Case {
        const char* identifier;
        double quote;
        CalibrationInstrumentType type;
    };
    // The unit of the quote follows the kind: 101.5 is a bond price, 0.042 a bond yield, 0.002 a
    // basis spread and the others are rates. The bond appears under both anchors because its
    // residual depends on the quote in a different way for each.
    const std::vector<Case> cases = {
        {"FixedRateDeposit_USD_SOFR_3M", 0.04, CalibrationInstrumentType::FixedRateDeposit},
        {"FixedRateBond_USD_SOFR_5Y_Semiannual_0.045_AnchorPrice", 101.5, CalibrationInstrumentType::FixedRateBond},
        {"FixedRateBond_USD_SOFR_5Y_Annual_0.045_AnchorYield", 0.042, CalibrationInstrumentType::FixedRateBond},
        {"OIS_USD_SOFR_5Y", 0.037, CalibrationInstrumentType::OIS},
        {"OIS_USD_SOFR_18M_Quarterly_Quarterly", 0.038, CalibrationInstrumentType::OIS},
        {"Swap_USD_TermSOFR3m_5Y", 0.04, CalibrationInstrumentType::Swap},
        {"BasisSwap_USD_SOFR_TermSOFR3m_5Y_Quarterly_Quarterly", 0.002, CalibrationInstrumentType::BasisSwap},
    };
    const Market market;
    const CalibrationCurveSet curves = market.curves();
    for (const Case& c : cases) {
        const CalibrationInstrument base = instrument(c.identifier, c.quote);
        EXPECT_EQ(base.type(), c.type) << c.identifier;
        EXPECT_EQ(base.quoted_value(), c.quote);
        const double sensitivity = base.quote_sensitivity(curves).value();
        // One basis point for a rate quote. The error of a central difference shrinks with h
        // squared, here 1e-8, which matters for the bond quoted by yield, the one row whose
        // residual is curved in the quote.
        const double h = 1e-4;
        const double up = instrument(c.identifier, c.quote + h).residual(curves).value();
        const double down = instrument(c.identifier, c.quote - h).residual(curves).value();
        // The tolerance grows with the sensitivity: a value of -4.5 allows 4.5e-6 plus the fixed
        // 1e-9.
        EXPECT_NEAR(sensitivity, (up - down) / (2 * h), 1e-6 * std::abs(sensitivity) + 1e-9) << c.identifier;
        // Two zeros would pass the comparison above, and a Newton step divides by this number, so
        // zero is ruled out separately.
        EXPECT_NE(sensitivity, 0.0) << c.identifier;
    }
}

// Finds the quote at which the residual is zero, builds the instrument again at that quote and
// checks that nothing is left over.
TEST(CalibrationInstrument, ResidualVanishesAtTheImpliedQuote) {
    const Market market;
    const CalibrationCurveSet curves = market.curves();
    // Bonds are not in this list: a yield quote enters through the discounting and is not linear,
    // so a single step would not land exactly.
    for (const char* identifier : {"FixedRateDeposit_USD_SOFR_6M", "OIS_USD_SOFR_10Y", "Swap_USD_TermSOFR3m_7Y",
                                   "BasisSwap_USD_SOFR_TermSOFR3m_3Y_Quarterly_Quarterly"}) {
        // The starting quote does not matter for a linear residual. For a deposit with forward f
        // the residual at 0.01 is f - 0.01 and the sensitivity is -1, so the step gives 0.01 + (f
        // - 0.01) = f.
        const CalibrationInstrument guess = instrument(identifier, 0.01);
        // The residual is linear in the quote: one Newton step lands on the implied quote.
        const double implied = 0.01 - guess.residual(curves).value() / guess.quote_sensitivity(curves).value();
        EXPECT_NEAR(instrument(identifier, implied).residual(curves).value(), 0.0, 1e-14) << identifier;
    }
    // A deposit's implied quote is the simple forward of its own curve.
    const double df = market.sofr.discount_factor(ymd(2025, 6, 3)).value();
    // The deposit accrues from the reference date itself, so the discount factor at its start is 1
    // and only the end date is read. A factor of 0.99 over 92 days would give (1 / 0.99 - 1) / (92
    // / 360), about 0.0395.
    const double forward = (1.0 / df - 1.0) / (92.0 / 360.0);
    // With a quote of 0.0 the residual is the forward alone, which also pins the sign convention:
    // model rate minus quoted rate.
    EXPECT_NEAR(instrument("FixedRateDeposit_USD_SOFR_3M", 0.0).residual(curves).value(), forward, 1e-14);
}

// Each row lacks or contradicts something the builder needs, and the exact message tells which
// check stopped it. Where a row lacks several fields, the expected text also fixes the order of
// the checks.
TEST(CalibrationInstrument, RefusesQuotesItCannotBuild) {
    // Holds a complete Quote instead of an identifier, because several rows need field
    // combinations that are set by hand.
    struct Case {
        Quote quote;
        const char* error;
    };
    // Supplies a mid of 0.01, so a row made here cannot fail for want of a price and the error
    // must come from its fields.
    auto fields = [](QuoteFields f) { return Quote{std::move(f), 0.01, std::nullopt, std::nullopt}; };
    const MarketIndex sofr(Tag::SOFR);
    // The first row has a price in another slot but no mid, and Level::Mid does not fall back on
    // it. Deposit rows add one field at a time and so show the order currency, tenor, index; bonds
    // go on to the coupon rate. An OIS without tenor and index reports the tenor first. For a
    // currency that contradicts the index, the message proposes the same identifier with the
    // currency exchanged, so EUR with SOFR over 1Y suggests OIS_USD_SOFR_1Y. The last two rows
    // parse as quotes but have no instrument in this builder.
    const std::vector<Case> cases = {
        {Quote{parse_quote_identifier("FixedRateDeposit_USD_SOFR_3M", '_').take(), std::nullopt, 0.01, std::nullopt},
         "Not found error: No mid quote available"},
        {fields({.kind = QuoteKind::FixedRateDeposit, .identifier = "D"}), "Value not set error: Currency on deposit quote"},
        {fields({.kind = QuoteKind::FixedRateDeposit, .identifier = "D", .currency = Currency::USD}),
         "Value not set error: Tenor on deposit quote"},
        {fields({.kind = QuoteKind::FixedRateDeposit, .identifier = "D", .currency = Currency::USD,
                 .tenor = Period{3, TimeUnit::Months}}),
         "Value not set error: Market index on deposit quote"},
        {fields({.kind = QuoteKind::FixedRateDeposit, .identifier = "D", .currency = Currency::USD,
                 .market_index = MarketIndex(Tag::VIX), .tenor = Period{3, TimeUnit::Months}}),
         "Invalid value error: Index is not rate index"},
        {fields({.kind = QuoteKind::FixedRateBond, .identifier = "B", .market_index = sofr,
                 .tenor = Period{5, TimeUnit::Years}}),
         "Value not set error: Currency on fixed rate bond quote"},
        {fields({.kind = QuoteKind::FixedRateBond, .identifier = "B", .currency = Currency::USD, .market_index = sofr}),
         "Value not set error: Tenor on fixed rate bond quote"},
        {fields({.kind = QuoteKind::FixedRateBond, .identifier = "B", .currency = Currency::USD,
                 .tenor = Period{5, TimeUnit::Years}}),
         "Value not set error: Market index on fixed rate bond quote"},
        {fields({.kind = QuoteKind::FixedRateBond, .identifier = "B", .currency = Currency::USD, .market_index = sofr,
                 .tenor = Period{5, TimeUnit::Years}}),
         "Value not set error: Coupon rate on fixed-rate bond quote"},
        {fields({.kind = QuoteKind::BasisSwap, .identifier = "BS", .market_index = sofr}),
         "Value not set error: Currency on basis swap quote"},
        {fields({.kind = QuoteKind::BasisSwap, .identifier = "BS", .currency = Currency::USD, .market_index = sofr}),
         "Value not set error: Tenor on basis swap quote"},
        {fields({.kind = QuoteKind::OIS, .identifier = "O", .market_index = sofr}),
         "Value not set error: Currency on OIS quote"},
        {fields({.kind = QuoteKind::Swap, .identifier = "S", .market_index = sofr}),
         "Value not set error: Currency on swap quote"},
        {fields({.kind = QuoteKind::Swap, .identifier = "S", .currency = Currency::USD, .market_index = sofr}),
         "Value not set error: Tenor on swap quote"},
        {fields({.kind = QuoteKind::FloatFloatCrossCurrencySwap, .identifier = "X", .market_index = sofr}),
         "Value not set error: Domestic currency on ff-xccy swap quote"},
        {fields({.kind = QuoteKind::BasisSwap, .identifier = "BS", .currency = Currency::USD,
                 .market_index = sofr, .tenor = Period{5, TimeUnit::Years}}),
         "Value not set error: Secondary market index on basis swap quote"},
        {fields({.kind = QuoteKind::OIS, .identifier = "O", .currency = Currency::USD}),
         "Value not set error: Tenor on OIS quote"},
        {fields({.kind = QuoteKind::Swap, .identifier = "S", .currency = Currency::USD,
                 .tenor = Period{5, TimeUnit::Years}}),
         "Value not set error: Market index on swap quote"},
        {quote("OIS_EUR_SOFR_1Y", 0.01), "Invalid value error: OIS currency EUR does not match its index SOFR, a USD index: write the quote "
         "OIS_USD_SOFR_1Y, renamed in the QuoteStore and in the quotes of the curve that lists it"},
        {quote("Swap_EUR_SOFR_5Y", 0.01), "Invalid value error: Swap currency EUR does not match its index SOFR, a USD index: write the quote "
         "Swap_USD_SOFR_5Y, renamed in the QuoteStore and in the quotes of the curve that lists it"},
        {quote("OIS_USD_TermSOFR3m_1Y", 0.01), "Invalid value error: OIS requires a simple overnight rate index"},
        {quote("Cds_XYZ_USD_5Y", 0.01),
         "Not implemented: CDS quotes are consumed by the credit curve bootstrapper, not the calibration-instrument "
         "builder"},
        {quote("ConvexityAdjustment_USD_SOFR_Z5", 0.01),
         "Not implemented: Cannot build instrument for ConvexityAdjustment \u2014 it is a vol / auxiliary quote type"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(error_of(calibration_instrument_from_quote(c.quote, reference, Level::Mid)), c.error)
            << c.quote.identifier();
    }
}

// Looks inside the built records to see where each part of a quote ends up: schedule, coupon,
// calibration target or spread.
TEST(CalibrationInstrument, BuildsFromTheQuoteFields) {
    // Swap: frequencies from the identifier, maturity override when given.
    Quote swap_quote = quote("Swap_USD_TermSOFR3m_5Y_Annual_Semiannual", 0.04);
    // The identifier still says 5Y, which would end on 2030-03-03. The explicit date wins over the
    // tenor and is kept as given, although 2029-03-03 is a Saturday.
    swap_quote.fields.maturity_date = ymd(2029, 3, 3);
    const CalibrationInstrument swap =
        calibration_instrument_from_quote(swap_quote, reference, Level::Mid).take();
    const auto& swap_record = std::get<Swap<double>>(calibration_data(swap).instrument);
    EXPECT_EQ(swap.last_date().value(), ymd(2029, 3, 3));
    // Principal flows, then four years of annual fixed and semiannual floating coupons.
    EXPECT_EQ(swap_record.legs[0].cashflows.size(), 2u + 4u);
    // The first frequency in the identifier belongs to the fixed leg and the second to the
    // floating leg. Had the 5Y tenor been used, the counts would be 2 + 5 and 2 + 10.
    EXPECT_EQ(swap_record.legs[1].cashflows.size(), 2u + 8u);
    EXPECT_EQ(swap_record.legs[0].rate->day_counter, DayCounter::Actual360);  // the index's rate definition

    // Bond: the coupon comes from the identifier, the quote is only the target.
    const CalibrationInstrument bond = instrument("FixedRateBond_USD_SOFR_5Y_0.05", 0.042);
    // This identifier names neither an anchor nor a frequency, so the checks below also pin the
    // defaults: the quote is read as a yield and coupons are semiannual.
    const auto& calibration = std::get<BondCalibration>(calibration_data(bond).instrument);
    EXPECT_EQ(calibration.strategy, BondCalibrationStrategy::AnchorYield);
    EXPECT_EQ(calibration.bond.leg.rate->rate, 0.05);
    EXPECT_EQ(calibration.bond.leg.rate->frequency, Frequency::Semiannual);
    EXPECT_EQ(calibration.bond.units, 100.0);

    // Basis swap: the spread is paid on the first index only.
    const CalibrationInstrument basis = instrument("BasisSwap_USD_SOFR_TermSOFR3m_5Y_Quarterly_Quarterly", 0.002);
    const auto& basis_record = std::get<BasisSwap<double>>(calibration_data(basis).instrument);
    EXPECT_EQ(*basis_record.legs[0].spread, 0.002);
    // The second leg holds an explicit zero, not an empty optional, so code that dereferences the
    // spread can treat both legs alike.
    EXPECT_EQ(*basis_record.legs[1].spread, 0.0);
    // A Sunday, so the last date is the plain tenor end without a business-day adjustment.
    EXPECT_EQ(basis.last_date().value(), ymd(2030, 3, 3));

    // A copy is the same instrument (copies share it: pricing never writes it).
    CalibrationInstrument copy = basis;
    EXPECT_EQ(copy.type(), CalibrationInstrumentType::BasisSwap);
    EXPECT_EQ(copy.last_date().value(), basis.last_date().value());
}

// The pillar is the date at which a curve is pinned by the instrument. The test runs one OIS
// through each pillar setting and then a deposit, which has none.
TEST(CalibrationInstrument, OisPillarFollowsTheQuoteSetting) {
    // SOFR 1Y traded 2025-03-03: accrual 2025-03-05 to 2026-03-05, paid 2026-03-09.
    const std::string pieces(23, '_');
    struct Case {
        // Text appended to the identifier; an empty one leaves the setting out and selects the
        // default.
        std::string pillar;
        // No date means that the pillar must be refused.
        std::optional<Date> expected;
    };
    // The default equals LastRelevantDate, the payment on 2026-03-09, not the end of accrual.
    // Custom dates may lie on either bound: 2025-03-05 and 2026-03-09 pass, while one day earlier
    // or later is refused.
    const std::vector<Case> cases = {
        {"", ymd(2026, 3, 9)},
        {"MaturityDate", ymd(2026, 3, 5)},
        {"LastRelevantDate", ymd(2026, 3, 9)},
        {"CustomDate(2025-03-05)", ymd(2025, 3, 5)},
        {"CustomDate(2026-03-09)", ymd(2026, 3, 9)},
        {"CustomDate(2025-03-04)", std::nullopt},
        {"CustomDate(2026-03-10)", std::nullopt},
    };
    for (const Case& c : cases) {
        // The parser splits on underscores and finds the pillar by position. The run of 23
        // underscores leaves 22 empty pieces after the tenor, which stand for optional fields that
        // are not given.
        const Quote q = quote("OIS_USD_SOFR_1Y" + pieces + c.pillar, 0.04);
        const CalibrationInstrument ois = calibration_instrument_from_quote(q, reference, Level::Mid).take();
        // The setting comes from the quote and the dates it is checked against from the
        // instrument, so both arguments must describe the same trade. A custom date out of range
        // does not stop the build above; it is refused here.
        const Result<Date> pillar = calibration_pillar_date(q, ois);
        if (c.expected) {
            EXPECT_EQ(pillar.value(), *c.expected) << c.pillar;
        } else {
            EXPECT_EQ(error_of(pillar),
                      "Invalid value error: Custom OIS pillar must lie between effective and last relevant dates")
                << c.pillar;
        }
    }
    // Other instruments pin their last date.
    const Quote deposit = quote("FixedRateDeposit_USD_SOFR_3M", 0.04);
    const CalibrationInstrument built = calibration_instrument_from_quote(deposit, reference, Level::Mid).take();
    EXPECT_EQ(calibration_pillar_date(deposit, built).value(), ymd(2025, 6, 3));
}

// Covers the ways a residual can lack its inputs, then lists the curves an instrument would ask
// for.
TEST(CalibrationInstrument, MissingCurvesAndCurveIndices) {
    const Market market;
    // Collateral in EUR: USD rate legs discount on the USD/EUR collateral curve.
    const SingleCurveCSADiscountPolicy eur_csa(MarketIndex(Tag::ESTR), Currency::EUR);
    CalibrationCurveSet eur_curves(reference, eur_csa, market.fixed_income, market.fx);
    // The projection curve is present, so the swap can fail only on the discount curve that EUR
    // collateral calls for.
    eur_curves.insert(MarketIndex(Tag::TermSOFR3m), market.term);
    // Has policies but no curves. The errors below show that deposits and bonds name themselves in
    // the message, while swaps and OIS report a missing discount curve.
    const CalibrationCurveSet empty(reference, market.csa, market.fixed_income, market.fx);

    EXPECT_EQ(error_of(instrument("Swap_USD_TermSOFR3m_5Y", 0.04).residual(eur_curves)),
              "Not found error: Missing discount curve COLL:USD/EUR");
    EXPECT_EQ(error_of(instrument("FixedRateDeposit_USD_SOFR_3M", 0.04).residual(empty)),
              "Not found error: Missing curve SOFR for deposit");
    EXPECT_EQ(error_of(instrument("FixedRateBond_USD_SOFR_5Y_0.05", 0.04).residual(empty)),
              "Not found error: Missing curve SOFR for fixed-rate bond");
    // The sensitivity discounts the fixed payments, so it needs the curve just as the residual
    // does.
    EXPECT_EQ(error_of(instrument("OIS_USD_SOFR_5Y", 0.04).quote_sensitivity(empty)),
              "Not found error: Missing discount curve SOFR");

    // Records not made from quotes may lack what the residual reads; the index
    // is checked before its curve, the deposit rate after it.
    const CalibrationCurveSet curves = market.curves();
    // The deduced return type is a value, so each caller gets its own record to damage without
    // touching another.
    const auto data_of = [](const std::string& identifier) {
        return calibration_data(instrument(identifier, 0.04));
    };
    CalibrationInstrumentData deposit = data_of("FixedRateDeposit_USD_SOFR_3M");
    std::get<FixedRateDeposit<double>>(deposit.instrument).discount_index.reset();
    CalibrationInstrumentData unrated = data_of("FixedRateDeposit_USD_SOFR_3M");
    std::get<FixedRateDeposit<double>>(unrated.instrument).leg.rate.reset();
    CalibrationInstrumentData bond = data_of("FixedRateBond_USD_SOFR_5Y_0.05");
    std::get<BondCalibration>(bond.instrument).bond.discount_index.reset();
    CalibrationInstrumentData foreign = data_of("BasisSwap_USD_SOFR_TermSOFR3m_5Y");
    // Only the leg's index changes, and that is what the forward curve lookup follows. The legs
    // still discount on SOFR, which is present, so the error names the forward curve.
    std::get<BasisSwap<double>>(foreign.instrument).legs[1].market_index = MarketIndex(Tag::SONIA);
    struct Case {
        CalibrationInstrumentData data;
        const char* error;
    };
    const Case cases[] = {
        {deposit, "Not found error: Deposit has no market index"},
        {unrated, "Value not set error: Deposit rate not set"},
        {bond, "Not found error: Fixed-rate bond has no market index"},
        {foreign, "Not found error: Missing forward curve SONIA"},
    };
    for (const Case& c : cases) {
        // Wrapping an incomplete record succeeds; the gap shows up when the residual reads it.
        EXPECT_EQ(error_of(calibration_instrument(c.data).residual(curves)), c.error) << c.error;
    }

    // Needs the policies but no curve set, so the curves can be known before any of them exists.
    // SOFR both discounts and projects the first leg here, yet is listed once.
    const std::vector<MarketIndex> basis =
        instrument("BasisSwap_USD_SOFR_TermSOFR3m_5Y", 0.002).curve_indices(market.csa, market.fixed_income);
    EXPECT_EQ(basis, (std::vector<MarketIndex>{MarketIndex(Tag::SOFR), MarketIndex(Tag::TermSOFR3m)}));
    const std::vector<MarketIndex> swap =
        instrument("Swap_USD_TermSOFR3m_5Y", 0.04).curve_indices(eur_csa, market.fixed_income);
    // The discount curve comes first and the projection index after it, and the collateral
    // currency of the policy decides which discount curve that is.
    EXPECT_EQ(swap, (std::vector<MarketIndex>{MarketIndex::collateral(Currency::USD, Currency::EUR),
                                              MarketIndex(Tag::TermSOFR3m)}));
}

TEST(CalibrationBasket, KeepsCandidatesMatchingEveryRequestedList) {
    // The identifier is stored twice, on the candidate and in its fields, and the loop below
    // checks both in the selection. The index tenor travels in accrual_period.
    auto candidate = [](const char* id, std::optional<Period> expiry, std::optional<Period> tenor,
                        std::optional<Period> index_tenor) {
        return BasketCandidate{id, QuoteFields{.identifier = id, .tenor = tenor, .expiry = expiry,
                                               .accrual_period = index_tenor}};
    };
    const Period m3{3, TimeUnit::Months}, m12{12, TimeUnit::Months}, y1{1, TimeUnit::Years}, y5{5, TimeUnit::Years};
    // Candidates a and b differ only in writing the same expiry as 1Y and 12M; c has no expiry,
    // and d has neither a tenor nor an index tenor.
    const std::vector<BasketCandidate> candidates = {
        candidate("a", y1, y5, m3), candidate("b", m12, y5, m3), candidate("c", std::nullopt, y5, m3),
        candidate("d", y1, std::nullopt, std::nullopt)};
    struct Case {
        BasketFilter filter;
        std::vector<std::string> kept;
    };
    // An absent list filters nothing, but a list that is present and empty lets nothing through.
    // Several lists must match together: expiries 1Y or 12M with tenor 5Y keep a and b, since c
    // fails on expiry and d on tenor. BasketTenor::IndexTenor compares the tenor list with the
    // index tenor instead, so 3M matches a, b and c.
    const std::vector<Case> cases = {
        {{}, {"a", "b", "c", "d"}},
        {{.expiries = std::vector<Period>{y1}}, {"a", "d"}},  // 12M is not 1Y; no expiry never passes
        {{.tenors = std::vector<Period>{y5}}, {"a", "b", "c"}},
        {{.tenors = std::vector<Period>{m3}, .tenor = BasketTenor::IndexTenor}, {"a", "b", "c"}},
        {{.expiries = std::vector<Period>{y1, m12}, .tenors = std::vector<Period>{y5}}, {"a", "b"}},
        {{.expiries = std::vector<Period>{}}, {}},
    };
    for (const Case& c : cases) {
        const BasketSelection selection = filter_calibration_basket(candidates, c.filter);
        EXPECT_EQ(selection.identifiers, c.kept);
        // Stops the test on a size mismatch, because the loop below indexes the quotes up to the
        // expected count. Quotes and identifiers run in parallel and keep the order of the
        // candidates.
        ASSERT_EQ(selection.quotes.size(), c.kept.size());
        for (std::size_t i = 0; i < c.kept.size(); ++i) EXPECT_EQ(selection.quotes[i].identifier, c.kept[i]);
    }

    EXPECT_TRUE(calendars_from_names({}).value().empty());
    EXPECT_EQ(calendars_from_names({"TARGET", "Japan"}).value().size(), 2u);
    // Two names are unknown here and the first one is reported, with the same error that a direct
    // lookup of that name gives.
    EXPECT_EQ(error_of(calendars_from_names({"TARGET", "Narnia", "Mars"})),
              error_of(Calendar::from_str("Narnia")));
}

}  // namespace
}  // namespace corvane
