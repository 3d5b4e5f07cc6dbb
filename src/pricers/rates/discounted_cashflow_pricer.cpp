#include "pricers/rates/discounted_cashflow_pricer.hpp"

#include <algorithm>
#include <compare>
#include <cstdint>
#include <string>
#include <type_traits>
#include <variant>

#include "ad/composites.hpp"
#include "fixings/fixing_store.hpp"
#include "indices/rate_index.hpp"
#include "instruments/cashflows/overnight_rate.hpp"
#include "pricers/rates/discounting_plan.hpp"
#include "pricers/reporting_currency.hpp"
#include "rates/yieldtermstructure/compounding_conversion.hpp"

namespace corvane {

namespace {

using Response = MarketDataResponse;

template <class... Fs>
struct Overloaded : Fs... {
    using Fs::operator()...;
};
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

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
        if (!known(index)) CORVANE_TRY(learn(index));
        return definition_;
    }
    // The same without the copy: the convention stays here until another index is asked for.
    Result<const RateDefinition*> for_index(const MarketIndex& index) {
        if (!known(index)) CORVANE_TRY(learn(index));
        return &definition_;
    }
    // Whether the last convention asked for is simple compounding that forwards
    // accept: the forward is then (D(start) / D(end) - 1) / tau.
    bool simple() const { return simple_; }

private:
    bool known(const MarketIndex& index) const { return known_ && index.tag() == tag_; }
    Result<void> learn(const MarketIndex& index) {
        const RateIndex* rate_index = CORVANE_TRY(index.to_rate_index());
        definition_ = rate_index->rate_definition();
        simple_ = definition_.compounding == Compounding::Simple &&
                  compounding_periods_per_year(definition_.compounding, definition_.frequency).ok();
        tag_ = index.tag();
        known_ = true;
        return {};
    }

    bool known_ = false;
    bool simple_ = false;
    MarketIndex::Tag tag_{};
    RateDefinition definition_{};
};

// The rate of a floating coupon by the general rule (past fixings, daily
// compounding, forwards of any curve), its discount factors memoised in `reads`.
Result<DualFwd> floating_coupon_rate(const FloatingRateCoupon<DualFwd>& coupon, const MarketIndex& leg_index,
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
    return coupon.rate_on<DualFwd>(state.evaluation_date, false, fixings, leg_index, discount_at, stored, forward);
}

CoreError not_linear(const Leg<DualFwd>& leg) {
    return CoreError::invalid_value("Leg " + std::to_string(leg.leg_index) +
                                    " is not linear. DiscountedCashflowPricer only supports linear payoffs");
}

// A floating coupon whose amount the plan forms from two discount factors of the
// leg's index curve: one whose rate is still wholly to forecast, as a telescoping
// overnight rate or a simply compounded term forward of a discount-factor curve.
// False for every other coupon, which takes the general rule.
// Forced inline: it runs for every floating coupon, and out of line its Result
// crossed a call each time.
[[gnu::always_inline]] inline Result<bool> plan_forward(const FloatingRateCoupon<DualFwd>& coupon,
                                                        bool curve_has_pillars,
                                                        ForwardConvention& forward_convention,
                                                        Date evaluation_date, DiscountingPlan::Forward& forward) {
    if (coupon.spread().has_node()) return false;
    const double accrual = year_fraction(coupon.day_counter(), coupon.accrual_start(), coupon.accrual_end());
    forward.start = coupon.accrual_start();
    forward.end = coupon.accrual_end();
    forward.tau = accrual;
    forward.spread = coupon.spread().v();
    forward.scale = accrual * coupon.notional();
    forward.positive_ratio = false;
    if (coupon.is_overnight()) {
        // Started today, the day's stored fixing would decide: the general rule reads it.
        return coupon.fixing_date() > evaluation_date && accrual > 0.0 &&
               coupon.overnight_rate_telescopes(evaluation_date, nullptr, coupon.market_index());
    }
    // A rate that reads stored fixings (on an overnight index, a period fixing today
    // reads the day's) takes the general rule.
    if (!curve_has_pillars || coupon.rate_source(evaluation_date, false) != CouponRateSource::Forecast) return false;
    const RateDefinition& convention = *CORVANE_TRY(forward_convention.for_index(coupon.market_index()));
    if (!forward_convention.simple()) return false;
    if (convention.day_counter != coupon.day_counter()) {
        forward.tau = year_fraction(convention.day_counter, coupon.accrual_start(), coupon.accrual_end());
    }
    forward.positive_ratio = true;
    return forward.tau > 0.0;
}

