// DiscountingPlan: the discounted sum of a valuation's flows, laid out before any
// curve is read. Every flow names the discount factors it needs as (curve, date)
// reads; the plan reads each distinct one once, in one walk over each curve's
// pillars, and sums sign x amount x FX x discount factor in flow order.
//
// What depends on constants only (accruals, notionals, signs, fixed amounts) stays
// plain double. While the tape records, the total is one node over the curves'
// pillars, the FX rates and the amounts that are active numbers of their own, with
// the partials written out here (through the interpolation weights of each
// discount factor; a read that is not a log-linear walk is a node of its own and
// a parent): a flow adds nothing to the tape.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "ad/forward.hpp"
#include "core/errors/result.hpp"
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
    // Marks the end of one leg's flows: a leg reads its dates nearly in order.
    void end_leg();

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

    // The total, with the recording rule above while the tape records. The first
    // failing curve read fails it.
    Result<DualFwd> total();

private:
    enum class Kind : std::uint8_t { Plain, Active, Forward };
    struct Term {
        Kind kind = Kind::Plain;
        bool positive_ratio = false;
        std::int32_t fx = -1;      // -1: none
        std::uint32_t pay = 0;     // read numbers, then slots
        std::uint32_t start = 0;
        std::uint32_t end = 0;
        double sign = 1.0;
        double amount = 0.0;       // Plain: the amount; Active: the index of the amount
        double tau = 0.0;
        double spread = 0.0;
        double scale = 0.0;
    };
    // The per-flow steps below are inline: they run for every flow of every valuation.

    // A new term paid as `payment` says, on the given read when it has one already.
    // Made in place, field by field: a term built aside and copied in would be read
    // back in wider loads than it was written in.
    Term& new_term(Kind kind, double sign, const Payment& payment,
                   std::optional<std::uint32_t> pay_read = std::nullopt) {
        const std::uint32_t pay = pay_read ? *pay_read : read(payment.curve, payment.date);
        Term& term = terms_.emplace_back();
        term.kind = kind;
        term.fx = payment.fx ? std::int32_t(*payment.fx) : -1;
        term.pay = pay;
        term.sign = sign;
        return term;
    }

    // Date first, so that a leg's reads come nearly sorted whatever curves they read;
    // the serial's sign bit flipped keeps the order of negative serials.
    static std::uint64_t key_of(std::uint32_t curve, Date date) {
        return (std::uint64_t(std::uint32_t(date.serial()) ^ 0x80000000u) << 32) | curve;
    }

    std::uint32_t read(std::uint32_t curve, Date date) {
        // A coupon mostly starts where the one before it ended and is paid when it
        // ends: the leg's last few reads are looked at before a new one is made.
        const std::uint64_t key = key_of(curve, date);
        const std::size_t size = read_count_;
        if (size > leg_start_ && reads_[size - 1].key == key) return reads_[size - 1].number;
        if (size > leg_start_ + 1 && reads_[size - 2].key == key) return reads_[size - 2].number;
        // The room is made up front and growing is out of line, so that this stays
        // small enough to inline at every flow.
        if (size == read_room_) [[unlikely]] grow_reads();
        const auto number = std::uint32_t(size);
        reads_[size] = {key, number};
        read_count_ = size + 1;
        return number;
    }
    void grow_reads();
    void assign_slots();
    Result<void> read_slots(bool recording);

    std::vector<const YieldTermStructure<DualFwd>*> curves_;
    std::vector<DualFwd> fx_;
    std::vector<DualFwd> active_;
    std::vector<Term> terms_;
    // (curve, date) key and read number of every read, grouped by leg: the first
    // `read_count_` of `read_room_` entries, left unset until written.
    struct Read {
        std::uint64_t key;
        std::uint32_t number;
    };
    std::unique_ptr<Read[]> reads_;
    std::size_t read_count_ = 0;
    std::size_t read_room_ = 0;
    std::size_t leg_start_ = 0;
    // Where each sorted run of reads ends: one run per leg for the first two legs
    // (a swap's), any further leg merged into the second at once.
    std::array<std::size_t, 2> run_ends_{};
    std::size_t runs_ = 0;
    // Per read, its slot; per slot, its key and discount factor.
    std::vector<std::uint32_t> slot_of_read_;
    std::vector<std::uint64_t> slot_keys_;
    std::vector<DualFwd> discount_factors_;
    using PillarWeights = DiscountTermStructure<DualFwd>::PillarWeights;
    std::vector<PillarWeights> slot_weights_;  // while recording
};

}  // namespace corvane
