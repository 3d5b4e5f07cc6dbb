/*
 * Turns the legs of an instrument into table rows by walking legs and cashflows in order and
 * testing each flow against the coupon and payment kinds in turn. The shorter overload first
 * gathers the fixings held by the floating coupons, then calls the longer one, which builds the
 * rows. The two share a positional convention: the n-th floating coupon met in the walk takes the
 * n-th fixing, so both loops must visit the flows in the same order. Amounts and rates leave as
 * plain doubles, without their derivative parts.
 */
#include "requests/cashflow_table_builder.hpp"

#include <variant>
#include <vector>

#include "foundation/errors/internal_fault.hpp"
#include "pricers/rates/option_embedded_coupon_amount.hpp"
#include "time/daycounters/day_counter.hpp"

namespace corvane {

Result<CashflowTable> build_cashflow_table(std::span<const Leg<DualFwd>> legs, Date evaluation_date) {
    std::vector<std::optional<double>> fixings;
    for (const Leg<DualFwd>& leg : legs) {
        for (const Cashflow<DualFwd>& flow : leg.cashflows) {
            const auto* floating = std::get_if<FloatingRateCoupon<DualFwd>>(&flow);
            if (floating == nullptr) continue;
            const std::optional<DualFwd> fixing = floating->fixing();
            // An unknown fixing still takes a slot. Skipping it would shift the rates of all later
            // floating coupons by one.
            fixings.push_back(fixing ? std::optional(fixing->v()) : std::nullopt);
        }
    }
    return build_cashflow_table(legs, evaluation_date, fixings);
}

Result<CashflowTable> build_cashflow_table(std::span<const Leg<DualFwd>> legs, Date evaluation_date,
                                           std::span<const std::optional<double>> floating_fixings) {
    CashflowTable table;
    // Position in `floating_fixings`. It runs across all legs and is not reset per leg;
    // option-embedded coupons do not advance it, since they carry their own fixing.
    std::size_t floating_count = 0;
    std::uint64_t leg_index = 0;
    for (const Leg<DualFwd>& leg : legs) {
        for (const Cashflow<DualFwd>& flow : leg.cashflows) {
            if (const auto* fixed = std::get_if<FixedRateCoupon<DualFwd>>(&flow)) {
                const double amount = fixed_coupon_amount(*fixed).v();
                // The year fraction comes from the coupon's own rate, so it follows that rate's
                // day counter.
                table.push_row(fixed->payment_date, "FixedRateCoupon", amount, std::nullopt,
                               fixed->rate.year_fraction(fixed->accrual_start, fixed->accrual_end), leg.currency,
                               std::nullopt, std::nullopt, leg_index);
            } else if (const auto* floating = std::get_if<FloatingRateCoupon<DualFwd>>(&flow)) {
                std::optional<double> amount;
                // A list shorter than the number of floating coupons is read as unknown fixings
                // for the rest, not as an error.
                const std::optional<double> fixing =
                    floating_count < floating_fixings.size() ? floating_fixings[floating_count] : std::nullopt;
                // Advances whether or not the fixing is known, to stay in step with the list.
                ++floating_count;
                // A settled coupon whose fixings are not all known has neither.
                if (fixing) {
                    amount = floating->amount_at(DualFwd(*fixing)).v();
                } else if (!is_paid_by(floating->payment_date(), evaluation_date)) {
                    // Returning here drops the rows already pushed, so a caller gets either the
                    // whole table or the error.
                    return CoreError::invalid_value("Fixing not set");
                }
                table.push_row(floating->payment_date(), "FloatingRateCoupon", amount, fixing,
                               year_fraction(floating->day_counter(), floating->accrual_start(),
                                             floating->accrual_end()),
                               leg.currency, std::nullopt, std::nullopt, leg_index);
            } else if (const auto* embedded = std::get_if<OptionEmbeddedCoupon<DualFwd>>(&flow)) {
                std::optional<double> amount;
                std::optional<double> fixing;
                if (embedded->fixing) fixing = embedded->fixing->v();
                // A settled coupon whose fixings are not all known has neither.
                if (fixing || !is_paid_by(embedded->payment_date, evaluation_date)) {
                    // An unpaid coupon without a fixing is sent here on purpose: the error of the
                    // amount calculation is what the caller receives. Only a coupon that is both
                    // paid and unfixed skips the call and keeps an empty amount.
                    amount = CORVANE_TRY(option_embedded_coupon_amount(*embedded, embedded->accrual_start,
                                                                       embedded->accrual_end))
                                 .v();
                }
                // Reported under Actual360 whatever the index counts.
                table.push_row(embedded->payment_date, "OptionEmbeddedCoupon", amount, fixing,
                               year_fraction(DayCounter::Actual360, embedded->accrual_start, embedded->accrual_end),
                               leg.currency, std::nullopt, std::nullopt, leg_index);
            } else if (const auto* redemption = std::get_if<Redemption>(&flow)) {
                // Redemptions, disbursements and constant amounts accrue nothing: their stored
                // amount is reported as it stands, with no fixing and a year fraction of 0.
                table.push_row(redemption->payment_date, "Redemption", redemption->amount, std::nullopt, 0.0,
                               leg.currency, std::nullopt, std::nullopt, leg_index);
            } else if (const auto* disbursement = std::get_if<Disbursement>(&flow)) {
                table.push_row(disbursement->payment_date, "Disbursement", disbursement->amount, std::nullopt, 0.0,
                               leg.currency, std::nullopt, std::nullopt, leg_index);
            } else if (const auto* constant = std::get_if<ConstantAmount>(&flow)) {
                table.push_row(constant->payment_date, "ConstantAmount", constant->amount, std::nullopt, 0.0,
                               leg.currency, std::nullopt, std::nullopt, leg_index);
            } else {
                // Thrown rather than returned as a CoreError, so it bypasses the Result that
                // callers check. A new cashflow kind needs its own branch above.
                throw InternalFault("not implemented: Cashflow type not supported in cashflows table generation yet");
            }
        }
        // Outside the flow loop, so legs with 2, 0 and 1 flows give rows numbered 0, 0 and 2.
        ++leg_index;
    }
    return table;
}

}  // namespace corvane
