// The record of a single-curve CSA discount policy: the currency in which
// collateral is posted and the index whose curve remunerates it. Both required,
// other keys refused. Read from plain data only.
#pragma once

#include "core/records/codecs.hpp"
#include "core/records/descriptions/enum_names.hpp"
#include "core/records/descriptions/market_index.hpp"

namespace corvane {

struct CsaPolicyInput {
    Currency collateral_currency = Currency::USD;
    MarketIndex collateral_index = MarketIndex::Tag::SOFR;
};

}  // namespace corvane

namespace corvane::records {

template <>
struct Described<CsaPolicyInput> {
    static constexpr auto description =
        describe<CsaPolicyInput>("Input", UnknownKeys::Refuse,
                                 required("collateral_currency", &CsaPolicyInput::collateral_currency),
                                 required("collateral_index", &CsaPolicyInput::collateral_index));
};

}  // namespace corvane::records
