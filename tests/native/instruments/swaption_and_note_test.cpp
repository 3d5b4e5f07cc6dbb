/*
 * Checks how European swaptions and floating-rate notes are built: which missing term is reported,
 * what unset terms default to, and how terms reach the underlying swap or the note's leg. Each
 * test starts from a complete builder, edits a copy and builds it with double or DualFwd. Active
 * builds run between start_recording and stop_recording, after which the rate or spread must carry
 * no tape node.
 */
#include <gtest/gtest.h>

#include "check_order.hpp"
#include "instruments/fixedincome/floating_rate_note.hpp"
#include "instruments/rates/european_swaption.hpp"

namespace corvane {
namespace {

using testing_support::error_text;
using testing_support::expect_check_order;
using Tag = MarketIndex::Tag;

Date ymd(int y, unsigned m, unsigned d) { return Date::from_ymd(y, m, d); }

MakeEuropeanSwaption full_swaption() {
    // Start date and swaption type are left unset so that their defaults can be tested. The
    // underlying runs for five years from expiry to maturity.
    MakeEuropeanSwaption b;
    b.identifier = "SWPN";
    b.strike = 0.035;
    b.notional = 1.0;
    b.expiry_date = ymd(2026, 1, 15);
    b.maturity_date = ymd(2031, 1, 15);
    b.market_index = MarketIndex(Tag::TermSOFR3m);
    b.currency = Currency::USD;
    b.rate_definition = RateDefinition{DayCounter::Actual360, Compounding::Simple, Frequency::Annual};
    return b;
}

MakeFloatingRateNote full_note() {
    // Spread, units and discount index stay unset; ChecksDefaultsAndDiscountIndex reads their
    // defaults from this builder before it overrides them.
    MakeFloatingRateNote b;
    b.identifier = "FRN";
    b.notional = 100.0;
    b.start_date = ymd(2025, 1, 15);
    b.maturity_date = ymd(2027, 1, 15);
    b.currency = Currency::USD;
    b.forward_index = MarketIndex(Tag::TermSOFR3m);
    return b;
}

TEST(EuropeanSwaption, ReportsTheFirstMissingTermThenTheSwapBuildsErrors) {
    using S = MakeEuropeanSwaption;
    // The swaption has its own wording for a missing maturity_date: "Swap tenor date", where the
    // swap builder says "Maturity date". In this table the message comes before the edit.
    expect_check_order<S>("swaption", full_swaption(),
                          [](S b) { return make_european_swaption<DualFwd>(std::move(b)); },
                          {{"Strike", [](S& b) { b.strike.reset(); }},
                           {"Expiry", [](S& b) { b.expiry_date.reset(); }},
                           {"Identifier", [](S& b) { b.identifier.reset(); }},
                           {"Market index", [](S& b) { b.market_index.reset(); }},
                           {"Currency", [](S& b) { b.currency.reset(); }},
                           {"Swap tenor date", [](S& b) { b.maturity_date.reset(); }},
                           {"Notional", [](S& b) { b.notional.reset(); }},
                           {"Rate definition", [](S& b) { b.rate_definition.reset(); }}});
}

TEST(EuropeanSwaption, UnderlyingSwapStartsAtExpiryAndReceivesTheStrike) {
    struct Case {
        std::optional<Date> start;
        std::optional<SwaptionType> type;
        Date expected_start;
        SwaptionType expected_type;
    };
    // With both terms unset, the swap must start on the expiry date and the type must be Payer.
    // The second row starts five days after expiry, which shows that an explicit start date takes
    // precedence over the expiry.
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, ymd(2026, 1, 15), SwaptionType::Payer},
        {ymd(2026, 1, 20), SwaptionType::Receiver, ymd(2026, 1, 20), SwaptionType::Receiver},
    };
    for (const Case& c : cases) {
        MakeEuropeanSwaption terms = full_swaption();
        terms.start_date = c.start;
        terms.swaption_type = c.type;
        start_recording();
        const EuropeanSwaption<DualFwd> swaption = make_european_swaption<DualFwd>(terms).take();
        stop_recording();
        // The reference points into swaption, which lives until the end of the loop pass, so it
        // stays valid for the checks below.
        const Swap<DualFwd>& swap = swaption.underlying;
        EXPECT_EQ(swaption.identifier, "SWPN");
        EXPECT_EQ(swap.identifier, "SWPN_underlying");
        EXPECT_EQ(swaption.swaption_type, c.expected_type);
        EXPECT_EQ(swaption.strike, 0.035);
        // The fixed leg is received and the floating leg paid, for payers and receivers.
        EXPECT_EQ(swap.legs[0].side, Side::LongReceive);
        EXPECT_EQ(swap.legs[1].side, Side::PayShort);
        EXPECT_EQ(swap.legs[0].asset_class, AssetClass::InterestRate);
        // The strike becomes the fixed rate of the underlying. It enters as a constant, so it has
        // no node even though recording was on during the build.
        EXPECT_EQ(swap.legs[0].rate->rate.v(), 0.035);
        EXPECT_FALSE(swap.legs[0].rate->rate.has_node());
        EXPECT_EQ(swap.legs[1].spread->v(), 0.0);
        const FixedRateCoupon<DualFwd>* first = nullptr;
        // For other kinds of cashflow get_if returns null and the search goes on. Once a coupon is
        // found, the null test keeps later ones from replacing it.
        for (const Cashflow<DualFwd>& flow : swap.legs[0].cashflows)
            if (first == nullptr) first = std::get_if<FixedRateCoupon<DualFwd>>(&flow);
        // Has to be an ASSERT, because the next lines dereference the pointer.
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->accrual_start, c.expected_start);
        EXPECT_EQ(first->notional, 1.0);
    }

    const EuropeanSwaption<double> plain = make_european_swaption<double>(full_swaption()).take();
    // The swaption is a named object declared before the view, so it outlives the view even if the
    // view only refers to it.
    const EuropeanSwaptionDescriptor<double> view(plain);
    EXPECT_EQ(view.asset_class(), AssetClass::InterestRate);
    EXPECT_EQ(view.market_index(), MarketIndex(Tag::TermSOFR3m));
    EXPECT_EQ(view.currency(), Currency::USD);
}

