/*
 * Checks which quote identifiers select_calibration_basket picks from a volatility cube or
 * surface. The fixture builds one of each for SOFR from a small quote store, and its select helper
 * passes both maps with the requested source and filters. Further tests put hand-made surfaces in
 * place of the built one, to reach identifier lists the builder is not used to produce here.
 */
#include "volatility/calibration_basket_selection.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "volatility/volatility_builder.hpp"
#include "volatility_test_support.hpp"

namespace corvane {
namespace {

using testing::error_text;
using testing::period;
using testing::reference;

const MarketIndex sofr = MarketIndex::from_str("SOFR");

// 12M and 1Y are one expiry for the look-ups, so the 12M quote takes another strike.
std::string swaption(const char* expiry, const char* tenor) {
    const char* strike = std::string(expiry) == "12M" ? "_Relative_0.03_Black" : "_ATM_Black";
    return std::string("Swaption_USD_SOFR_") + expiry + "_" + tenor + strike;
}

// The accrual period comes before the expiry in the identifier, the reverse of how a swaption
// names its expiry and then its tenor.
std::string caplet(const char* accrual, const char* expiry) {
    return std::string("CapletFloorlet_USD_SOFR_") + accrual + "_" + expiry + "_Absolute_0.03_Straddle_Black";
}

class CalibrationSelection : public ::testing::Test {
protected:
    // Quotes are listed out of order in the configurations on purpose of the checks below: the
    // selection comes back as 1Y before 2Y, with the 12M quote last, not in the order given here.
    CalibrationSelection() {
        const QuoteStore store =
            testing::store_of({{swaption("1Y", "5Y").c_str(), 0.2},  {swaption("1Y", "10Y").c_str(), 0.2},
                               {swaption("2Y", "10Y").c_str(), 0.2}, {swaption("12M", "5Y").c_str(), 0.2},
                               {caplet("3M", "1Y").c_str(), 0.2},    {caplet("6M", "2Y").c_str(), 0.2}});
        Result<VolatilityCubeMap> built_cubes = build_volatility_cubes(
            {{sofr, VolatilityType::Black, SmileType::Strike,
              {swaption("12M", "5Y"), swaption("2Y", "10Y"), swaption("1Y", "10Y"), swaption("1Y", "5Y")},
              ExtrapolationPolicy::Flat}},
            store, Level::Mid);
        Result<VolatilitySurfaceMap> built_surfaces = build_volatility_surfaces(
            {{sofr, VolatilityType::Black, SmileType::Strike, {caplet("6M", "2Y"), caplet("3M", "1Y")},
              ExtrapolationPolicy::Flat}},
            store, Level::Mid);
        // Only EXPECT can be used here, because the ASSERT macros return from the function and a
        // constructor does not allow that. The ok() tests that follow keep take() from being
        // called on a failed Result; the map then stays empty.
        EXPECT_TRUE(built_cubes.ok() && built_surfaces.ok());
        if (built_cubes.ok()) cubes = std::move(built_cubes).take();
        if (built_surfaces.ok()) surfaces = std::move(built_surfaces).take();
    }

    // The basket is taken by value and moved into the request, while the index defaults to the one
    // the fixture has data for.
    Result<std::vector<std::string>> select(CalibrationSource::Kind kind, CalibrationBasket basket,
                                            const MarketIndex& index = sofr) const {
        return select_calibration_basket({{kind, index}, std::move(basket)}, VolatilityMaps{surfaces, cubes});
    }

