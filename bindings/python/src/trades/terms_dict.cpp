#include "trades/terms_dict.hpp"

#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/records/descriptions/market_index.hpp"
#include "core/records/descriptions/strike.hpp"
#include "enums/currency.hpp"
#include "enums/enumerations.hpp"
#include "kit/args.hpp"
#include "kit/errors.hpp"
#include "records/dict_sink.hpp"
#include "trades/coupon.hpp"
#include "trades/trade_classes.hpp"

namespace nb = nanobind;

namespace corvane::py::trades {

namespace {

template <class Traits, class Native>
nb::object name_of(Native native) {
    return text_object(enum_name<Traits>(native));
}

nb::object value(const std::string& text) { return text_object(text); }
nb::object value(double number) { return float_object(number); }
nb::object value(bool flag) { return nb::bool_(flag); }
nb::object value(Date date) { return text_object(date.to_string()); }
nb::object value(const Calendar& calendar) { return text_object(calendar.name()); }
nb::object value(const MarketIndex& index) { return to_python_value(index); }
nb::object value(const Strike& strike) { return to_python_value(strike); }
nb::object value(Currency currency) { return name_of<CurrencyTraits>(currency); }
nb::object value(DayCounter day_counter) { return name_of<DayCounterTraits>(day_counter); }
nb::object value(Compounding compounding) { return name_of<CompoundingTraits>(compounding); }
nb::object value(Frequency frequency) { return name_of<FrequencyTraits>(frequency); }
nb::object value(BusinessDayConvention convention) { return name_of<BusinessDayConventionTraits>(convention); }
nb::object value(DateGenerationRule rule) { return name_of<DateGenerationRuleTraits>(rule); }
nb::object value(PaymentStructure structure) { return name_of<PaymentStructureTraits>(structure); }
nb::object value(OptionType type) { return name_of<OptionTypeTraits>(type); }
nb::object value(CapFloorType type) { return name_of<CapFloorTypeTraits>(type); }
nb::object value(CapletFloorletType type) { return name_of<CapletFloorletTypeTraits>(type); }
nb::object value(SwaptionType type) { return name_of<SwaptionTypeTraits>(type); }
nb::object value(const Cashflow<double>& coupon) { return coupon_to_dict(coupon); }
nb::object value(const CallScheduleEntry& entry) {
    nb::dict call;
    call["start_date"] = value(entry.start_date);
    call["end_date"] = entry.end_date ? value(*entry.end_date) : nb::none();
    call["strike"] = value(entry.strike);
    return nb::object(std::move(call));
}
template <class T>
nb::object value(const std::optional<T>& optional) {
    return optional ? value(*optional) : nb::none();
}
template <class T>
nb::object value(const std::vector<T>& items) {
    nb::list list;
    for (const T& item : items) list.append(value(item));
    return nb::object(std::move(list));
}

// The keywords in ascending order, as the bond classes have always written them.
nb::object keywords(std::initializer_list<std::pair<const char*, nb::object>> entries) {
    std::vector<std::pair<const char*, nb::object>> sorted(entries);
    std::sort(sorted.begin(), sorted.end(),
              [](const auto& a, const auto& b) { return std::string_view(a.first) < std::string_view(b.first); });
    nb::dict dict;
    for (const auto& [key, item] : sorted) dict[key] = item;
    return nb::object(std::move(dict));
}

}  // namespace

// One line per constructor keyword.
#define CORVANE_KEYWORD(member) {#member, value(terms.member)}

nb::object terms_to_dict(const SwapTerms& terms) {
    return keywords({CORVANE_KEYWORD(identifier), CORVANE_KEYWORD(start_date), CORVANE_KEYWORD(maturity_date),
                     CORVANE_KEYWORD(notional), CORVANE_KEYWORD(fixed_rate), CORVANE_KEYWORD(currency),
                     CORVANE_KEYWORD(market_index), CORVANE_KEYWORD(spread), CORVANE_KEYWORD(day_counter),
                     CORVANE_KEYWORD(compounding), CORVANE_KEYWORD(rate_frequency),
                     CORVANE_KEYWORD(fixed_leg_frequency), CORVANE_KEYWORD(floating_leg_frequency)});
}

nb::object terms_to_dict(const BasisSwapTerms& terms) {
    return keywords({CORVANE_KEYWORD(identifier), CORVANE_KEYWORD(start_date), CORVANE_KEYWORD(maturity_date),
                     CORVANE_KEYWORD(notional), CORVANE_KEYWORD(currency), CORVANE_KEYWORD(pay_market_index),
                     CORVANE_KEYWORD(receive_market_index), CORVANE_KEYWORD(pay_spread),
                     CORVANE_KEYWORD(receive_spread), CORVANE_KEYWORD(pay_leg_frequency),
                     CORVANE_KEYWORD(receive_leg_frequency)});
}

nb::object terms_to_dict(const FixFloatCrossCurrencySwapTerms& terms) {
    return keywords({CORVANE_KEYWORD(identifier), CORVANE_KEYWORD(start_date), CORVANE_KEYWORD(maturity_date),
                     CORVANE_KEYWORD(domestic_notional), CORVANE_KEYWORD(foreign_notional),
                     CORVANE_KEYWORD(fixed_rate), CORVANE_KEYWORD(domestic_currency),
                     CORVANE_KEYWORD(foreign_currency), CORVANE_KEYWORD(floating_index), CORVANE_KEYWORD(spread),
                     CORVANE_KEYWORD(day_counter), CORVANE_KEYWORD(compounding), CORVANE_KEYWORD(rate_frequency),
                     CORVANE_KEYWORD(domestic_leg_frequency), CORVANE_KEYWORD(foreign_leg_frequency)});
}

nb::object terms_to_dict(const CrossCurrencySwapTerms& terms) {
    return keywords({CORVANE_KEYWORD(identifier), CORVANE_KEYWORD(start_date), CORVANE_KEYWORD(maturity_date),
                     CORVANE_KEYWORD(domestic_notional), CORVANE_KEYWORD(foreign_notional),
                     CORVANE_KEYWORD(domestic_currency), CORVANE_KEYWORD(foreign_currency),
                     CORVANE_KEYWORD(domestic_market_index), CORVANE_KEYWORD(foreign_market_index),
                     CORVANE_KEYWORD(domestic_spread), CORVANE_KEYWORD(foreign_spread),
                     CORVANE_KEYWORD(domestic_leg_frequency), CORVANE_KEYWORD(foreign_leg_frequency)});
}

nb::object terms_to_dict(const FixedRateBondTerms& terms) {
    return keywords({CORVANE_KEYWORD(identifier), CORVANE_KEYWORD(start_date), CORVANE_KEYWORD(maturity_date),
                     CORVANE_KEYWORD(notional), CORVANE_KEYWORD(rate), CORVANE_KEYWORD(currency),
                     CORVANE_KEYWORD(discount_index), CORVANE_KEYWORD(day_counter), CORVANE_KEYWORD(compounding),
                     CORVANE_KEYWORD(rate_frequency), CORVANE_KEYWORD(payment_frequency),
                     CORVANE_KEYWORD(payment_structure), CORVANE_KEYWORD(calendar),
                     CORVANE_KEYWORD(business_day_convention), CORVANE_KEYWORD(date_generation_rule),
                     CORVANE_KEYWORD(end_of_month), CORVANE_KEYWORD(first_coupon_date)});
}

nb::object terms_to_dict(const SteppedCouponBondTerms& terms) {
    return keywords({CORVANE_KEYWORD(identifier), CORVANE_KEYWORD(start_date), CORVANE_KEYWORD(maturity_date),
                     CORVANE_KEYWORD(notional), CORVANE_KEYWORD(currency), CORVANE_KEYWORD(coupons),
                     CORVANE_KEYWORD(notional_percentages), CORVANE_KEYWORD(call_schedule), CORVANE_KEYWORD(units),
                     CORVANE_KEYWORD(payment_frequency), CORVANE_KEYWORD(coupon_day_counter),
                     CORVANE_KEYWORD(calendar), CORVANE_KEYWORD(business_day_convention),
                     CORVANE_KEYWORD(date_generation_rule), CORVANE_KEYWORD(end_of_month),
                     CORVANE_KEYWORD(first_coupon_date), CORVANE_KEYWORD(next_to_last_coupon_date),
                     CORVANE_KEYWORD(termination_date_convention)});
}

nb::object terms_to_dict(const FloatingRateNoteTerms& terms) {
    return keywords({CORVANE_KEYWORD(identifier), CORVANE_KEYWORD(start_date), CORVANE_KEYWORD(maturity_date),
                     CORVANE_KEYWORD(notional), CORVANE_KEYWORD(spread), CORVANE_KEYWORD(currency),
                     CORVANE_KEYWORD(forward_index), CORVANE_KEYWORD(payment_frequency),
                     CORVANE_KEYWORD(payment_structure)});
}

nb::object terms_to_dict(const FxOptionTerms& terms) {
    return keywords({CORVANE_KEYWORD(identifier), CORVANE_KEYWORD(expiry_date), CORVANE_KEYWORD(strike),
                     CORVANE_KEYWORD(option_type), CORVANE_KEYWORD(base_currency), CORVANE_KEYWORD(quote_currency)});
}

nb::object terms_to_dict(const EquityOptionTerms& terms) {
    return keywords({CORVANE_KEYWORD(identifier), CORVANE_KEYWORD(market_index), CORVANE_KEYWORD(expiry_date),
                     CORVANE_KEYWORD(strike), CORVANE_KEYWORD(option_type)});
}

nb::object terms_to_dict(const CapFloorTerms& terms) {
    return keywords({CORVANE_KEYWORD(identifier), CORVANE_KEYWORD(start_date), CORVANE_KEYWORD(maturity_date),
                     CORVANE_KEYWORD(strike), CORVANE_KEYWORD(notional), CORVANE_KEYWORD(currency),
                     CORVANE_KEYWORD(market_index), CORVANE_KEYWORD(cap_floor_type), CORVANE_KEYWORD(frequency)});
}

nb::object terms_to_dict(const CapletFloorletTerms& terms) {
    return keywords({CORVANE_KEYWORD(identifier), CORVANE_KEYWORD(fixing_date), CORVANE_KEYWORD(start_accrual_date),
                     CORVANE_KEYWORD(end_accrual_date), CORVANE_KEYWORD(payment_date), CORVANE_KEYWORD(strike),
                     CORVANE_KEYWORD(currency), CORVANE_KEYWORD(market_index), CORVANE_KEYWORD(payoff_type)});
}

nb::object terms_to_dict(const RateFuturesTerms& terms) {
    return keywords({CORVANE_KEYWORD(identifier), CORVANE_KEYWORD(start_date), CORVANE_KEYWORD(end_date),
                     CORVANE_KEYWORD(futures_price), CORVANE_KEYWORD(market_index), CORVANE_KEYWORD(contract_size)});
}

nb::object terms_to_dict(const EuropeanSwaptionTerms& terms) {
    return keywords({CORVANE_KEYWORD(identifier), CORVANE_KEYWORD(expiry_date), CORVANE_KEYWORD(maturity_date),
                     CORVANE_KEYWORD(strike), CORVANE_KEYWORD(notional), CORVANE_KEYWORD(currency),
                     CORVANE_KEYWORD(market_index), CORVANE_KEYWORD(swaption_type), CORVANE_KEYWORD(day_counter),
                     CORVANE_KEYWORD(compounding), CORVANE_KEYWORD(rate_frequency),
                     CORVANE_KEYWORD(fixed_leg_frequency), CORVANE_KEYWORD(floating_leg_frequency),
                     CORVANE_KEYWORD(calendar)});
}

nb::object terms_to_dict(const FixedRateDepositTerms& terms) {
    return keywords({CORVANE_KEYWORD(identifier), CORVANE_KEYWORD(start_date), CORVANE_KEYWORD(maturity_date),
                     CORVANE_KEYWORD(notional), CORVANE_KEYWORD(rate), CORVANE_KEYWORD(currency),
                     CORVANE_KEYWORD(discount_index), CORVANE_KEYWORD(day_counter), CORVANE_KEYWORD(compounding),
                     CORVANE_KEYWORD(rate_frequency)});
}

nb::object terms_to_dict(const FxForwardTerms& terms) {
    return keywords({CORVANE_KEYWORD(identifier), CORVANE_KEYWORD(delivery_date), CORVANE_KEYWORD(base_currency),
                     CORVANE_KEYWORD(quote_currency), CORVANE_KEYWORD(forward_price),
                     CORVANE_KEYWORD(forward_points), CORVANE_KEYWORD(day_counter), CORVANE_KEYWORD(fixing_date),
                     CORVANE_KEYWORD(settlement_currency)});
}

nb::object terms_to_dict(const EquityForwardTerms& terms) {
    return keywords({CORVANE_KEYWORD(identifier), CORVANE_KEYWORD(market_index), CORVANE_KEYWORD(delivery_date),
                     CORVANE_KEYWORD(strike), CORVANE_KEYWORD(currency), CORVANE_KEYWORD(day_counter)});
}

nb::object terms_to_dict(const CreditDefaultSwapTerms& terms) {
    return keywords({CORVANE_KEYWORD(identifier), CORVANE_KEYWORD(start_date), CORVANE_KEYWORD(maturity_date),
                     CORVANE_KEYWORD(spread), CORVANE_KEYWORD(currency), CORVANE_KEYWORD(credit_index),
                     CORVANE_KEYWORD(discount_index), CORVANE_KEYWORD(recovery), CORVANE_KEYWORD(premium_frequency),
                     CORVANE_KEYWORD(day_counter)});
}

#undef CORVANE_KEYWORD

std::optional<nb::object> tagged_instrument_dict(PyObject* instrument) {
    std::optional<nb::object> result;
    [&]<class... Classes>(TradeClassList<Classes...>) {
        const auto try_class = [&]<class Class>(Class*) {
            if (!Class::is_instance(instrument)) return false;
            nb::dict tagged;
            tagged[Class::name] = Class::form(instrument);
            result = nb::object(std::move(tagged));
            return true;
        };
        (try_class(static_cast<Classes*>(nullptr)) || ...);
    }(TradeClasses{});
    return result;
}

nb::object instrument_from_tagged_dict(PyObject* value) {
    PyObject* name = nullptr;
    PyObject* fields = nullptr;
    Py_ssize_t position = 0;
    if (PyDict_Check(value) && PyDict_Size(value) == 1) PyDict_Next(value, &position, &name, &fields);
    std::optional<nb::object> instrument;
    std::string given = "'" + type_name(value) + "'";
    if (name != nullptr && PyUnicode_Check(name)) {
        const char* text = PyUnicode_AsUTF8(name);
        if (text == nullptr) throw_pending();
        given = "class '" + std::string(text) + "'";
        [&]<class... Classes>(TradeClassList<Classes...>) {
            const auto try_class = [&]<class Class>(Class*) {
                if (std::string_view(text) != Class::name) return false;
                nb::object made = nb::steal(PyObject_CallMethod(reinterpret_cast<PyObject*>(Class::type_object()),
                                                                "from_dict", "O", fields));
                if (!made.is_valid()) throw_pending();
                instrument = std::move(made);
                return true;
            };
            (try_class(static_cast<Classes*>(nullptr)) || ...);
        }(TradeClasses{});
    }
    if (!instrument) {
        raise_corvane_error("invalid instrument: expected an instrument object or a dict with one key naming its "
                            "trade class, such as {\"Swap\": {...}}, got " + given);
    }
    return std::move(*instrument);
}

}  // namespace corvane::py::trades
