// Monte Carlo valuation of a prepared scripted product over a simulated market
// model. Every path evaluates all events once; every variable that ends a path
// holding a number enters its mean over the paths (a path where it holds no
// number counting as zero). A named result variable gets a control variate built
// from the script's own discount and forward look-ups (deflated), with
// coefficients estimated on up to 64 pilot paths that follow the main paths'
// indices; the controls' expectations are the model's own expectations of the
// deflated look-ups, on whichever curve they read. The tape is cut back to the
// set-up before every path, so memory stays bounded by the set-up and one path.
//
// Events on one date are simulated on one model date: they share its list of
// answers, so the work and memory of a path stay linear in the requests however
// many events share a date.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ad/forward.hpp"
#include "foundation/errors/result.hpp"
#include "models/market_model.hpp"
#include "requests/progress/run_monitor.hpp"
#include "script_evaluation/script_value.hpp"
#include "script_evaluation/varindexer.hpp"

namespace corvane {

using ScriptMeans = std::map<std::string, double>;

// The distinct event dates the model simulates, the position among them of each
// event's date, and the events' request ranges with their first position moved
// to the first request of their date (the origin of the date's answer list).
struct EventDates {
    std::vector<Date> dates;
    std::vector<std::size_t> list;
    std::vector<EventRequestRanges> ranges;
};
EventDates group_event_dates(const IndexedScript& script);

// Values of the result variable, the bond control and the forward control on one
// pilot path.
using PilotSample = std::array<double, 3>;

struct ControlValues {
    DualFwd bond{0.0};
    DualFwd forward{0.0};
};

// `monitor`, when given, counts the main paths done and is polled between paths,
// inside long loops and every 256 events of the set-up; when it says stop the
// valuation ends with "evaluation interrupted". It records nothing on the calling
// thread's tape, whether or not that tape was recording. The result variable must end
// every path holding a number, and every variable that ends a path holding a
// number must hold a finite one.
Result<ScriptMeans> simulate_script_entry(const IndexedScript& script, MarketModel& model,
                                          const std::optional<std::string>& result_variable,
                                          RunMonitor* monitor = nullptr);
Result<ScriptMeans> simulate_script(const IndexedScript& script, MarketModel& model,
                                    const std::optional<std::string>& result_variable,
                                    RunMonitor* monitor = nullptr);

// 1 / DF(reference, event date) on the discount index for an event with payments
// after the reference date, else the constant 1.
Result<DualFwd> resolve_script_event_numeraire(const IndexedScript& script, const MarketModel& model, Date event_date,
                                               const EventRequests& requests);
Result<std::vector<DualFwd>> collect_event_numeraires(const IndexedScript& script, const MarketModel& model,
                                                      const std::vector<Date>& event_dates,
                                                      const InterruptCheck* interrupt = nullptr);
// Whether a request of an event dated `event_date` enters the controls: a discount
// bond maturing on or after the event, a forward rate starting on or after it.
// Earlier ones are no martingales once deflated (a matured bond answers 1).
bool discount_in_controls(const DiscountRequest& request, Date event_date);
bool forward_in_controls(const ForwardRequest& request, Date event_date);
// Time-zero values of the two controls: the model's expectations of every deflated
// look-up that enters them.
Result<ControlValues> expected_control_values(const IndexedScript& script, const MarketModel& model,
                                              const InterruptCheck* interrupt = nullptr);
// The two controls on one path, event k reading the list `dates.list[k]`.
Result<ControlValues> path_control_values(const IndexedScript& script, const PathResponses& responses,
                                          std::span<const DualFwd> numeraires, bool relative_layout,
                                          const EventDates& dates);

}  // namespace corvane