// Starts a valuation's recording: with sensitivities, the curves' nodes and the FX
// rates are its inputs, and the sensitivities read-out carries node adjoints on to
// the quotes; without, nothing is recorded.
void begin_leg_recording(ValuationState& state) {
    if (state.tape != TapeUse::WithSensitivities) {
        stop_recording();
        return;
    }
    start_recording();
    set_tape_mark();
    if (!state.response) return;
    for (auto& [index, element] : state.response->elements.discount_curves) {
        element.borrow_mut()->register_nodes();
    }
    if (state.response->fx) state.response->fx->register_ad_inputs();
}

// The currency a leg's values are converted into, flow by flow: the state's value
// currency (the one the evaluator reports in), else the collateral currency when the
// policy chose a collateral curve (its discounting holds the spot rate). The
// reporting step names the pair and the rate, none for a leg paid in it.
std::optional<ReportingCurrency> reporting_currency(const ValuationState& state, const LegDiscounting& discounting) {
    if (state.value_currency) return ReportingCurrency(*state.value_currency);
    if (!discounting.from_policy) return std::nullopt;
    if (const auto currencies = discounting.index.collateral_currencies()) {
        return ReportingCurrency(currencies->second);
    }
    return std::nullopt;
}

// Adds the flows of one leg that are still to pay to a discounting plan: plain
// amounts, and floating coupons either as forwards the plan forms from its curve's
// discount factors or as amounts at the rate the general rule reads.
class LegPlanner {
public:
    LegPlanner(const Leg<DualFwd>& leg, const LegDiscounting& discounting, ValuationState& state,
               DiscountingPlan& plan, std::optional<DiscountFactorReads>& reads, std::size_t flows)
        : leg_(leg),
          discounting_(discounting),
          state_(state),
          plan_(plan),
          reads_(reads),
          flows_(flows),
          sign_(leg.side == Side::PayShort ? -1.0 : 1.0),
          converted_into_(reporting_currency(state, discounting)),
          converted_(converted_into_ && converted_into_->conversion_pair(leg.currency).has_value()) {}

    Result<void> add(const Cashflow<DualFwd>& flow) {
        return std::visit(Overloaded{
                              [&](const FixedRateCoupon<DualFwd>& coupon) { return add_fixed(coupon); },
                              [&](const FloatingRateCoupon<DualFwd>& coupon) { return add_floating(coupon); },
                              [&](const OptionEmbeddedCoupon<DualFwd>&) -> Result<void> {
                                  return CoreError::invalid_value(
                                      "Option-embedded coupon found in leg " + std::to_string(leg_.leg_index) +
                                      ". DiscountedCashflowPricer does not support non-linear payoffs");
                              },
                              [&](const Redemption& redemption) {
                                  return pay_amount(redemption.amount, redemption.payment_date);
                              },
                              [&](const Disbursement& disbursement) {
                                  return pay_amount(-disbursement.amount, disbursement.payment_date);
                              },
                              [&](const ConstantAmount&) { return unsupported(); },
                              [&](const PayoffCoupon&) { return unsupported(); },
                          },
                          flow);
    }

