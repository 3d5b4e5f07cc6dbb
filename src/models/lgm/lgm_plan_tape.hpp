// The tape an LGM plan's nodes were recorded on. A plan made while the calling
// thread records holds links into that thread's tape alone: read on another thread,
// they would count as constants and the plan's sensitivities would be lost without
// a word. So a plan knows its thread, and every reader of its nodes (the path
// stepper, the plan partials) asks here first. A plan made while nothing records
// holds constants only and may be read anywhere.
#pragma once

#include <cstdint>
#include <optional>

namespace corvane {

class LgmPlanTape {
public:
    // The calling thread's tape if it records, else none.
    static LgmPlanTape of_this_thread();
    // An internal fault unless the calling thread may read the plan's nodes.
    void expect_this_thread(const char* reader) const;

private:
    std::optional<std::uint64_t> thread_;
};

}  // namespace corvane
