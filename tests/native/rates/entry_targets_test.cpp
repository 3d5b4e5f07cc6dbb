#include "rates/bootstrapping/entry_targets.hpp"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "quotes/quote_identifier.hpp"

namespace corvane {
namespace {

// A quote's value looks off by a power of ten where no market quotes it so: a rate of
// 50 % or more, FX points of half the spot or more. Only then does a failed solve
// say how the quote is read.
TEST(QuoteUnits, ValuesBeyondTheMarketLookOffByAPowerOfTen) {
    struct Row {
        const char* identifier;
        double value;
        std::optional<double> fx_spot;
        bool off;
    };
    const Row rows[] = {
        {"OIS_USD_SOFR_2Y", 0.043, std::nullopt, false},
        {"OIS_USD_SOFR_2Y", 4.3, std::nullopt, true},  // in percent
        {"OIS_USD_SOFR_2Y", -0.49, std::nullopt, false},
        {"OIS_USD_SOFR_2Y", -0.5, std::nullopt, true},
        {"Swap_EUR_EURIBOR6m_5Y", 250.0, std::nullopt, true},  // in basis points
        {"BasisSwap_USD_SOFR_TermSOFR3m_5Y", 0.0012, std::nullopt, false},
        {"FxForward_GBPUSD_1Y_AnchorForwardPoints", -0.0049, 1.25, false},
        {"FxForward_GBPUSD_1Y_AnchorForwardPoints", -49.0, 1.25, true},  // in pips
        {"FxForward_USDJPY_1Y_AnchorForwardPoints", -4.5, 150.0, false},  // yen points of a yen spot
        {"FxForward_USDJPY_1Y_AnchorForwardPoints", -450.0, 150.0, true},
        {"FxForward_GBPUSD_1Y_AnchorForwardPoints", -49.0, std::nullopt, false},  // no spot to compare with
        {"FxForward_GBPUSD_1Y_AnchorOutrightPrice", 1245.0, 1.25, false},
        {"Future_USD_SOFR_H5", 95.5, std::nullopt, false},
        {"FixedRateBond_DKK_ESTR_5Y_0.03", 0.0244, std::nullopt, false},
        {"FixedRateBond_DKK_ESTR_5Y_0.03", 2.44, std::nullopt, true},  // a yield in percent
        {"FixedRateBond_DKK_ESTR_5Y_0.03_AnchorPrice", 0.9725, std::nullopt, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.identifier) + " at " + std::to_string(row.value));
        const QuoteFields fields = parse_quote_identifier(row.identifier, '_').take();
        EXPECT_EQ(looks_off_by_a_power_of_ten(fields, row.value, row.fx_spot), row.off);
    }
    EXPECT_EQ(quote_unit(parse_quote_identifier("FxForward_GBPUSD_1Y_AnchorForwardPoints", '_').take()),
              "FX forward points are read in units of the FX rate (0.0085), not in pips (85)");
}

}  // namespace
}  // namespace corvane
