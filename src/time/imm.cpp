/*
 * Recognises third Wednesdays, finds the next one after a date and resolves contract codes to one.
 * Code lookup builds on the search: it turns letter and digit into the first of a month, lets the
 * search find that month's date, and tries ten years later if the result is already past.
 */
#include "time/imm.hpp"

#include <cctype>

namespace corvane {

namespace {

// Position gives the month: F at 0 is January, H at 2 is March, Z at 11 is December.
constexpr std::string_view month_letters = "FGHJKMNQUVXZ";

Date third_wednesday(std::uint32_t month, std::int32_t year) { return Date::nth_weekday(3, 4, month, year); }

}  // namespace

bool is_imm_date(Date date) {
    const std::uint32_t day = date.day();
    // The first Wednesday falls on day 1 to 7, so the third falls exactly two weeks later, on 15
    // to 21.
    return date.weekday() == std::chrono::Wednesday && day >= 15 && day <= 21;
}

Date next_imm_date(Date reference, bool main_cycle) {
    CORVANE_ASSERT(!reference.is_null(), "No reference date provided");
    const std::uint32_t step = main_cycle ? 3 : 1;
    // Each pass moves to a later cycle month, so at most two passes are needed.
    for (Date d = reference;;) {
        const CivilDate c = d.civil();
        std::uint32_t m = c.month;
        std::int32_t y = c.year;
        if (m % step != 0 || c.day >= 22) {
            // With step 3, April goes to 4 + 3 - 1 = 6, and late December to 15, which wraps to
            // March.
            m = m + step - m % step;
            if (m > 12) {
                m -= 12;
                y += 1;
            }
        }
        const Date candidate = third_wednesday(m, y);
        if (candidate > d) return candidate;
        // Day 22 forces the next pass into a later month. From 19 March 2025 on the main cycle,
        // the candidate equals the reference, and the second pass gives 18 June.
        d = Date::from_ymd(y, m, 22);
    }
}

Result<Date> imm_date_from_code(std::string_view code, Date reference) {
    CORVANE_ASSERT(!reference.is_null(), "No reference date provided");
    if (code.empty()) return CoreError::invalid_value("Invalid IMM month letter");
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(code[0])));
    const std::size_t index = month_letters.find(letter);
    if (index == std::string_view::npos) return CoreError::invalid_value("Invalid IMM month letter");
    // The year is exactly one decimal digit; the reasons follow the integer reader's wording.
    if (code.size() < 2) return CoreError::invalid_value("Invalid IMM year number: cannot parse integer from empty string");
    if (!std::isdigit(static_cast<unsigned char>(code[1])))
        return CoreError::invalid_value("Invalid IMM year number: invalid digit found in string");
    const auto month = static_cast<std::uint32_t>(index + 1);
    std::int32_t digit = code[1] - '0';
    const std::int32_t ref_year = reference.year();
    // For a 1905 reference, digit 0 thus means 1910, not 1900.
    if (digit == 0 && ref_year < 1910) digit = 10;
    const std::int32_t year = digit + 10 * (ref_year / 10);
    Date result = next_imm_date(Date::from_ymd(year, month, 1), false);
    // A result equal to the reference stands; H5 read from 20 March 2025 becomes March 2035.
    if (result < reference) result = next_imm_date(Date::from_ymd(year + 10, month, 1), false);
    return result;
}

}  // namespace corvane
