// InstrumentDescriptor: how an instrument, a leg, or one currency of an FX
// instrument presents itself to a discount policy: its asset class, its own market
// index if it offers one, and its currency. Implementations read a field or return
// a constant and never fail.
#pragma once

#include <optional>
#include <utility>

#include "discount_policies/asset_class.hpp"
#include "indices/currency.hpp"
#include "indices/market_index.hpp"

namespace corvane {

class InstrumentDescriptor {
public:
    virtual ~InstrumentDescriptor() = default;

    virtual AssetClass asset_class() const = 0;
    // A copy owned by the caller, or none when the instrument names no index.
    virtual std::optional<MarketIndex> market_index() const = 0;
    virtual Currency currency() const = 0;
};

// A descriptor that holds its three answers, for callers that have them at hand.
class InstrumentDescriptorValues final : public InstrumentDescriptor {
public:
    InstrumentDescriptorValues(AssetClass asset_class, std::optional<MarketIndex> market_index,
                               Currency currency)
        : asset_class_(asset_class), market_index_(std::move(market_index)), currency_(currency) {}

    AssetClass asset_class() const override { return asset_class_; }
    std::optional<MarketIndex> market_index() const override { return market_index_; }
    Currency currency() const override { return currency_; }

private:
    AssetClass asset_class_;
    std::optional<MarketIndex> market_index_;
    Currency currency_;
};

}  // namespace corvane
