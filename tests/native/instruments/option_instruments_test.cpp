/*
 * Checks the functions that turn builders for FX and equity options, caps and floors, rate futures
 * and FX forwards into finished records, and the direct creation of a credit default swap. Each
 * full_ helper returns a builder that succeeds as it stands. The tests clear or change single
 * terms, pass the builder to its make_ function, and then either take() the record or compare the
 * error text. Terms the helpers leave unset, such as day counters, contract size and settlement,
 * are what the default checks rely on.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "check_order.hpp"
#include "indices/rate_index.hpp"
#include "instruments/credit/credit_default_swap.hpp"
#include "instruments/fx/fx_forward.hpp"
#include "instruments/options/cap_floor.hpp"
#include "instruments/options/european_option.hpp"
#include "instruments/rates/rate_futures.hpp"

namespace corvane {
namespace {

using testing_support::error_text;
using testing_support::expect_check_order;
using Tag = MarketIndex::Tag;

Date ymd(int y, unsigned m, unsigned d) { return Date::from_ymd(y, m, d); }

// Leaves the day counter unset so that the default can be tested. The with_ setter is called on an
// rvalue, so its result has to be assigned back to b.
MakeFxEuropeanOption full_fx_option() {
    MakeFxEuropeanOption b;
    b = std::move(b).with_identifier("FXO");
    b.expiry_date = ymd(2025, 7, 15);
    b.strike = Strike::absolute(1.1);
    b.option_type = OptionType::Call;
    b.base_currency = Currency::EUR;
    b.quote_currency = Currency::USD;
    // The pair is a term of its own, checked separately from the two currencies, and the record's
    // market index is expected to match it.
    b.fx_pair = FxPair::validate(Currency::EUR, Currency::USD).take();
    return b;
}

MakeEquityEuropeanOption full_equity_option() {
    MakeEquityEuropeanOption b;
    b.identifier = "EQO";
    b.market_index = MarketIndex::equity("XYZ");
    b.expiry_date = ymd(2026, 1, 15);
    b.strike = Strike::absolute(100.0);
    b.option_type = OptionType::Put;
    b.currency = Currency::USD;
    return b;
}

// Payment frequency and calendar are left unset, so the four quarterly caplets expected from this
// one-year cap come from the defaults. The strike is a plain number here and becomes an absolute
// Strike on each caplet.
MakeCapFloor full_cap() {
    MakeCapFloor b;
    b = std::move(b).with_identifier("C1").with_market_index(MarketIndex(Tag::TermSOFR3m));
    b.notional = 1e6;
    b.start_date = ymd(2025, 1, 15);
    b.maturity_date = ymd(2026, 1, 15);
    b.strike = 0.04;
    b.currency = Currency::USD;
    b.cap_floor_type = CapFloorType::Cap;
    return b;
}

// Sets neither contract size nor rate definition. The first falls back to 2500 and the second is
// taken from the SOFR index.
MakeRateFutures full_futures() {
    MakeRateFutures b;
    b = std::move(b).with_identifier("SFRH5").with_market_index(MarketIndex(Tag::SOFR));
    b.start_date = ymd(2025, 3, 19);
    b.end_date = ymd(2025, 6, 18);
    b.futures_price = 97.5;
    return b;
}

// Gives only the forward price and leaves the forward points unset, which is enough because either
// one will do.
MakeFxForward full_fx_forward() {
    MakeFxForward b;
    b = std::move(b).with_identifier("FWD");
    b.delivery_date = ymd(2025, 7, 15);
    b.base_currency = Currency::EUR;
    b.quote_currency = Currency::USD;
    b.forward_price = 1.12;
    return b;
}

// Each table pairs the name of a term with the edit that clears it from a complete builder, so a
// new required term needs a row here as well as a value in its full_ helper.
TEST(OptionAndFxInstruments, ReportTheFirstMissingTerm) {
    using O = MakeFxEuropeanOption;
    expect_check_order<O>("fx option", full_fx_option(), make_fx_option,
                          {{"Identifier", [](O& b) { b.identifier.reset(); }},
                           {"Expiry date", [](O& b) { b.expiry_date.reset(); }},
                           {"Strike", [](O& b) { b.strike.reset(); }},
                           {"Option type", [](O& b) { b.option_type.reset(); }},
                           {"Base currency", [](O& b) { b.base_currency.reset(); }},
                           {"Quote currency", [](O& b) { b.quote_currency.reset(); }},
                           {"FX pair", [](O& b) { b.fx_pair.reset(); }}});
    using E = MakeEquityEuropeanOption;
    expect_check_order<E>("equity option", full_equity_option(), make_equity_option,
                          {{"Identifier", [](E& b) { b.identifier.reset(); }},
                           {"Market index", [](E& b) { b.market_index.reset(); }},
                           {"Expiry date", [](E& b) { b.expiry_date.reset(); }},
                           {"Strike", [](E& b) { b.strike.reset(); }},
                           {"Option type", [](E& b) { b.option_type.reset(); }},
                           {"Currency", [](E& b) { b.currency.reset(); }}});
    using C = MakeCapFloor;
    // The cap's table starts with the notional and has the identifier next to last, whereas the
    // other four start with the identifier.
    expect_check_order<C>("cap", full_cap(), make_cap_floor,
                          {{"Notional", [](C& b) { b.notional.reset(); }},
                           {"Start date", [](C& b) { b.start_date.reset(); }},
                           {"Maturity date", [](C& b) { b.maturity_date.reset(); }},
                           {"Strike", [](C& b) { b.strike.reset(); }},
                           {"Currency", [](C& b) { b.currency.reset(); }},
                           {"Market index", [](C& b) { b.market_index.reset(); }},
                           {"Identifier", [](C& b) { b.identifier.reset(); }},
                           {"CapFloorType", [](C& b) { b.cap_floor_type.reset(); }}});
    using R = MakeRateFutures;
    expect_check_order<R>("futures", full_futures(), make_rate_futures,
                          {{"Identifier", [](R& b) { b.identifier.reset(); }},
                           {"Market index", [](R& b) { b.market_index.reset(); }},
                           {"Start date", [](R& b) { b.start_date.reset(); }},
                           {"End date", [](R& b) { b.end_date.reset(); }},
                           {"Futures price", [](R& b) { b.futures_price.reset(); }}});
    using F = MakeFxForward;
    // Clearing the price alone triggers the last error only because full_fx_forward() sets no
    // forward points. If the helper set them, this row would no longer remove both.
    expect_check_order<F>("fx forward", full_fx_forward(), make_fx_forward,
                          {{"Identifier", [](F& b) { b.identifier.reset(); }},
                           {"Delivery date", [](F& b) { b.delivery_date.reset(); }},
                           {"Base currency", [](F& b) { b.base_currency.reset(); }},
                           {"Quote currency", [](F& b) { b.quote_currency.reset(); }},
                           {"Either forward price or forward points", [](F& b) { b.forward_price.reset(); }}});
}

TEST(OptionAndFxInstruments, OptionRecordsTakeTheirDefaults) {
    const FxEuropeanOption fx = make_fx_option(full_fx_option()).take();
    // The builder has no market index set, so this one is derived from the EUR/USD pair.
    EXPECT_EQ(fx.market_index, MarketIndex::fx_pair(FxPair::validate(Currency::EUR, Currency::USD).take()));
    EXPECT_EQ(fx.day_counter, DayCounter::Actual360);
    EXPECT_EQ(fx.strike, Strike::absolute(1.1));
    // A day counter that is given must win over the Actual360 default.
    MakeFxEuropeanOption given = full_fx_option();
    given.day_counter = DayCounter::Actual365;
    EXPECT_EQ(make_fx_option(given)->day_counter, DayCounter::Actual365);

    const EquityEuropeanOption equity = make_equity_option(full_equity_option()).take();
    EXPECT_EQ(equity.day_counter, DayCounter::Actual360);
    EXPECT_EQ(equity.option_type, OptionType::Put);
    EXPECT_EQ(equity.market_index, MarketIndex::equity("XYZ"));

    // Each currency is presented as an Fx instrument without an index of its own.
    const FxCurrencyDescriptor base(fx.base_currency);
    EXPECT_EQ(base.asset_class(), AssetClass::Fx);
    // The base currency alone does not identify a pair, so its descriptor has no market index,
    // although the option itself has one.
    EXPECT_FALSE(base.market_index().has_value());
    EXPECT_EQ(base.currency(), Currency::EUR);
}

TEST(CapFloor, OneCapletPerPeriodFixingOnItsStart) {
    const CapFloor cap = make_cap_floor(full_cap()).take();
    // Each period starts on the date the previous one ends. These start dates are all weekdays, so
    // the fixing dates below equal them without adjustment.
    const std::vector<std::pair<Date, Date>> periods = {{ymd(2025, 1, 15), ymd(2025, 4, 15)},
                                                        {ymd(2025, 4, 15), ymd(2025, 7, 15)},
                                                        {ymd(2025, 7, 15), ymd(2025, 10, 15)},
                                                        {ymd(2025, 10, 15), ymd(2026, 1, 15)}};
    // Stops the test on a wrong count, since the loop indexes caplets by the number of expected
    // periods.
    ASSERT_EQ(cap.caplets.size(), periods.size());
    for (std::size_t i = 0; i < periods.size(); ++i) {
        const CapletFloorlet& caplet = cap.caplets[i];
        EXPECT_EQ(caplet.identifier,
                  "C1:" + periods[i].first.to_string() + "-" + periods[i].second.to_string());
        EXPECT_EQ(caplet.fixing_date, periods[i].first);
        EXPECT_EQ(caplet.start_accrual_date, periods[i].first);
        EXPECT_EQ(caplet.end_accrual_date, periods[i].second);
        EXPECT_EQ(caplet.payment_date, periods[i].second);
        EXPECT_EQ(caplet.payoff_type, CapletFloorletType::Caplet);
        EXPECT_EQ(caplet.strike, Strike::absolute(0.04));
    }
    // The loop builds its expected names with to_string() and so would follow a change in the date
    // format. This literal fixes the format itself.
    EXPECT_EQ(cap.caplets[0].identifier, "C1:2025-01-15-2025-04-15");
    EXPECT_EQ(cap.start_date, ymd(2025, 1, 15));
    EXPECT_EQ(cap.maturity_date, ymd(2026, 1, 15));

    // A floor of one period: one floorlet. ModifiedFollowing by default moves a
    // Saturday maturity to Monday on a weekend calendar.
    MakeCapFloor floor = full_cap();
    floor.cap_floor_type = CapFloorType::Floor;
    floor.payment_frequency = Frequency::Annual;
    floor.calendar = Calendar::weekends_only();
    floor.start_date = ymd(2025, 1, 17);
    floor.maturity_date = ymd(2026, 1, 17);
    const CapFloor one = make_cap_floor(floor).take();
    ASSERT_EQ(one.caplets.size(), 1u);
    EXPECT_EQ(one.caplets[0].payoff_type, CapletFloorletType::Floorlet);
    // The record holds the adjusted maturity, 19 January, not the 17 January given to the builder.
    EXPECT_EQ(one.maturity_date, ymd(2026, 1, 19));

    // Unadjusted periods starting on a Saturday fix on the Friday before, on the
    // index calendar; their dates and names stay the schedule's.
    MakeCapFloor weekend = full_cap();
    weekend.start_date = ymd(2025, 2, 15);
    weekend.maturity_date = ymd(2025, 11, 15);
    // The null calendar leaves the Saturday dates in the schedule, so a fixing that moves can only
    // come from the index calendar.
    weekend.calendar = Calendar::null_calendar();
    const CapFloor from_saturday = make_cap_floor(weekend).take();
    // Pairs of accrual start and fixing date. Only the first start, Saturday 15 February, moves,
    // back to Friday the 14th. The maturity, 15 November, is a Saturday too, but no period starts
    // there, so it has no fixing.
    const std::vector<std::pair<Date, Date>> starts_and_fixings = {
        {ymd(2025, 2, 15), ymd(2025, 2, 14)}, {ymd(2025, 5, 15), ymd(2025, 5, 15)}, {ymd(2025, 8, 15), ymd(2025, 8, 15)}};
    ASSERT_EQ(from_saturday.caplets.size(), starts_and_fixings.size());
    for (std::size_t i = 0; i < starts_and_fixings.size(); ++i) {
        EXPECT_EQ(from_saturday.caplets[i].start_accrual_date, starts_and_fixings[i].first);
        EXPECT_EQ(from_saturday.caplets[i].fixing_date, starts_and_fixings[i].second);
    }
    EXPECT_EQ(from_saturday.caplets[0].identifier, "C1:2025-02-15-2025-05-15");

    // Equal start and maturity leave a single schedule date and so no period, which is reported as
    // an error instead of giving a cap without caplets.
    MakeCapFloor empty = full_cap();
    empty.maturity_date = empty.start_date;
    EXPECT_EQ(error_text(make_cap_floor(empty)),
              "Invalid value error: CapFloor schedule must have at least two dates");
}

TEST(RateFuturesAndFxForward, DefaultsAndChecks) {
    const RateFutures futures = make_rate_futures(full_futures()).take();
    EXPECT_EQ(futures.contract_size, 2500.0);
    // With no definition given, the futures must take over the one belonging to its rate index.
    EXPECT_EQ(futures.rate_definition, MarketIndex(Tag::SOFR).to_rate_index().value()->rate_definition());
    // An equity index has no rate definition to offer, so the default cannot be filled in and the
    // build fails.
    MakeRateFutures equity = full_futures();
    equity.market_index = MarketIndex::equity("XYZ");
    EXPECT_EQ(error_text(make_rate_futures(equity)), "Invalid value error: Index is not rate index");
    const RateDefinition given{DayCounter::Actual365, Compounding::Simple, Frequency::Quarterly};
    // The same builder succeeds once it has a definition of its own, which shows that the index
    // has to be a rate index only when the definition must come from it.
    equity.rate_definition = given;
    equity.contract_size = 1000.0;
    const RateFutures on_equity = make_rate_futures(equity).take();
    EXPECT_EQ(on_equity.rate_definition, given);
    EXPECT_EQ(on_equity.contract_size, 1000.0);

    // Terms no contract can have, each named.
    const auto futures_with = [](auto change) {
        // Each change is applied to a fresh builder, so a row fails only for its own term.
        MakeRateFutures builder = full_futures();
        change(builder);
        return error_text(make_rate_futures(builder));
    };
    // The errors are computed while the table is initialised, and the loop below only compares
    // text. The bounds differ: a contract size of 0 is refused, while the price has to be
    // non-negative. The full wording is compared, including how numbers are printed, such as -2500
    // without decimals and NaN by name.
    const struct {
        std::string error;
        const char* expected;
    } refused[] = {
        {futures_with([](MakeRateFutures& b) { b.end_date = b.start_date; }),
         "Invalid value error: RateFutures period from 2025-03-19 to 2025-03-19 is empty or reversed: end_date must "
         "be after start_date"},
        {futures_with([](MakeRateFutures& b) { b.end_date = ymd(2025, 3, 18); }),
         "Invalid value error: RateFutures period from 2025-03-19 to 2025-03-18 is empty or reversed: end_date must "
         "be after start_date"},
        {futures_with([](MakeRateFutures& b) { b.futures_price = -97.5; }),
         "Invalid value error: RateFutures futures_price must be a finite non-negative price, got -97.5"},
        {futures_with([](MakeRateFutures& b) { b.futures_price = std::nan(""); }),
         "Invalid value error: RateFutures futures_price must be a finite non-negative price, got NaN"},
        {futures_with([](MakeRateFutures& b) { b.contract_size = -2500.0; }),
         "Invalid value error: RateFutures contract_size must be finite and positive, got -2500"},
        {futures_with([](MakeRateFutures& b) { b.contract_size = 0.0; }),
         "Invalid value error: RateFutures contract_size must be finite and positive, got 0"},
        {[] {
             // Base and quote are both EUR, and the error comes from the FxPair check, not from a
             // check of the forward's own.
             MakeFxForward same = full_fx_forward();
             same.quote_currency = Currency::EUR;
             return error_text(make_fx_forward(same));
         }(),
         "Invalid value error: FxPair: base and quote must differ, got EUR/EUR"},
    };
    for (const auto& row : refused) EXPECT_EQ(row.error, row.expected);

    const FxForward deliverable = make_fx_forward(full_fx_forward()).take();
    EXPECT_TRUE(std::holds_alternative<DeliverableSettlement>(deliverable.settlement));
    EXPECT_EQ(deliverable.day_counter, DayCounter::Actual360);
    EXPECT_EQ(deliverable.forward_price, 1.12);
    // Forward points that were not given stay empty; they are not worked out from the price.
    EXPECT_FALSE(deliverable.forward_points.has_value());

    // When both are given, each is stored as it came and neither replaces the other.
    MakeFxForward both = full_fx_forward();
    both.forward_points = 0.0012;
    const FxForward stored = make_fx_forward(both).take();
    EXPECT_EQ(stored.forward_price, 1.12);
    EXPECT_EQ(stored.forward_points, 0.0012);

    // A non-deliverable forward may fix on its delivery date, not after it.
    struct Case {
        Date fixing;
        const char* error;
    };
    // Delivery is on 15 July, so fixing on the 15th is the last date accepted and the 16th the
    // first refused. An empty expected text means success.
    for (const Case& c : {Case{ymd(2025, 7, 15), ""},
                          Case{ymd(2025, 7, 16), "Invalid value error: NDF fixing date cannot be after delivery date"}}) {
        MakeFxForward ndf = full_fx_forward();
        ndf.settlement = NonDeliverableSettlement{Currency::USD, c.fixing};
        EXPECT_EQ(error_text(make_fx_forward(ndf)), c.error);
    }
}

TEST(CreditDefaultSwap, ChecksIndexDatesAndRecovery) {
    // NaN needs its own row because its comparisons with 0 and 1 are both false: a check that
    // refuses only values below 0 or from 1 upward would let it through.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        MarketIndex index;
        Date maturity;
        double recovery;
        const char* error;
    };
    const MarketIndex xyz = MarketIndex::credit("XYZ");
    // Some rows are wrong in several ways to show the order of the checks. The equity row also has
    // a maturity before the start and a recovery of 1, yet the index is reported. The next has a
    // maturity equal to the start and a recovery of 1, and the date is reported. A recovery of 0
    // is allowed, 1 is not.
    const std::vector<Case> cases = {
        {xyz, ymd(2030, 3, 20), 0.4, ""},
        {xyz, ymd(2030, 3, 20), 0.0, ""},
        {MarketIndex::equity("XYZ"), ymd(2024, 1, 1), 1.0,
         "Invalid value error: CDS credit index must be MarketIndex::Credit, got EQ:XYZ"},
        {xyz, ymd(2025, 3, 20), 1.0, "Invalid value error: CDS maturity date must be after start date"},
        {xyz, ymd(2030, 3, 20), 1.0, "Invalid value error: CDS recovery must be in [0, 1), got 1"},
        {xyz, ymd(2030, 3, 20), -0.25, "Invalid value error: CDS recovery must be in [0, 1), got -0.25"},
        {xyz, ymd(2030, 3, 20), nan, "Invalid value error: CDS recovery must be in [0, 1), got NaN"},
    };
    for (const Case& c : cases) {
        // Everything but the index, maturity and recovery is constant, with the start on
        // 2025-03-20, so an error can be traced to one of those three.
        const Result<CreditDefaultSwap> cds =
            CreditDefaultSwap::create("CDS", c.index, MarketIndex(Tag::SOFR), Currency::USD, ymd(2025, 3, 20),
                                      c.maturity, 0.01, c.recovery, Frequency::Quarterly, DayCounter::Actual360);
        EXPECT_EQ(error_text(cds), c.error) << c.recovery;
    }
}

}  // namespace
}  // namespace corvane
