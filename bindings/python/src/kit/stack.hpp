// Stack room for calls into the module. A Python pricer that calls back into the
// context recurses through native frames, which use far more stack per level
// than the interpreter's own; with a raised recursion limit that would overflow
// the thread's stack. Every entry checks the room left first and raises
// RecursionError when it is short, so any depth ends in a Python exception.
#pragma once

namespace corvane::py {

// Throws PythonErrorSet with a RecursionError set when the calling thread has
// less stack left than one call into the module may need.
void check_stack_room();

}  // namespace corvane::py
