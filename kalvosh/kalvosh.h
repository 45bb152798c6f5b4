// The C interface of the kalvosh libraries: the digit-class check and the report's texts for
// C (C99 and later), C++ and any language that can call C functions.
//
// What crosses this interface is plain: pointers, lengths, integers, a floating-point value and
// a struct of integers that the caller owns. No call allocates, keeps a pointer it was given,
// writes anything anywhere but into the caller's buffer, or leaves the processor's state other
// than it found it; every call is thread-safe and cannot fail.
//
// The calls of the check are in the library kalvosh_check (CMake: kalvosh::check, pkg-config:
// kalvosh), those of the texts in kalvosh_text (kalvosh::text, kalvosh-text). They give the
// same answers and texts as the C++ calls of check/kalvosh.h and text/value_text.h. A shared
// library's symbols carry the version KALVOSH_2.0, so that later versions can add calls without
// breaking programs linked against this one.
//
// Texts are counted byte strings: a pointer and a length, every byte value (zero included) an
// ordinary character. A pointer may be null when its length is 0.
#ifndef KALVOSH_KALVOSH_H_
#define KALVOSH_KALVOSH_H_

#include <stddef.h>
#include <stdint.h>

#include "kalvosh/version.h"

// A shared build of the libraries hides every symbol but those marked here.
#if defined(__GNUC__) || defined(__clang__)
#define KALVOSH_C_API __attribute__((visibility("default")))
#else
#define KALVOSH_C_API
#endif

// C++ callers may take every call as one that throws nothing.
#if defined(__cplusplus)
#define KALVOSH_C_NOEXCEPT noexcept
extern "C" {
#else
#define KALVOSH_C_NOEXCEPT
#endif

// --- The check (kalvosh_check) -------------------------------------------------------------
//
// Does every byte of the subject belong to the digit set that the mode selects, widened by the
// mode's extra characters? The first byte of the mode, folded to upper case, picks the set: D
// decimal (0123456789), O octal (01234567), H hexadecimal (0123456789AaBbCcDdEeFf), R Roman
// (IiVvXx); the rest of the mode are extra characters, exactly as written. Any other first byte,
// and the empty mode, select the decimal digits, and then the whole mode are extra characters.
// Only d, o, h and r fold to their capitals here (the folding is a fixed table, independent of
// the locale).

// The 1-based position of the first byte of the subject that the mode does not allow, or 0 when
// every byte is allowed (always so for an empty subject).
KALVOSH_C_API size_t kalvosh_first_disallowed(const char *subject, size_t subject_length,
                                              const char *mode,
                                              size_t mode_length) KALVOSH_C_NOEXCEPT;

// -1 (true) when every byte of the subject is allowed, 0 (false) otherwise.
KALVOSH_C_API int kalvosh_check(const char *subject, size_t subject_length, const char *mode,
                                size_t mode_length) KALVOSH_C_NOEXCEPT;

// The set that one mode allows, built once by kalvosh_compile_mode for checking any number of
// subjects against it, with the same answers as the calls above. The caller owns it: on the
// stack, in a struct of its own, in memory it allocated, at any alignment; it needs no
// releasing, and may be copied like any struct (a copy whose address differs from the
// original's by other than a multiple of 32 can have its set across two cache lines, which
// costs a little per call). Its size is fixed, its contents are private.
typedef struct kalvosh_compiled_mode {
  uint64_t kalvosh_private[8];
} kalvosh_compiled_mode;

KALVOSH_C_API void kalvosh_compile_mode(kalvosh_compiled_mode *compiled, const char *mode,
                                        size_t mode_length) KALVOSH_C_NOEXCEPT;

// kalvosh_first_disallowed and kalvosh_check with the compiled mode's set.
KALVOSH_C_API size_t kalvosh_compiled_first_disallowed(const kalvosh_compiled_mode *compiled,
                                                       const char *subject,
                                                       size_t subject_length) KALVOSH_C_NOEXCEPT;
KALVOSH_C_API int kalvosh_compiled_check(const kalvosh_compiled_mode *compiled, const char *subject,
                                         size_t subject_length) KALVOSH_C_NOEXCEPT;

// --- The texts (kalvosh_text) --------------------------------------------------------------
//
// Each call writes its text into the caller's buffer of `size` bytes and returns the text's
// length. The text is written only when it fits (its length is at most `size`); otherwise the
// buffer is left alone, and the length returned is the size that it needs. No zero byte is
// written after the text. `buffer` may be null when `size` is 0, which asks for the length
// alone.

// The longest number text with 7 significant digits: "-1.234568E-4951 ".
#define KALVOSH_LONGEST_REPORT_NUMBER 16

// A value in the report's number form: a sign column ("-" for a negative value, a blank for any
// other), at most `significant_digits` significant digits (fewer than 1 are taken as 1, and no
// text shows more than 18: further digits of the plain form are zeros), plain or in exponent
// form, and one blank: " 1.234568E+7 ", "-1 ", " .0625 ", " INF ", " NAN ". text/value_text.h
// says every rule. kalvosh_number_text takes a double, kalvosh_number_textl a long double.
KALVOSH_C_API size_t kalvosh_number_text(char *buffer, size_t size, double value,
                                         int significant_digits) KALVOSH_C_NOEXCEPT;
KALVOSH_C_API size_t kalvosh_number_textl(char *buffer, size_t size, long double value,
                                          int significant_digits) KALVOSH_C_NOEXCEPT;

// A date as MM-DD-YYYY (always 10 bytes) and a time of day as hh:mm:ss (always 8 bytes), each
// field by its last two digits (the year by its century's and its own), a negative one by its
// magnitude.
KALVOSH_C_API size_t kalvosh_date_text(char *buffer, size_t size, int year, int month,
                                       int day) KALVOSH_C_NOEXCEPT;
KALVOSH_C_API size_t kalvosh_time_text(char *buffer, size_t size, int hour, int minute,
                                       int second) KALVOSH_C_NOEXCEPT;

// `count` copies of the first byte of the pattern (of the byte 0 when the pattern is empty);
// nothing for a count of 0 or less.
KALVOSH_C_API size_t kalvosh_repeat_first_char(char *buffer, size_t size, int32_t count,
                                               const char *pattern,
                                               size_t pattern_length) KALVOSH_C_NOEXCEPT;

// --- The run time (kalvosh_check) ----------------------------------------------------------
//
// The version of the library that the program runs with, as KALVOSH_VERSION and
// KALVOSH_VERSION_STRING give that of the headers it was compiled with.
KALVOSH_C_API int kalvosh_version(void) KALVOSH_C_NOEXCEPT;
KALVOSH_C_API const char *kalvosh_version_string(void) KALVOSH_C_NOEXCEPT;

// The name of the kernel that the check runs with in this process, a text that lives as long as
// the process: "avx512vbmi", "avx2", "ssse3", "portable" or "scalar" on x86, "sve2", "neon",
// "portable" or "scalar" on 64-bit ARM. It is chosen once, on the first call of the check (or of
// this), as the fastest that the processor runs, unless the environment variable KALVOSH_KERNEL
// then names another kernel that the library has and the processor runs; any other value is
// ignored, without a word.
KALVOSH_C_API const char *kalvosh_kernel_name(void) KALVOSH_C_NOEXCEPT;

#if defined(__cplusplus)
}  // extern "C"
#endif

