// The small LGM models the model's tests share: a USD model on SOFR with flat
// curves, its rate models, and discount requests.
#pragma once

#include <memory>
#include <utility>

#include "models/lgm/lgm_market_model.hpp"
#include "models/model_test_support.hpp"

namespace corvane::testing {

inline const Date reference = Date::from_ymd(2025, 1, 2);

inline LgmRateModel<DualFwd> rate_model(double rate, double sigma = 0.01, double lambda = 0.03) {
    auto curve = std::make_shared<FlatCurve<DualFwd>>(DualFwd(rate), reference);
    return *LgmRateModel<DualFwd>::create(DualFwd(lambda), curve, {{0.0, DualFwd(sigma)}});
}

inline LgmModelDescription usd_description() {
    LgmModelDescription d(Currency::USD, MarketIndex::Tag::SOFR, reference, DayCounter::Actual365);
    d.add_rate_model(MarketIndex::Tag::SOFR, rate_model(0.03));
    return d;
}

inline LgmMarketModel usd_model() { return LgmMarketModel(usd_description()); }

inline MarketModelRequest discount_request(MarketIndex index, Date maturity) {
    MarketModelRequest r;
    r.discount = DiscountRequest{std::move(index), maturity};
    return r;
}

}  // namespace corvane::testing