    // The curves this leg borrowed, kept borrowed until the plan has read them.
    void hand_over(std::vector<CurveReadGuard>& borrowed) {
        if (forward_curve_) borrowed.push_back(std::move(*forward_curve_));
        if (discount_curve_) borrowed.push_back(std::move(*discount_curve_));
    }

private:
    // Where the leg's flows are paid: its discount curve and FX rate, found at its
    // first flow still to pay. Each flow tests `payment_known_` in place: a helper
    // that also set the date was not inlined and cost more than the test.
    Result<void> find_payment() {
        payment_.curve = plan_.curve(*CORVANE_TRY(curve_once(discount_curve_, state_, discounting_.index)));
        if (converted_) payment_.fx = plan_.fx(CORVANE_TRY(converted_into_->rate(state_.response, leg_.currency)));
        payment_known_ = true;
        return {};
    }

    // One plain amount paid on `date`, unless paid by the evaluation date.
    Result<void> pay_amount(double amount, Date date) {
        if (is_paid_by(date, state_.evaluation_date)) return {};
        if (!payment_known_) CORVANE_TRY(find_payment());
        payment_.date = date;
        plan_.add_amount(sign_, amount, payment_);
        return {};
    }

    Result<void> add_fixed(const FixedRateCoupon<DualFwd>& coupon) {
        if (is_paid_by(coupon.payment_date, state_.evaluation_date)) return {};
        if (!payment_known_) CORVANE_TRY(find_payment());
        payment_.date = coupon.payment_date;
        if (coupon.rate.rate.has_node()) {
            plan_.add_amount(sign_, fixed_coupon_amount(coupon), payment_);
            return {};
        }
        const CouponRate<DualFwd>& rate = coupon.rate;
        plan_.add_amount(sign_,
                         compound_interest(rate.rate.v(), rate.frequency, rate.compounding,
                                           rate.year_fraction(coupon.accrual_start, coupon.accrual_end),
                                           coupon.notional),
                         payment_);
        return {};
    }

    Result<void> add_floating(const FloatingRateCoupon<DualFwd>& coupon) {
        if (!leg_.market_index) return dcf_missing_index_error();
        if (is_paid_by(coupon.payment_date(), state_.evaluation_date)) return {};
        if (!forward_number_) {
            const YieldTermStructure<DualFwd>& curve = *CORVANE_TRY(curve_once(forward_curve_, state_, *leg_.market_index));
            forward_number_ = plan_.curve(curve);
            forward_has_pillars_ = dynamic_cast<const DiscountTermStructure<DualFwd>*>(&curve) != nullptr;
        }
        DiscountingPlan::Forward forward;
        forward.curve = *forward_number_;
        if (CORVANE_TRY(plan_forward(coupon, forward_has_pillars_, forward_convention_, state_.evaluation_date,
                                     forward))) {
            if (!payment_known_) CORVANE_TRY(find_payment());
            payment_.date = coupon.payment_date();
            plan_.add_forward_coupon(sign_, forward, payment_);
            return {};
        }
        if (!fixings_) fixings_ = Response::fixing_store(state_.response, *leg_.market_index);
        if (!reads_) reads_.emplace(2 * flows_ + 1);
        const DualFwd rate = CORVANE_TRY(floating_coupon_rate(coupon, *leg_.market_index, *fixings_, state_, *reads_,
                                                              forward_curve_, forward_convention_));
        if (!payment_known_) CORVANE_TRY(find_payment());
        payment_.date = coupon.payment_date();
        plan_.add_amount(sign_, coupon.amount_at(rate), payment_);
        return {};
    }

    Result<void> unsupported() const {
        return CoreError::invalid_value("Unsupported cashflow type in leg " + std::to_string(leg_.leg_index) +
                                        ". DiscountedCashflowPricer only supports FixedRateCoupon, "
                                        "FloatingRateCoupon, Redemption and Disbursement cashflows.");
    }

