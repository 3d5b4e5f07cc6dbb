// Standard normals from uniforms by the cosine branch of the Box-Muller transform.
// The sine branch is never formed: every normal takes two fresh uniforms, so a
// draw's numbers depend only on its own uniforms, not on how many came before.
#pragma once

#include <cmath>
#include <numbers>

namespace corvane {

inline constexpr double two_pi = 2.0 * std::numbers::pi;

// sqrt(-2 ln u1) cos(angle): a standard normal for u1 uniform on (0, 1] and angle
// uniform on [0, 2 pi) (two_pi x a uniform on [0, 1)).
inline double box_muller(double u1, double angle) { return std::sqrt(-2.0 * std::log(u1)) * std::cos(angle); }

}  // namespace corvane
