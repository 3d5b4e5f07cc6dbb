/*
 * Answers questions about a rate index from one constant table whose row number is the tag's
 * value. A class template, instantiated once per tag, presents its row through the RateIndex
 * interface, and rate_index_of turns a runtime tag into the matching object through a table of
 * pointers. The currency helpers scan the same rows directly, so row order decides which index
 * they find or list first. A new tag therefore has to take the same position in the enum and in
 * the table.
 */
#include "indices/rate_index.hpp"

#include <array>
#include <string>
#include <utility>

#include "foundation/errors/internal_fault.hpp"

namespace corvane {
namespace {

using Tag = MarketIndex::Tag;

// The value is the position in the array of calendar_of: Japan is 3 and picks the fourth calendar.
// Adding or moving a choice means changing that array in the same way.
enum class CalendarChoice : std::uint8_t { Sofr, Target, UnitedKingdom, Japan, WeekendsOnly, Null };

// One row of the table below. The array's size is fixed at rate_index_count, so a surplus row does
// not compile, but a row left out does: the last rows would then be zero-filled and the ones after
// the gap would answer for the wrong tag.
struct Convention {
    Currency currency;
    CalendarChoice calendar;
    Frequency frequency;
    DayCounter day_counter;
    std::int32_t auxiliary_int;
    // Also makes the row a candidate for overnight_index_of, which takes the first such row of a
    // currency.
    bool overnight;
};

// Indexed by tag; every index quotes simple rates.
constexpr std::array<Convention, MarketIndex::rate_index_count> conventions{{
    {Currency::USD, CalendarChoice::Sofr, Frequency::Annual, DayCounter::Actual360, 1, true},    // SOFR
    {Currency::USD, CalendarChoice::Sofr, Frequency::Annual, DayCounter::Actual360, 1, true},    // SOFRCompounded
    {Currency::USD, CalendarChoice::Sofr, Frequency::Annual, DayCounter::Actual360, 1, false},   // TermSOFR1m
    {Currency::USD, CalendarChoice::Sofr, Frequency::Annual, DayCounter::Actual360, 1, false},   // TermSOFR3m
    {Currency::USD, CalendarChoice::Sofr, Frequency::Annual, DayCounter::Actual360, 1, false},   // TermSOFR6m
    {Currency::USD, CalendarChoice::Sofr, Frequency::Annual, DayCounter::Actual360, 1, false},   // TermSOFR12m
    {Currency::EUR, CalendarChoice::Target, Frequency::Annual, DayCounter::Actual360, 1, true},  // ESTR
    {Currency::EUR, CalendarChoice::Target, Frequency::Annual, DayCounter::Actual360, 2, false}, // EURIBOR1m
    {Currency::EUR, CalendarChoice::Target, Frequency::Annual, DayCounter::Actual360, 2, false}, // EURIBOR3m
    {Currency::EUR, CalendarChoice::Target, Frequency::Annual, DayCounter::Actual360, 2, false}, // EURIBOR6m
    {Currency::EUR, CalendarChoice::Target, Frequency::Annual, DayCounter::Actual360, 2, false}, // EURIBOR12m
    {Currency::GBP, CalendarChoice::UnitedKingdom, Frequency::Annual, DayCounter::Actual365, 0, true},  // SONIA
    {Currency::JPY, CalendarChoice::Japan, Frequency::Annual, DayCounter::Actual365, 1, true},          // TONAR
    {Currency::JPY, CalendarChoice::WeekendsOnly, Frequency::Semiannual, DayCounter::Actual365, 2, false},  // TIBOR3m
    {Currency::JPY, CalendarChoice::WeekendsOnly, Frequency::Semiannual, DayCounter::Actual365, 2, false},  // TIBOR6m
    {Currency::CHF, CalendarChoice::WeekendsOnly, Frequency::Annual, DayCounter::Actual360, 0, true},  // SARON
    {Currency::CAD, CalendarChoice::WeekendsOnly, Frequency::Annual, DayCounter::Actual365, 0, true},  // CORRA
    {Currency::AUD, CalendarChoice::WeekendsOnly, Frequency::Annual, DayCounter::Actual365, 0, true},  // AONIA
    {Currency::NZD, CalendarChoice::WeekendsOnly, Frequency::Annual, DayCounter::Actual365, 0, true},  // NZONIA
    {Currency::NOK, CalendarChoice::WeekendsOnly, Frequency::Annual, DayCounter::Actual360, 1, true},  // NOWA
    {Currency::SEK, CalendarChoice::WeekendsOnly, Frequency::Annual, DayCounter::Actual360, 1, true},  // SWESTR
    {Currency::CLP, CalendarChoice::Null, Frequency::Annual, DayCounter::Actual360, 1, true},          // ICP
}};

// The calendars are made once, on the first use of any, and never change afterwards;
// they stand in the order of `CalendarChoice`.
const Calendar& calendar_of(CalendarChoice choice) {
    // A function-local static is initialised once even when several threads arrive together, so
    // callers can share the returned reference without a lock.
    static const std::array<Calendar, 6> calendars{
        Calendar::united_states(UnitedStatesMarket::Sofr), Calendar::target(), Calendar::united_kingdom(),
        Calendar::japan(), Calendar::weekends_only(), Calendar::null_calendar()};
    return calendars[static_cast<std::size_t>(choice)];
}

// One implementation per index: the tag is a template argument, the object has no
// data of its own.
template <Tag T>
class NamedRateIndex final : public RateIndex {
    // The subscript is not range-checked. It holds because the objects are made only for the tags
    // 0 to 21 that make_index_table is given.
    static constexpr const Convention& row() { return conventions[static_cast<std::size_t>(T)]; }

public:
    std::string_view name() const override { return market_index_tag_name(T); }
    std::uint8_t auxiliary_byte() const override { return 2; }
    Currency currency() const override { return row().currency; }
    const Calendar& calendar() const override { return calendar_of(row().calendar); }
    RateDefinition rate_definition() const override {
        // Only day counter and frequency vary by row: TIBOR3m gives Actual365, simple, semiannual.
        return RateDefinition{row().day_counter, Compounding::Simple, row().frequency};
    }
    std::int32_t auxiliary_int() const override { return row().auxiliary_int; }
    MarketIndex market_index() const override { return MarketIndex(T); }
    bool is_overnight() const override { return row().overnight; }
};

// One object per tag with static storage, so the addresses kept in the pointer table stay valid
// after the functions return.
template <Tag T>
const NamedRateIndex<T> instance{};

// Expands the sequence 0, 1, 2, ... into one pointer per tag, so entry n is the index whose tag
// has value n; entry 8, for example, is EURIBOR3m.
template <std::size_t... I>
auto make_index_table(std::index_sequence<I...>) {
    return std::array<const RateIndex*, sizeof...(I)>{&instance<static_cast<Tag>(I)>...};
}

}  // namespace

const RateIndex& rate_index_of(Tag tag) {
    // Has to precede the subscript, which checks nothing itself: VIX has value 22, one past the
    // last entry.
    CORVANE_ASSERT(static_cast<int>(tag) < MarketIndex::rate_index_count,
                   "not a rate index: " + std::string(market_index_tag_name(tag)));
    static const std::array<const RateIndex*, MarketIndex::rate_index_count> table =
        make_index_table(std::make_index_sequence<MarketIndex::rate_index_count>{});
    return *table[static_cast<std::size_t>(tag)];
}

namespace {

// "SOFR, SOFRCompounded, TermSOFR1m, ..." for the rate indices of `currency`, in
// declaration order; empty for a currency without one.
std::string indices_of(Currency currency) {
    // Still empty at the first match, which is how the separator is left out there. JPY gives
    // "TONAR, TIBOR3m, TIBOR6m".
    std::string named;
    for (std::size_t tag = 0; tag < conventions.size(); ++tag)
        if (conventions[tag].currency == currency)
            named += (named.empty() ? "" : ", ") + MarketIndex(static_cast<Tag>(tag)).to_string();
    return named;
}

}  // namespace

// The first overnight row of the currency wins. USD has two, SOFR at 0 and SOFRCompounded at 1, so
// the answer is SOFR; reordering the tags could change it.
std::optional<MarketIndex> overnight_index_of(Currency currency) {
    for (std::size_t tag = 0; tag < conventions.size(); ++tag) {
        if (conventions[tag].overnight && conventions[tag].currency == currency) return MarketIndex(static_cast<Tag>(tag));
    }
    return std::nullopt;
}

Result<void> check_leg_index_currency(const MarketIndex& index, Currency leg_currency) {
    // Must come first, since rate_index_of treats any other tag as an internal fault rather than
    // an error to return.
    if (!index.is_rate_index()) return {};
    const Currency index_currency = rate_index_of(index.tag()).currency();
    if (index_currency == leg_currency) return {};
    std::string message = "Index " + index.to_string() + " is a " + to_string(index_currency) +
                          " index and cannot set the rates of a " + to_string(leg_currency) + " leg";
    // The suggestion is added only when the leg's currency has an index to offer. EURIBOR3m on a
    // USD leg lists the six USD indices, from SOFR to TermSOFR12m.
    const std::string own = indices_of(leg_currency);
    if (!own.empty()) message += "; give the leg an index of " + to_string(leg_currency) + ": " + own;
    return CoreError::invalid_value(std::move(message));
}

// Preceding never rolls forward, even across a month end: a period starting on Sunday the 1st
// fixes in the previous month, on the Friday before if that is a business day.
Date fixing_date_of_period(const MarketIndex& index, Date start) {
    const Result<const RateIndex*> rate_index = index.to_rate_index();
    // The error is dropped on purpose: here it only says that the index has no fixing calendar to
    // adjust by.
    if (!rate_index.ok()) return start;
    return (*rate_index)->calendar().adjust(start, BusinessDayConvention::Preceding);
}

}  // namespace corvane
