// AssetClass: the asset class of an instrument or leg. Discount policies and the
// discounting of calibration instruments decide by it which curve discounts a
// leg's flows.
#pragma once

#include <cstdint>
#include <ostream>
#include <string_view>

namespace corvane {

enum class AssetClass : std::uint8_t {
    FixedIncome = 0,
    InterestRate = 1,
    Equity = 2,
    Fx = 3,
    Credit = 4,
    Other = 5,
};

// "FixedIncome", "InterestRate", "Equity", "Fx", "Credit", "Other".
std::string_view name(AssetClass asset_class);

std::ostream& operator<<(std::ostream& out, AssetClass asset_class);

}  // namespace corvane
