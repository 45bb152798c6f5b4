// Loops of checks, one in C (c_loops.c, the C interface as a C program calls it) and its twin in
// C++ (the C++ calls), alike step for step, so that the speed goals compare the two roads into
// the kernels and nothing else. Each takes `count` subjects of `length` bytes in turn from
// `subjects` (`subject_count` of them, over and over) and returns the sum of the answers.
#ifndef KALVOSH_BENCH_C_LOOPS_H_
#define KALVOSH_BENCH_C_LOOPS_H_

#include <stddef.h>

#include "kalvosh/kalvosh.h"

#ifdef __cplusplus
extern "C" {
#endif

size_t CLoopFirstDisallowed(const char *const *subjects, size_t subject_count, size_t length,
                            const char *mode, size_t mode_length, size_t count);
size_t CLoopCompiledFirstDisallowed(const char *const *subjects, size_t subject_count,
                                    size_t length, const kalvosh_compiled_mode *compiled,
                                    size_t count);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // KALVOSH_BENCH_C_LOOPS_H_