    VolatilityCubeMap cubes;
    VolatilitySurfaceMap surfaces;
};

std::vector<Period> periods(std::initializer_list<const char*> texts) {
    std::vector<Period> list;
    for (const char* text : texts) list.push_back(period(text));
    return list;
}

// A filter of std::nullopt lets everything through, whereas a present but empty list matches
// nothing and ends in an error.
struct SelectionCase {
    std::optional<std::vector<Period>> expiries;
    std::optional<std::vector<Period>> tenors;
    std::vector<std::string> selected;  // empty: the call fails with `error`
    std::string error;
};

TEST_F(CalibrationSelection, CubeFiltersAndTheirChecks) {
    const std::string not_found = "Not found error: ";
    // Filters compare periods as written: expiry 1Y does not pick the 12M quote. Each requested
    // value must first exist in the source, then still have a match once the other filter applies.
    // With expiries 1Y and 2Y and tenor 5Y, 2Y exists but only with 10Y, so the call fails instead
    // of returning just the 1Y quote.
    const SelectionCase cases[] = {
        {std::nullopt, std::nullopt,
         {swaption("1Y", "5Y"), swaption("1Y", "10Y"), swaption("2Y", "10Y"), swaption("12M", "5Y")}, ""},
        {periods({"1Y"}), std::nullopt, {swaption("1Y", "5Y"), swaption("1Y", "10Y")}, ""},
        {periods({"1Y"}), periods({"10Y"}), {swaption("1Y", "10Y")}, ""},
        {std::nullopt, periods({"5Y"}), {swaption("1Y", "5Y"), swaption("12M", "5Y")}, ""},
        {periods({"3Y"}), std::nullopt, {},
         "Calibration basket requests expiry 3Y, but the source volatility market contains no instrument at that "
         "expiry"},
        {std::nullopt, periods({"7Y"}), {},
         "Calibration basket requests tenor 7Y, but the source volatility market contains no instrument with that "
         "tenor"},
        {periods({"1Y", "2Y"}), periods({"5Y"}), {},
         "Calibration expiry 2Y has no instrument matching the requested tenor filter"},
        {periods({"2Y"}), periods({"5Y", "10Y"}), {},
         "Calibration tenor 5Y has no instrument matching the requested expiry filter"},
        {periods({}), std::nullopt, {},
         "Calibration basket has no instruments matching the requested expiry and tenor filters"},
        {periods({"1Y"}), periods({}), {},
         "Calibration basket has no instruments matching the requested expiry and tenor filters"},
    };
    for (const SelectionCase& c : cases) {
        const Result<std::vector<std::string>> selected =
            select(CalibrationSource::Kind::Cube, {c.expiries, c.tenors, std::nullopt});
        // An empty expected list marks a row that must fail, so error is read only for those rows.
        if (c.selected.empty()) {
            EXPECT_EQ(error_text(selected), not_found + c.error);
        } else {
            ASSERT_TRUE(selected.ok()) << selected.error().to_string();
            EXPECT_EQ(*selected, c.selected);
        }
    }
}

TEST_F(CalibrationSelection, SurfaceTenorIsTheCapletRatePeriod) {
    // The 3M filter matches the accrual period of the caplet. Its 1Y expiry plays no part, and the
    // 6M caplet drops out.
    EXPECT_EQ(select(CalibrationSource::Kind::Surface, {std::nullopt, periods({"3M"}), std::nullopt}).value(),
              std::vector<std::string>{caplet("3M", "1Y")});
    // The fixture's maps hold only SOFR, so ESTR is missing from both. The basket is left
    // unfiltered so that the missing index is what fails, and the message must carry a
    // configuration example suited to the kind of source.
    EXPECT_EQ(error_text(select(CalibrationSource::Kind::Surface, {}, MarketIndex::from_str("ESTR"))),
              "Not found error: Volatility surface not found for index ESTR; give the PricingContext "
              "volatility_surfaces=[VolatilitySurfaceConfiguration.from_dict({\"market_index\": \"ESTR\", "
              "\"quotes\": [...]})] on caplet quotes such as CapletFloorlet_EUR_ESTR_3M_1Y_ATM_Straddle_Normal");
    EXPECT_EQ(error_text(select(CalibrationSource::Kind::Cube, {}, MarketIndex::from_str("ESTR"))),
              "Not found error: Volatility cube not found for index ESTR; give the PricingContext "
              "volatility_cubes=[VolatilityCubeConfiguration.from_dict({\"market_index\": \"ESTR\", "
              "\"volatility_type\": \"Normal\", \"quotes\": [...]})] on swaption quotes such as "
              "Swaption_EUR_ESTR_1Y_5Y_ATM_Normal");
}

TEST_F(CalibrationSelection, SourceIdentifiersMustBePresentParseAndBelongToTheIndex) {
    // Makes a surface with a single node and whatever identifiers the caller wants, since no
    // builder derives them from quotes. The same list fills both identifier fields of the header,
    // and std::nullopt stands for a surface that carries none.
    const auto hand_made = [](std::optional<std::vector<std::string>> identifiers) {
        SurfaceNodes nodes;
        nodes[period("1Y")][0.03] = DualFwd(0.2);
        return VolatilitySurfaceElement::make(NodeVolatilitySurface(
            VolatilityNodeHeader{identifiers, identifiers, sofr, reference, VolatilityType::Black,
                                 ExtrapolationPolicy::Flat, SmileType::Strike},
            std::move(nodes)));
    };
    const std::string other = "CapletFloorlet_USD_ESTR_3M_1Y_Absolute_0.03_Straddle_Black";
    struct Case {
        std::optional<std::vector<std::string>> identifiers;
        std::string error;
    };
    // A list that is absent is an error of its own. An identifier that parses but has another
    // index, or no index at all, is reported with what it belongs to, shown as Some(ESTR) or None.
    const Case cases[] = {
        {std::nullopt,
         "Invalid value error: Calibration source has no instrument identifiers. Construct it with a volatility "
         "builder or attach calibration instrument identifiers"},
        // The foreign quote fails even though the filter would have removed it.
        {std::vector<std::string>{caplet("3M", "1Y"), other},
         "Invalid value error: Calibration instrument " + other + " belongs to Some(ESTR), expected SOFR"},
        {std::vector<std::string>{"FxForward_EURUSD_1Y_AnchorForwardPoints"},
         "Invalid value error: Calibration instrument FxForward_EURUSD_1Y_AnchorForwardPoints belongs to None, "
         "expected SOFR"},
    };
    for (const Case& c : cases) {
        // A new map for each row is needed because emplace leaves an existing entry for the same
        // key unchanged.
        VolatilitySurfaceMap map;
        map.emplace(sofr, hand_made(c.identifiers));
        EXPECT_EQ(error_text(select_calibration_basket(
                      {{CalibrationSource::Kind::Surface, sofr}, {periods({"1Y"}), periods({"3M"}), std::nullopt}},
                      VolatilityMaps{map, cubes})),
                  c.error);
    }
    VolatilitySurfaceMap map;
    map.emplace(sofr, hand_made(std::vector<std::string>{"Nonsense"}));
    // Only the failure is checked for an identifier that does not parse, so the wording of that
    // message is left open. The basket has no filters, which shows that identifiers are read even
    // when nothing is filtered.
    EXPECT_FALSE(
        select_calibration_basket({{CalibrationSource::Kind::Surface, sofr}, {}}, VolatilityMaps{map, cubes}).ok());
}

}  // namespace
}  // namespace corvane
