// TapeSegment: a run of nodes taken off the tape to be recorded again later, as if
// the operations that made them ran again. A computation kept from one valuation
// whose results hang on inputs every recording registers afresh (a calibrated
// model's sigmas on the market's nodes) replays its nodes instead of computing
// again: the new nodes carry the same partials in the same order, so a sweep over
// them does exactly the arithmetic a sweep over a fresh recording does.
//
// A parent of a taken node is either a node of the run or one of the inputs named
// when it was taken; a replay names the inputs again, in the same order, by their
// links on the tape it records on. The partials are those of the inputs' values
// then: the segment keeps those values and replays only over inputs that hold them
// still. Inputs that moved mean its keeper lost track of what the run read, a
// broken invariant (an internal fault naming what the run computes), never a
// figure quietly wrong.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ad/forward.hpp"
#include "ad/tape.hpp"

namespace corvane {

class TapeSegment {
public:
    // The nodes from `start` to the top of `tape`, with `outputs` among them, over
    // `inputs` with their values; `computes` names what the run computes, for a
    // refused replay. None when an output is not one of them, or when a node reads
    // a node below `start` that is not one of `inputs`.
    static std::optional<TapeSegment> take(const Tape& tape, std::size_t start, std::span<const DualFwd> inputs,
                                           std::span<const TapeLink> outputs, std::string computes);

    std::size_t size() const { return nodes_.size(); }

    // Records the nodes again on top of `tape`, input k standing for inputs[k], and
    // returns the links of the outputs, in order. None, recording nothing, when the
    // tape does not record, when the number of inputs differs, or when an input is
    // live now but was not then or the other way round (a fresh recording would
    // have other parents). An input whose value is not, to the bit, the one it had
    // when the run was taken is an internal fault: "<computes>: a replay over
    // inputs that moved (input k was x, is y)".
    std::optional<std::vector<TapeLink>> replay(Tape& tape, std::span<const DualFwd> inputs) const;

private:
    TapeSegment() = default;

    // A parent is a node of the run (its offset) or, flagged, an input (its index).
    static constexpr std::uint32_t input_flag = 0x80000000u;

    // The nodes, parents coded and spill_begin counting from edges_.
    std::vector<TapeNode> nodes_;
    std::vector<TapeEdge> edges_;
    std::vector<std::uint32_t> outputs_;  // offsets in the run
    std::vector<double> input_values_;
    std::vector<bool> live_inputs_;
    std::string computes_;
};

}  // namespace corvane
