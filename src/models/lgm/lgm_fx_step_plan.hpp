// The plan of one LGM FX step: the exact linear form of the log FX move in the
// rate states, their increments and the step's normals, shared by every path.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ad/forward.hpp"

namespace corvane {

// One FX step, exact in the rates: ln X(T) - ln X(t) is the integral of the
// domestic short rate less the foreign one's, the drift and sigma (W_X(T) -
// W_X(t)), all jointly Gaussian with the rate states. As a linear form: shift
// (the foreign state's deterministic drift in it) + per rate factor k (on_state
// x_k(t) + on_increment (x_k(T) - x_k(t) - drift_k dt) + on_own z_k + on_extra
// w_k) + per factor from the first FX factor on, on_normal times its step normal;
// z_k is the own normal of state k's integrals, w_k a normal of the step and state
// of its own. The FX Brownian increment loads on each rate factor's Brownian
// increment, rebuilt exactly from that state's increment, z_k and w_k, through its
// row of the Cholesky factor, and on the later factors' normals.
struct LgmFxRateTerms {
    DualFwd on_state;
    DualFwd on_increment;
    DualFwd on_own;
    DualFwd on_extra;
};

// The step's linear form; `moves` false: a step too short to move the rate.
struct LgmFxStep {
    bool moves = false;
    std::uint32_t inputs = 0;  // its place among the step inputs
    DualFwd shift;
    std::vector<LgmFxRateTerms> rates;  // per rate factor
    std::vector<DualFwd> on_normals;    // per factor from the first FX factor
};

// An FX step's linear form as plain numbers in one stretch of words, so that a path
// reads a step from a few cache lines rather than its coefficients' nodes: the
// step's place among the step inputs; one flag bit per input place (a coefficient
// that vanishes, value 0 without a node; a drift the path's own may differ from);
// the coefficients' values at their input places (a drift's place holds 0).
class LgmFxStepWords {
public:
    explicit LgmFxStepWords(std::size_t inputs) : inputs_(inputs), flag_words_((inputs + 63) / 64) {}

    std::size_t inputs() const { return inputs_; }
    std::size_t size() const { return 1 + flag_words_ + inputs_; }

    // Appends the words of `step` (inputs() places: the shift, per rate factor its
    // on_state, on_increment, drift, on_own and on_extra, then on_normals), flagging
    // the drifts of the rate factors `drift_checked` names.
    void append(const LgmFxStep& step, const std::vector<bool>& drift_checked, std::vector<std::uint64_t>& words) const {
        const std::size_t first = words.size();
        words.resize(first + size(), 0);
        std::uint64_t* block = words.data() + first;
        block[0] = step.inputs;
        const auto put = [&](std::size_t place, const DualFwd& coefficient) {
            if (coefficient.v() == 0.0 && !coefficient.has_node()) flag(block, place);
            block[1 + flag_words_ + place] = std::bit_cast<std::uint64_t>(coefficient.v());
        };
        put(0, step.shift);
        for (std::size_t m = 0; m < step.rates.size(); ++m) {
            const std::size_t place = 1 + per_rate * m;
            put(place, step.rates[m].on_state);
            put(place + 1, step.rates[m].on_increment);
            if (m < drift_checked.size() && drift_checked[m]) flag(block, place + 2);
            put(place + 3, step.rates[m].on_own);
            put(place + 4, step.rates[m].on_extra);
        }
        const std::size_t normals = 1 + per_rate * step.rates.size();
        for (std::size_t i = 0; i < step.on_normals.size(); ++i) put(normals + i, step.on_normals[i]);
    }

    // A step's words, from `block` on.
    std::uint32_t step_inputs(const std::uint64_t* block) const { return static_cast<std::uint32_t>(block[0]); }
    bool flagged(const std::uint64_t* block, std::size_t place) const {
        return ((block[1 + place / 64] >> (place % 64)) & 1u) != 0;
    }
    double value(const std::uint64_t* block, std::size_t place) const {
        return std::bit_cast<double>(block[1 + flag_words_ + place]);
    }

    static constexpr std::size_t per_rate = 5;

private:
    static void flag(std::uint64_t* block, std::size_t place) { block[1 + place / 64] |= std::uint64_t{1} << (place % 64); }

    std::size_t inputs_;
    std::size_t flag_words_;
};

}  // namespace corvane
