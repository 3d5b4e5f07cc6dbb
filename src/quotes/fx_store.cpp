#include "quotes/fx_store.hpp"

#include <array>
#include <cmath>
#include <deque>
#include <optional>
#include <string>

#include "core/text/float_text.hpp"
#include "indices/fxpair.hpp"

namespace corvane {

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
                                        " must be a positive finite number, got " + message_float(value));
    }
    if (positions_.empty()) positions_.assign(currency_count * currency_count, std::int16_t{-1});
    std::int16_t& stored = positions_[slot(base, quote)];
    if (stored >= 0) {
        entries_[static_cast<std::size_t>(stored)].rate = rate;
    } else {
        stored = static_cast<std::int16_t>(entries_.size());
        entries_.push_back(Entry{base, quote, rate});
    }
    return {};
}

Result<std::vector<FxStore::Link>> FxStore::links(Currency base, Currency quote) const {
    if (base == quote) return std::vector<Link>{};
    if (const std::int16_t stored = position(base, quote); stored >= 0) {
        return std::vector<Link>{{static_cast<std::size_t>(stored), false}};
    }

    // Breadth-first over the stored pairs, each usable in both directions; a
    // currency is reached once, by the first (shortest) chain found, and remembers
    // the step that reached it.
    std::array<std::optional<Link>, currency_count> reached_by{};
    std::array<bool, currency_count> visited{};
    visited[static_cast<std::size_t>(base)] = true;
    std::deque<Currency> queue{base};
    const auto chain_to = [&](Currency end) {
        std::vector<Link> chain;
        for (Currency at = end; at != base;) {
            const Link link = *reached_by[static_cast<std::size_t>(at)];
            chain.push_back(link);
            at = link.inverted ? entries_[link.entry].quote : entries_[link.entry].base;
        }
        return std::vector<Link>(chain.rbegin(), chain.rend());
    };
    while (!queue.empty()) {
        const Currency current = queue.front();
        queue.pop_front();
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            const Entry& entry = entries_[i];
            std::optional<Currency> next;
            if (entry.base == current && !visited[static_cast<std::size_t>(entry.quote)]) {
                next = entry.quote;
                reached_by[static_cast<std::size_t>(entry.quote)] = Link{i, false};
            } else if (entry.quote == current && !visited[static_cast<std::size_t>(entry.base)]) {
                next = entry.base;
                reached_by[static_cast<std::size_t>(entry.base)] = Link{i, true};
            }
            if (!next) continue;
            if (*next == quote) return chain_to(quote);
            visited[static_cast<std::size_t>(*next)] = true;
            queue.push_back(*next);
        }
    }
    return CoreError::not_found("No exchange rate path between " + to_string(base) + " and " + to_string(quote));
}

Result<DualFwd> FxStore::rate(Currency base, Currency quote) const {
    const std::vector<Link> chain = CORVANE_TRY(links(base, quote));
    if (base == quote) return DualFwd(1.0);
    if (chain.size() == 1 && !chain.front().inverted) return entries_[chain.front().entry].rate;
    DualFwd accumulated(1.0);
    for (const Link& link : chain) {
        const DualFwd& stored = entries_[link.entry].rate;
        accumulated = link.inverted ? accumulated / stored : accumulated * stored;
    }
    return accumulated;
}

std::vector<std::pair<Currency, Currency>> FxStore::stored_pairs() const {
    std::vector<std::pair<Currency, Currency>> pairs;
    pairs.reserve(entries_.size());
    for (const Entry& entry : entries_) pairs.emplace_back(entry.base, entry.quote);
    return pairs;
}

Result<std::vector<std::pair<Currency, Currency>>> FxStore::chain(Currency base, Currency quote) const {
    std::vector<std::pair<Currency, Currency>> pairs;
    for (const Link& link : CORVANE_TRY(links(base, quote))) {
        pairs.emplace_back(entries_[link.entry].base, entries_[link.entry].quote);
    }
    return pairs;
}

std::string fx_rate_label(Currency base, Currency quote) { return to_string(base) + "/" + to_string(quote); }

std::string spot_to_give(Currency first, Currency second) {
    const auto [base, quote] = market_quoting_order(first, second);
    return "give the " + fx_rate_label(base, quote) + " spot in the FxStore (the PricingContext's `fx=`)";
}

CoreError with_spot_to_give(CoreError error, const FxStore& store, Currency first, Currency second) {
    if (first == second || store.chain(first, second).ok()) return error;
    return CoreError::with_detail(std::move(error), spot_to_give(first, second));
}

void FxStore::register_ad_inputs() {
    for (Entry& entry : entries_) entry.rate.register_as_variable();
}

}  // namespace corvane
