// TapeUse: what a valuation asks of the calling thread's tape. `WithSensitivities`:
// the value is recorded, so that a sweep reads its derivatives back. `ValueOnly`:
// the value is computed with recording off, writing no node; its numbers are the
// recorded ones to the bit, since every operation computes its value alike either
// way. The evaluator takes it from the requests (tape_use in requests) and
// hands it to the pricer in the valuation state; the pricer hands it on to every
// step that computes otherwise when nothing records (a kept calibration's sigmas,
// the swaption on plain numbers, a lattice or an evolution without its reverse
// pass, the discounting plan's sum), so that none of them asks the thread's tape.
#pragma once

#include <cstdint>

namespace corvane {

enum class TapeUse : std::uint8_t { ValueOnly, WithSensitivities };

}  // namespace corvane
