// The discount-factor look-ups of one working curve across the residual
// evaluations of a solve. Every evaluation asks the same dates again while only a
// few nodes have moved, so the memo keeps, per date, the curve time (fixed for the
// solve) and, for linear and log-linear curves, the segment of the date with the
// two node values last seen there and the result. A look-up whose two nodes hold
// the same values returns that result: the kernel reads nothing else, so it would
// compute the same number bit for bit. Any other look-up runs the kernel.
//
// Meant for one solve on one thread. It owns its tables; it borrows the curve of
// the last `attach` (never a pointer into it), so each evaluation attaches the
// curve it reads before its first look-up.
#pragma once

#include <bit>
#include <cstdint>
#include <vector>

#include "ad/partials_tape.hpp"
#include "foundation/errors/result.hpp"
#include "rates/bootstrapping/bootstrapped_curve.hpp"

namespace corvane {

class CurveLookupMemo {
public:
    // Makes the memo serve `curve`: what it remembers is kept when the curve has the
    // knots, reference date, day counter and interpolator seen before, and forgotten
    // otherwise. The curve must stay alive and unchanged until the next call.
    void attach(const BootstrappedCurve& curve);

    // What curve.discount_factor(date) returns.
    Result<double> discount_factor(Date date) { return value_at(date, slot(date)); }
    // The same, first handing year_fraction(curve.day_counter,
    // curve.reference_date, date) to `note`.
    template <class Note>
    Result<double> discount_factor(Date date, Note&& note) {
        Slot& s = slot(date);
        note(s.t);
        return value_at(date, s);
    }
    // year_fraction(curve.day_counter, curve.reference_date, date).
    double time(Date date) { return slot(date).t; }

    // A number for the date, from 0 in the order dates are first met: the same for
    // every look-up until the memo forgets what it remembers (attach).
    std::uint32_t date_number(Date date) { return std::uint32_t(&slot(date) - slots_.data()); }

    // Whether every look-up reads at most two nodes (linear and log-linear curves).
    bool local() const { return local_; }

    // What discount_factor(date) returns, with its partials in the two nodes the
    // look-up reads (beyond the last pillar, the last segment's); both weights 0
    // where it reads one node or the curve has fewer than two. Only for a local
    // memo.
    struct NodeRead {
        double value = 0.0;
        std::uint32_t a = 0;
        std::uint32_t b = 0;
        double da = 0.0;
        double db = 0.0;
    };
    Result<NodeRead> node_read(Date date) {
        Slot& s = slot(date);
        NodeRead read;
        read.value = CORVANE_TRY(value_at(date, s));
        node_weights(s, read);
        return read;
    }

    // What discount_factor(date) returns, as a Traced number whose partials in the
    // curve's nodes 1 .. n - 1 are recorded on the active partials tape against its
    // inputs first_input .. first_input + n - 2 (node 0 is the fixed 1 at the
    // reference date). Linear and log-linear look-ups, and every look-up beyond
    // the last pillar, read two nodes in closed form; a spline look-up reads every
    // node (the spline is linear in the node values).
    Result<Traced> traced_discount_factor(Date date, std::uint32_t first_input);

private:
    struct Slot {
        Date date;
        double t = 0.0;
        std::uint32_t a = 0;  // the two nodes the kernel reads
        std::uint32_t b = 0;
        std::uint32_t anchor = 0;  // the node the kernel starts from (a or b)
        bool known = false;   // ya, yb and value hold a kernel result
        double ya = 0.0;
        double yb = 0.0;
        double value = 0.0;
        // The traced look-up last recorded for this date: its node is read again
        // while the tape generation (unique among all tapes), the attached curve
        // and the inputs stay.
        std::uint64_t generation = 0;
        std::uint64_t attachment = 0;
        std::uint32_t first_input = PartialsTape::none;
        std::uint32_t node = PartialsTape::none;
    };

    // Day offsets from the reference date to slot position + 1 (0: empty bucket),
    // open addressing with linear probing in a power-of-two table at most half full.
    struct Bucket {
        std::int64_t day = 0;
        std::uint32_t position = 0;
    };
    static std::size_t hash(std::int64_t day) {
        return std::size_t(std::uint64_t(day) * 0x9E3779B97F4A7C15ull >> 32);
    }
    Slot& slot(Date date) {
        const std::int64_t day = Date::days_between(date, reference_date_);
        const std::size_t mask = buckets_.size() - 1;
        for (std::size_t i = hash(day) & mask; !buckets_.empty(); i = (i + 1) & mask) {
            const Bucket& bucket = buckets_[i];
            if (bucket.position == 0) break;
            if (bucket.day == day) return slots_[bucket.position - 1];
        }
        return add_slot(date, day);
    }
    Slot& add_slot(Date date, std::int64_t day);
    void place(std::int64_t day, std::uint32_t position);
    Result<double> value_at(Date date, Slot& s) {
        if (usable_ && s.known) {
            const std::vector<double>& ys = curve_->discount_factors;
            if (same_bits(ys[s.a], s.ya) && same_bits(ys[s.b], s.yb)) return s.value;
        }
        return compute(date, s);
    }
    Result<double> compute(Date date, Slot& s);
    // The two nodes and weights of a local look-up (or one beyond the last pillar)
    // whose value is read.value.
    void node_weights(const Slot& s, NodeRead& read) const;
    static bool same_bits(double a, double b) {
        return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
    }

    const BootstrappedCurve* curve_ = nullptr;
    std::uint64_t attachment_ = 0;  // counts the calls of attach
    bool local_ = false;   // linear or log-linear: a look-up reads two nodes
    bool usable_ = false;  // local, with one discount factor per knot
    std::vector<double> knots_;
    Date reference_date_;
    DayCounter day_counter_ = DayCounter::Actual360;
    Interpolator interpolator_ = Interpolator::LogLinear;
    std::vector<Slot> slots_;
    std::vector<Bucket> buckets_;
};

}  // namespace corvane
