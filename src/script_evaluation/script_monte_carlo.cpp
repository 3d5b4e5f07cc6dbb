#include "script_evaluation/script_monte_carlo.hpp"

#include <algorithm>
#include <cmath>

#include "ad/composites.hpp"
#include "environment/statistics/control_variate_coefficients.hpp"
#include "foundation/text/float_text.hpp"
#include "foundation/text/readable_text.hpp"
#include "models/lgm/event_responses.hpp"
#include "script_evaluation/event_drivers.hpp"

namespace corvane {
namespace {

// Least number of main paths for which the control variate is estimated.
constexpr std::uint64_t min_control_paths = 16;
constexpr std::uint64_t max_pilot_paths = 64;

// The tape's mark returns to 0 on every exit of the valuation.
struct TapeMarkReset {
    ~TapeMarkReset() { reset_tape_mark(); }
};

// The numeraire of event k: the first one its responses carry, else the fallback.
DualFwd event_numeraire(const std::vector<MarketModelResponse>& list, const DualFwd& fallback) {
    for (const MarketModelResponse& response : list) {
        if (response.numeraire) return *response.numeraire;
    }
    return fallback;
}

// A path as messages name it: a main path by its number among the n_paths the user
// asked for (from 0); an extra path that estimates the control variates (the model
// simulates them after the main ones) by its number among those.
struct PathName {
    std::uint64_t index = 0;
    std::uint64_t pilots = 0;  // 0 for a main path

