// FxForward: the exchange of an amount of the base currency against the quote
// currency on the delivery date at an agreed outright rate (`forward_price`) or
// spot plus agreed points (`forward_points`); at least one is given. A
// non-deliverable forward fixes on `fixing_date` (on or before delivery) and
// settles the difference in its settlement currency. Plain numbers only.
//
// FxCurrencyDescriptor is how an FX forward or an FX option presents one of its
// two currencies to a discount policy: asset class Fx, no index of its own.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include "discount_policies/instrument_descriptor.hpp"
#include "foundation/errors/result.hpp"
#include "indices/currency.hpp"
#include "time/date.hpp"
#include "time/daycounters/day_counter.hpp"

namespace corvane {

struct DeliverableSettlement {
    friend bool operator==(const DeliverableSettlement&, const DeliverableSettlement&) = default;
};

struct NonDeliverableSettlement {
    Currency settlement_currency;
    Date fixing_date;
    friend bool operator==(const NonDeliverableSettlement&, const NonDeliverableSettlement&) = default;
};

using FxSettlement = std::variant<DeliverableSettlement, NonDeliverableSettlement>;

struct FxForward {
    std::optional<double> forward_price;
    std::optional<double> forward_points;
    std::string identifier;
    FxSettlement settlement;
    Date delivery_date;
    DayCounter day_counter = DayCounter::Actual360;
    Currency base_currency;
    Currency quote_currency;
};

struct MakeFxForward {
    std::optional<double> forward_price;
    std::optional<double> forward_points;
    std::optional<std::string> identifier;
    std::optional<FxSettlement> settlement;  // unset: deliverable
    std::optional<Date> delivery_date;
    std::optional<DayCounter> day_counter;  // default Actual360
    std::optional<Currency> base_currency;
    std::optional<Currency> quote_currency;

    MakeFxForward with_identifier(std::string value) && {
        identifier = std::move(value);
        return std::move(*this);
    }
};

// Checks "Identifier", "Delivery date", "Base currency", "Quote currency", that the
// two currencies differ ("FxPair: base and quote must differ, got <b>/<q>"), then
// "Either forward price or forward points" (ValueNotSet); a non-deliverable
// forward fixing after delivery fails with InvalidValue "NDF fixing date cannot be
// after delivery date".
Result<FxForward> make_fx_forward(MakeFxForward builder);

class FxCurrencyDescriptor final : public InstrumentDescriptor {
public:
    explicit FxCurrencyDescriptor(Currency currency) : currency_(currency) {}

    AssetClass asset_class() const override { return AssetClass::Fx; }
    std::optional<MarketIndex> market_index() const override { return std::nullopt; }
    Currency currency() const override { return currency_; }

private:
    Currency currency_;
};

}  // namespace corvane
