// The built-in valuation of a Trade: the instrument is matched against the trade
// classes in their one order (trade_classes.hpp), converted into its native
// instrument with the Trade's settings (made once and kept with the instrument
// object, native_forms.hpp) and valued by the library as its kind is
// (requests/instrument_valuation.hpp). The measures come back as the evaluator
// computed them, once checked to be finite.

#include <optional>
#include <string>
#include <type_traits>

#include "context/pricing_context.hpp"
#include "evaluation_results/finite_results.hpp"
#include "extension/pricer_registry.hpp"
#include "extension/trade.hpp"
#include "kit/errors.hpp"
#include "requests/instrument_valuation.hpp"
#include "requests/swaption_setup.hpp"
#include "results/evaluation_results.hpp"
#include "trades/native_forms.hpp"
#include "trades/trade_fields.hpp"

namespace nb = nanobind;

namespace corvane::py {

namespace {

// The context's fixed-income policy as configured: its pairs in order, a later pair
// replacing an earlier one of the same currency.
std::optional<FixedIncomeDiscountPolicy> configured_fixed_income(const ContextState& context) {
    if (!context.fixed_income_policy) return std::nullopt;
    FixedIncomeDiscountPolicy policy;
    policy.prefer_instrument_index = context.fixed_income_policy->prefer_instrument_index;
    for (const auto& [currency, index] : context.fixed_income_policy->risk_free_indices)
        policy.risk_free_indices.insert_or_assign(currency, index);
    return policy;
}

// A trade class's pricing form as the library values it.
template <class Form>
const auto& native_of(const Form& form) {
    if constexpr (requires { form.position; }) {
        return form.position;
    } else if constexpr (requires { form.domestic_notional; }) {
        return form.instrument;
    } else {
        return form;
    }
}

}  // namespace

Result<std::optional<ValuedDiscount>> valued_discount_of(const ContextState& context, PyObject* trade) {
    std::optional<TradeView> view = read_trade(trade);
    if (!view) return std::optional<ValuedDiscount>();
    const trades::TradeSettings& settings = view->settings;
    const std::optional<FixedIncomeDiscountPolicy> configured = configured_fixed_income(context);
    const InstrumentValuation valuation{context.environment, configured ? &*configured : nullptr};
    using Valued = Result<std::optional<ValuedDiscount>>;
    std::optional<Valued> found = trades::visit_trade_object(view->instrument.ptr(), [&](auto& object) -> Valued {
        using Terms = std::decay_t<decltype(object.terms())>;
        const auto policy = fixed_income_discount_policy(valuation, true);
        if constexpr (std::is_same_v<Terms, trades::FixedRateBondTerms>) {
            const auto converted = object.pricing_form(settings);
            return std::optional<ValuedDiscount>(
                CORVANE_TRY(valued_discount(policy, converted->position, context.environment)));
        } else if constexpr (std::is_same_v<Terms, trades::FloatingRateNoteTerms> ||
                             std::is_same_v<Terms, trades::FixedRateDepositTerms>) {
            const auto converted = object.pricing_form(settings);
            return std::optional<ValuedDiscount>(CORVANE_TRY(valued_discount(*policy, converted->instrument.leg)));
        } else {
            return std::optional<ValuedDiscount>();
        }
    });
    if (!found) return std::optional<ValuedDiscount>();
    return std::move(*found);
}

std::optional<Currency> lacking_risk_free_currency(const ContextState& context, PyObject* trade) {
    std::optional<TradeView> view = read_trade(trade);
    if (!view) return std::nullopt;
    const std::optional<std::optional<Currency>> found =
        trades::visit_trade_object(view->instrument.ptr(), [&](auto& object) -> std::optional<Currency> {
            using Terms = std::decay_t<decltype(object.terms())>;
            if constexpr (std::is_same_v<Terms, trades::FixedRateBondTerms> ||
                          std::is_same_v<Terms, trades::FloatingRateNoteTerms> ||
                          std::is_same_v<Terms, trades::FixedRateDepositTerms>)
                return object.terms().currency;
            return std::nullopt;
        });
    const std::optional<Currency> currency = found ? *found : std::nullopt;
    if (!currency || valued_discount_of(context, trade).ok()) return std::nullopt;
    const std::optional<FixedIncomeDiscountPolicy> configured = configured_fixed_income(context);
    if (configured && configured->risk_free_indices.contains(*currency)) return std::nullopt;
    return currency;
}

nb::object evaluate_native(ContextState& context, PyObject* trade, const std::vector<Request>& requests) {
    stop_recording();
    std::optional<TradeView> view = read_trade(trade);
    if (!view)
        raise_error(PyExc_TypeError, "native pricing requires Trade(instrument, trade_date, side), not a bare instrument");
    PyObject* instrument = view->instrument.ptr();

    const PricingEnvironment& environment = context.environment;
    const std::span<const Request> codes(requests);
    const trades::TradeSettings& settings = view->settings;
    const std::optional<FixedIncomeDiscountPolicy> configured = configured_fixed_income(context);
    const InstrumentValuation valuation{environment, configured ? &*configured : nullptr};
    // Each class's instrument, converted with the Trade's settings, is valued by the
    // library as its kind is. Every refusal names the trade: the library's by its
    // own rule for a valuation's refusals, the binding's led by it unless its raiser
    // says its text names the trade (a Trade field the class does not read).
    const std::string identifier = instrument_identifier(trade);
    const std::string place = trade_lead_text(identifier);
    std::optional<Result<EvaluationResults>> results;
    try {
        results = trades::visit_trade_object(instrument, [&](auto& object) -> Result<EvaluationResults> {
            const auto& terms = object.terms();
            trades::check_trade_fields(terms, settings);
            if constexpr (std::is_same_v<std::decay_t<decltype(terms)>, trades::EuropeanSwaptionTerms>) {
                // The pricer comes from the configuration, before the terms are converted.
                const HullWhiteSwaptionPricer swaption =
                    value_or_raise(configured_swaption_pricer(environment, terms.market_index));
                return evaluate_instrument(valuation, swaption, *object.pricing_form(settings), codes);
            } else {
                const auto form = object.pricing_form(settings);
                return evaluate_instrument(valuation, native_of(*form), codes);
            }
        });
    } catch (const PythonErrorSet& raised) {
        // Led by the trade unless it names one already: the library's refusal as its
        // error says (the rule of refusal_of_trade), the binding's as its raiser said.
        const bool named = raised.native ? raised.native->names_trade() : raised.names_trade;
        if (!named) lead_exception_message(place);
        throw;
    }
    if (!results)
        raise_corvane_error((identifier == "?" ? std::string() : place + ": ") + "no native pricer for instrument type '" +
                            type_name_of(reinterpret_cast<PyObject*>(Py_TYPE(instrument))) +
                            "'; call context.register_pricer(TradeType, pricer)");
    if (!*results) raise_core_error(refusal_of_trade(results->error(), identifier));
    if (Result<void> finite = require_finite_results(**results); !finite)
        raise_core_error(refusal_of_trade(finite.error(), identifier));
    return evaluation_results_to_py(evaluation_results_from_core(**results));
}

}  // namespace corvane::py
