#include "pricers/rates/discounted_cashflow_pricer.hpp"

#include <algorithm>
#include <compare>
#include <cstdint>
#include <string>
#include <type_traits>
#include <variant>

#include "ad/composites.hpp"
#include "core/fixings/fixing_store.hpp"
#include "indices/rate_index.hpp"
#include "instruments/cashflows/overnight_rate.hpp"
#include "pricers/known_fixing.hpp"
#include "rates/yieldtermstructure/compounding_conversion.hpp"

namespace corvane {

namespace {

using Response = MarketDataResponse;

struct LegDiscounting {
    MarketIndex index;
    bool from_policy = false;
};

bool is_floating(const Leg<DualFwd>& leg) {
    for (const Cashflow<DualFwd>& flow : leg.cashflows) {
        if (std::holds_alternative<FloatingRateCoupon<DualFwd>>(flow)) return true;
    }
    return false;
}

// The one rate-index curve of the currency among the response's discount curves.
Result<MarketIndex> curve_of_currency(const ValuationState& state, Currency currency, bool floating) {
    if (!state.response) return dcf_response_missing_error();
    const DiscountCurveMap& curves = state.response->elements.discount_curves;
    auto position = curves.cbegin();
    const CurveElement* first = find_curve_for_currency(position, curves.cend(), currency);
    const std::string code(to_string(currency));
    if (first == nullptr) {
        return CoreError::not_found(
            "No discount curve found for currency " + code +
            (floating ? ". For derivative legs without CSA this curve is required as risk-free discounting curve."
                      : ". Provide a leg market index or load a risk-free curve for this currency."));
    }
    if (find_curve_for_currency(position, curves.cend(), currency) != nullptr) {
        return CoreError::invalid_value(
            "Multiple discount curves found for currency " + code +
            (floating ? ". Set a leg market index or a discount policy to disambiguate discounting."
                      : ". Set leg market index to select discount curve explicitly."));
    }
    return first->market_index;
}

Result<LegDiscounting> leg_discounting(const DiscountPolicy* policy, const Leg<DualFwd>& leg,
                                       const ValuationState& state) {
    if (policy != nullptr) {
        MarketIndex index = CORVANE_TRY(policy->discount_index(leg_descriptor(leg)));
        return LegDiscounting{std::move(index), true};
    }
    const bool floating = is_floating(leg);
    if (!floating) {
        if (leg.discount_index) return LegDiscounting{*leg.discount_index, false};
        if (leg.market_index) return LegDiscounting{*leg.market_index, false};
    }
    MarketIndex index = CORVANE_TRY(curve_of_currency(state, leg.currency, floating));
    return LegDiscounting{std::move(index), false};
}

// The discount factors one valuation reads: each (curve, date) is asked of its
// curve once, and the same number (one tape node when recording) serves every
// cashflow that reads it. Kept sorted; dates mostly arrive in order, so an insert
// is mostly an append.
class DiscountFactorReads {
public:
    explicit DiscountFactorReads(std::size_t expected) { entries_.reserve(expected); }

    Result<DualFwd> at(const YieldTermStructure<DualFwd>& curve, Date date) {
        const Key key{&curve, date.serial()};
        const std::size_t position = position_of(key);
        next_ = position + 1;
        if (position < entries_.size() && entries_[position].key == key) return entries_[position].value;
        DualFwd value = CORVANE_TRY(curve.discount_factor(date));
        entries_.insert(entries_.begin() + static_cast<std::ptrdiff_t>(position), Entry{key, value});
        return value;
    }

    // The forward over [start, end] from the discount factors read here; a curve
    // that is not a discount term structure answers itself.
    Result<DualFwd> forward_rate(const YieldTermStructure<DualFwd>& curve, Date start, Date end,
                                 const RateDefinition& definition) {
        if (&curve != last_forward_curve_) {
            last_forward_curve_ = &curve;
            last_is_discount_structure_ = dynamic_cast<const DiscountTermStructure<DualFwd>*>(&curve) != nullptr;
        }
        if (!last_is_discount_structure_) return curve.forward_rate(start, end, definition);
        const DualFwd start_discount = CORVANE_TRY(at(curve, start));
        const DualFwd end_discount = CORVANE_TRY(at(curve, end));
        return forward_rate_between(start_discount, end_discount, start, end, definition);
    }

private:
    struct Key {
        const void* curve;
        std::int64_t date;
        friend auto operator<=>(const Key&, const Key&) = default;
    };
    struct Entry {
        Key key;
        DualFwd value;
    };
    // The first entry not below the key. A leg reads its dates mostly in order, and
    // a coupon starts where the one before it ended, so the search looks a few steps
    // on from the last read, or a few back, before it bisects.
    std::size_t position_of(const Key& key) const {
        const std::size_t n = entries_.size();
        std::size_t i = std::min(next_, n);
        if (i == 0 || entries_[i - 1].key < key) {
            for (int step = 0; step < 4; ++step, ++i) {
                if (i == n || !(entries_[i].key < key)) return i;
            }
        } else {
            for (int step = 0; step < 4; ++step) {
                --i;
                if (i == 0 || entries_[i - 1].key < key) return i;
            }
        }
        const auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                                         [](const Entry& entry, const Key& k) { return entry.key < k; });
        return static_cast<std::size_t>(it - entries_.begin());
    }