// --- The check's calls inline (C) ----------------------------------------------------------
//
// In C the four calls of the check are macros that call the chosen kernel from the caller's
// own code, as the C++ calls of check/kalvosh.h do: through a pointer that the library keeps,
// which leads to the function that chooses the kernel until the first call has chosen. Each
// argument is evaluated once. The functions themselves are still there: `&kalvosh_check`, or the
// name in parentheses, `(kalvosh_check)(...)`, names the function; KALVOSH_NO_INLINE_CALLS,
// defined before this header, leaves the macros out. The pointers are no part of the interface
// to use directly.
#if !defined(__cplusplus) && !defined(KALVOSH_NO_INLINE_CALLS)
extern KALVOSH_C_API size_t (*kalvosh_internal_first_disallowed)(const char *, size_t, const char *,
                                                                 size_t);
extern KALVOSH_C_API size_t (*kalvosh_internal_compiled_first_disallowed)(const unsigned char *,
                                                                          const char *, size_t);

// Where the compiled mode's set lies in the struct (its last byte says how far from the start).
static inline const unsigned char *kalvosh_internal_map(const kalvosh_compiled_mode *compiled) {
  const unsigned char *bytes = (const unsigned char *)compiled;
  return bytes + (bytes[sizeof *compiled - 1] & 31);
}

static inline int kalvosh_internal_truth(size_t first_disallowed) {
  return first_disallowed == 0 ? -1 : 0;
}

#define kalvosh_first_disallowed(subject, subject_length, mode, mode_length) \
  (kalvosh_internal_first_disallowed((subject), (subject_length), (mode), (mode_length)))
#define kalvosh_check(subject, subject_length, mode, mode_length) \
  (kalvosh_internal_truth(                                        \
      kalvosh_internal_first_disallowed((subject), (subject_length), (mode), (mode_length))))
#define kalvosh_compiled_first_disallowed(compiled, subject, subject_length)             \
  (kalvosh_internal_compiled_first_disallowed(kalvosh_internal_map(compiled), (subject), \
                                              (subject_length)))
#define kalvosh_compiled_check(compiled, subject, subject_length)     \
  (kalvosh_internal_truth(kalvosh_internal_compiled_first_disallowed( \
      kalvosh_internal_map(compiled), (subject), (subject_length))))
#endif

#endif  // KALVOSH_KALVOSH_H_
