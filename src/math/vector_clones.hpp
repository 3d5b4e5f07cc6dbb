// CORVANE_VECTOR_CLONES marks a function with loops over contiguous numbers to be
// built on x86-64 for the baseline processor and, chosen when the program loads,
// for one with 256-bit vectors: the same operations in the same order, so the same
// numbers. Not under ThreadSanitizer, whose checks in the clone resolver would run
// before the sanitizer is set up, as the program loads.
#pragma once

#if defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
#define CORVANE_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define CORVANE_VECTOR_CLONES
#endif
