// LabelledInput: a sensitivity input of an XVA chunk — a text label and the active
// number (a tape variable) whose adjoint becomes the labelled sensitivity.
#pragma once

#include <string>

#include "ad/forward.hpp"

namespace corvane {

struct LabelledInput {
    std::string label;
    DualFwd value;
};

}  // namespace corvane