    std::vector<Entry> entries_;
    std::size_t next_ = 0;  // the position after the last entry read or added
    const YieldTermStructure<DualFwd>* last_forward_curve_ = nullptr;
    bool last_is_discount_structure_ = false;
};

// The signed sum of the discounted cashflows, recorded as ONE node over every
// amount, FX rate and discount factor in it; the sum runs in cashflow order.
class DiscountedSum {
public:
    explicit DiscountedSum(std::size_t terms) {
        if (is_recording()) {
            node_.emplace(this_thread_tape());
            node_->reserve(3 * terms);
        }
    }

    void add(double sign, const DualFwd& amount, const DualFwd& discount) {
        const double value = amount.v() * discount.v();
        total_ = total_ + sign * value;
        if (!node_) return;
        node_->add_parent(amount.node(), sign * discount.v());
        node_->add_parent(discount.node(), sign * amount.v());
    }
    void add(double sign, const DualFwd& amount, const DualFwd& fx, const DualFwd& discount) {
        const double value = (amount.v() * fx.v()) * discount.v();
        total_ = total_ + sign * value;
        if (!node_) return;
        node_->add_parent(amount.node(), sign * (fx.v() * discount.v()));
        node_->add_parent(fx.node(), sign * (amount.v() * discount.v()));
        node_->add_parent(discount.node(), sign * (amount.v() * fx.v()));
    }
    DualFwd result() const {
        if (!node_) return DualFwd(total_);
        return DualFwd(total_, record_tape_node(*node_));
    }

private:
    double total_ = 0.0;
    std::optional<NodeBuilder> node_;
};

// The curve of `index` in the response, looked up on first use and kept with a
// read borrow.
Result<const YieldTermStructure<DualFwd>*> curve_once(std::optional<CurveReadGuard>& kept,
                                                     const ValuationState& state, const MarketIndex& index) {
    if (!kept) kept = CORVANE_TRY(Response::curve(state.response, index))->borrow();
    return &kept->get();
}

// The forward convention of a coupon's rate index, looked up once per index of a
// leg: a rate index is known by its tag alone.
class ForwardConvention {
public:
    Result<RateDefinition> of(const MarketIndex& index) {
        if (!known_ || index.tag() != tag_) {
            const RateIndex* rate_index = CORVANE_TRY(index.to_rate_index());
            definition_ = rate_index->rate_definition();
            tag_ = index.tag();
            known_ = true;
        }
        return definition_;
    }

private:
    bool known_ = false;
    MarketIndex::Tag tag_{};
    RateDefinition definition_{};
};

Result<DualFwd> fix_floating_coupon(const FloatingRateCoupon<DualFwd>& coupon, const MarketIndex& leg_index,
                                    const FixingStore& fixings, const ValuationState& state,
                                    DiscountFactorReads& reads, std::optional<CurveReadGuard>& leg_curve,
                                    ForwardConvention& forward_convention) {
    const auto discount_at = [&](Date date) -> Result<DualFwd> {
        const YieldTermStructure<DualFwd>& forward_curve = *CORVANE_TRY(curve_once(leg_curve, state, leg_index));
        return reads.at(forward_curve, date);
    };
    const auto stored = [&](Date date) { return Response::fixing(state.response, leg_index, date); };
    const auto forward = [&]() -> Result<DualFwd> {
        const RateDefinition convention = CORVANE_TRY(forward_convention.of(coupon.market_index()));
        const YieldTermStructure<DualFwd>& forward_curve = *CORVANE_TRY(curve_once(leg_curve, state, leg_index));
        return reads.forward_rate(forward_curve, coupon.accrual_start(), coupon.accrual_end(), convention);
    };
    const DualFwd rate = CORVANE_TRY(
        coupon_rate_on(coupon, leg_index, fixings, state.evaluation_date, discount_at, stored, forward));
    coupon.set_fixing(rate);
    return coupon.amount_at(rate);
}

CoreError not_linear(const Leg<DualFwd>& leg) {
    return CoreError::invalid_value("Leg " + std::to_string(leg.leg_index) +
                                    " is not linear. DiscountedCashflowPricer only supports linear payoffs");
}

}  // namespace

