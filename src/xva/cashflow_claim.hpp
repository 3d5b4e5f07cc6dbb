// CashflowClaim: one simulated cashflow of a netting set as the XVA engine values
// it, and its view as an InstrumentDescriptor, through which a netting set's
// discount policy chooses the claim's discount index.
#pragma once

#include <optional>

#include "core/policies/instrument_descriptor.hpp"
#include "indices/currency.hpp"
#include "indices/market_index.hpp"

namespace corvane {

struct CashflowClaim {
    Currency currency{};
    std::optional<MarketIndex> fixing_index;  // absent for a claim that fixes nothing

    Currency descriptor_currency() const { return currency; }
};

// Borrows the claim, which must outlive the view: an interest-rate flow in the
// claim's currency on its fixing index.
class CashflowClaimDescriptor final : public InstrumentDescriptor {
public:
    explicit CashflowClaimDescriptor(const CashflowClaim& claim) : claim_(&claim) {}

    AssetClass asset_class() const override { return AssetClass::InterestRate; }
    std::optional<MarketIndex> market_index() const override { return claim_->fixing_index; }
    Currency currency() const override { return claim_->descriptor_currency(); }

private:
    const CashflowClaim* claim_;
};

}  // namespace corvane
