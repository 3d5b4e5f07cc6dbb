// Conventions of the overnight-indexed swap behind an OIS quote. After its four
// fixed pieces an OIS identifier may carry up to 23 positional pieces, each
// overriding one convention; an empty piece keeps the default. Defaults come from
// the quote's index. Quote::ois_details (quotes/quote.hpp) builds the record.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "foundation/errors/result.hpp"
#include "quotes/quote_fields.hpp"
#include "time/business_day_convention.hpp"
#include "time/calendar.hpp"
#include "time/date.hpp"
#include "time/date_generation_rule.hpp"
#include "time/daycounters/day_counter.hpp"
#include "time/frequency.hpp"
#include "time/period.hpp"

namespace corvane {

// Where the quote's curve pillar sits.
class OisPillar {
public:
    enum class Kind : std::uint8_t { LastRelevantDate, MaturityDate, CustomDate };

    static OisPillar last_relevant_date() { return {Kind::LastRelevantDate, Date()}; }
    static OisPillar maturity_date() { return {Kind::MaturityDate, Date()}; }
    static OisPillar custom_date(Date date) { return {Kind::CustomDate, date}; }

    Kind kind() const { return kind_; }
    // The custom date; the no-date value for the other kinds.
    Date date() const { return date_; }

    friend bool operator==(const OisPillar&, const OisPillar&) = default;

private:
    OisPillar(Kind kind, Date date) : kind_(kind), date_(date) {}

    Kind kind_;
    Date date_;
};

enum class OvernightAveraging : std::uint8_t { Compound, Simple };

struct OisQuoteDetails {
    // Empty calendars and day counter mean "the index's own".
    std::optional<Calendar> settlement_calendar;
    std::optional<Calendar> fixed_leg_calendar;
    std::optional<Calendar> overnight_leg_calendar;
    std::optional<Calendar> payment_calendar;
    OisPillar pillar = OisPillar::last_relevant_date();
    std::uint64_t lockout_days = 0;
    std::int32_t lookback_days = 0;  // business days, >= 0
    OvernightAveraging averaging = OvernightAveraging::Compound;
    bool observation_shift = false;
    bool compound_spread = false;
    // Start = spot date advanced by this period on the overnight-leg calendar.
    std::optional<Period> forward_start;
    std::int32_t settlement_days = 2;   // >= 0
    std::int32_t payment_lag_days = 0;  // >= 0
    std::optional<Date> first_date;
    std::optional<Date> next_to_last_date;
    Frequency fixed_leg_frequency = Frequency::Annual;
    Frequency overnight_leg_frequency = Frequency::Annual;
    // Empty: decided by whether the start date is the last business day of its month.
    std::optional<bool> end_of_month;
    std::optional<DayCounter> day_counter;
    BusinessDayConvention accrual_convention = BusinessDayConvention::ModifiedFollowing;
    BusinessDayConvention payment_convention = BusinessDayConvention::Following;
    // Empty: `accrual_convention`.
    std::optional<BusinessDayConvention> termination_convention;
    DateGenerationRule rule = DateGenerationRule::Backward;
};

// Applies the optional pieces (those after the tenor) to `defaults`, position 1
// first. More than 23 pieces, or the first bad piece, fails.
Result<OisQuoteDetails> parse_ois_optional_fields(OisQuoteDetails defaults, std::span<const std::string_view> pieces);

// The conventions of an OIS quote whose identifier is already split into
// `pieces` (all of them, the kind word first): the index's defaults overridden
// by the pieces after the tenor. Quote::ois_details splits and calls this.
Result<OisQuoteDetails> ois_details_of_pieces(const QuoteFields& fields, std::span<const std::string_view> pieces);

// InvalidValue "Invalid OIS optional field <position + 1>: <piece>".
CoreError ois_optional_field_error(std::size_t position, std::string_view piece);

}  // namespace corvane