void DiscountedCashflowPricer::fix_paid_coupons(std::span<const Leg<DualFwd>> legs, const ValuationState& state) {
    // Every observation date of a settled overnight coupon lies before the
    // evaluation date, so no forward is ever asked for.
    const auto no_forward = [](Date) -> Result<DualFwd> { return CoreError::not_found("No forward for a settled coupon"); };
    for (const Leg<DualFwd>& leg : legs) {
        if (!leg.market_index) continue;
        std::optional<FixingStore> fixings;
        for (const Cashflow<DualFwd>& flow : leg.cashflows) {
            const auto* coupon = std::get_if<FloatingRateCoupon<DualFwd>>(&flow);
            if (coupon == nullptr || !is_paid_by(coupon->payment_date(), state.evaluation_date)) continue;
            const std::optional<FloatingRateCoupon<DualFwd>> standard = coupon->standard_overnight_copy();
            if (coupon->is_overnight() || standard) {
                if (!fixings) fixings = Response::fixing_store(state.response, *leg.market_index);
                const Result<DualFwd> rate = (standard ? *standard : *coupon)
                                                 .overnight_rate_with<DualFwd>(state.evaluation_date, no_forward,
                                                                               &*fixings, *leg.market_index);
                if (rate.ok()) coupon->set_fixing(*rate);
            } else {
                const Result<double> rate = Response::fixing(state.response, *leg.market_index, coupon->fixing_date());
                if (rate.ok()) coupon->set_fixing(DualFwd(*rate));
            }
        }
    }
}

Result<double> DiscountedCashflowPricer::price_leg(const DiscountPolicy* discount_policy,
                                                   std::span<const Leg<DualFwd>> legs, ValuationState& state,
                                                   LegRecording recording) {
    for (const Leg<DualFwd>& leg : legs) {
        if (!leg.is_linear) return not_linear(leg);
    }
    if (recording == LegRecording::WithSensitivities) {
        start_recording();
        set_tape_mark();
        // The inputs are the curves' nodes and the FX rates; the sensitivities
        // read-out carries node adjoints to the quotes.
        if (state.response) {
            for (auto& [index, element] : state.response->elements.discount_curves) {
                element.borrow_mut()->register_nodes();
            }
            if (state.response->fx) state.response->fx->register_ad_inputs();
        }
    } else {
        stop_recording();
    }
    std::size_t flows = 0;
    for (const Leg<DualFwd>& leg : legs) flows += leg.cashflows.size();
    DiscountFactorReads reads(2 * flows + 1);
    DiscountedSum total(flows);

    for (const Leg<DualFwd>& leg : legs) {
        const LegDiscounting discounting = CORVANE_TRY(leg_discounting(discount_policy, leg, state));
        const double sign = leg.side == Side::PayShort ? -1.0 : 1.0;
        const std::string leg_id = std::to_string(leg.leg_index);
        // Values are converted only when the policy chose a collateral curve.
        std::optional<Currency> collateral_currency;
        if (discounting.from_policy) {
            if (const auto currencies = discounting.index.collateral_currencies()) {
                collateral_currency = currencies->second;
            }
        }
        std::optional<FixingStore> fixings;
        std::optional<CurveReadGuard> forward_curve;
        std::optional<CurveReadGuard> discount_curve;
        std::optional<DualFwd> fx;
        ForwardConvention forward_convention;

        for (const Cashflow<DualFwd>& flow : leg.cashflows) {
            DualFwd amount;
            Date payment;
            switch (flow.index()) {
                case 0: {
                    const auto& coupon = std::get<FixedRateCoupon<DualFwd>>(flow);
                    amount = fixed_coupon_amount(coupon);
                    payment = coupon.payment_date;
                    break;
                }
                case 1: {
                    const auto& coupon = std::get<FloatingRateCoupon<DualFwd>>(flow);
                    if (!leg.market_index) return dcf_missing_index_error();
                    payment = coupon.payment_date();
                    if (is_paid_by(payment, state.evaluation_date)) continue;
                    if (!fixings) fixings = Response::fixing_store(state.response, *leg.market_index);
                    amount = CORVANE_TRY(fix_floating_coupon(coupon, *leg.market_index, *fixings, state, reads, forward_curve,
                                                              forward_convention));
                    break;
                }
                case 2:
                    return CoreError::invalid_value("Option-embedded coupon found in leg " + leg_id +
                                                    ". DiscountedCashflowPricer does not support non-linear payoffs");
                case 3: {
                    const auto& redemption = std::get<Redemption>(flow);
                    amount = DualFwd(redemption.amount);
                    payment = redemption.payment_date;
                    break;
                }
                case 4: {
                    const auto& disbursement = std::get<Disbursement>(flow);
                    amount = DualFwd(-disbursement.amount);
                    payment = disbursement.payment_date;
                    break;
                }
                default:
                    return CoreError::invalid_value(
                        "Unsupported cashflow type in leg " + leg_id +
                        ". DiscountedCashflowPricer only supports FixedRateCoupon, FloatingRateCoupon, Redemption "
                        "and Disbursement cashflows.");
            }
            // Settled flows are history: the cashflow table still lists them.
            if (is_paid_by(payment, state.evaluation_date)) continue;
            const YieldTermStructure<DualFwd>& curve = *CORVANE_TRY(curve_once(discount_curve, state, discounting.index));
            const DualFwd discount = CORVANE_TRY(reads.at(curve, payment));
            if (collateral_currency) {
                if (!fx) fx = CORVANE_TRY(Response::fx_rate(state.response, leg.currency, *collateral_currency));
                total.add(sign, amount, *fx, discount);
            } else {
                total.add(sign, amount, discount);
            }
        }
    }
    state.price = total.result();
    stop_recording();
    return state.price->v();
}

}  // namespace corvane
