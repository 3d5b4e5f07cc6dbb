// Whether this build also checks, at a cost, promises that a caller declares and a
// release build takes on trust: the sanitizer builds define CORVANE_CHECKED_BUILD.
#pragma once

namespace corvane {

#ifdef CORVANE_CHECKED_BUILD
inline constexpr bool checked_build = true;
#else
inline constexpr bool checked_build = false;
#endif

}  // namespace corvane
