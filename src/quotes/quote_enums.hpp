// Small closed sets read from quote identifiers: volatility type, option
// strategy and the calibration strategies of FX forward and bond quotes.
#pragma once

#include <cstdint>

namespace corvane {

enum class VolatilityType : std::uint8_t { Black, Normal };

enum class OptionStrategy : std::uint8_t { Straddle, Strangle, RiskReversal, Butterfly };

enum class FxForwardCalibrationStrategy : std::uint8_t { AnchorForwardPoints, AnchorOutrightPrice };

enum class BondCalibrationStrategy : std::uint8_t { AnchorPrice, AnchorYield };

}  // namespace corvane
