// What each constructor parameter of the trade classes means, for the classes'
// documents (help()): its type, unit and role, one text per keyword. A class's own
// `parameters` text (TradeClassInfo) names what only it means; these serve every
// class whose keyword has the same meaning. Whether a parameter is required and its
// default are not written here: the class document takes them from the field.
#pragma once

#include <string_view>
#include <utility>

namespace corvane::py::trades {

// Keys are matched exactly and the first match wins, so a second entry under the same key would
// never be read. Each text has to hold for every class that falls back on it: "strike" is
// described as a decimal rate, so a class whose strike is a price must give its own line in
// `parameters`. Where a text is split over two literals, the compiler joins them with nothing
// between, so the space belongs inside the first one.
inline constexpr std::pair<std::string_view, std::string_view> shared_parameter_help[] = {
    {"identifier", "str. The trade's name: results, sensitivities and messages are keyed by it."},
    {"start_date", "Date or \"YYYY-MM-DD\". The first accrual date (unadjusted)."},
    {"maturity_date", "Date or \"YYYY-MM-DD\". The last accrual date (unadjusted); after start_date."},
    {"end_date", "Date or \"YYYY-MM-DD\". The end of the rate period; after start_date."},
    {"expiry_date", "Date or \"YYYY-MM-DD\". The exercise date of the option."},
    {"delivery_date", "Date or \"YYYY-MM-DD\". The date the contract settles."},
    {"fixing_date", "Date or \"YYYY-MM-DD\". The date the rate is fixed."},
    {"notional", "float >= 0, in units of `currency`. The Trade's `notional`, when given, replaces it."},
    {"currency", "Currency or its code (\"USD\"). The currency the trade pays in."},
    {"market_index", "MarketIndex or its name (\"SOFR\"). The index the trade fixes on."},
    {"discount_index",
     "MarketIndex or its name. The curve that discounts the flows in place of the fixed_income_policy's "
     "index of the currency (used while the policy's prefer_instrument_index is True)."},
    {"fixed_rate", "float, a decimal rate (0.03 for 3 %). The rate of the fixed coupons."},
    {"rate", "float, a decimal rate (0.03 for 3 %). The fixed coupon rate."},
    {"spread", "float, a decimal rate (0.001 for 10 bp) added to each floating coupon's rate."},
    {"strike", "float, a decimal rate (0.03 for 3 %). The strike rate."},
    {"day_counter", "DayCounter or its name (\"Actual360\"). The year fraction of the coupons."},
    {"compounding",
     "Compounding or its name (\"Simple\"). How the fixed rate compounds over a coupon period."},
    {"rate_frequency",
     "Frequency or its name. The frequency at which the fixed rate compounds (with compounding)."},
    {"payment_frequency", "Frequency or its name (\"Quarterly\"). How often coupons are paid."},
    {"fixed_leg_frequency", "Frequency or its name. How often the fixed leg pays."},
    {"floating_leg_frequency",
     "Frequency or its name. How often the floating leg pays; a term index's coupon is forecast over its "
     "own accrual period."},
    {"domestic_leg_frequency", "Frequency or its name. How often the domestic leg pays."},
    {"foreign_leg_frequency", "Frequency or its name. How often the foreign leg pays."},
    {"payment_structure",
     "PaymentStructure or its name: Bullet (principal at maturity), EqualPayments, EqualRedemptions or "
     "Zero."},
    {"calendar", "Calendar or its name (\"TARGET\"). The business days of the payment dates."},
    {"business_day_convention",
     "BusinessDayConvention or its name (\"ModifiedFollowing\"). How payment dates roll off holidays."},
    {"date_generation_rule",
     "DateGenerationRule or its name (\"Backward\"). Which end the coupon dates are counted from."},
    {"end_of_month", "bool. Coupon dates of a month-end start stay at month ends."},
    {"first_coupon_date", "Date or \"YYYY-MM-DD\". The end of a short or long first coupon period."},
    {"domestic_notional", "float >= 0, in units of domestic_currency. The domestic leg's notional."},
    {"foreign_notional", "float >= 0, in units of foreign_currency. The foreign leg's notional."},
    {"domestic_currency", "Currency or its code. The currency of the domestic leg."},
    {"foreign_currency", "Currency or its code. The currency of the foreign leg."},
    {"base_currency", "Currency or its code. The currency bought or sold (EUR of EUR/USD)."},
    {"quote_currency",
     "Currency or its code. The currency the price is quoted in (USD of EUR/USD); the value is first "
     "found in it."},
    {"option_type", "OptionType or its name: Call or Put."},
    {"units",
     "float > 0. The face amount a price is quoted per (100: prices per 100 of face value)."},
    {"contract_size", "float > 0, in units of the index's currency per price point (2500 when None)."},
    {"futures_price",
     "float >= 0. The price traded at, 100 - 100 x the period's rate (96.5 for 3.5 %)."},
    {"credit_index",
     "MarketIndex or a name: the reference entity, whose credit curve prices the protection."},
    {"recovery",
     "float in [0, 1). The share of the notional recovered on default (None: the credit curve's)."},
    {"premium_frequency", "Frequency or its name. How often the premium is paid (None: the credit curve's)."},
    {"swaption_type", "SwaptionType or its name: Payer (pays fixed on exercise) or Receiver."},
    {"cap_floor_type", "CapFloorType or its name: Cap or Floor."},
    {"payoff_type", "CapletFloorletType or its name: Caplet or Floorlet."},
    {"frequency", "Frequency or its name. The length of each caplet's period."},
    {"start_accrual_date", "Date or \"YYYY-MM-DD\". The start of the rate's accrual period."},
    {"end_accrual_date", "Date or \"YYYY-MM-DD\". The end of the rate's accrual period."},
    {"payment_date", "Date or \"YYYY-MM-DD\". The date the caplet pays."},
    {"coupon_day_counter", "DayCounter or its name. The year fraction of the coupons."},
    {"next_to_last_coupon_date", "Date or \"YYYY-MM-DD\". The start of a short or long last coupon period."},
    {"termination_date_convention",
     "BusinessDayConvention or its name. How the maturity date rolls off a holiday."},
};

// The shared text of `key`, empty when there is none.
constexpr std::string_view shared_parameter_text(std::string_view key) {
    // A linear, case-sensitive search over the table. The view returned points into a string
    // literal, so it stays valid for the whole run.
    for (const auto& [name, text] : shared_parameter_help)
        if (name == key) return text;
    // An unknown key is not an error: the caller sees an empty text and has to decide what to
    // print.
    return {};
}

// The text a class's `parameters` gives `key` ("key: text" lines), empty when none.
constexpr std::string_view own_parameter_text(std::string_view parameters, std::string_view key) {
    // Walks `parameters` line by line; `at` is the start of the current line. With "strike: A
    // price.\nunits: Face." and key "units", the first line ends at 16 and does not match, `at`
    // becomes 17, and the line "units: Face." gives "Face.". The result is a view into
    // `parameters`, so that text must outlive it.
    std::size_t at = 0;
    // Strictly less, because `at` ends at size() after a trailing newline, or at size() + 1 after
    // a last line without one. Empty `parameters` skips the loop altogether.
    while (at < parameters.size()) {
        std::size_t end = parameters.find('\n', at);
        // The last line needs no newline: npos is replaced by the end of the text, which keeps
        // both the length below and the later end + 1 from overflowing.
        if (end == std::string_view::npos) end = parameters.size();
        const std::string_view line = parameters.substr(at, end - at);
        // The size test comes first: it keeps line[key.size()] in range and the substr start at or
        // before the line's end. The colon test stops a key from matching a longer one: "rate"
        // does not match "rate_frequency: ...", whose character at index 4 is '_'. The key must
        // open the line, so an indented line is passed over. The return skips two characters, the
        // colon and the one after it, without checking that the second is a space, so lines must
        // be written as "key: text".
        if (line.size() > key.size() + 1 && line.substr(0, key.size()) == key && line[key.size()] == ':')
            return line.substr(key.size() + 2);
        // Steps over the newline. A text therefore ends with its line: a continuation line is not
        // joined to it but tested as a line of its own.
        at = end + 1;
    }
    return {};
}

// What the document says of `key`: the class's own text, else the shared one.
constexpr std::string_view parameter_text(std::string_view parameters, std::string_view key) {
    // The class's own line is looked up first, so it replaces the shared text entirely; the two
    // are never combined.
    const std::string_view own = own_parameter_text(parameters, key);
    // Emptiness stands for absence, so a line such as "rate: " with nothing after it also falls
    // back to the shared text; a class cannot blank a shared entry that way. When neither source
    // has the key, the result is empty.
    return own.empty() ? shared_parameter_text(key) : own;
}

}  // namespace corvane::py::trades
