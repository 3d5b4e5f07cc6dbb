#include "environment/calibrated_models.hpp"

#include <vector>

#include "environment_test_support.hpp"

namespace corvane {
namespace {

using namespace testing;

const ModelCalibrationConfiguration settings{{CalibrationSource::Kind::Surface, sofr}, {}};

struct Market {
    CurveElement curve{sofr, flat_curve()};
    CurveElement discount = curve;  // the model's own curve unless set apart
    VolatilitySurfaceElement surface = surface_element(sofr);
    QuoteStore quotes = market_quotes();

    HullWhiteCalibrationInputs inputs(double alpha = 0.03, Level level = Level::Mid) const {
        return {alpha, settings, sofr, level, curve, sofr, discount, &surface, quotes};
    }
};

CalibratedHullWhiteSigmas sigmas(double sigma) {
    return {{{0.0, sigma}}, HullWhiteCalibration{{}, {}, {}, sofr, sofr}};
}

// An entry is found for exactly the inputs it was calibrated on: another mean
// reversion, quote level, curve, discount curve or surface object (even an equal
// one), or a basket quote moved, finds nothing.
TEST(CalibratedModels, FindsAnEntryOnlyForTheSameInputs) {
    const Market market;
    CalibratedModels store;
    EXPECT_EQ(store.find(market.inputs()), nullptr);
    const auto kept = store.keep(market.inputs(), sigmas(0.01));
    EXPECT_EQ(store.find(market.inputs()), kept);
    EXPECT_EQ(store.keep(market.inputs(), sigmas(0.02)), kept);  // the first stays
    EXPECT_EQ(store.size(), 1u);

    Market other_curve = market;
    other_curve.curve = CurveElement{sofr, flat_curve()};
    Market other_discount = market;
    other_discount.discount = CurveElement{sofr, flat_curve()};
    Market other_surface = market;
    other_surface.surface = surface_element(sofr);
    Market moved_quote = market;
    moved_quote.quotes.insert(
        Quote{parse_quote_identifier(caplet("1Y"), '_').take(), 0.26, std::nullopt, std::nullopt});
    for (const HullWhiteCalibrationInputs& other :
         {market.inputs(0.04), market.inputs(0.03, Level::Bid), other_curve.inputs(), other_discount.inputs(),
          other_surface.inputs(), moved_quote.inputs()}) {
        EXPECT_EQ(store.find(other), nullptr);
    }
    // A copy of the market shares its objects: the same entry.
    const Market copy = market;
    EXPECT_EQ(store.find(copy.inputs()), kept);
}

}  // namespace
}  // namespace corvane