    const Leg<DualFwd>& leg_;
    const LegDiscounting& discounting_;
    ValuationState& state_;
    DiscountingPlan& plan_;
    std::optional<DiscountFactorReads>& reads_;  // of the coupons the plan does not form, shared by the legs
    std::size_t flows_;
    double sign_;
    std::optional<ReportingCurrency> converted_into_;
    bool converted_;
    std::optional<FixingStore> fixings_;
    std::optional<CurveReadGuard> forward_curve_;
    std::optional<CurveReadGuard> discount_curve_;
    std::optional<std::uint32_t> forward_number_;
    bool forward_has_pillars_ = false;
    DiscountingPlan::Payment payment_;
    bool payment_known_ = false;
    ForwardConvention forward_convention_;
};

}  // namespace

Result<std::vector<std::optional<double>>> DiscountedCashflowPricer::coupon_fixings(
    std::span<const Leg<DualFwd>> legs, const ValuationState& state) {
    const RecordingPause plain_reads;
    // A settled coupon reads stored fixings only: every observation date of one
    // compounding its days lies before the evaluation date, and none is forecast.
    const auto no_discount = [](Date) -> Result<DualFwd> {
        return CoreError::not_found("No forward for a settled coupon");
    };
    const auto no_forward = [&]() { return no_discount(state.evaluation_date); };
    std::vector<std::optional<double>> out;
    for (const Leg<DualFwd>& leg : legs) {
        std::optional<FixingStore> fixings;
        std::optional<DiscountFactorReads> reads;
        std::optional<CurveReadGuard> forward_curve;
        ForwardConvention forward_convention;
        for (const Cashflow<DualFwd>& flow : leg.cashflows) {
            const auto* coupon = std::get_if<FloatingRateCoupon<DualFwd>>(&flow);
            if (coupon == nullptr) continue;
            out.emplace_back();
            if (!leg.market_index) continue;
            if (!fixings) fixings = Response::fixing_store(state.response, *leg.market_index);
            if (!is_paid_by(coupon->payment_date(), state.evaluation_date)) {
                if (!reads) reads.emplace(leg.cashflows.size());
                out.back() = CORVANE_TRY(floating_coupon_rate(*coupon, *leg.market_index, *fixings, state, *reads,
                                                              forward_curve, forward_convention))
                                 .v();
                continue;
            }
            const auto stored = [&](Date date) { return Response::fixing(state.response, *leg.market_index, date); };
            const Result<DualFwd> rate = coupon->rate_on<DualFwd>(state.evaluation_date, true, *fixings,
                                                                  *leg.market_index, no_discount, stored, no_forward);
            if (rate.ok()) out.back() = rate->v();
        }
    }
    return out;
}

Result<double> DiscountedCashflowPricer::price_leg(const DiscountPolicy* discount_policy,
                                                   std::span<const Leg<DualFwd>> legs, ValuationState& state) {
    for (const Leg<DualFwd>& leg : legs) {
        if (!leg.is_linear) return not_linear(leg);
    }
    begin_leg_recording(state);
    std::size_t flows = 0;
    for (const Leg<DualFwd>& leg : legs) flows += leg.cashflows.size();
    DiscountingPlan plan(flows);
    // The curves stay borrowed until the plan has read them.
    std::vector<CurveReadGuard> borrowed;
    borrowed.reserve(2 * legs.size());
    std::optional<DiscountFactorReads> reads;
    for (const Leg<DualFwd>& leg : legs) {
        const LegDiscounting discounting = CORVANE_TRY(leg_discounting(discount_policy, leg, state));
        LegPlanner planner(leg, discounting, state, plan, reads, flows);
        for (const Cashflow<DualFwd>& flow : leg.cashflows) CORVANE_TRY(planner.add(flow));
        planner.hand_over(borrowed);
    }
    state.price = CORVANE_TRY(plan.total(state.tape));
    stop_recording();
    return state.price->v();
}

}  // namespace corvane
