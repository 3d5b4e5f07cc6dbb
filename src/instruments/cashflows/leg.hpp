// Leg: one leg of an instrument: its cashflows in the order the builder appended
// them (not sorted by date), its currency and side, and what the pricers and the
// discount policies read of it.
//
// Legs made by the leg builder keep this invariant: a floating or option-embedded
// leg has market_index and spread set and rate absent; a fixed leg has rate set
// and market_index and spread absent; Zero and Other legs have all three absent.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "ad/forward.hpp"
#include "discount_policies/asset_class.hpp"
#include "discount_policies/instrument_descriptor.hpp"
#include "indices/currency.hpp"
#include "indices/market_index.hpp"
#include "instruments/cashflows/cashflow.hpp"
#include "instruments/cashflows/coupon_rate.hpp"
#include "instruments/side.hpp"
#include "time/date.hpp"

namespace corvane {

template <class T>
struct Leg {
    std::vector<Cashflow<T>> cashflows;
    Currency currency = Currency::USD;
    Side side = Side::LongReceive;
    std::optional<CouponRate<T>> rate;         // fixed legs
    std::optional<T> spread;                   // floating and option-embedded legs
    std::optional<MarketIndex> market_index;   // the forward index of floating legs
    std::optional<MarketIndex> discount_index; // when the instrument names one
    std::uint64_t leg_index = 0;               // "Leg {}" in messages
    // Coupon legs: the second and the last schedule date; Zero legs: the first and
    // the last; Other legs: the earliest and the latest flow (1970-01-01 if none).
    Date start_date;
    Date end_date;
    bool is_linear = true;
    AssetClass asset_class = AssetClass::FixedIncome;
};

// The leg as a discount policy sees it: its asset class, a copy of its discount
// index, its currency.
template <class T>
InstrumentDescriptorValues leg_descriptor(const Leg<T>& leg) {
    return InstrumentDescriptorValues(leg.asset_class, leg.discount_index, leg.currency);
}

}  // namespace corvane
