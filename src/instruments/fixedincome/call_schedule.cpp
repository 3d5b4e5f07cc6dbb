#include "instruments/fixedincome/call_schedule.hpp"

#include <cmath>

#include "foundation/text/float_text.hpp"

namespace corvane {

Result<void> validate_bond_call_window(const CallScheduleEntry& entry) {
    if (entry.end_date && *entry.end_date < entry.start_date)
        return CoreError::invalid_value("Bond call window end date must not precede its start date");
    if (!std::isfinite(entry.strike) || !(entry.strike > 0.0))
        return CoreError::invalid_value("Bond call strike must be finite and positive, got " +
                                        message_float(entry.strike));
    return {};
}

namespace {

bool near_units(double strike, double units) { return !(strike < units / 10.0) && !(strike > units * 10.0); }

// Where a call price read on another scale may be offered as the one meant: within a
// factor of two of par.
bool near_par(double price, double units) { return !(price < units / 2.0) && !(price > units * 2.0); }

}  // namespace

Result<void> check_call_strike_scale(const CallScheduleEntry& entry, double units) {
    if (near_units(entry.strike, units)) return {};
    // A small strike was most likely given per 1 of face, a large one per 100; a
    // reading is offered only where it lands near par, else none fits.
    const std::string par = message_float(units);
    std::string message = "Bond call strike of " + message_float(entry.strike) + " is far from the bond's units of " +
                          par + ": a strike is a price per " + par + " of face (" + par + " calls at par)";
    std::string readings = "per " + par + " of face it is " + message_float(entry.strike);
    const double bases[2] = {entry.strike < units ? 1.0 : 100.0, entry.strike < units ? 100.0 : 1.0};
    for (const double base : bases) {
        if (base == units) continue;
        const double read = entry.strike / base * units;
        if (near_par(read, units))
            return CoreError::invalid_value(message + "; given per " + message_float(base) + " of face it is " +
                                            message_float(read));
        readings += " and per " + message_float(base) + " of face " + message_float(read);
    }
    return CoreError::invalid_value(message + "; neither reading fits: " + readings + ", all far from par");
}

bool call_windows_overlap(const std::vector<CallScheduleEntry>& sorted_windows) {
    for (std::size_t i = 0; i + 1 < sorted_windows.size(); ++i)
        if (!(sorted_windows[i].effective_end() < sorted_windows[i + 1].start_date)) return true;
    return false;
}

}  // namespace corvane
