/*
 * Pins down the identifier grammar of the quote kinds: which QuoteFields an accepted text yields,
 * and the exact error text of a refused one. Each test holds tables of rows and feeds them one by
 * one to expect_parsed or expect_refused, which call parse_quote_identifier with an underscore as
 * separator. The first test covers rules that come before or apply across kinds, the second the
 * rate and bond kinds, the third options, FX forwards and credit. A new rule normally needs a row
 * in both sorts of table, since error texts are compared in full.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "quotes/quote_identifier.hpp"

namespace corvane {
namespace {

using Tag = MarketIndex::Tag;

Period years(int n) { return Period(n, TimeUnit::Years); }
Period months(int n) { return Period(n, TimeUnit::Months); }

// One accepted identifier with the fields it must produce. Rows use designated initializers, so a
// field that a row does not name keeps its default in the expected value.
struct ParsedCase {
    const char* identifier;
    QuoteFields expected;  // `identifier` is filled in from the row
};

// One refused identifier with its complete error text, including the category prefix that
// to_string puts in front.
struct RefusedCase {
    const char* identifier;
    const char* shown;
};

// Parses the row and compares the result as a whole with the expected fields, so one equality
// covers a row whatever its quote kind.
void expect_parsed(const ParsedCase& row) {
    Result<QuoteFields> parsed = parse_quote_identifier(row.identifier, '_');
    // A failed ASSERT leaves only this helper, not the calling test, so the rows after a bad one
    // still run. It also keeps the dereference below from touching a failed result.
    ASSERT_TRUE(parsed.ok()) << row.identifier << ": " << parsed.error().to_string();
    QuoteFields expected = row.expected;
    // The raw text is part of the comparison, so the parser must hand back the identifier
    // unchanged. Setting it here saves writing it twice in each row, and needs the copy because
    // the row is const.
    expected.identifier = row.identifier;
    EXPECT_TRUE(*parsed == expected) << row.identifier;
}

// Requires a refusal with exactly this text; rewording a parser message means updating the rows
// that quote it.
void expect_refused(const RefusedCase& row) {
    Result<QuoteFields> parsed = parse_quote_identifier(row.identifier, '_');
    ASSERT_FALSE(parsed.ok()) << row.identifier;
    EXPECT_EQ(parsed.error().to_string(), row.shown) << row.identifier;
}

TEST(QuoteIdentifier, Grammar) {
    // The checks run in stages. Fewer than three pieces is refused first, so OIS_USD fails on its
    // count although OIS is a known type, and empty text counts as one empty piece. Next the first
    // piece must match a type by exact case; a leading separator makes that piece empty, hence the
    // blank at the end of its message. OIS_USD_SOFR passes both stages and fails on the minimum of
    // its own kind, which is four pieces.
    const RefusedCase refused[] = {
        {"OIS_USD", "Invalid value error: Identifier has fewer than 3 parts: OIS_USD"},
        {"", "Invalid value error: Identifier has fewer than 3 parts: "},
        {"Ois_USD_SOFR_1Y", "Invalid value error: Unknown instrument type in identifier: Ois"},
        {"_OIS_USD_SOFR_1Y", "Invalid value error: Unknown instrument type in identifier: "},
        {"OIS_USD_SOFR", "Invalid value error: OIS identifier too short: OIS_USD_SOFR"},
    };
    for (const auto& row : refused) expect_refused(row);

    // The identifier is kept exactly, trailing separator included; unknown index
    // texts become Other indices.
    const ParsedCase parsed[] = {
        {"Swap_USD_SOFR_5Y_", {.kind = QuoteKind::Swap, .currency = Currency::USD,
                               .market_index = Tag::SOFR, .tenor = years(5)}},
        {"Swap_USD_MYINDEX_5Y", {.kind = QuoteKind::Swap, .currency = Currency::USD,
                                 .market_index = MarketIndex::other("MYINDEX"), .tenor = years(5)}},
    };
    // The trailing separator in the first row adds an empty fifth piece. It falls in the frequency
    // position and reads as not given, so the frequency stays unset.
    for (const auto& row : parsed) expect_parsed(row);
    // The text of this kind differs from the word that identifiers start with, which is Swaption.
    // The text of a kind therefore cannot be used to build an identifier.
    EXPECT_EQ(to_string(QuoteKind::Swaption), "EuropeanSwaption");
}

TEST(QuoteIdentifier, RateKinds) {
    // An empty frequency piece leaves its field unset without shifting the next, as in the swap
    // with only a second frequency. Basis swaps are lenient: Yearly in the first frequency
    // position leaves both unset, even though Quarterly follows, while Yearly in the second keeps
    // the first. The cross-currency swap and the future ignore a surplus last piece. A future with
    // a trailing separator has a contract code that is set but empty, which differs from an unset
    // one. For cross-currency swaps the leading currency fills both currency and base_currency.
    const ParsedCase parsed[] = {
        {"FixedRateDeposit_USD_SOFR_3M", {.kind = QuoteKind::FixedRateDeposit, .currency = Currency::USD,
                                          .market_index = Tag::SOFR, .tenor = months(3)}},
        {"Swap_EUR_EURIBOR6m_10Y_Annual_Semiannual",
         {.kind = QuoteKind::Swap, .currency = Currency::EUR, .market_index = Tag::EURIBOR6m, .tenor = years(10),
          .frequency = Frequency::Annual, .second_frequency = Frequency::Semiannual}},
        {"Swap_USD_SOFR_5Y__Quarterly", {.kind = QuoteKind::Swap, .currency = Currency::USD,
                                         .market_index = Tag::SOFR, .tenor = years(5),
                                         .second_frequency = Frequency::Quarterly}},
        {"OIS_USD_SOFR_1Y", {.kind = QuoteKind::OIS, .currency = Currency::USD, .market_index = Tag::SOFR,
                             .tenor = years(1)}},
        {"BasisSwap_USD_SOFR_TermSOFR3m_5Y_Quarterly_Quarterly",
         {.kind = QuoteKind::BasisSwap, .currency = Currency::USD, .market_index = Tag::SOFR,
          .second_market_index = Tag::TermSOFR3m, .tenor = years(5), .frequency = Frequency::Quarterly,
          .second_frequency = Frequency::Quarterly}},
        {"BasisSwap_USD_SOFR_ESTR_5Y_Yearly_Quarterly",
         {.kind = QuoteKind::BasisSwap, .currency = Currency::USD, .market_index = Tag::SOFR,
          .second_market_index = Tag::ESTR, .tenor = years(5)}},
        {"BasisSwap_USD_SOFR_ESTR_5Y_Quarterly_Yearly",
         {.kind = QuoteKind::BasisSwap, .currency = Currency::USD, .market_index = Tag::SOFR,
          .second_market_index = Tag::ESTR, .tenor = years(5), .frequency = Frequency::Quarterly}},
        {"FixFloatCrossCurrencySwap_USD_SOFR_EUR_5Y",
         {.kind = QuoteKind::FixFloatCrossCurrencySwap, .currency = Currency::USD, .base_currency = Currency::USD,
          .quote_currency = Currency::EUR, .market_index = Tag::SOFR, .tenor = years(5)}},
        {"FloatFloatCrossCurrencySwap_USD_SOFR_ESTR_EUR_5Y_Quarterly_Annual_x",
         {.kind = QuoteKind::FloatFloatCrossCurrencySwap, .currency = Currency::USD,
          .base_currency = Currency::USD, .quote_currency = Currency::EUR, .market_index = Tag::SOFR,
          .second_market_index = Tag::ESTR, .tenor = years(5), .frequency = Frequency::Quarterly,
          .second_frequency = Frequency::Annual}},
        {"Future_USD_SOFR_", {.kind = QuoteKind::Future, .currency = Currency::USD, .market_index = Tag::SOFR,
                              .contract_code = ""}},
        {"Future_USD_SOFR_H5_extra", {.kind = QuoteKind::Future, .currency = Currency::USD,
                                      .market_index = Tag::SOFR, .contract_code = "H5"}},
        {"ConvexityAdjustment_USD_SOFR_Z5", {.kind = QuoteKind::ConvexityAdjustment, .currency = Currency::USD,
                                             .market_index = Tag::SOFR, .contract_code = "Z5"}},
        {"FixedRateBond_USD_SOFR_5Y_Semiannual_0.045_AnchorYield",
         {.kind = QuoteKind::FixedRateBond, .currency = Currency::USD, .market_index = Tag::SOFR,
          .tenor = years(5), .frequency = Frequency::Semiannual, .coupon_rate = 0.045,
          .bond_strategy = BondCalibrationStrategy::AnchorYield}},
        {"FixedRateBond_USD_SOFR_5Y", {.kind = QuoteKind::FixedRateBond, .currency = Currency::USD,
                                       .market_index = Tag::SOFR, .tenor = years(5)}},
        {"FixedRateBond_USD_SOFR_5Y_0.05", {.kind = QuoteKind::FixedRateBond, .currency = Currency::USD,
                                            .market_index = Tag::SOFR, .tenor = years(5), .coupon_rate = 0.05}},
        {"FixedRateBond_USD_SOFR_5Y_AnchorPrice",
         {.kind = QuoteKind::FixedRateBond, .currency = Currency::USD, .market_index = Tag::SOFR,
          .tenor = years(5), .bond_strategy = BondCalibrationStrategy::AnchorPrice}},
        {"FixedRateBond_USD_SOFR_5Y_inf", {.kind = QuoteKind::FixedRateBond, .currency = Currency::USD,
                                           .market_index = Tag::SOFR, .tenor = years(5),
                                           .coupon_rate = HUGE_VAL}},
    };
    // The bond rows show three optional pieces in fixed order: frequency, coupon, strategy. A
    // piece that does not read as one is tried as the next, so in FixedRateBond_USD_SOFR_5Y_0.05
    // the text 0.05 is no frequency and becomes the coupon, and AnchorPrice passes over both and
    // becomes the strategy. The coupon takes any float literal, so inf is accepted and gives
    // infinity.
    for (const auto& row : parsed) expect_parsed(row);

    // NaN compares unequal to itself, so this coupon cannot go through the equality in
    // expect_parsed and is tested with isnan.
    Result<QuoteFields> nan_coupon = parse_quote_identifier("FixedRateBond_USD_SOFR_5Y_nan", '_');
    ASSERT_TRUE(nan_coupon.ok());
    EXPECT_TRUE(std::isnan(*nan_coupon->coupon_rate));

    // Piece numbers in the messages count from 0 with the quote kind as piece 0, so the tenor of a
    // swap is piece 3. Where two pieces are bad, as in XXX_5X, the earlier one is reported.
    // Deposits and swaps refuse surplus pieces, and unlike the basis swap a plain swap refuses
    // Yearly. In the bond ending in Annual_abc, the text abc is neither frequency nor number, so
    // it is reported as an unknown strategy, the last thing it could be. Currency codes must be in
    // capitals.
    const RefusedCase refused[] = {
        {"FixedRateDeposit_USD_SOFR_3M_X",
         "Invalid value error: FixedRateDeposit identifier must contain exactly four fields: "
         "FixedRateDeposit_USD_SOFR_3M_X"},
        {"Swap_USD_SOFR_5Y_Annual_Annual_X",
         "Invalid value error: Swap identifier requires four to six fields: Swap_USD_SOFR_5Y_Annual_Annual_X"},
        {"Swap_USD_SOFR_5Y_Yearly",
         "Invalid value error: Invalid frequency: 'Yearly'; piece 4, 'Yearly'," " should be a frequency such as Annual, Semiannual or Quarterly"},
        {"Swap_USD_SOFR_5X",
         "Period operation error: Invalid time unit (X); the units are D, W, M and Y, in capitals (10Y, 6M); piece 3, '5X', should be a period such as 1Y, 6M, 2W or 10D"},
        {"BasisSwap_USD_SOFR_ESTR", "Invalid value error: BasisSwap identifier too short: BasisSwap_USD_SOFR_ESTR"},
        {"FixFloatCrossCurrencySwap_USD_SOFR_EUR",
         "Invalid value error: FixFloatCrossCurrencySwap identifier too short: FixFloatCrossCurrencySwap_USD_SOFR_EUR"},
        {"FixFloatCrossCurrencySwap_USD_SOFR_XXX_5X",
         "Invalid value error: Invalid currency: 'XXX'; piece 3, 'XXX', should be a currency code such as USD"},
        {"FloatFloatCrossCurrencySwap_USD_SOFR_ESTR_EUR",
         "Invalid value error: FloatFloatCrossCurrencySwap identifier too short: "
         "FloatFloatCrossCurrencySwap_USD_SOFR_ESTR_EUR"},
        {"Future_USD_SOFR", "Invalid value error: Future identifier too short: Future_USD_SOFR"},
        {"ConvexityAdjustment_USD_SOFR",
         "Invalid value error: ConvexityAdjustment identifier too short: ConvexityAdjustment_USD_SOFR"},
        {"FixedRateBond_USD_SOFR", "Invalid value error: FixedRateBond identifier too short: FixedRateBond_USD_SOFR"},
        {"FixedRateBond_USD_SOFR_5Y_Annual_0.05_AnchorYield_X",
         "Invalid value error: Unexpected fields in fixed-rate bond identifier: "
         "FixedRateBond_USD_SOFR_5Y_Annual_0.05_AnchorYield_X"},
        {"FixedRateBond_USD_SOFR_5Y_Annual_abc",
         "Invalid value error: Unknown fixed-rate bond calibration strategy: abc"},
        {"OIS_USD_SOFR_1Y_Annual_Annual_x", "Invalid value error: Invalid OIS optional field 3: x"},
        {"OIS_usd_SOFR_1Y",
         "Invalid value error: Invalid currency: 'usd'; piece 1, 'usd', should be a currency code such as USD"},
    };
    for (const auto& row : refused) expect_refused(row);
}

TEST(QuoteIdentifier, OptionFxAndCreditKinds) {
    // FX options carry their pair as the market index as well as in the two currency fields, so
    // several rows share this value. The FxForward rows expect no market index.
    const MarketIndex eurusd = MarketIndex::fx_pair(*FxPair::from_str("EURUSD"));
    // FX and equity options always have five pieces, with the strike type followed by its value,
    // so ATM needs a trailing separator and an empty value. Their single period fills both tenor
    // and expiry. A swaption gives expiry before tenor, while a caplet gives accrual period before
    // expiry and sets no tenor. The name of an equity is taken as it stands, so SOFR there is an
    // equity and not the rate index. FxForward accepts EUREUR, which FxCall refuses below because
    // its FxPair needs two different currencies.
    const ParsedCase parsed[] = {
        {"FxForward_EURUSD_1Y_AnchorForwardPoints",
         {.kind = QuoteKind::FxForward, .base_currency = Currency::EUR, .quote_currency = Currency::USD,
          .tenor = years(1), .fx_forward_strategy = FxForwardCalibrationStrategy::AnchorForwardPoints}},
        {"FxForward_EUREUR_1Y_AnchorOutrightPrice",
         {.kind = QuoteKind::FxForward, .base_currency = Currency::EUR, .quote_currency = Currency::EUR,
          .tenor = years(1), .fx_forward_strategy = FxForwardCalibrationStrategy::AnchorOutrightPrice}},
        {"FxCall_EURUSD_6M_Relative_0.1",
         {.kind = QuoteKind::FxCall, .base_currency = Currency::EUR, .quote_currency = Currency::USD,
          .market_index = eurusd, .tenor = months(6), .expiry = months(6), .strike = Strike::relative(0.1)}},
        {"FxPut_EURUSDX_1Y_ATM_", {.kind = QuoteKind::FxPut, .base_currency = Currency::EUR,
                                   .quote_currency = Currency::USD, .market_index = eurusd, .tenor = years(1),
                                   .expiry = years(1), .strike = Strike::atm()}},
        {"EquityPut_USD_XYZ_1Y_Absolute_100",
         {.kind = QuoteKind::EquityPut, .currency = Currency::USD, .market_index = MarketIndex::equity("XYZ"),
          .tenor = years(1), .expiry = years(1), .strike = Strike::absolute(100.0)}},
        {"EquityCall_USD_SOFR_1Y_Relative_-0.01",
         {.kind = QuoteKind::EquityCall, .currency = Currency::USD, .market_index = MarketIndex::equity("SOFR"),
          .tenor = years(1), .expiry = years(1), .strike = Strike::relative(-0.01)}},
        {"Cds_XYZ_USD_5Y", {.kind = QuoteKind::Cds, .currency = Currency::USD,
                            .market_index = MarketIndex::credit("XYZ"), .tenor = years(5)}},
        {"CapFloor_USD_SOFR_5Y_Quarterly_ATM_Normal",
         {.kind = QuoteKind::CapFloor, .currency = Currency::USD, .market_index = Tag::SOFR, .tenor = years(5),
          .frequency = Frequency::Quarterly, .strike = Strike::atm(), .volatility_type = VolatilityType::Normal}},
        {"CapFloor_USD_SOFR_5Y_ATM_Black", {.kind = QuoteKind::CapFloor, .currency = Currency::USD,
                                            .market_index = Tag::SOFR, .tenor = years(5), .strike = Strike::atm(),
                                            .volatility_type = VolatilityType::Black}},
        {"CapFloor_USD_SOFR_5Y_Absolute_Black",
         {.kind = QuoteKind::CapFloor, .currency = Currency::USD, .market_index = Tag::SOFR, .tenor = years(5),
          .strike = Strike::absolute(0.0), .volatility_type = VolatilityType::Black}},
        {"Swaption_EUR_EURIBOR6m_1Y_10Y_ATM_Normal",
         {.kind = QuoteKind::Swaption, .currency = Currency::EUR, .market_index = Tag::EURIBOR6m,
          .tenor = years(10), .expiry = years(1), .strike = Strike::atm(),
          .volatility_type = VolatilityType::Normal}},
        {"Swaption_USD_SOFR_1Y_5Y_ATM_0.0_Normal",
         {.kind = QuoteKind::Swaption, .currency = Currency::USD, .market_index = Tag::SOFR, .tenor = years(5),
          .expiry = years(1), .strike = Strike::atm(), .volatility_type = VolatilityType::Normal}},
        {"Swaption_USD_SOFR_1Y_5Y_Annual_Quarterly_Relative_-0.005_Black",
         {.kind = QuoteKind::Swaption, .currency = Currency::USD, .market_index = Tag::SOFR, .tenor = years(5),
          .expiry = years(1), .frequency = Frequency::Annual, .second_frequency = Frequency::Quarterly,
          .strike = Strike::relative(-0.005), .volatility_type = VolatilityType::Black}},
        {"CapletFloorlet_USD_TermSOFR3m_3M_1Y_Relative_0.01_Straddle_Black",
         {.kind = QuoteKind::CapletFloorlet, .currency = Currency::USD, .market_index = Tag::TermSOFR3m,
          .expiry = years(1), .accrual_period = months(3), .strike = Strike::relative(0.01),
          .volatility_type = VolatilityType::Black, .option_strategy = OptionStrategy::Straddle}},
        {"CapletFloorlet_USD_SOFR_3M_1Y_ATM_Straddle_Black",
         {.kind = QuoteKind::CapletFloorlet, .currency = Currency::USD, .market_index = Tag::SOFR,
          .expiry = years(1), .accrual_period = months(3), .strike = Strike::atm(),
          .volatility_type = VolatilityType::Black, .option_strategy = OptionStrategy::Straddle}},
        {"CapletFloorlet_USD_SOFR_3M_1Y_ATM_Strangle_Normal",
         {.kind = QuoteKind::CapletFloorlet, .currency = Currency::USD, .market_index = Tag::SOFR,
          .expiry = years(1), .accrual_period = months(3), .strike = Strike::atm(),
          .volatility_type = VolatilityType::Normal, .option_strategy = OptionStrategy::Strangle}},
        {"CapletFloorlet_USD_SOFR_3M_1Y_ATM_RiskReversal_Black",
         {.kind = QuoteKind::CapletFloorlet, .currency = Currency::USD, .market_index = Tag::SOFR,
          .expiry = years(1), .accrual_period = months(3), .strike = Strike::atm(),
          .volatility_type = VolatilityType::Black, .option_strategy = OptionStrategy::RiskReversal}},
        {"CapletFloorlet_USD_SOFR_3M_1Y_ATM_Butterfly_Black",
         {.kind = QuoteKind::CapletFloorlet, .currency = Currency::USD, .market_index = Tag::SOFR,
          .expiry = years(1), .accrual_period = months(3), .strike = Strike::atm(),
          .volatility_type = VolatilityType::Black, .option_strategy = OptionStrategy::Butterfly}},
    };
    // Caps, swaptions and caplets take optional pieces before and after the strike type.
    // Swaption_USD_SOFR_1Y_5Y_Annual_Quarterly_Relative_-0.005_Black reads two frequencies, then
    // the type Relative, then -0.005 as its value, then Black. In
    // CapFloor_USD_SOFR_5Y_Absolute_Black the piece after Absolute is not a number, so the strike
    // is 0 and Black is left for the volatility type. A value after ATM is read and dropped here,
    // as in ATM_0.0_Normal, whereas an FX option refuses it.
    for (const auto& row : parsed) expect_parsed(row);

    // For FX and equity options an ATM strike with x fails as a bad number and with 0 as a value
    // that must not be there, while an empty value is fine for ATM but not for Absolute. FxForward
    // wants exactly four pieces and uses one message for too few and too many. The equity messages
    // about length say Call and Put without the Equity prefix.
    const RefusedCase refused[] = {
        {"FxForward_EURUSD_1Y",
         "Invalid value error: FxForward identifier must contain a calibration strategy: FxForward_EURUSD_1Y"},
        {"FxForward_EURUSD_1Y_AnchorForwardPoints_X",
         "Invalid value error: FxForward identifier must contain a calibration strategy: "
         "FxForward_EURUSD_1Y_AnchorForwardPoints_X"},
        {"FxForward_EURUSD_1Y_anchorforwardpoints",
         "Invalid value error: Unknown FX forward calibration strategy: anchorforwardpoints"},
        {"FxForward_EURUS_1Y_AnchorForwardPoints",
         "Invalid value error: Invalid FX currency pair: EURUS; piece 1, 'EURUS', should be a currency pair, the base "
         "and quote codes written together such as GBPUSD"},
        {"FxCall_EUREUR_1Y_Absolute_1.1", "Invalid value error: FxPair: base and quote must differ, got EUR/EUR"},
        {"FxCall_EURUSD_1Y_ATM", "Invalid value error: FxCall identifier too short: FxCall_EURUSD_1Y_ATM"},
        {"FxPut_EURUSD_1Y_ATM", "Invalid value error: FxPut identifier too short: FxPut_EURUSD_1Y_ATM"},
        {"FxCall_EURUSD_1Y_ATM_x", "Invalid value error: Bad strike in FxCall_EURUSD_1Y_ATM_x: invalid float literal"},
        {"FxCall_EURUSD_1Y_ATM_0",
         "Invalid value error: ATM strike in FxCall_EURUSD_1Y_ATM_0 must not have a strike value"},
        {"FxCall_EURUSD_1Y_atm_", "Invalid value error: Unknown strike type: atm"},
        {"EquityCall_USD_XYZ_1Y_Absolute_",
         "Invalid value error: Bad strike in EquityCall_USD_XYZ_1Y_Absolute_: cannot parse float from empty string"},
        {"EquityCall_USD_XYZ_1Y_Absolute",
         "Invalid value error: Call identifier too short: EquityCall_USD_XYZ_1Y_Absolute"},
        {"EquityPut_USD_XYZ_1Y_Absolute",
         "Invalid value error: Put identifier too short: EquityPut_USD_XYZ_1Y_Absolute"},
        {"Cds_XYZ_USD", "Invalid value error: Cds identifier too short: Cds_XYZ_USD"},
        {"CapFloor_USD_SOFR_5Y_ATM", "Invalid value error: CapFloor identifier too short: CapFloor_USD_SOFR_5Y_ATM"},
        {"CapFloor_USD_SOFR_5Y_Quarterly_ATM",
         "Invalid value error: Missing vol type in: CapFloor_USD_SOFR_5Y_Quarterly_ATM"},
        {"CapFloor_USD_SOFR_5Y_Quarterly_Put_Black", "Invalid value error: Unknown strike type: Put"},
        {"CapFloor_USD_SOFR_5Y_ATM_black", "Invalid value error: Unknown volatility type: black"},
        {"Swaption_USD_SOFR_1Y_5Y_ATM", "Invalid value error: Swaption identifier too short: Swaption_USD_SOFR_1Y_5Y_ATM"},
        // Both frequencies present leave no strike piece: refused, never read past the end.
        {"Swaption_USD_SOFR_1Y_5Y_Annual_Quarterly",
         "Invalid value error: Missing strike type in: Swaption_USD_SOFR_1Y_5Y_Annual_Quarterly"},
        {"Swaption_USD_SOFR_1Y_5Y_Annual_ATM", "Invalid value error: Missing vol type in: Swaption_USD_SOFR_1Y_5Y_Annual_ATM"},
        {"CapletFloorlet_USD_SOFR_3M_1Y_ATM_0.02_Straddle",
         "Invalid value error: Missing vol type in: CapletFloorlet_USD_SOFR_3M_1Y_ATM_0.02_Straddle"},
        {"CapletFloorlet_USD_SOFR_3M_1Y_ATM_straddle_Black", "Invalid value error: Unknown option strategy: straddle"},
        {"CapletFloorlet_USD_SOFR_3M_1Y_ATM_Straddle",
         "Invalid value error: CapletFloorlet identifier too short: CapletFloorlet_USD_SOFR_3M_1Y_ATM_Straddle"},
    };
    // The length check counts optional pieces too, so it alone cannot prove that the required ones
    // are present. CapletFloorlet_USD_SOFR_3M_1Y_ATM_0.02_Straddle has the minimum of eight
    // pieces, but 0.02 goes to the strike and Straddle to the strategy, so the volatility type is
    // found missing only at the end.
    for (const auto& row : refused) expect_refused(row);
}

}  // namespace
}  // namespace corvane
