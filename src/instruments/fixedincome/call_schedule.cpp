#include "instruments/fixedincome/call_schedule.hpp"

#include <cmath>

#include "core/text/float_text.hpp"

namespace corvane {

Result<void> validate_bond_call_window(const CallScheduleEntry& entry) {
    if (entry.end_date && *entry.end_date < entry.start_date)
        return CoreError::invalid_value("Bond call window end date must not precede its start date");
    if (!std::isfinite(entry.strike) || !(entry.strike > 0.0))
        return CoreError::invalid_value("Bond call strike must be finite and positive, got " +
                                        message_float(entry.strike));
    return {};
}

Result<void> check_call_strike_scale(const CallScheduleEntry& entry, double units) {
    const bool small = entry.strike < units / 10.0;
    if (!small && !(entry.strike > units * 10.0)) return {};
    const double base = small ? 1.0 : 100.0;
    return CoreError::invalid_value("Bond call strike of " + message_float(entry.strike) +
                                    " is far from the bond's units of " + message_float(units) +
                                    ": a strike is a price per " + message_float(units) + " of face (" +
                                    message_float(units) + " calls at par); given per " + message_float(base) +
                                    " of face it is " + message_float(entry.strike / base * units));
}

bool call_windows_overlap(const std::vector<CallScheduleEntry>& sorted_windows) {
    for (std::size_t i = 0; i + 1 < sorted_windows.size(); ++i)
        if (!(sorted_windows[i].effective_end() < sorted_windows[i + 1].start_date)) return true;
    return false;
}

}  // namespace corvane
