// A small map keyed by MarketIndex that keeps insertion order, so that every
// loop over curves runs in the same order from run to run. A bootstrap holds a
// handful of curves, so a linear search is the fastest look-up.
#pragma once

#include <utility>
#include <vector>

#include "indices/market_index.hpp"

namespace corvane {

template <class V>
class IndexMap {
public:
    using value_type = std::pair<MarketIndex, V>;

    const V* find(const MarketIndex& key) const {
        for (const auto& entry : entries_)
            if (entry.first == key) return &entry.second;
        return nullptr;
    }
    V* find(const MarketIndex& key) {
        for (auto& entry : entries_)
            if (entry.first == key) return &entry.second;
        return nullptr;
    }
    bool contains(const MarketIndex& key) const { return find(key) != nullptr; }

    // Replaces the value of an existing key in place (its position is kept),
    // otherwise appends.
    V& insert_or_assign(const MarketIndex& key, V value) {
        if (V* existing = find(key)) {
            *existing = std::move(value);
            return *existing;
        }
        entries_.emplace_back(key, std::move(value));
        return entries_.back().second;
    }

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }
    auto begin() { return entries_.begin(); }
    auto end() { return entries_.end(); }

private:
    std::vector<value_type> entries_;
};

}  // namespace corvane
