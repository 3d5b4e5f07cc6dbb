#include "quotes/fx_store.hpp"

#include <charconv>
#include <cmath>
#include <deque>
#include <string>

namespace corvane {

namespace {

std::string shortest_text(double value) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

}  // namespace

FxStore::FxStore() { positions_.fill(-1); }

Result<FxStore> FxStore::from_rate_records(const std::vector<FxRateRecord>& records) {
    FxStore store;
    for (const FxRateRecord& record : records) {
        CORVANE_TRY(store.insert(record.base, record.quote, DualFwd::variable(record.rate)));
    }
    return store;
}

Result<void> FxStore::insert(Currency base, Currency quote, DualFwd rate) {
    const double value = rate.v();
    if (!std::isfinite(value) || value <= 0.0) {
        return CoreError::invalid_value("FX rate " + to_string(base) + "/" + to_string(quote) +
                                        " must be a positive finite number, got " + shortest_text(value));
    }
    std::int16_t& position = positions_[slot(base, quote)];
    if (position >= 0) {
        entries_[static_cast<std::size_t>(position)].rate = rate;
    } else {
        position = static_cast<std::int16_t>(entries_.size());
        entries_.push_back(Entry{base, quote, rate});
    }
    return {};
}

Result<DualFwd> FxStore::rate(Currency base, Currency quote) const {
    if (base == quote) return DualFwd(1.0);
    if (const std::int16_t position = positions_[slot(base, quote)]; position >= 0) {
        return entries_[static_cast<std::size_t>(position)].rate;
    }

    // Breadth-first over the stored pairs, each usable in both directions; a
    // currency is reached once, by the first (shortest) chain found.
    std::array<bool, currency_count> visited{};
    visited[static_cast<std::size_t>(base)] = true;
    std::deque<std::pair<Currency, DualFwd>> queue;
    queue.emplace_back(base, DualFwd(1.0));
    while (!queue.empty()) {
        const auto [current, accumulated] = queue.front();
        queue.pop_front();
        for (const Entry& entry : entries_) {
            if (entry.base == current && !visited[static_cast<std::size_t>(entry.quote)]) {
                DualFwd product = accumulated * entry.rate;
                if (entry.quote == quote) return product;
                visited[static_cast<std::size_t>(entry.quote)] = true;
                queue.emplace_back(entry.quote, std::move(product));
            } else if (entry.quote == current && !visited[static_cast<std::size_t>(entry.base)]) {
                DualFwd quotient = accumulated / entry.rate;
                if (entry.base == quote) return quotient;
                visited[static_cast<std::size_t>(entry.base)] = true;
                queue.emplace_back(entry.base, std::move(quotient));
            }
        }
    }
    return CoreError::not_found("No exchange rate path between " + to_string(base) + " and " + to_string(quote));
}

void FxStore::register_ad_inputs() {
    for (Entry& entry : entries_) entry.rate.register_as_variable();
}

}  // namespace corvane
