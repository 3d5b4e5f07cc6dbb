/*
 * Creates a credit default swap from its terms, checking the index kind, the date order and the
 * recovery in turn, so the first term that fails decides the error returned and no swap is built.
 */
#include "instruments/credit/credit_default_swap.hpp"

#include "foundation/text/float_text.hpp"
#include "indices/shown_index.hpp"
#include "quotes/unit_checks.hpp"

namespace corvane {

Result<CreditDefaultSwap> CreditDefaultSwap::create(std::string identifier, MarketIndex credit_index,
                                                    MarketIndex discount_index, Currency currency, Date start_date,
                                                    Date maturity_date, double spread,
                                                    std::optional<double> recovery,
                                                    std::optional<Frequency> premium_frequency,
                                                    std::optional<DayCounter> day_counter) {
    if (credit_index.tag() != MarketIndex::Tag::Credit)
        return CoreError::invalid_value("CDS credit index must be MarketIndex::Credit, got " +
                                        shown_index(credit_index));
    // Equal dates are rejected too, so a swap that is created has a protection period of at least
    // one day.
    if (!(start_date < maturity_date)) return CoreError::invalid_value("CDS maturity date must be after start date");
    // An absent recovery skips the range check and is stored as absent.
    if (recovery && !cds_recovery_range.contains(*recovery))
        return CoreError::invalid_value("CDS recovery must be " + std::string(cds_recovery_range.text) + ", got " +
                                        message_float(*recovery) + percent_reading(*recovery));
    // The values follow a different order from the parameters: spread and recovery come before the
    // dates, and currency is last.
    return CreditDefaultSwap{std::move(identifier), std::move(credit_index), std::move(discount_index), spread,
                             recovery, start_date, maturity_date, premium_frequency, day_counter, currency};
}

}  // namespace corvane
