// DiscountingPlan: the discounted sum of a valuation's flows, laid out before any
// curve is read. Every flow names the discount factors it needs as (curve, date)
// reads; the plan gives each distinct one a slot as it is first named, reads every
// slot once, in one pass over each curve's pillars, and sums sign x amount x FX x
// discount factor in flow order.
//
// What depends on constants only (accruals, notionals, signs, fixed amounts) stays
// plain double. When the valuation records, the total is one node over the curves'
// pillars, the FX rates and the amounts that are active numbers of their own, with
// the partials written out here (through the interpolation weights of each
// discount factor; a read that is not a log-linear walk is a node of its own and
// a parent): a flow adds nothing to the tape.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "ad/forward.hpp"
#include "ad/tape.hpp"
#include "foundation/errors/result.hpp"
#include "pricers/tape_use.hpp"
#include "rates/yieldtermstructure/discount_term_structure.hpp"
#include "rates/yieldtermstructure/yield_term_structure.hpp"
#include "time/date.hpp"

namespace corvane {

class DiscountingPlan {
public:
    explicit DiscountingPlan(std::size_t flows);

    // The plan's number of a curve; the same curve always gets the same number.
    std::uint32_t curve(const YieldTermStructure<DualFwd>& curve);
    // The plan's number of an FX rate that scales flows.
    std::uint32_t fx(const DualFwd& rate);

    // Where a flow is paid: its discount curve and date, and the FX rate it is
    // converted at, if any.
    struct Payment {
        std::uint32_t curve = 0;
        Date date;
        std::optional<std::uint32_t> fx;
    };

    // sign x amount, a plain number.
    void add_amount(double sign, double amount, const Payment& payment) {
        Term& term = new_term(Kind::Plain, sign, payment);
        term.amount = amount;
    }
    // sign x amount, an active number.
    void add_amount(double sign, const DualFwd& amount, const Payment& payment);
    // sign x ((D(start) / D(end) - 1) / tau + spread) x scale, the discount factors
    // read on `curve`: a coupon whose rate is the simple forward over its period.
    // `positive_ratio` asks for D(start) / D(end) > 0 ("Positive compound factor
    // required" otherwise).
    struct Forward {
        std::uint32_t curve = 0;
        Date start;
        Date end;
        double tau = 0.0;
        double spread = 0.0;
        double scale = 0.0;
        bool positive_ratio = false;
    };
    void add_forward_coupon(double sign, const Forward& forward, const Payment& payment) {
        const std::uint32_t start = read(forward.curve, forward.start);
        const std::uint32_t end = read(forward.curve, forward.end);
        // Mostly paid when it ends, on the curve it forecasts on.
        const bool paid_at_end = payment.curve == forward.curve && payment.date == forward.end;
        Term& term = new_term(Kind::Forward, sign, payment, paid_at_end ? std::optional(end) : std::nullopt);
        term.positive_ratio = forward.positive_ratio;
        term.start = start;
        term.end = end;
        term.tau = forward.tau;
        term.spread = forward.spread;
        term.scale = forward.scale;
    }

    // The total, with the recording rule above when `use` records (the caller's
    // tape recording then). The first failing curve read fails it.
    Result<DualFwd> total(TapeUse use);

private:
    enum class Kind : std::uint8_t { Plain, Active, Forward };
    // Only what a term's kind reads is written: a plain or active term leaves the
    // forward's fields unset.
    struct Term {
        Kind kind;
        bool positive_ratio;
        std::int32_t fx;      // -1: none
        std::uint32_t pay;    // slots
        std::uint32_t start;
        std::uint32_t end;
        double sign;
        double amount;        // Plain: the amount; Active: the index of the amount
        double tau;
        double spread;
        double scale;
    };
    // The per-flow steps below are inline: they run for every flow of every valuation.

    // A new term paid as `payment` says, on the given read when it has one already.
    // Made in place, field by field: a term built aside and copied in would be read
    // back in wider loads than it was written in.
    Term& new_term(Kind kind, double sign, const Payment& payment,
                   std::optional<std::uint32_t> pay_read = std::nullopt) {
        const std::uint32_t pay = pay_read ? *pay_read : read(payment.curve, payment.date);
        if (term_count_ == term_room_) [[unlikely]] make_room(2 * term_room_ + 8, slot_room_);
        Term& term = terms_[term_count_++];
        term.kind = kind;
        term.fx = payment.fx ? std::int32_t(*payment.fx) : -1;
        term.pay = pay;
        term.sign = sign;
        return term;
    }

    static std::uint64_t key_of(std::uint32_t curve, Date date) {
        return (std::uint64_t(std::uint32_t(date.serial())) << 32) | curve;
    }
    static std::uint32_t curve_of(std::uint64_t key) { return std::uint32_t(key); }

    // The slot of (curve, date), made when first named. A coupon mostly starts where
    // the one before it ended, so the last slot named is looked at inline; any other
    // is found in an open-addressing table of slot numbers.
    std::uint32_t read(std::uint32_t curve, Date date) {
        const std::uint64_t key = key_of(curve, date);
        return key == last_key_ ? last_slot_ : look_up(key, date);
    }
    std::uint32_t look_up(std::uint64_t key, Date date);
    std::uint32_t remember(std::uint64_t key, std::uint32_t slot) {
        last_key_ = key;
        last_slot_ = slot;
        return slot;
    }
    // Room for `terms` terms and `slots` slots, those made kept.
    void make_room(std::size_t terms, std::size_t slots);
    std::size_t bucket_of(std::uint64_t key) const {
        return std::size_t((key * 0x9E3779B97F4A7C15ull) >> table_shift_);
    }
    Result<void> read_slots(bool recording);
    // Where a recorded sum writes its partials: d total / d discount factor per
    // slot, d total / d FX rate per rate, and the node that takes the active amounts.
    struct Partials {
        std::span<double> slots;
        std::span<double> fx;
        NodeBuilder* node = nullptr;
    };
    template <bool Recording>
    Result<double> sum_terms(Partials& partials) const;

    std::vector<const YieldTermStructure<DualFwd>*> curves_;
    std::vector<DualFwd> fx_;
    std::vector<DualFwd> active_;
    // The terms, then per slot its key, discount factor and date, then the table
    // that finds a slot by key: one allocation holds them all.
    std::unique_ptr<std::byte[]> storage_;
    Term* terms_ = nullptr;
    std::size_t term_count_ = 0;
    std::size_t term_room_ = 0;
    std::uint64_t* slot_keys_ = nullptr;
    DualFwd* discount_factors_ = nullptr;
    Date* slot_dates_ = nullptr;
    std::size_t slot_count_ = 0;
    std::size_t slot_room_ = 0;
    std::uint32_t* table_ = nullptr;  // slot + 1 by bucket; 0: empty
    std::size_t table_mask_ = 0;
    int table_shift_ = 63;
    // No key is all ones: its curve number would be 2^32 - 1.
    std::uint64_t last_key_ = ~std::uint64_t(0);
    std::uint32_t last_slot_ = 0;
    using PillarWeights = DiscountTermStructure<DualFwd>::PillarWeights;
    std::vector<PillarWeights> slot_weights_;  // while recording
};

}  // namespace corvane
