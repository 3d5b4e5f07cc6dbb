// Plain quadratures of an LGM model's set-up, kept by what they integrate: the
// netting sets of a run plan the same rate integrals and FX steps over mostly the
// same steps, and a quadrature costs far more than reading its number back. A cache
// is owned by the one worker that plans with it and handed to each planning call.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>

namespace corvane {

class LgmQuadratures {
public:
    // An integral: which integrand, and every number it reads (its interval, pace
    // and parameters). Numbers are told apart by their bits.
    struct Key {
        std::uint32_t integrand = 0;
        std::array<double, 8> numbers{};
        bool operator==(const Key& other) const;
    };

    // The kept value of `key`, if any: a copy, which a later `keep` leaves alone.
    std::optional<double> find(const Key& key) const {
        const auto found = values_.find(key);
        if (found == values_.end()) return std::nullopt;
        return found->second;
    }
    // Keeps `value` for `key`; past a bound the values kept so far are dropped.
    void keep(const Key& key, double value);

private:
    struct Hash {
        std::size_t operator()(const Key& key) const;
    };
    static constexpr std::size_t most_kept = std::size_t{1} << 20;
    std::unordered_map<Key, double, Hash> values_;
};

}  // namespace corvane
