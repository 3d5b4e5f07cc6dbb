/*
 * Checks that the quotes named in a configuration become volatility surfaces and cubes keyed by
 * market index, or are refused with an exact message. The store made by market() holds good quotes
 * along with ones that each break some rule. The builders find each identifier, read it at the
 * asked level, turn its expiry, tenor and strike into node coordinates, and settle the volatility
 * type and the kind of key from the quotes. Refusals within one configuration carry a prefix
 * naming the surface or cube, while a repeated index is refused without it.
 */
#include "volatility/volatility_builder.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ad/forward.hpp"
#include "volatility_test_support.hpp"

namespace corvane {
namespace {

using testing::error_text;
using testing::period;
using testing::reference;

const MarketIndex sofr = MarketIndex::from_str("SOFR");

// The strike argument carries its own kind and underscore, so "1Y" with "Absolute_0.03" gives
// CapletFloorlet_USD_SOFR_3M_1Y_Absolute_0.03_Straddle_Black, while "ATM" takes no number.
std::string caplet(const char* expiry, const char* strike) {
    return std::string("CapletFloorlet_USD_SOFR_3M_") + expiry + "_" + strike + "_Straddle_Black";
}

// Expiry comes before tenor: "6M" and "5Y" at "ATM" give Swaption_USD_SOFR_6M_5Y_ATM_Normal, and
// swapping the two would name another quote.
std::string swaption(const char* expiry, const char* tenor, const char* strike, const char* type = "Normal") {
    return std::string("Swaption_USD_SOFR_") + expiry + "_" + tenor + "_" + strike + "_" + type;
}

std::string normal_caplet(const char* expiry) {
    return std::string("CapletFloorlet_USD_SOFR_3M_") + expiry + "_Absolute_0.03_Straddle_Normal";
}

QuoteStore market() {
    QuoteStoreRecords records{reference, {}};
    // Quotes get a mid value and nothing else, so asking for one of them at Level::Bid reaches the
    // missing bid refusal.
    const auto add = [&](const std::string& identifier, std::optional<double> mid) {
        records.quotes.push_back({identifier, mid, std::nullopt, std::nullopt});
    };
    // The list holds expiries that share a date, 1Y with 12M and 7D with 1W, to provoke
    // duplicates. 26W is near 6M but on another date, so those two stay separate nodes.
    for (const char* expiry : {"1Y", "6M", "18M", "26W", "7D", "1W", "12M"}) add(caplet(expiry, "Absolute_0.03"), 0.2);
    // ATM and Relative_0 both mean offset zero from the forward, so they clash when listed
    // together although their identifiers and values differ.
    add(caplet("1Y", "ATM"), 0.21);
    add(caplet("1Y", "Relative_0"), 0.22);
    add(caplet("2Y", "Relative_0.01"), 0.23);
    add(caplet("2Y", "Absolute_0.01"), 0.24);
    // The store takes a negative volatility, and the refusal comes only when a node is to be made
    // of it. Zero of either sign is accepted as a node.
    add(caplet("3Y", "Absolute_0.03"), -0.01);
    // (A NaN or infinite quote cannot get this far: the quote store refuses it.)
    add(caplet("6Y", "Absolute_0.03"), 0.0);
    add(caplet("7Y", "Absolute_0.03"), -0.0);
    add(caplet("0D", "Absolute_0.03"), 0.2);
    add(caplet("8Y", "Absolute_0.03"), std::nullopt);
    // These three exist but fit no SOFR volatility node: the first belongs to another index, the
    // second to none, and the third has the right index but no option expiry.
    add("EquityCall_USD_AAPL_1Y_Absolute_100", 0.3);
    add("FxForward_EURUSD_1Y_AnchorForwardPoints", 0.001);
    add("CapFloor_USD_SOFR_5Y_ATM_Black", 0.2);
    // The 1Y and 12M tenors land on one cube coordinate, and the 0D tenor breaks the rule that
    // periods are positive.
    for (const char* tenor : {"5Y", "10Y", "1Y", "12M", "0D"}) add(swaption("1Y", tenor, "ATM"), 0.01);
    add(swaption("6M", "5Y", "ATM"), 0.011);
    add(swaption("6M", "5Y", "Absolute_0.02"), 0.012);
    add(swaption("6M", "5Y", "Relative_0.02"), 0.012);
    add(swaption("2Y", "5Y", "ATM", "Black"), 0.2);
    add(normal_caplet("1Y"), 0.009);
    add(normal_caplet("2Y"), 0.009);
    QuoteStore store = QuoteStore::from_records(records).value();
    // Records the grammar never makes: an expiry (and a tenor) but no strike.
    const Period year{1, TimeUnit::Years};
    // Inserted directly because the store's records cannot produce such a quote. The cube variant
    // needs a tenor as well, since a cube also refuses quotes that lack one.
    store.insert(Quote{{.kind = QuoteKind::CapletFloorlet, .identifier = "NoStrike", .market_index = sofr,
                        .expiry = year},
                       0.2, std::nullopt, std::nullopt});
    store.insert(Quote{{.kind = QuoteKind::Swaption, .identifier = "NoStrikeCube", .market_index = sofr,
                        .tenor = year, .expiry = year},
                       0.01, std::nullopt, std::nullopt});
    return store;
}

// Surfaces get Flat here and cubes get Reject, so a test can see the configured policy arrive in
// the built surface. Leaving out the type makes the builder take it from the quotes.
VolatilitySurfaceConfiguration surface_configuration(std::vector<std::string> quotes,
                                                     std::optional<VolatilityType> type = std::nullopt,
                                                     SmileType smile = SmileType::Strike) {
    return {sofr, type, smile, std::move(quotes), ExtrapolationPolicy::Flat};
}

VolatilityCubeConfiguration cube_configuration(std::vector<std::string> quotes,
                                               std::optional<VolatilityType> type = std::nullopt,
                                               SmileType smile = SmileType::Strike) {
    return {sofr, type, smile, std::move(quotes), ExtrapolationPolicy::Reject};
}

// Serves both surfaces and cubes: expected holds only the text after the context prefix, which the
// loops add. The strings are compared whole, so one changed word in a message fails the row.
struct RefusalCase {
    std::vector<std::string> quotes;
    Level level;
    std::string expected;
};

TEST(BuildVolatilitySurfaces, RefusalsComeInsideTheSurfaceContext) {
    const std::string invalid_node = ": require positive periods, a finite key, and finite non-negative volatility";
    // In the duplicate rows the message names the later quote of the pair, even when both entries
    // are the same identifier. In the last row the relative quote named is 2Y Relative_0.01, the
    // first of its kind in the list, and not the ATM quote that follows it.
    const RefusalCase cases[] = {
        {{}, Level::Mid, "Invalid value error: Volatility surface for SOFR requires at least one quote"},
        {{"Missing_1"}, Level::Mid, "Not found error: Quote not found: Missing_1"},
        {{caplet("1Y", "Absolute_0.03")}, Level::Bid,
         "reading Bid volatility quote '" + caplet("1Y", "Absolute_0.03") +
             "': Not found error: No bid quote available"},
        {{caplet("8Y", "Absolute_0.03")}, Level::Mid,
         "reading Mid volatility quote '" + caplet("8Y", "Absolute_0.03") +
             "': Not found error: No mid quote available"},
        {{"EquityCall_USD_AAPL_1Y_Absolute_100"}, Level::Mid,
         "Invalid value error: Quote EquityCall_USD_AAPL_1Y_Absolute_100 belongs to Some(Equity(\"AAPL\")), expected "
         "surface index SOFR; its index is EQ:AAPL: list it in a surface configuration with market_index "
         "{\"Equity\": \"AAPL\"}, not in this one"},
        {{"FxForward_EURUSD_1Y_AnchorForwardPoints"}, Level::Mid,
         "Invalid value error: Quote FxForward_EURUSD_1Y_AnchorForwardPoints belongs to None, expected surface index "
         "SOFR; it is no volatility quote of an index: remove it from the surface"},
        {{"CapFloor_USD_SOFR_5Y_ATM_Black"}, Level::Mid,
         "Invalid value error: Quote CapFloor_USD_SOFR_5Y_ATM_Black missing option_expiry"},
        {{"NoStrike"}, Level::Mid, "Invalid value error: Quote NoStrike missing strike"},
        {{caplet("3Y", "Absolute_0.03")}, Level::Mid,
         "Invalid value error: Invalid volatility surface node " + caplet("3Y", "Absolute_0.03") + invalid_node},
        {{caplet("0D", "Absolute_0.03")}, Level::Mid,
         "Invalid value error: Invalid volatility surface node " + caplet("0D", "Absolute_0.03") + invalid_node},
        {{caplet("1Y", "Absolute_0.03"), caplet("12M", "Absolute_0.03")}, Level::Mid,
         "Invalid value error: Duplicate volatility surface coordinates for quote " + caplet("12M", "Absolute_0.03")},
        {{caplet("7D", "Absolute_0.03"), caplet("1W", "Absolute_0.03")}, Level::Mid,
         "Invalid value error: Duplicate volatility surface coordinates for quote " + caplet("1W", "Absolute_0.03")},
        {{caplet("1Y", "Absolute_0.03"), caplet("1Y", "Absolute_0.03")}, Level::Mid,
         "Invalid value error: Duplicate volatility surface coordinates for quote " + caplet("1Y", "Absolute_0.03")},
        {{caplet("1Y", "ATM"), caplet("1Y", "Relative_0")}, Level::Mid,
         "Invalid value error: Duplicate volatility surface coordinates for quote " + caplet("1Y", "Relative_0")},
        {{caplet("2Y", "Relative_0.01"), caplet("1Y", "ATM"), caplet("2Y", "Absolute_0.01")}, Level::Mid,
         "Invalid value error: Volatility surface for SOFR mixes absolute strikes (quote " +
             caplet("2Y", "Absolute_0.01") + ") with ATM or relative strikes (quote " + caplet("2Y", "Relative_0.01") +
             "); quote its smiles all at absolute strikes or all relative to the money"},
    };
    const QuoteStore store = market();
    for (const RefusalCase& c : cases) {
        const Result<VolatilitySurfaceMap> built =
            build_volatility_surfaces({surface_configuration(c.quotes)}, store, c.level);
        EXPECT_EQ(error_text(built), "building volatility surface SOFR: " + c.expected);
    }
}

TEST(BuildVolatilitySurfaces, OneNodePerQuoteInPeriodOrder) {
    const QuoteStore store = market();
    // No configurations at all is a success with an empty map, unlike a configuration without
    // quotes, which is an error.
    EXPECT_TRUE(build_volatility_surfaces({}, store, Level::Mid)->empty());

    // Listed in an order that differs from the node order, so the label check shows sorting and
    // not mere pass-through.
    const std::vector<std::string> quotes = {caplet("18M", "Absolute_0.03"), caplet("1Y", "Absolute_0.03"),
                                             caplet("6M", "Absolute_0.03"),  caplet("7D", "Absolute_0.03"),
                                             caplet("26W", "Absolute_0.03"), caplet("6Y", "Absolute_0.03"),
                                             caplet("7Y", "Absolute_0.03")};
    const Result<VolatilitySurfaceMap> built =
        build_volatility_surfaces({surface_configuration(quotes)}, store, Level::Mid);
    ASSERT_TRUE(built.ok()) << built.error().to_string();
    ASSERT_EQ(built->size(), 1u);
    const VolatilitySurfaceElement& element = built->at(sofr);
    EXPECT_EQ(element.market_index, sofr);
    const auto surface = element.borrow();
    // Length first, then unit: 1Y, 6M, 6Y, 7D, 7Y, 18M, 26W (6M and 26W are 181 and
    // 182 days from 2025-01-02: two expiries).
    const std::vector<std::string> in_node_order = {quotes[1], quotes[2], quotes[5], quotes[3],
                                                    quotes[6], quotes[0], quotes[4]};
    EXPECT_EQ(surface->pillar_labels(), in_node_order);
    EXPECT_EQ(surface->quote_identifiers(), in_node_order);
    EXPECT_EQ(surface->reference_date(), reference);
    // The configuration left the type out, so Black comes from the quotes. The Strike key follows
    // from their absolute strikes; ATM or relative strikes give Moneyness instead.
    EXPECT_EQ(surface->volatility_type(), VolatilityType::Black);
    EXPECT_EQ(surface->smile_type(), SmileType::Strike);
    EXPECT_EQ(surface->smile_key(), SmileKey::Strike);
    EXPECT_EQ(surface->extrapolation_policy(), ExtrapolationPolicy::Flat);
    // Zero volatilities of both signs are nodes; -0 is stored as read.
    EXPECT_DOUBLE_EQ(surface->volatility(period("6Y"), 0.03)->v(), 0.0);
    // Nothing is recording here, so the nodes are plain constants. Built while recording, each of
    // them would be a tape leaf.
    const auto pillars = surface->labelled_pillars().value();
    for (const auto& [label, value] : pillars) EXPECT_FALSE(value->has_node());
}

TEST(BuildVolatilitySurfaces, NodesAreTapeLeavesWhileRecordingAndIndicesAreUnique) {
    const QuoteStore store = market();
    // Recording must be on before the build, because nodes become tape leaves as they are made.
    // The count of exactly two relies on an empty tape at the start and shows that building
    // records nothing beyond one leaf per quote.
    start_recording();
    const Result<VolatilitySurfaceMap> built =
        build_volatility_surfaces(
            {surface_configuration({caplet("1Y", "Absolute_0.03"), caplet("2Y", "Absolute_0.01")})}, store, Level::Mid);
    EXPECT_EQ(tape_node_count(), 2u);
    {
        const auto surface = built->at(sofr).borrow();
        const auto pillars = surface->labelled_pillars().value();
        for (const auto& [label, value] : pillars) EXPECT_TRUE(value->has_node());
    }
    clear_tape();
    stop_recording();

    // Two configurations for one index would compete for one map entry. The check concerns the
    // list as a whole, so the message has no "building volatility surface" prefix.
    const auto configuration = surface_configuration({caplet("1Y", "Absolute_0.03")});
    EXPECT_EQ(error_text(build_volatility_surfaces({configuration, configuration}, store, Level::Mid)),
              "Invalid value error: Duplicate volatility surface configuration for index SOFR");
}

TEST(BuildVolatilityCubes, RefusalsComeInsideTheCubeContext) {
    const std::string invalid_node = ": require positive periods, a finite key, and finite non-negative volatility";
    // A caplet has an expiry and a strike but no tenor, so it can serve a surface and is refused
    // by a cube. In the last row the expiries and strikes agree, and the tenors 1Y and 12M count
    // as one coordinate.
    const RefusalCase cases[] = {
        {{}, Level::Mid, "Invalid value error: Volatility cube for SOFR requires at least one quote"},
        {{"Missing_1"}, Level::Mid, "Not found error: Quote not found: Missing_1"},
        {{"EquityCall_USD_AAPL_1Y_Absolute_100"}, Level::Mid,
         "Invalid value error: Quote EquityCall_USD_AAPL_1Y_Absolute_100 belongs to Some(Equity(\"AAPL\")), expected "
         "cube index SOFR; its index is EQ:AAPL: list it in a cube configuration with market_index "
         "{\"Equity\": \"AAPL\"}, not in this one"},
        {{"CapFloor_USD_SOFR_5Y_ATM_Black"}, Level::Mid,
         "Invalid value error: Quote CapFloor_USD_SOFR_5Y_ATM_Black missing option_expiry"},
        {{caplet("1Y", "Absolute_0.03")}, Level::Mid,
         "Invalid value error: Quote " + caplet("1Y", "Absolute_0.03") + " missing tenor"},
        {{"NoStrikeCube"}, Level::Mid, "Invalid value error: Quote NoStrikeCube missing strike"},
        {{swaption("1Y", "0D", "ATM")}, Level::Mid,
         "Invalid value error: Invalid volatility cube node " + swaption("1Y", "0D", "ATM") + invalid_node},
        {{swaption("1Y", "1Y", "ATM"), swaption("1Y", "12M", "ATM")}, Level::Mid,
         "Invalid value error: Duplicate volatility cube coordinates for quote " + swaption("1Y", "12M", "ATM")},
    };
    const QuoteStore store = market();
    for (const RefusalCase& c : cases) {
        EXPECT_EQ(error_text(build_volatility_cubes({cube_configuration(c.quotes)}, store, c.level)),
                  "building volatility cube SOFR: " + c.expected);
    }
    const auto configuration = cube_configuration({swaption("1Y", "5Y", "ATM")});
    EXPECT_EQ(error_text(build_volatility_cubes({configuration, configuration}, store, Level::Mid)),
              "Invalid value error: Duplicate volatility cube configuration for index SOFR");
}

TEST(BuildVolatilityCubes, LabelsRunExpiryThenTenorThenKey) {
    // The node order is 1Y 5Y, 1Y 10Y, 6M 5Y at offset 0 and 6M 5Y at offset 0.02. 1Y comes before
    // 6M because periods sort by their number first, not by duration.
    const std::vector<std::string> quotes = {swaption("1Y", "10Y", "ATM"), swaption("6M", "5Y", "Relative_0.02"),
                                             swaption("1Y", "5Y", "ATM"), swaption("6M", "5Y", "ATM")};
    // The store is a temporary that is gone after this statement, so the checks below also need
    // the cube to hold its own data.
    const Result<VolatilityCubeMap> built = build_volatility_cubes({cube_configuration(quotes)}, market(), Level::Mid);
    ASSERT_TRUE(built.ok()) << built.error().to_string();
    const auto cube = built->at(sofr).borrow();
    EXPECT_EQ(cube->pillar_labels(), (std::vector<std::string>{quotes[2], quotes[0], quotes[3], quotes[1]}));
    // Left out of the configuration, the type and the key are the quotes'.
    EXPECT_EQ(cube->volatility_type(), VolatilityType::Normal);
    EXPECT_EQ(cube->smile_key(), SmileKey::Moneyness);
    EXPECT_EQ(cube->nodes().at(period("1Y")).size(), 2u);
    // ATM sits at offset 0 with 0.011 and Relative_0.02 at offset 0.02 with 0.012, so offset 0.01
    // reads the value halfway between.
    EXPECT_NEAR(cube->volatility(period("6M"), period("5Y"), 0.01)->v(), 0.0115, 1e-14);
}

// The declared volatility type against the types the quote identifiers carry.
struct TypeCase {
    std::optional<VolatilityType> declared;
    std::vector<std::string> surface_quotes;
    std::vector<std::string> cube_quotes;
    std::optional<VolatilityType> built;  // none: refused with `refusal` ({} stands for surface or cube)
    // Besides {}, the text may hold {quote} for the last quote listed and {first} for the first
    // one, which expected_refusal fills in.
    std::string refusal;
};

// Replaces each "{}" pair. Searching again from the start comes to an end because the kinds passed
// in contain no braces, and {quote} is left alone because its braces are not adjacent.
std::string with_kind(std::string text, const std::string& kind) {
    for (std::size_t at = text.find("{}"); at != std::string::npos; at = text.find("{}")) text.replace(at, 2, kind);
    return text;
}

TEST(BuildVolatilityObjects, DeclaredTypeMustAgreeWithTheQuotes) {
    const std::string black_caplet = caplet("1Y", "Absolute_0.03");
    const std::string black_swaption = swaption("2Y", "5Y", "ATM", "Black");
    const std::string normal_swaption = swaption("1Y", "5Y", "ATM");
    // In the refused rows the offending quote is the last in its list, which lets the expected
    // text be built from quotes.back(). A mix is refused even when the declared type matches the
    // first quote.
    const TypeCase cases[] = {
        {std::nullopt, {black_caplet}, {black_swaption}, VolatilityType::Black, ""},
        {std::nullopt, {normal_caplet("1Y")}, {normal_swaption}, VolatilityType::Normal, ""},
        {VolatilityType::Black, {black_caplet}, {black_swaption}, VolatilityType::Black, ""},
        {VolatilityType::Normal, {normal_caplet("1Y"), normal_caplet("2Y")}, {normal_swaption},
         VolatilityType::Normal, ""},
        {VolatilityType::Black, {normal_caplet("1Y")}, {normal_swaption}, std::nullopt,
         "Volatility {} for SOFR declares volatility_type Black but quote {quote} is Normal"},
        {VolatilityType::Normal, {black_caplet}, {black_swaption}, std::nullopt,
         "Volatility {} for SOFR declares volatility_type Normal but quote {quote} is Black"},
        {std::nullopt, {black_caplet, normal_caplet("2Y")}, {black_swaption, normal_swaption}, std::nullopt,
         "Volatility {} for SOFR mixes volatility types: quote {first} is Black and quote {quote} is Normal"},
        {VolatilityType::Black, {black_caplet, normal_caplet("2Y")}, {black_swaption, normal_swaption},
         std::nullopt, "Volatility {} for SOFR declares volatility_type Black but quote {quote} is Normal"},
    };
    const QuoteStore store = market();
    for (const TypeCase& c : cases) {
        SCOPED_TRACE(c.surface_quotes.back());
        const auto expected_refusal = [&](const std::string& kind, const std::vector<std::string>& quotes) {
            std::string text = with_kind(c.refusal, kind);
            // 7 is the length of both {quote} and {first}. The refusal text must contain {quote},
            // since find would otherwise return npos and replace would throw; the lambda is
            // therefore called only for rows that expect a refusal.
            text.replace(text.find("{quote}"), 7, quotes.back());
            if (const std::size_t at = text.find("{first}"); at != std::string::npos) text.replace(at, 7, quotes[0]);
            return "building volatility " + kind + " SOFR: Invalid value error: " + text;
        };
        const Result<VolatilitySurfaceMap> surfaces =
            build_volatility_surfaces({surface_configuration(c.surface_quotes, c.declared)}, store, Level::Mid);
        const Result<VolatilityCubeMap> cubes =
            build_volatility_cubes({cube_configuration(c.cube_quotes, c.declared)}, store, Level::Mid);
        if (c.built) {
            ASSERT_TRUE(surfaces.ok()) << surfaces.error().to_string();
            ASSERT_TRUE(cubes.ok()) << cubes.error().to_string();
            EXPECT_EQ(surfaces->at(sofr).borrow()->volatility_type(), *c.built);
            EXPECT_EQ(cubes->at(sofr).borrow()->volatility_type(), *c.built);
        } else {
            EXPECT_EQ(error_text(surfaces), expected_refusal("surface", c.surface_quotes));
            EXPECT_EQ(error_text(cubes), expected_refusal("cube", c.cube_quotes));
        }
    }
}

TEST(BuildVolatilityObjects, SmilesInDeltaOrLogMoneynessAreRefused) {
    const QuoteStore store = market();
    for (const SmileType smile : {SmileType::Delta, SmileType::LogMoneyness}) {
        // Both quotes used below build under SmileType::Strike in the test above, so the declared
        // smile type alone causes the refusal.
        const std::string expected =
            "Invalid value error: Volatility {} for SOFR declares smile_type " + std::string(smile_type_name(smile)) +
            ", which is not supported: quote the smile at strikes (absolute, ATM or relative to the money) with "
            "smile_type \"Strike\"";
        EXPECT_EQ(error_text(build_volatility_surfaces(
                      {surface_configuration({caplet("1Y", "Absolute_0.03")}, std::nullopt, smile)}, store,
                      Level::Mid)),
                  "building volatility surface SOFR: " + with_kind(expected, "surface"));
        EXPECT_EQ(error_text(build_volatility_cubes({cube_configuration({swaption("1Y", "5Y", "ATM")}, std::nullopt,
                                                                        smile)},
                                                    store, Level::Mid)),
                  "building volatility cube SOFR: " + with_kind(expected, "cube"));
    }
}

}  // namespace
}  // namespace corvane
