// What a netting-set run refuses, and in which words: its configuration, its sets'
// terms and curves, the FX a set converts and a set too large to run.
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "netting_set_run_fixture.hpp"

namespace corvane {
namespace {

using namespace run_test;

// One Case serves for both halves: the refusal leaves it usable, and changing the path count is
// enough to make it run.
TEST(NettingSetRun, NoPathsAreRefusedAndNoClaimsGiveZeros) {
    Case c;
    c.n_paths = 0;
    EXPECT_EQ(c.run().error().to_string(),
              "Invalid value error: XvaConfig n_paths must be from 1 to 4294967296 (2**32), got 0 (field `n_paths`)");

    c.n_paths = 3;
    c.sets = [](const CsaTerms& terms) {
        std::map<std::string, NettingSet> sets;
        // The set has CSA terms, so it is not refused for lacking them. It has no claims, which is
        // allowed.
        sets.emplace("empty", NettingSet::with_csa_terms(std::vector<CashflowClaim>{}, terms));
        return sets;
    };
    const XvaRunResult empty = c.run().take();
    // With no payment to set the horizon, the grid still runs out to twelve months. In quarterly
    // steps that is the reference date and four more, hence the five totals below.
    EXPECT_EQ(empty.exposures[0].dates.back(), reference().advance(12, TimeUnit::Months));
    // Paths are counted even though there was nothing to value on them, so an average over them
    // divides by 3 and not by 0.
    EXPECT_EQ(empty.exposures[0].sums.paths, 3u);
    EXPECT_EQ(empty.exposures[0].sums.total, std::vector<double>(5, 0.0));
}

// A set "eur" of one EUR flow under a USD CSA, with ESTR, the EUR collateral curve
// driven by it and an FX model of EUR.
void euro_set(Case& c) {
    const MarketIndex estr = MarketIndex::Tag::ESTR;
    c.curves = {CurveSpec{sofr}, CurveSpec{estr, 0.02}, CurveSpec{eur_collateral, 0.02}};
    // ESTR carries the EUR rate factor with its own parameters, and the collateral curve inherits
    // them through its driver. The rows below that change this set-up each take away or replace
    // one part of it.
    c.models = {fixed_model(sofr, 0.03, 0.01), fixed_model(estr, 0.03, 0.008),
                LgmModelConfig{eur_collateral, std::nullopt, std::nullopt, estr}};
    // Volatility 0.1 and correlation 0.2, in that order; both are within the limits that other
    // rows of the test go beyond.
    c.fx = {{Currency::EUR, 0.1, 0.2}};
    // The rate goes in through the hook that adjusts the environment. A row that assigns `adjust`
    // again after calling this function therefore removes the rate.
    c.adjust = [](PricingEnvironment& env) { env.fx.insert(Currency::EUR, Currency::USD, DualFwd(1.1)); };
    c.sets = [](const CsaTerms& terms) {
        std::map<std::string, NettingSet> sets;
        sets.emplace("eur", NettingSet::with_csa_terms({xva_test::claim("E", reference().advance(2, TimeUnit::Years),
                                                                        1e6, Side::LongReceive, KnownAmount{0.1},
                                                                        std::nullopt, Currency::EUR)},
                                                       terms));
        return sets;
    };
}

// Each row takes a working Case, breaks it and expects one exact message. Several rows break two
// things at once: the message they expect then fixes which check comes first, so moving a check in
// the run can fail a row whose own rule has not changed.
TEST(NettingSetRun, ReportsEveryCheck) {
    // One pillar at one year and extrapolation switched off, so the curve cannot answer for
    // exposure dates away from that pillar.
    ZeroRateCurveData spread_data{reference(), {reference().advance(1, TimeUnit::Years)}, {0.01},
                                  RateDefinition{DayCounter::Actual365, Compounding::Continuous, Frequency::Annual},
                                  Interpolator::Linear, false, std::nullopt};
    struct Row {
        std::function<void(Case&)> adjust;
        std::string message;
    };
    // The frequencies that have a step, as both frequency rows quote them. A frequency added to
    // the library's list must be added here in the same place.
    const std::string stepping =
        "Annual, Semiannual, EveryFourthMonth, Quarterly, Bimonthly, Monthly, EveryFourthWeek, Biweekly, Weekly, Daily";
    const std::vector<Row> rows{
        {[](Case& c) {
             // Set "a" has no CSA terms and "z" has a negative threshold. The error is about "z",
             // so the terms that are present are checked in all sets before a set without terms is
             // refused.
             c.sets = [](const CsaTerms& terms) {
                 std::map<std::string, NettingSet> sets;
                 // Filled in member by member, since with_csa_terms would give the set its terms.
                 sets.emplace("a", NettingSet{"a", xva_test::payer_swap("S", 1.0, 0.03, 2), std::nullopt, nullptr});
                 CsaTerms negative = terms;
                 negative.own_threshold = -1.0;
                 sets.emplace("z", NettingSet::with_csa_terms(xva_test::payer_swap("T", 1.0, 0.03, 2), negative));
                 return sets;
             };
         },
         "Netting set 'z': Invalid value error: CSA own_threshold must be finite and non-negative"},
        // Terms made natively are checked by the run as the binding checks them when read.
        {[](Case& c) { c.terms.recovery = 1.0; },
         "Netting set 'clientA': Invalid value error: CSA recovery must be finite, at least 0 and below 1 (a "
         "fraction: 0.4 is 40 %)"},
        {[](Case& c) { c.terms.credit_spread = -1e-4; },
         "Netting set 'clientA': Invalid value error: CSA credit_spread must be within [0, 1] (a decimal rate: 0.01 "
         "is 100 bp)"},
        {[](Case& c) {
             // The same set "a" without terms, now beside a sound one: with no bad terms left to
             // report, its missing CSA is what stops the run.
             c.sets = [](const CsaTerms& terms) {
                 std::map<std::string, NettingSet> sets;
                 sets.emplace("a", NettingSet{"a", xva_test::payer_swap("S", 1.0, 0.03, 2), std::nullopt, nullptr});
                 sets.emplace("b", NettingSet::with_csa_terms(xva_test::payer_swap("T", 1.0, 0.03, 2), terms));
                 return sets;
             };
         },
         "Invalid value error: Netting set 'a' has no CSA terms; build it with NettingSet::with_csa_terms"},
        {[](Case& c) {
             // A EUR flow under USD collateral is discounted on COLL:EUR/USD, a curve this Case
             // neither builds nor models. The message names the trade as well as the set, because
             // it is the trade's currency that asks for the curve.
             c.sets = [](const CsaTerms& terms) {
                 std::map<std::string, NettingSet> sets;
                 sets.emplace("eur", NettingSet::with_csa_terms(
                                         {xva_test::claim("E", reference().advance(1, TimeUnit::Years), 1.0,
                                                          Side::LongReceive, KnownAmount{1.0}, std::nullopt,
                                                          Currency::EUR)},
                                         terms));
                 return sets;
             };
         },
         "Netting set 'eur', trade 'E': Not found error: Discount curve COLL:EUR/USD resolved by a CSA discount "
         "policy is not configured in the XVA engine; build the curve in the pricing context and add an "
         "LgmModelConfig for it"},
        {[](Case& c) {
             // Margin is switched on and SOFR is left without a model. The set has no claims, so
             // no discount curve can be missing first and the check on the remuneration curve is
             // reached.
             c.terms.variation_margin = true;
             // The term curve gets parameters of its own here and does not use SOFR as its driver,
             // so the model list is valid by itself and the error comes from the set.
             c.models = {fixed_model(term, 0.03, 0.01)};
             c.sets = [](const CsaTerms& terms) {
                 std::map<std::string, NettingSet> sets;
                 sets.emplace("v", NettingSet::with_csa_terms(std::vector<CashflowClaim>{}, terms));
                 return sets;
             };
         },
         "Not found error: Netting set 'v' requires simulated CSA remuneration curve SOFR"},
        // A set under another CSA than the context's is refused before anything else of
        // it is checked; terms remunerated at an index of another currency already are.
        {[](Case& c) {
             // Currency and index contradict each other: collateral in EUR remunerated at a USD
             // index. The terms are refused by themselves, before they are compared with the
             // context.
             c.terms.variation_margin = true;
             c.terms.collateral_currency = Currency::EUR;
         },
         "Netting set 'clientA': Invalid value error: CsaTerms: collateral_index SOFR is a USD index, but "
         "collateral_currency is EUR; collateral is remunerated at an index of its own currency: give "
         "collateral_index ESTR for EUR collateral"},
        {[](Case& c) {
             // These terms agree with each other, ESTR for EUR, but not with the context's SOFR in
             // USD. The model list lacks SOFR too, and the expected message shows that the
             // comparison with the context comes before the search for curves.
             c.terms.collateral_index = MarketIndex::Tag::ESTR;
             c.terms.collateral_currency = Currency::EUR;
             c.models = {fixed_model(term, 0.03, 0.01)};
         },
         "Invalid value error: Netting set 'clientA' has a CSA on ESTR in EUR, but the context's CSA policy is SOFR "
         "in USD; its flows would be discounted under one and its figures reported under the other: run it in a "
         "PricingContext whose csa_policy is its CSA's, ESTR in EUR (one context per CSA)"},
        // Every set's discount curves are checked before any set's collateral.
        {[](Case& c) {
             // Set "a" would fail on its remuneration curve and set "b" on its discount curve. The
             // error names "b", although "a" comes first by name, which shows that the two checks
             // are separate passes over the sets.
             c.terms.variation_margin = true;
             c.models = {fixed_model(term, 0.03, 0.01)};
             c.sets = [](const CsaTerms& terms) {
                 std::map<std::string, NettingSet> sets;
                 sets.emplace("a", NettingSet::with_csa_terms(std::vector<CashflowClaim>{}, terms));
                 // This set takes the fixture's plain terms, not the Case's terms that have margin
                 // switched on, so what it shows is the missing discount curve.
                 sets.emplace("b", NettingSet::with_csa_terms(
                                       {xva_test::claim("E", reference().advance(1, TimeUnit::Years), 1.0,
                                                        Side::LongReceive, KnownAmount{1.0}, std::nullopt,
                                                        Currency::EUR)},
                                       xva_test::plain_terms()));
                 return sets;
             };
         },
         "Netting set 'b', trade 'E': Not found error: Discount curve COLL:EUR/USD resolved by a CSA discount policy "
         "is not configured in the XVA engine; build the curve in the pricing context and add an LgmModelConfig for "
         "it"},
        {[](Case& c) { c.models = {fixed_model(term, 0.03, 0.01)}; },
         "Netting set 'clientA', trade 'S1': Not found error: Discount curve SOFR resolved by a CSA discount policy "
         "is not configured in the XVA engine; let SOFR, a curve every context of USD builds, carry the USD rate "
         "factor: add an LgmModelConfig for SOFR with its own `lambda` and `parameter_source`; give the "
         "LgmModelConfig for TermSOFR3m the `driver` SOFR"},
        {[](Case& c) {
             // The same missing SOFR model as in the row above, but with no claims to ask for it.
             // The run still needs its base curve, and since no trade or set is to blame, the
             // message names neither.
             c.models = {fixed_model(term, 0.03, 0.01)};
             c.sets = [](const CsaTerms& terms) {
                 std::map<std::string, NettingSet> sets;
                 sets.emplace("clientA", NettingSet::with_csa_terms(std::vector<CashflowClaim>{}, terms));
                 return sets;
             };
         },
         "Not found error: System (base) discount curve SOFR not configured in the XVA engine; let SOFR, a curve "
         "every context of USD builds, carry the USD rate factor: add an LgmModelConfig for SOFR with its own "
         "`lambda` and `parameter_source`; give the LgmModelConfig for TermSOFR3m the `driver` SOFR"},
        {[](Case& c) { c.terms.credit_index = MarketIndex::Tag::SOFR; },
         "Not found error: Netting set 'clientA' references credit curve SOFR, but it was not bootstrapped in the "
         "pricing context"},
        {[](Case& c) { c.terms.funding_index = MarketIndex::Tag::SONIA; },
         "Not found error: Netting set 'clientA' references funding curve SONIA, but it was not bootstrapped in the "
         "pricing context"},
        {[spread_data](Case& c) {
             // The funding curve is one the context has, so the check on the index passes and the
             // failure comes from reading the spread curve at the exposure dates.
             c.terms.funding_index = sofr;
             c.terms.funding_spread_curve = ZeroRateCurve<double>::from_curve_data(spread_data).take();
         },
         "Interpolation error: Zero curve extrapolation is disabled"},
        {[](Case& c) {
             // Finite pillar rates whose linear extrapolation overflows before the first quarter.
             ZeroRateCurveData steep{reference(), {reference().add_days(1), reference().add_days(2)}, {1e308, 1.7e308},
                                     RateDefinition{DayCounter::Actual365, Compounding::Continuous, Frequency::Annual},
                                     Interpolator::Linear, true, std::nullopt};
             // The rates are 1e308 after one day and 1.7e308 after two, rising by 0.7e308 a day.
             // At 2025-04-15, day 90, the line would stand near 6.3e309, beyond the largest double
             // of about 1.8e308, so the spread becomes infinite. Checking the pillars alone would
             // not catch this, as they are finite.
             c.terms.funding_spread_curve = ZeroRateCurve<double>::from_curve_data(steep).take();
         },
         "Invalid value error: Non-finite funding spread at 2025-04-15"},
        {[](Case& c) { c.frequency = Frequency::OtherFrequency; },
         "Invalid value error: XvaConfig frequency OtherFrequency has no step: give `frequency` one of " + stepping +
             " (field `frequency`)"},
        {[](Case& c) { c.frequency = Frequency::Once; },
         "Invalid value error: XvaConfig frequency Once has no step: give `frequency` one of " + stepping +
             " (field `frequency`)"},
        {[](Case& c) { c.fx = {{Currency::EUR, std::numeric_limits<double>::quiet_NaN(), 0.0}}; },
         "Invalid value error: FX model for EUR: fx_vol must be finite and non-negative, got NaN (field "
         "`fx_configs[0].fx_vol`)"},
        {[](Case& c) { c.fx = {{Currency::EUR, 10.5, 0.0}}; },
         "Invalid value error: FX model for EUR: fx_vol of 10.5 looks off by a power of ten: a lognormal (Black) "
         "volatility is read as a decimal (0.2 is 20 % a year) and is at most 10 (field `fx_configs[0].fx_vol`)"},
        {[](Case& c) { c.fx = {{Currency::EUR, 0.1, 1.5}}; },
         "Invalid value error: FX model for EUR: rho must be finite and within [-1, 1], got 1.5 (field "
         "`fx_configs[0].rho`)"},
        {[](Case& c) { c.fx = {{Currency::EUR, 0.1, 0.0}, {Currency::GBP, 0.1, 0.0}, {Currency::EUR, 0.2, 0.9}}; },
         "Invalid value error: FxModelConfig for EUR is given twice in fx_configs (fx_configs[0] and fx_configs[2]); keep one entry "
         "per currency: the two differ, keep the one you mean and remove the other"},
        {[](Case& c) { c.models.push_back(fixed_model(sofr, 0.05, 0.02)); },
         "Invalid value error: LgmModelConfig for SOFR is given twice in model_configs (model_configs[0] and model_configs[2]); keep one "
         "entry per curve: the two differ, keep the one you mean and remove the other"},
        // A configured curve the context has not built is asked only of the sets that read it.
        {[](Case& c) { c.curves = {CurveSpec{sofr}}; },
         "Netting set 'clientA', trade 'S1': Not found error: Discount curve not found for index TermSOFR3m; the "
         "LgmModelConfig for TermSOFR3m simulates it: build the curve in the pricing context"},
        // What a set converts is named with the set, the trade and the entry to add.
        {[](Case& c) {
             // Curves, models and rate are all in place, and only the FX entry is taken out, so
             // the message can say exactly which entry to add.
             euro_set(c);
             c.fx.clear();
         },
         "Netting set 'eur', trade 'E': Not found error: No FX model converts EUR into USD: add an FxModelConfig for "
         "EUR to fx_configs"},
        {[](Case& c) {
             euro_set(c);
             // Replaces the hook that stored the EUR/USD rate with one that does nothing. The FX
             // entry remains, so the run gets past the missing-model check and stops at the spot.
             // The assignment has to follow euro_set, which would otherwise put the rate back.
             c.adjust = [](PricingEnvironment&) {};
         },
         "Netting set 'eur', trade 'E': Not found error: FX spot not found for EUR/USD; add a EUR/USD rate (or a "
         "chain of rates) to the context's FxStore"},
        {[](Case& c) {
             euro_set(c);
             // A EUR curve driven by a USD one would be read on the wrong rate factor. This is a
             // rule on the model entries, so the message names no netting set; it also suggests an
             // entry for ESTR, which this list leaves out.
             c.models = {fixed_model(sofr, 0.03, 0.01), LgmModelConfig{eur_collateral, std::nullopt, std::nullopt, sofr}};
         },
         "Invalid value error: LgmModelConfig for COLL:EUR/USD: its `driver` SOFR is a USD curve, but COLL:EUR/USD "
         "is a EUR curve, read on the EUR rate factor; let ESTR, a curve every context of EUR builds, carry the EUR "
         "rate factor: add an LgmModelConfig for ESTR with its own `lambda` and `parameter_source`; give the "
         "LgmModelConfig for COLL:EUR/USD the `driver` ESTR"},
    };
    // A fresh Case for each row, so no change carries over. The path count is set before `adjust`,
    // which leaves a row free to override it, and it can be small because every row is expected to
    // be refused.
    for (const Row& row : rows) {
        Case c;
        c.n_paths = 2;
        row.adjust(c);
        const Result<XvaRunResult> result = c.run();
        // Leaves the test if a row runs through, before its error is read, and prints the message
        // that was expected.
        ASSERT_FALSE(result.ok()) << row.message;
        EXPECT_EQ(result.error().to_string(), row.message);
    }
}

// A set whose working memory passes the bound is refused, named, before any path of
// the run: the small sets before it in name order are not run first.
TEST(NettingSetRun, ASetTooLargeIsRefusedBeforeAnyPath) {
    Case c;
    // A daily grid makes memory the limit: the number of dates grows with the longest trade, so
    // thirty years cost far more than the five years of the small sets.
    c.frequency = Frequency::Daily;
    c.sets = [](const CsaTerms& terms) {
        std::map<std::string, NettingSet> sets;
        // Six sets that would fit, all before "z" in the map's name order. If sizes were checked
        // set by set as the run went along, their paths would be simulated before the refusal.
        for (const char* name : {"a", "b", "c", "d", "e", "f"})
            sets.emplace(name, NettingSet::with_csa_terms(xva_test::payer_swap(name, 1e6, 0.03, 5, term), terms));
        std::vector<CashflowClaim> large;
        // One hundred swaps of thirty years, each with its own identifier, joined into a single
        // set: many claims times many dates is what takes it past the bound.
        for (int k = 0; k < 100; ++k) {
            const std::vector<CashflowClaim> swap = xva_test::payer_swap("L" + std::to_string(k), 1e6, 0.03, 30);
            large.insert(large.end(), swap.begin(), swap.end());
        }
        sets.emplace("z", NettingSet::with_csa_terms(std::move(large), terms));
        return sets;
    };
    RunMonitor monitor([](std::uint64_t, std::uint64_t) { return false; });
    const Result<XvaRunResult> refused = c.run(2, &monitor);
    ASSERT_FALSE(refused.ok());
    // Searching backwards from position 0 can match at the start alone, so this tests the
    // beginning of the message. The amount of memory that follows is left open, and the estimate
    // can change without breaking the test.
    EXPECT_EQ(refused.error().to_string().rfind("Invalid value error: Netting set 'z' needs about ", 0), 0u)
        << refused.error().to_string();
    // The monitor has counted no path, which shows that the refusal came before the small sets
    // were simulated. The error alone would not show this.
    EXPECT_EQ(monitor.done(), 0u);
}

}  // namespace
}  // namespace corvane