TEST(FloatingRateNote, ChecksDefaultsAndDiscountIndex) {
    using N = MakeFloatingRateNote;
    expect_check_order<N>("note", full_note(), [](N b) { return make_floating_rate_note<double>(std::move(b)); },
                          {{"Notional", [](N& b) { b.notional.reset(); }},
                           {"Start date", [](N& b) { b.start_date.reset(); }},
                           {"Maturity date", [](N& b) { b.maturity_date.reset(); }},
                           {"Currency", [](N& b) { b.currency.reset(); }},
                           {"Forward index", [](N& b) { b.forward_index.reset(); }},
                           {"Identifier", [](N& b) { b.identifier.reset(); }}});

    const FloatingRateNote<double> note = make_floating_rate_note<double>(full_note()).take();
    EXPECT_EQ(note.units, 100.0);
    EXPECT_EQ(note.leg.side, Side::LongReceive);
    EXPECT_EQ(note.leg.asset_class, AssetClass::FixedIncome);
    EXPECT_EQ(*note.leg.spread, 0.0);
    // An unset discount index stays empty; it is not filled in from the forward index.
    EXPECT_FALSE(note.discount_index.has_value());
    std::size_t coupons = 0;
    for (const Cashflow<double>& flow : note.leg.cashflows) {
        // Counts floating coupons only, so any other cashflow on the leg does not disturb the
        // expected number.
        if (const auto* coupon = std::get_if<FloatingRateCoupon<double>>(&flow)) {
            ++coupons;
            EXPECT_EQ(coupon->notional(), 100.0);
        }
    }
    EXPECT_EQ(coupons, 8u);  // quarterly over two years

    MakeFloatingRateNote discounted = full_note();
    // The discount index has to reach both the note and its leg, and the two are checked
    // separately below. Units and spread are also moved off their defaults of 100.0 and 0.0.
    discounted.discount_index = MarketIndex(Tag::SOFR);
    discounted.units = 1.0;
    discounted.spread = 0.005;
    start_recording();
    const FloatingRateNote<DualFwd> active = make_floating_rate_note<DualFwd>(discounted).take();
    stop_recording();
    EXPECT_EQ(active.discount_index, MarketIndex(Tag::SOFR));
    EXPECT_EQ(active.leg.discount_index, MarketIndex(Tag::SOFR));
    EXPECT_EQ(active.units, 1.0);
    // The spread is a constant input like the strike of a swaption, so building under recording
    // must not give it a node.
    EXPECT_FALSE(active.leg.spread->has_node());
    EXPECT_EQ(active.leg.spread->v(), 0.005);
}

}  // namespace
}  // namespace corvane