    static PathName main_path(std::uint64_t path) { return {path, 0}; }
    static PathName pilot_path(std::uint64_t pilot, std::uint64_t pilots) { return {pilot, pilots}; }
    // The model's path number.
    std::uint64_t model_path(std::uint64_t n_paths) const { return pilots == 0 ? index : n_paths + index; }
    std::string text() const {
        if (pilots == 0) return "path " + std::to_string(index);
        return "control-variate path " + std::to_string(index) + " of " + std::to_string(pilots);
    }
};

Result<PathResponses> simulate(const MarketModel& model, PathName path, std::size_t dates) {
    Result<PathResponses> responses = model.simulate_path(path.model_path(model.n_paths()));
    if (!responses) return CoreError::with_context(std::move(responses).error(), "generating script " + path.text());
    if (responses->size() != dates) {
        return CoreError::evaluation("model returned " + std::to_string(responses->size()) + " dates for " +
                                     std::to_string(dates) + " scripted event dates");
    }
    return responses;
}

Result<void> check_interrupt(const InterruptCheck* interrupt) {
    if (interrupt != nullptr && (*interrupt)()) return CoreError::evaluation("evaluation interrupted");
    return {};
}

// The set-up loops ask for an interrupt once per this many events.
constexpr std::size_t setup_stride = 256;

Result<void> check_setup_step(const InterruptCheck* interrupt, std::size_t k) {
    if (k % setup_stride != 0) return {};
    return check_interrupt(interrupt);
}

// Every variable a path ends with must be finite where it is a number: a NaN or an
// infinity would otherwise become a mean. The error names the variable, the path
// and the event after which it turned non-finite.
Result<void> check_finite(const IndexedScript& script, const ScriptScenario& scenario,
                          const ScriptVariables& variables, PathName path) {
    for (const auto& [name, value] : variables) {
        const DualFwd* number = value.as_number();
        if (number == nullptr || std::isfinite(number->v())) continue;
        const std::size_t event = CORVANE_TRY(event_turning_non_finite(script, scenario, script.variables.at(name)));
        return CoreError::evaluation("script variable '" + readable_text(name) + "' is " + message_float(number->v()) +
                                     " on " + path.text() + " from event " + std::to_string(event) +
                                     " dated " + script.events[event].date.to_string() +
                                     " on: a result must be a finite number");
    }
    return {};
}

// The mean over the paths of one variable: a running mean over the paths where it
// is a number, so that a variable with one value on every path comes back as that
// value exactly, scaled by the share of those paths at the end.
struct RunningMean {
    double mean = 0.0;
    std::uint64_t count = 0;
    void add(double v) {
        ++count;
        mean += (v - mean) / static_cast<double>(count);
    }
    double over(std::uint64_t paths) const {
        if (count == paths) return mean;
        return mean * (static_cast<double>(count) / static_cast<double>(paths));
    }
};

// The result variable's number on a main path; any other value is refused.
Result<DualFwd> result_number(const ScriptVariables& variables, const std::string& name) {
    const auto found = variables.find(name);
    const ScriptValue::Tag tag = found == variables.end() ? ScriptValue::Tag::Empty : found->second.tag();
    if (tag == ScriptValue::Tag::Number) return *found->second.as_number();
    return CoreError::evaluation("result variable '" + readable_text(name) + "' must hold a number, found " +
                                 std::string(kind_name(tag)));
}

// The same on a pilot path.
Result<DualFwd> pilot_result_number(const ScriptVariables& variables, const std::string& name) {
    const auto found = variables.find(name);
    if (found != variables.end()) {
        if (const DualFwd* number = found->second.as_number()) return *number;
    }
    const ScriptValue::Tag tag = found == variables.end() ? ScriptValue::Tag::Empty : found->second.tag();
    return CoreError::evaluation("result variable did not produce a numeric pilot value ('" + readable_text(name) +
                                 "' holds " + std::string(kind_name(tag)) + ")");
}

// What every path of one valuation reads, fixed by its set-up: the grouped event
// dates, each event's numeraire and the controls' expectations.
struct PathInputs {
    const IndexedScript& script;
    const MarketModel& model;
    const InterruptCheck* interrupt = nullptr;
    EventDates dates;
    std::vector<DualFwd> numeraires;
    ControlValues expected;
    bool relative_layout = false;
};

// Hands the model the dates to simulate and the script's requests, then resolves
// the numeraires and the controls' expectations.
Result<PathInputs> set_up_paths(const IndexedScript& script, MarketModel& model, const InterruptCheck* interrupt) {
    std::vector<Date> event_dates;
    event_dates.reserve(script.events.size());
    for (const ParsedEvent& event : script.events) event_dates.push_back(event.date);
    PathInputs inputs{script, model, interrupt, group_event_dates(script)};
    model.set_simulation_dates(inputs.dates.dates);
    model.set_requests(script.requests);
    model.set_request_dates(script.request_dates);
    inputs.relative_layout = model.is_prepared();

    inputs.numeraires = CORVANE_TRY(collect_event_numeraires(script, model, event_dates, interrupt));
    inputs.expected = CORVANE_TRY(expected_control_values(script, model, interrupt));
    return inputs;
}

// Whether any look-up of the script enters the controls.
bool has_control_lookups(const IndexedScript& script) {
    const std::size_t events = std::min(script.event_requests.size(), script.events.size());
    for (std::size_t k = 0; k < events; ++k) {
        const Date event_date = script.events[k].date;
        const EventRequests& requests = script.event_requests[k];
        if (std::any_of(requests.discounts.begin(), requests.discounts.end(),
                        [&](const DiscountRequest& r) { return discount_in_controls(r, event_date); }) ||
            std::any_of(requests.forwards.begin(), requests.forwards.end(),
                        [&](const ForwardRequest& r) { return forward_in_controls(r, event_date); })) {
            return true;
        }
    }
    return false;
}

// One path as the model simulated it and as the evaluator reads it.
struct SimulatedPath {
    PathResponses responses;
    ScriptScenario scenario;
};

// The tape cut back to the set-up, an interrupt asked for, then the path simulated
// and read as a scenario.
Result<SimulatedPath> simulate_path(const PathInputs& inputs, PathName path) {
    truncate_tape_to_mark();
    CORVANE_TRY(check_interrupt(inputs.interrupt));
    SimulatedPath simulated;
    simulated.responses = CORVANE_TRY(simulate(inputs.model, path, inputs.dates.dates.size()));
    simulated.scenario = scenario_from_responses(
        CORVANE_TRY(collect_event_market_responses(simulated.responses, inputs.dates.ranges, inputs.numeraires,
                                                   inputs.relative_layout, inputs.dates.list)));
    return simulated;
}

Result<ControlValues> path_controls(const PathInputs& inputs, const SimulatedPath& path) {
    return path_control_values(inputs.script, path.responses, inputs.numeraires, inputs.relative_layout, inputs.dates);
}

// The result less each control's distance from its expectation, times the control's
// coefficient. A zero coefficient leaves its control out, so that a control that
// overflowed on a path cannot make 0 x inf of a finite result.
struct ControlVariate {
    double beta_bond = 0.0;
    double beta_forward = 0.0;

