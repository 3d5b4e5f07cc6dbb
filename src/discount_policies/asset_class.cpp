/*
 * Maps each asset class to a fixed name, which the stream operator prints too; the views point at
 * string literals, so they stay valid, and a value outside the enumerators reads as Other.
 */
#include "discount_policies/asset_class.hpp"

namespace corvane {

std::string_view name(AssetClass asset_class) {
    switch (asset_class) {
        case AssetClass::FixedIncome: return "FixedIncome";
        case AssetClass::InterestRate: return "InterestRate";
        case AssetClass::Equity: return "Equity";
        case AssetClass::Fx: return "Fx";
        case AssetClass::Credit: return "Credit";
        case AssetClass::Other: return "Other";
    }
    return "Other";
}

std::ostream& operator<<(std::ostream& out, AssetClass asset_class) { return out << name(asset_class); }

}  // namespace corvane
