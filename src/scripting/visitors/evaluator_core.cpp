/*
 * Runs an indexed script against one scenario by walking each event's node tree as a stack
 * machine: a node visits its children, pops what they pushed and pushes its own result. Numbers,
 * booleans, strings and arrays go to separate stacks, while variables live in slots that persist
 * from one event to the next. Recursion goes through self().visit, so the crisp and the smoothed
 * evaluator can each treat a node in their own way and share the rules here. The scenario must be
 * set before a node that reads market data is visited, and Spot, DF, RateIndex, Pays and variable
 * nodes must already carry their request or slot numbers.
 */
#include "scripting/visitors/evaluator_core.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "ad/composites.hpp"
#include "core/errors/internal_fault.hpp"
#include "scripting/visitors/evaluator.hpp"
#include "scripting/visitors/fuzzyevaluator.hpp"
#include "time/daycounters/day_counter.hpp"

namespace corvane {
namespace {

// An absolute tolerance, equal to the gap between 1.0 and the next double. It absorbs rounding
// among small numbers: 0.1 + 0.2 and 0.3 differ by about 5.6e-17 and compare equal. From 1 upwards
// neighbouring doubles are at least this far apart, so there two different numbers compare
// unequal.
constexpr double equality_tolerance = 2.220446049250313e-16;  // 2^-52

// Nearest whole number, halves away from zero, saturated to the unsigned range;
// negative values and NaN give 0.
std::uint64_t to_index(double v) {
    const double r = std::round(v);
    // Written as a negation so that NaN, which fails every comparison, takes this exit together
    // with zero and the negatives.
    if (!(r > 0.0)) return 0;
    // Tested against 2^64 before the cast, because casting a double outside the target range is
    // undefined. The largest unsigned value itself has no exact double, hence the power of two as
    // the limit.
    if (r >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(r);
}

// Nearest whole number, halves away from zero, saturated to the signed range; NaN gives 0.
std::int64_t to_whole(double v) {
    const double r = std::round(v);
    // NaN has to leave first: it would pass both range tests below and reach the cast.
    if (std::isnan(r)) return 0;
    if (r <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    if (r >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(r);
}

}  // namespace

template <class Derived>
Result<ScriptVariables> EvaluatorCore<Derived>::evaluate_event(const IndexedScript& script) {
    // Events run in the order given, and slots_ is not cleared between them, so a variable
    // assigned in event 0 can be read in event 1. The index and date are stored before the visit
    // because market data look-ups and payments without a date of their own read them.
    for (std::size_t i = 0; i < script.events.size(); ++i) {
        const ParsedEvent& event = script.events[i];
        event_index_ = i;
        event_date_ = event.date;
        Result<void> visited = self().visit(event.node);
        if (!visited) {
            return CoreError::with_context(std::move(visited).error(), "evaluating script event " + std::to_string(i) +
                                                                           " dated " + event.date.to_string());
        }
    }
    ScriptVariables variables;
    for (const auto& [name, slot] : script.variables) {
        // A variable whose slot lies beyond slots_ is left out of the result instead of being
        // reported as empty.
        if (slot < slots_.size()) variables.emplace(name, slots_[slot]);
    }
    return variables;
}

template <class Derived>
void EvaluatorCore<Derived>::set_variable(std::size_t slot, ScriptValue value) {
    // Grows the slots on demand, filling the gap with empty values: with 2 slots, writing slot 4
    // makes 5, and slots 2 and 3 are empty. Growth may move the storage, so a reference into
    // slots_ must not be held across this call.
    if (slot >= slots_.size()) extend_script_value_vec(slots_, slot + 1, ScriptValue::empty());
    slots_[slot] = std::move(value);
}

template <class Derived>
Result<const EventMarketData*> EvaluatorCore<Derived>::current_event_market_data() const {
    if (scenario_ == nullptr) return CoreError::value_not_set("No scenario set");
    // The scenario is matched to the script by position, not by date: event i reads entry i. The
    // pointer returned below points into the scenario and is valid only while that stays in place.
    if (event_index_ >= scenario_->size()) {
        return CoreError::not_found("market data for script event " + std::to_string(event_index_) +
                                    "; scenario contains " + std::to_string(scenario_->size()) + " events");
    }
    return &(*scenario_)[event_index_];
}

template <class Derived>
Result<void> EvaluatorCore<Derived>::visit_children(const std::vector<Node>& nodes) {
    // Stops at the first failing child. Whatever the earlier children pushed stays on the stacks,
    // so an evaluation that failed leaves them unbalanced.
    for (const Node& node : nodes) CORVANE_TRY(self().visit(node));
    return {};
}

template <class Derived>
Result<void> EvaluatorCore<Derived>::visit_lookup(std::optional<std::size_t> request, const char* unindexed,
                                                  Result<DualFwd> (EventMarketData::*read)(std::size_t) const) {
    // The request number is the key the market data is read by, and it exists only once the script
    // has been indexed. The caller passes the message for its own node kind and the member
    // function that reads the right table.
    if (!request) return CoreError::value_not_set(unindexed);
    const EventMarketData* data = CORVANE_TRY(current_event_market_data());
    stacks_.numbers.push_back(CORVANE_TRY((data->*read)(*request)));
    return {};
}

template <class Derived>
Result<void> EvaluatorCore<Derived>::visit_pays(const nodes::Pays& pays) {
    // The amount is what the payment expressions push: several amounts pay their sum,
    // and a number pushed before the payment is never taken for its amount.
    const std::size_t below = stacks_.numbers.size();
    CORVANE_TRY(visit_children(pays.children));
    if (stacks_.numbers.size() <= below) {
        return CoreError::evaluation("payment expression produced no numeric value");
    }
    DualFwd amount = stacks_.numbers[below];
    for (std::size_t i = below + 1; i < stacks_.numbers.size(); ++i) amount = DualFwd::from_add(amount, stacks_.numbers[i]);
    stacks_.numbers.resize(below);
    const Date payment_date = pays.payment_date ? *pays.payment_date : event_date_;
    // A payment on the exclusion date itself is excluded too. It still pushes a zero, because the
    // surrounding expression expects one number from a payment, and it returns before the claim
    // amount and the market data are touched.
    if (exclusion_date_ && payment_date <= *exclusion_date_) {
        stacks_.numbers.push_back(DualFwd(0.0));
        return {};
    }
    // With a filter set, a payment counts towards the claim when its slot equals the filter;
    // without one, the payments that have no slot count. The choice affects claim_amount_ alone:
    // the value pushed below is the same either way.
    const bool selected = payment_filter_ ? pays.payment_slot == payment_filter_ : !pays.payment_slot;
    // The claim takes the amount before discounting and currency conversion. The evaluator's own
    // claim_share decides how much of it counts.
    if (selected) claim_amount_ = add_to_claim_amount(claim_amount_, self().claim_share(amount));

    const EventMarketData* data = CORVANE_TRY(current_event_market_data());
    if (!pays.discount_request) return CoreError::value_not_set("Pays not indexed");
    const DualFwd discount = CORVANE_TRY(data->discount_factor(*pays.discount_request));
    // Without a currency the amount needs no exchange rate, and a missing FX request is no error.
    // Both branches push exactly one number, the value of the payment.
    if (pays.currency) {
        if (!pays.fx_request) return CoreError::value_not_set("Pays FX not indexed");
        const DualFwd fx = CORVANE_TRY(data->fx_rate(*pays.fx_request));
        stacks_.numbers.push_back(record_product3_div_expr(amount, discount, fx, data->numeraire));
    } else {
        stacks_.numbers.push_back(record_mul_div_expr(amount, discount, data->numeraire));
    }
    return {};
}

template <class Derived>
Result<void> EvaluatorCore<Derived>::visit_assign(const std::vector<Node>& children, bool append) {
    CORVANE_ASSERT(!children.empty(), "assignment without target");
    // Only a variable standing as the whole target is visited in target mode; any
    // other target evaluates as usual (a variable inside it is read, not taken for
    // the target) and is refused below.
    assignment_target_ = nullptr;
    target_mode_ = children[0].is<nodes::Variable>();
    CORVANE_TRY(self().visit(children[0]));
    // Switched off before the right-hand side is visited; otherwise its variables would be noted
    // as targets instead of being read. In x = x + 1 the first x is noted and the second is read.
    target_mode_ = false;
    CORVANE_ASSERT(children.size() >= 2, "assignment without value");
    CORVANE_TRY(self().visit(children[1]));
    // Compares node addresses: the variable visit stored the address of the node it saw, so
    // equality proves that the whole left side is that variable. The check comes after the
    // right-hand side, whose own errors are therefore reported first.
    if (assignment_target_ != &children[0]) {
        return CoreError::evaluation(append ? "Invalid append target" : "Invalid variable assignment");
    }
    const nodes::Variable& target = assignment_target_->as<nodes::Variable>();
    if (!target.slot) return CoreError::value_not_set("Variable " + target.name + " not indexed");
    ScriptValue value = stacks_.take_top_value();
    CORVANE_ASSERT(*target.slot < slots_.size(), "variable slot beyond the slots");
    // Taken only after the right-hand side has run, so that nothing visited there can regrow
    // slots_ under the reference.
    ScriptValue& slot = slots_[*target.slot];
    // Assignment replaces whatever the slot held, of any type. Append depends on the content: on
    // an empty slot, appending 5 creates an array holding 5, and appending 6 then extends it to 5,
    // 6. A slot holding a plain number is refused and keeps its value.
    if (!append) {
        slot = std::move(value);
    } else if (ScriptValue::ArrayType* array = slot.as_array()) {
        push_script_value(*array, std::move(value));
    } else if (slot.is_empty()) {
        ScriptValue::ArrayType fresh;
        push_script_value(fresh, std::move(value));
        slot = ScriptValue::array(std::move(fresh));
    } else {
        return CoreError::evaluation("Append on non-array");
    }
    return {};
}

template <class Derived>
Result<void> EvaluatorCore<Derived>::visit_statistic(const nodes::WithChildren<NodeKind::Mean>* mean,
                                                     const nodes::WithChildren<NodeKind::Std>* std_dev) {
    // Exactly one of the two pointers is set, and which one selects the statistic.
    CORVANE_TRY(visit_children(mean ? mean->children : std_dev->children));
    const ScriptValue::ArrayType array = stacks_.pop_array_or_empty();
    // The smoothed evaluator starts its sums from a constant zero, the crisp one
    // from a fresh tape leaf; values and sensitivities agree.
    const auto zero = [] { return Derived::smoothed ? DualFwd(0.0) : DualFwd::variable(0.0); };
    DualFwd sum = zero();
    double n = 0.0;
    for (const ScriptValue& element : array) {
        // Elements that are not numbers are skipped and not counted: 2, a string and 4 give a sum
        // of 6 over n = 2, so a mean of 3.
        if (const DualFwd* x = element.as_number()) {
            sum.add_assign(*x);
            n += 1.0;
        }
    }
    // Catches an empty array and one without any number alike, before n is used as a divisor.
    if (n == 0.0) {
        if (Derived::smoothed) return CoreError::evaluation("statistic of empty array");
        return CoreError::evaluation(mean ? "mean of empty array" : "std of empty array");
    }
    if (mean) {
        stacks_.numbers.push_back(DualFwd::from_div_const(sum, n));
        return {};
    }
    // A second pass is needed because the deviations depend on the complete sum. The sum and n are
    // passed in place of a finished mean, and the divisor below is n, the count of numbers, not n
    // - 1.
    DualFwd squares = zero();
    for (const ScriptValue& element : array) {
        if (const DualFwd* x = element.as_number()) squares.add_assign_deviation_product(*x, sum, *x, sum, n);
    }
    stacks_.numbers.push_back(record_sqrt_div_const_expr(squares, n));
    return {};
}

template <class Derived>
Result<void> EvaluatorCore<Derived>::visit_for(const nodes::For& loop) {
    CORVANE_TRY(self().visit(*loop.iterable));
    // The iterable is evaluated once, and its elements are held in a local while the body runs, so
    // the body can use the stacks freely.
    ScriptValue::ArrayType elements = stacks_.pop_array_or_empty();
    if (!loop.slot) return CoreError::value_not_set("Loop variable not indexed");
    for (ScriptValue& element : elements) {
        // The loop variable is an ordinary slot with no scope of its own. After the loop it keeps
        // the last element, or what the body last assigned to it; an empty array runs no pass and
        // leaves the slot as it was.
        set_variable(*loop.slot, std::move(element));
        CORVANE_TRY(visit_children(loop.children));
    }
    return {};
}

template <class Derived>
Result<void> EvaluatorCore<Derived>::visit_array_index(const nodes::ArrayIndex& index) {
    CORVANE_TRY(visit_children(index.children));
    CORVANE_TRY(self().visit(*index.index));
    // The index is a number and the array sits on another stack, so the two pops do not depend on
    // each other's order.
    const double v = stacks_.pop_number().v();
    const ScriptValue::ArrayType array = stacks_.pop_array_or_empty();
    // Positions count from 0 and are rounded: 1.5 reads element 2, while -1 and NaN read element
    // 0. A huge index saturates, fails the bounds test below, and appears in the message in its
    // saturated form.
    const std::uint64_t i = to_index(v);
    if (i >= array.size()) {
        return CoreError::evaluation("Array index " + std::to_string(i) + " is out of bounds for " +
                                     std::to_string(array.size()) + " elements");
    }
    stacks_.push_element_value(array[i]);
    return {};
}

template <class Derived>
Result<void> EvaluatorCore<Derived>::visit_cvg(const std::vector<Node>& children) {
    CORVANE_TRY(visit_children(children));
    // The script writes start, end, day counter, so they come off the string stack in reverse.
    // Swapping two of these pops would exchange the dates or try to parse a day counter's name as
    // a date.
    const std::string day_counter_text = stacks_.pop_string();
    const std::string end_text = stacks_.pop_string();
    const std::string start_text = stacks_.pop_string();
    const Date start = CORVANE_TRY(Date::parse_with_format(start_text, "%Y-%m-%d"));
    const Date end = CORVANE_TRY(Date::parse_with_format(end_text, "%Y-%m-%d"));
    const DayCounter day_counter = CORVANE_TRY(day_counter_from_str(day_counter_text));
    // The year fraction depends on dates alone, so it enters as a fresh leaf with no link to
    // earlier numbers.
    stacks_.numbers.push_back(DualFwd::variable(year_fraction(day_counter, start, end)));
    return {};
}

template <class Derived>
Result<void> EvaluatorCore<Derived>::visit_common(const Node& node) {
    EvaluationStacks& s = stacks_;
    // Operands of a binary numeric node: b on top, a below it.
    const auto binary = [&](const std::vector<Node>& children, auto op) -> Result<void> {
        CORVANE_TRY(visit_children(children));
        const DualFwd b = s.pop_number();
        const DualFwd a = s.pop_number();
        s.numbers.push_back(op(a, b));
        return {};
    };
    const auto unary = [&](const std::vector<Node>& children, auto op) -> Result<void> {
        CORVANE_TRY(visit_children(children));
        const DualFwd x = s.pop_number();
        s.numbers.push_back(op(x));
        return {};
    };
    // min and max of any number of arguments, folded from the left (a tie keeps the
    // earlier argument); with two arguments this is the binary rule.
    const auto extreme = [&](const std::vector<Node>& children, auto op) -> Result<void> {
        CORVANE_TRY(visit_children(children));
        CORVANE_ASSERT(!children.empty() && s.numbers.size() >= children.size(), "pop from an empty number stack");
        const std::size_t first = s.numbers.size() - children.size();
        DualFwd result = s.numbers[first];
        for (std::size_t i = first + 1; i < s.numbers.size(); ++i) result = op(result, s.numbers[i]);
        s.numbers.resize(first);
        s.numbers.push_back(result);
        return {};
    };
    // Works on plain values, so the outcome is a crisp boolean and carries no sensitivity to its
    // operands.
    const auto compare = [&](const std::vector<Node>& children, auto op) -> Result<void> {
        CORVANE_TRY(visit_children(children));
        const double b = s.pop_number().v();
        const double a = s.pop_number().v();
        s.booleans.push_back(op(a, b));
        return {};
    };
    // Both operands are evaluated before they are combined; there is no short circuit. An error on
    // the right fails the expression even when the left side alone would decide it.
    const auto logical = [&](const std::vector<Node>& children, auto op) -> Result<void> {
        CORVANE_TRY(visit_children(children));
        const bool b = s.pop_boolean();
        const bool a = s.pop_boolean();
        s.booleans.push_back(op(a, b));
        return {};
    };

    // Picks the rule by the node's payload type at compile time. The static_assert in the last
    // branch makes a node kind without a branch of its own a compile error.
    return std::visit(
        [&](const auto& kind) -> Result<void> {
            using K = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<K, nodes::Block>) {
                return visit_children(kind.children);
            } else if constexpr (std::is_same_v<K, nodes::Variable>) {
                // In target mode the variable pushes nothing and its slot is not read:
                // visit_assign needs only the node's address.
                if (target_mode_) {
                    assignment_target_ = &node;
                    return {};
                }
                if (!kind.slot) return CoreError::value_not_set("Variable " + kind.name + " not indexed");
                CORVANE_ASSERT(*kind.slot < slots_.size(), "variable slot beyond the slots");
                return s.push_variable_value(slots_[*kind.slot], kind.name);
            } else if constexpr (std::is_same_v<K, nodes::Constant>) {
                s.numbers.push_back(DualFwd::variable(kind.value));
                return {};
            } else if constexpr (std::is_same_v<K, nodes::String>) {
                push_string(s.strings, kind.text);
                return {};
            } else if constexpr (std::is_same_v<K, nodes::Spot>) {
                // An underlying that is a currency pair is read from the exchange rates, any other
                // from the spots.
                const bool pair = std::holds_alternative<nodes::CurrencyPairUnderlying>(kind.underlying);
                return visit_lookup(kind.request, "Spot not indexed",
                                    pair ? &EventMarketData::fx_rate : &EventMarketData::spot);
            } else if constexpr (std::is_same_v<K, nodes::DF>) {
                return visit_lookup(kind.request, "Df not indexed", &EventMarketData::discount_factor);
            } else if constexpr (std::is_same_v<K, nodes::RateIndex>) {
                return visit_lookup(kind.request, "RateIndex not indexed", &EventMarketData::forward_rate);
            } else if constexpr (std::is_same_v<K, nodes::Pays>) {
                return visit_pays(kind);
            } else if constexpr (std::is_same_v<K, nodes::Add>) {
                return binary(kind.children, [](const DualFwd& a, const DualFwd& b) { return DualFwd::from_add(a, b); });
            } else if constexpr (std::is_same_v<K, nodes::Sub>) {
                return binary(kind.children, [](const DualFwd& a, const DualFwd& b) { return DualFwd::from_sub(a, b); });
            } else if constexpr (std::is_same_v<K, nodes::Mul>) {
                return binary(kind.children, [](const DualFwd& a, const DualFwd& b) { return DualFwd::from_mul(a, b); });
            } else if constexpr (std::is_same_v<K, nodes::Div>) {
                return binary(kind.children, [](const DualFwd& a, const DualFwd& b) { return DualFwd::from_div(a, b); });
            } else if constexpr (std::is_same_v<K, nodes::Assign>) {
                return visit_assign(kind.children, false);
            } else if constexpr (std::is_same_v<K, nodes::Append>) {
                return visit_assign(kind.children, true);
            } else if constexpr (std::is_same_v<K, nodes::Min>) {
                return extreme(kind.children, [](const DualFwd& a, const DualFwd& b) { return DualFwd::min(a, b); });
            } else if constexpr (std::is_same_v<K, nodes::Max>) {
                return extreme(kind.children, [](const DualFwd& a, const DualFwd& b) { return DualFwd::max(a, b); });
            } else if constexpr (std::is_same_v<K, nodes::Exp>) {
                return unary(kind.children, [](const DualFwd& x) { return DualFwd::exp(x); });
            } else if constexpr (std::is_same_v<K, nodes::Ln>) {
                return unary(kind.children, [](const DualFwd& x) { return DualFwd::ln(x); });
            } else if constexpr (std::is_same_v<K, nodes::Pow>) {
                return binary(kind.children, [](const DualFwd& a, const DualFwd& b) { return DualFwd::pow(a, b); });
            } else if constexpr (std::is_same_v<K, nodes::Negate>) {
                return unary(kind.children, [](const DualFwd& x) { return DualFwd::neg(x); });
            } else if constexpr (std::is_same_v<K, nodes::Fif>) {
                CORVANE_TRY(visit_children(kind.children));
                // The children are x, a, b and the band width, in that order, hence the reversed
                // pops.
                const DualFwd eps = s.pop_number();
                const DualFwd b = s.pop_number();
                const DualFwd a = s.pop_number();
                const DualFwd x = s.pop_number();
                s.numbers.push_back(record_clamped_ramp_expr(x, a, b, eps));
                return {};
            } else if constexpr (std::is_same_v<K, nodes::Cvg>) {
                return visit_cvg(kind.children);
            } else if constexpr (std::is_same_v<K, nodes::Mean>) {
                return visit_statistic(&kind, nullptr);
            } else if constexpr (std::is_same_v<K, nodes::Std>) {
                return visit_statistic(nullptr, &kind);
            } else if constexpr (std::is_same_v<K, nodes::ArrayIndex>) {
                return visit_array_index(kind);
            } else if constexpr (std::is_same_v<K, nodes::True>) {
                s.booleans.push_back(true);
                return {};
            } else if constexpr (std::is_same_v<K, nodes::False>) {
                s.booleans.push_back(false);
                return {};
            } else if constexpr (std::is_same_v<K, nodes::Equal>) {
                return compare(kind.children, [](double a, double b) { return std::fabs(a - b) < equality_tolerance; });
            } else if constexpr (std::is_same_v<K, nodes::NotEqual>) {
                return compare(kind.children, [](double a, double b) { return std::fabs(a - b) >= equality_tolerance; });
            } else if constexpr (std::is_same_v<K, nodes::Superior>) {
                return compare(kind.children, [](double a, double b) { return a > b; });
            } else if constexpr (std::is_same_v<K, nodes::SuperiorOrEqual>) {
                return compare(kind.children, [](double a, double b) { return a >= b; });
            } else if constexpr (std::is_same_v<K, nodes::Inferior>) {
                return compare(kind.children, [](double a, double b) { return a < b; });
            } else if constexpr (std::is_same_v<K, nodes::InferiorOrEqual>) {
                return compare(kind.children, [](double a, double b) { return a <= b; });
            } else if constexpr (std::is_same_v<K, nodes::And>) {
                return logical(kind.children, [](bool a, bool b) { return a && b; });
            } else if constexpr (std::is_same_v<K, nodes::Or>) {
                return logical(kind.children, [](bool a, bool b) { return a || b; });
            } else if constexpr (std::is_same_v<K, nodes::Not>) {
                CORVANE_TRY(visit_children(kind.children));
                CORVANE_ASSERT(!s.booleans.empty(), "pop from an empty boolean stack");
                s.booleans.back() = !s.booleans.back();
                return {};
            } else if constexpr (std::is_same_v<K, nodes::If>) {
                CORVANE_ASSERT(!kind.children.empty(), "if without condition");
                CORVANE_TRY(self().visit(kind.children[0]));
                const std::size_t count = kind.children.size();
                // Child 0 is the condition, children 1 up to else_start form the then branch, and
                // the rest the else branch. With 5 children and else_start 3, true runs 1 and 2,
                // false runs 3 and 4. Without an else, else_start equals the count and a false
                // condition runs nothing.
                const std::size_t else_start = kind.else_start ? *kind.else_start : count;
                if (s.pop_boolean()) {
                    for (std::size_t i = 1; i < else_start && i < count; ++i) CORVANE_TRY(self().visit(kind.children[i]));
                    CORVANE_ASSERT(else_start <= count, "else branch starts beyond the if's statements");
                } else {
                    for (std::size_t i = else_start; i < count; ++i) CORVANE_TRY(self().visit(kind.children[i]));
                }
                return {};
            } else if constexpr (std::is_same_v<K, nodes::For>) {
                return visit_for(kind);
            } else if constexpr (std::is_same_v<K, nodes::Range>) {
                CORVANE_TRY(visit_children(kind.children));
                // The end was pushed last and is popped first. Both bounds are rounded, so 2.5
                // counts as 3.
                const std::int64_t end = to_whole(s.pop_number().v());
                const std::int64_t start = to_whole(s.pop_number().v());
                push_array(s.arrays, CORVANE_TRY(expand_range(start, end)));
                return {};
            } else {
                static_assert(std::is_same_v<K, nodes::Array>);
                ScriptValue::ArrayType elements;
                for (const Node& child : kind.children) {
                    CORVANE_TRY(self().visit(child));
                    // Each value is collected right after its child is visited. Numbers and
                    // strings go to separate stacks, so gathering them after all the visits would
                    // lose the order of a mixed array such as 1, "a", 2.
                    push_script_value(elements, s.take_top_value());
                }
                push_array(s.arrays, std::move(elements));
                return {};
            }
        },
        node.payload());
}

// The member templates are defined in this source file, so they must be instantiated here for each
// evaluator that uses them. A further evaluator needs its own line, or its calls will not link.
template class EvaluatorCore<ScriptEvaluator>;
template class EvaluatorCore<FuzzyEvaluator>;

}  // namespace corvane