    double adjusted(double result, const ControlValues& controls, const ControlValues& expected) const {
        double y = result;
        if (beta_bond != 0.0) y -= beta_bond * (controls.bond.v() - expected.bond.v());
        if (beta_forward != 0.0) y -= beta_forward * (controls.forward.v() - expected.forward.v());
        return y;
    }
};

// The coefficients, estimated on up to `max_pilot_paths` pilot paths.
Result<ControlVariate> estimate_control_variate(const PathInputs& inputs, const std::string& result_variable) {
    std::vector<PilotSample> samples;
    const std::uint64_t pilots = std::min(inputs.model.n_paths(), max_pilot_paths);
    for (std::uint64_t i = 0; i < pilots; ++i) {
        const PathName name = PathName::pilot_path(i, pilots);
        const SimulatedPath path = CORVANE_TRY(simulate_path(inputs, name));
        const ScriptVariables variables =
            CORVANE_TRY(evaluate_script_events_pilot(inputs.script, path.scenario, inputs.interrupt));
        const DualFwd result = CORVANE_TRY(pilot_result_number(variables, result_variable));
        CORVANE_TRY(check_finite(inputs.script, path.scenario, variables, name));
        const ControlValues controls = CORVANE_TRY(path_controls(inputs, path));
        samples.push_back({result.v(), controls.bond.v(), controls.forward.v()});
    }
    ControlVariate variate;
    std::tie(variate.beta_bond, variate.beta_forward) = control_variate_coefficients(samples);
    return variate;
}

// The means gathered over the main paths: every variable's plain mean and, under a
// control variate, the result's adjusted mean beside its plain one.
class PathMeans {
public:
    explicit PathMeans(bool adjusting) {
        if (adjusting) adjusted_result_.emplace();
    }

    // Whether the result's adjusted mean is still gathered.
    bool adjusting() const { return adjusted_result_.has_value(); }
    // A result that is not finite once adjusted estimates nothing: the result then
    // falls back to the plain mean its own paths give.
    void add_adjusted_result(double y) {
        if (std::isfinite(y)) {
            adjusted_result_->add(y);
        } else {
            adjusted_result_.reset();
        }
    }
    void add_variables(const ScriptVariables& variables) {
        for (const auto& [name, value] : variables) {
            const DualFwd* number = value.as_number();
            if (number == nullptr) continue;
            running_[name].add(number->v());
        }
    }

