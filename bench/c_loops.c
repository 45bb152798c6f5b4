// The C loops of c_loops.h.
#include "bench/c_loops.h"

size_t CLoopFirstDisallowed(const char *const *subjects, size_t subject_count, size_t length,
                            const char *mode, size_t mode_length, size_t count) {
  // next takes the subjects in turn. Adding each answer to the returned sum gives every call's
  // result a use.
  size_t sum = 0, next = 0, i;
  for (i = 0; i < count; ++i) {
    sum += kalvosh_first_disallowed(subjects[next], length, mode, mode_length);
    // Wraps to the first subject after the last: with 64 subjects, index 63 is followed by 0.
    next = next + 1 == subject_count ? 0 : next + 1;
  }
  return sum;
}

size_t CLoopCompiledFirstDisallowed(const char *const *subjects, size_t subject_count,
                                    size_t length, const kalvosh_compiled_mode *compiled,
                                    size_t count) {
  size_t sum = 0, next = 0, i;
  for (i = 0; i < count; ++i) {
    // The compiled mode is used for every subject, so this loop repeats no compile work.
    sum += kalvosh_compiled_first_disallowed(compiled, subjects[next], length);
    next = next + 1 == subject_count ? 0 : next + 1;
  }
  return sum;
}
