// What every public header of the libraries needs first: the language version it is written
// for, and the mark of the calls that a shared build of the libraries exports.
#ifndef KALVOSH_CHECK_API_H_
#define KALVOSH_CHECK_API_H_

// The headers use C++20 (constexpr evaluation checks, defaulted comparisons). An older standard
// gets one message and the compiler stops here, before the errors that would follow from it.
#if (defined(_MSVC_LANG) ? _MSVC_LANG : __cplusplus) < 202002L
#error "the kalvosh headers need C++20 or later: compile with -std=c++20 (or newer)"
#include <kalvosh-needs-cxx20>  // no such file: the compiler stops at the line above
#endif

// A shared build hides every symbol but those marked here.
#if defined(__GNUC__) || defined(__clang__)
#define KALVOSH_API __attribute__((visibility("default")))
#else
#define KALVOSH_API
#endif

#endif  // KALVOSH_CHECK_API_H_
