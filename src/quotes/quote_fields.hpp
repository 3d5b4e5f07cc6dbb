// QuoteFields: everything a quote identifier says about the quoted instrument,
// parsed once from text such as "OIS_USD_SOFR_1Y". Each kind's parser sets the
// fields its layout names and leaves every other optional field empty.
#pragma once

#include <optional>
#include <string>

#include "indices/currency.hpp"
#include "indices/market_index.hpp"
#include "quotes/quote_enums.hpp"
#include "quotes/quote_kind.hpp"
#include "quotes/strike.hpp"
#include "time/date.hpp"
#include "time/frequency.hpp"
#include "time/period.hpp"

namespace corvane {

struct QuoteFields {
    QuoteKind kind = QuoteKind::FixedRateDeposit;
    // The whole identifier exactly as given, separators included.
    std::string identifier{};
    std::optional<Currency> currency{};
    // FX kinds: the pair's base; cross-currency swaps: the domestic currency.
    std::optional<Currency> base_currency{};
    // FX kinds: the pair's quote; cross-currency swaps: the foreign currency.
    std::optional<Currency> quote_currency{};
    std::optional<MarketIndex> market_index{};
    // Basis swap: the secondary index; float-float cross-currency: the foreign one.
    std::optional<MarketIndex> second_market_index{};
    // Swaption: the underlying swap's tenor; FX and equity options: the option's.
    std::optional<Period> tenor{};
    // Option expiry; for a caplet the time to the start of its accrual period.
    std::optional<Period> expiry{};
    // Caplet only: the length of the accrual period starting at `expiry`.
    std::optional<Period> accrual_period{};
    std::optional<Frequency> frequency{};
    std::optional<Frequency> second_frequency{};
    std::optional<Strike> strike{};
    std::optional<double> coupon_rate{};
    // Future and convexity adjustment: the contract code piece verbatim.
    std::optional<std::string> contract_code{};
    std::optional<VolatilityType> volatility_type{};
    std::optional<OptionStrategy> option_strategy{};
    std::optional<FxForwardCalibrationStrategy> fx_forward_strategy{};
    std::optional<BondCalibrationStrategy> bond_strategy{};
    // Replaces the tenor-derived maturity of swap and OIS instruments when set;
    // never set by parsing.
    std::optional<Date> maturity_date{};

    // The same record with `market_index` replaced.
    QuoteFields with_market_index(MarketIndex index) const& {
        QuoteFields copy = *this;
        copy.market_index = std::move(index);
        return copy;
    }
    QuoteFields with_market_index(MarketIndex index) && {
        market_index = std::move(index);
        return std::move(*this);
    }

    friend bool operator==(const QuoteFields&, const QuoteFields&) = default;
};

}  // namespace corvane