    // Each variable's mean over `paths`; the result's adjusted one where it is
    // finite, and the result refused where its mean is not.
    Result<ScriptMeans> over(std::uint64_t paths, const std::optional<std::string>& result_variable) const {
        ScriptMeans means;
        for (const auto& [name, mean] : running_) means.emplace(name, mean.over(paths));
        if (!result_variable) return means;
        if (adjusted_result_ && std::isfinite(adjusted_result_->over(paths))) {
            means.insert_or_assign(*result_variable, adjusted_result_->over(paths));
        }
        const auto result = means.find(*result_variable);
        if (result != means.end() && !std::isfinite(result->second)) {
            return CoreError::evaluation("result variable '" + *result_variable + "' has the mean " +
                                         message_float(result->second) + " over " + std::to_string(paths) +
                                         " paths: a result must be a finite number");
        }
        return means;
    }

private:
    std::map<std::string, RunningMean> running_;
    std::optional<RunningMean> adjusted_result_;
};

// One main path evaluated and gathered into the means.
Result<void> value_main_path(const PathInputs& inputs, PathName name, const std::optional<std::string>& result_variable,
                             const ControlVariate& variate, PathMeans& means) {
    const SimulatedPath path = CORVANE_TRY(simulate_path(inputs, name));
    const ScriptVariables variables =
        CORVANE_TRY(evaluate_script_events(inputs.script, path.scenario, inputs.interrupt));
    CORVANE_TRY(check_finite(inputs.script, path.scenario, variables, name));
    if (result_variable) {
        const DualFwd result = CORVANE_TRY(result_number(variables, *result_variable));
        if (means.adjusting()) {
            const ControlValues controls = CORVANE_TRY(path_controls(inputs, path));
            means.add_adjusted_result(variate.adjusted(result.v(), controls, inputs.expected));
        }
    }
    means.add_variables(variables);
    return {};
}

}  // namespace

EventDates group_event_dates(const IndexedScript& script) {
    EventDates grouped;
    const std::size_t events = std::min(script.events.size(), script.event_ranges.size());
    grouped.list.reserve(events);
    grouped.ranges.reserve(events);
    std::uint64_t origin = 0;
    for (std::size_t k = 0; k < events; ++k) {
        const Date date = script.events[k].date;
        EventRequestRanges ranges = script.event_ranges[k];
        if (grouped.dates.empty() || grouped.dates.back() != date) {
            grouped.dates.push_back(date);
            origin = ranges.base_offset;
        }
        ranges.base_offset = origin;
        grouped.list.push_back(grouped.dates.size() - 1);
        grouped.ranges.push_back(ranges);
    }
    return grouped;
}

Result<DualFwd> resolve_script_event_numeraire(const IndexedScript& script, const MarketModel& model, Date event_date,
                                               const EventRequests& requests) {
    if (!requests.has_payments || !(event_date > script.reference_date)) return DualFwd(1.0);
    Result<DualFwd> discount = model.discount(script.reference_date, DiscountRequest{script.discount_index, event_date});
    if (!discount) {
        return CoreError::with_context(std::move(discount).error(),
                                       "resolving numeraire for script event dated " + event_date.to_string());
    }
    return 1.0 / *discount;
}

Result<std::vector<DualFwd>> collect_event_numeraires(const IndexedScript& script, const MarketModel& model,
                                                      const std::vector<Date>& event_dates,
                                                      const InterruptCheck* interrupt) {
    std::vector<DualFwd> numeraires;
    const std::size_t count = std::min(event_dates.size(), script.event_requests.size());
    numeraires.reserve(count);
    for (std::size_t k = 0; k < count; ++k) {
        CORVANE_TRY(check_setup_step(interrupt, k));
        numeraires.push_back(
            CORVANE_TRY(resolve_script_event_numeraire(script, model, event_dates[k], script.event_requests[k])));
    }
    return numeraires;
}

bool discount_in_controls(const DiscountRequest& request, Date event_date) { return !(request.maturity < event_date); }

bool forward_in_controls(const ForwardRequest& request, Date event_date) {
    const Date start = request.start.is_null() ? request.fixing_date : request.start;
    return !(start < event_date);
}

Result<ControlValues> expected_control_values(const IndexedScript& script, const MarketModel& model,
                                              const InterruptCheck* interrupt) {
    ControlValues expected;
    const std::size_t events = std::min(script.event_requests.size(), script.events.size());
    for (std::size_t k = 0; k < events; ++k) {
        CORVANE_TRY(check_setup_step(interrupt, k));
        const EventRequests& requests = script.event_requests[k];
        const Date event_date = script.events[k].date;
        for (const DiscountRequest& discount : requests.discounts) {
            if (!discount_in_controls(discount, event_date)) continue;
            expected.bond.add_assign(CORVANE_TRY(model.expected_deflated_discount(event_date, discount)));
        }
        for (const ForwardRequest& forward : requests.forwards) {
            if (!forward_in_controls(forward, event_date)) continue;
            const Date pay_date = forward.end.is_null() ? forward.fixing_date : forward.end;
            expected.forward.add_assign(CORVANE_TRY(
                model.expected_deflated_forward(event_date, forward, DiscountRequest{script.discount_index, pay_date})));
        }
    }
    return expected;
}

Result<ControlValues> path_control_values(const IndexedScript& script, const PathResponses& responses,
                                          std::span<const DualFwd> numeraires, bool relative_layout,
                                          const EventDates& dates) {
    ControlValues controls;
    const std::size_t events = std::min({dates.ranges.size(), dates.list.size(), numeraires.size(),
                                         script.event_requests.size(), script.events.size()});
    for (std::size_t k = 0; k < events; ++k) {
        if (dates.list[k] >= responses.size()) break;
        const EventRequests& requests = script.event_requests[k];
        const Date event_date = script.events[k].date;
        const std::vector<MarketModelResponse>& list = responses[dates.list[k]];
        const EventRequestRanges& ranges = dates.ranges[k];
        const DualFwd numeraire = event_numeraire(list, numeraires[k]);
        const std::uint64_t origin = relative_layout ? ranges.base_offset : 0;
        const auto part = [&](std::uint64_t position, bool discount, const char* missing) -> Result<DualFwd> {
            if (position < list.size()) {
                const std::optional<DualFwd>& value = discount ? list[position].discount : list[position].forward;
                if (value) return *value;
            }
            return CoreError::not_found(std::string(missing) + std::to_string(position) + " for event " +
                                        std::to_string(k));
        };
        for (std::uint64_t i = 0; i < ranges.discount_count; ++i) {
            if (i < requests.discounts.size() && !discount_in_controls(requests.discounts[i], event_date)) continue;
            const DualFwd d = CORVANE_TRY(part(ranges.discount_offset - origin + i, true, "missing bond control response "));
            controls.bond = record_add_div_expr(controls.bond, d, numeraire);
        }
        for (std::uint64_t i = 0; i < ranges.forward_count; ++i) {
            if (i < requests.forwards.size() && !forward_in_controls(requests.forwards[i], event_date)) continue;
            const DualFwd f =
                CORVANE_TRY(part(ranges.forward_offset - origin + i, false, "missing forward control response "));
            const DualFwd d =
                CORVANE_TRY(part(ranges.other_offset - origin + i, true, "missing forward discount response "));
            controls.forward.add_assign_mul_div(f, d, numeraire);
        }
    }
    return controls;
}

// The checks, the set-up, the pilot paths that estimate the control variate, then
// the main paths gathered into the means.
Result<ScriptMeans> simulate_script(const IndexedScript& script, MarketModel& model,
                                    const std::optional<std::string>& result_variable,
                                    RunMonitor* monitor) {
    // Means are never swept: the valuation records nothing, whatever the thread's
    // tape was doing before, so no history of the thread changes what it costs or
    // whether a path's tape bound (which holds for recorded valuations) refuses it.
    const RecordingPause means_only;
    TapeMarkReset reset_mark;
    if (result_variable && !script.variables.contains(*result_variable)) {
        return CoreError::not_found("result variable '" + readable_text(*result_variable) +
                                    "' is not defined by the script");
    }
    const std::uint64_t n = model.n_paths();
    if (n == 0) return CoreError::invalid_value("market model exposes no paths");
    if (monitor != nullptr) monitor->start(n);
    // The monitor hands its listener the counts a few times a second, however often it is polled.
    const InterruptCheck poll = [monitor] { return monitor->poll(); };
    const InterruptCheck* interrupt = monitor != nullptr ? &poll : nullptr;

    const PathInputs inputs = CORVANE_TRY(set_up_paths(script, model, interrupt));
    const bool control_variate = result_variable && n >= min_control_paths && has_control_lookups(script);
    set_tape_mark();
    ControlVariate variate;
    if (control_variate) variate = CORVANE_TRY(estimate_control_variate(inputs, *result_variable));
    PathMeans means(control_variate);
    for (std::uint64_t p = 0; p < n; ++p) {
        CORVANE_TRY(value_main_path(inputs, PathName::main_path(p), result_variable, variate, means));
        if (monitor != nullptr) monitor->advance();
    }
    return means.over(n, result_variable);
}

Result<ScriptMeans> simulate_script_entry(const IndexedScript& script, MarketModel& model,
                                          const std::optional<std::string>& result_variable,
                                          RunMonitor* monitor) {
    return simulate_script(script, model, result_variable, monitor);
}

}  // namespace corvane
