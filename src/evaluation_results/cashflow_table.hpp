// CashflowTable: the answer to a Cashflows request, one row per cashflow of an
// instrument's legs, held as nine columns of equal length in the order rows were
// appended (no sorting). Row i is the i-th element of every column.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "indices/currency.hpp"
#include "time/date.hpp"

namespace corvane {

struct CashflowTable {
    std::vector<Date> payment_date;
    std::vector<std::string> type;
    std::vector<std::optional<double>> amount;  // empty for a settled coupon whose fixing is unknown
    std::vector<std::optional<double>> fixing;
    std::vector<double> accrual_period;
    std::vector<Currency> currency;
    std::vector<std::optional<double>> caplet_strike;
    std::vector<std::optional<double>> floorlet_strike;
    std::vector<std::uint64_t> leg_index;

    // Appends one element to every column.
    void push_row(Date row_payment_date, std::string row_type, std::optional<double> row_amount, std::optional<double> row_fixing,
                  double row_accrual_period, Currency row_currency, std::optional<double> row_caplet_strike,
                  std::optional<double> row_floorlet_strike, std::uint64_t row_leg_index) {
        payment_date.push_back(row_payment_date);
        type.push_back(std::move(row_type));
        amount.push_back(row_amount);
        fixing.push_back(row_fixing);
        accrual_period.push_back(row_accrual_period);
        currency.push_back(row_currency);
        caplet_strike.push_back(row_caplet_strike);
        floorlet_strike.push_back(row_floorlet_strike);
        leg_index.push_back(row_leg_index);
    }

    std::size_t size() const { return payment_date.size(); }
    bool empty() const { return payment_date.empty(); }
};

}  // namespace corvane
