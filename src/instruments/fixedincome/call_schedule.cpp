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

bool call_windows_overlap(const std::vector<CallScheduleEntry>& sorted_windows) {
    for (std::size_t i = 0; i + 1 < sorted_windows.size(); ++i)
        if (!(sorted_windows[i].effective_end() < sorted_windows[i + 1].start_date)) return true;
    return false;
}

}  // namespace corvane
