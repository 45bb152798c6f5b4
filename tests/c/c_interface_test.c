// The C interface (kalvosh/kalvosh.h) from a C99 program: the cases that the C++ and Python
// tests share, the compiled mode wherever a caller keeps it, the texts' buffers at their edges,
// the version and the kernel in use, and the caller's floating-point environment and signal
// handler left as they were.
//
// Prints one line per part ("check: ok"), the faults before it on the standard error; exits 0
// when all are right. The native tests run it against the build's libraries, the consumer test
// (tests/consumer/run.sh) against each install of them.
#include <fenv.h>
#include <kalvosh/kalvosh.h>
#include <limits.h>
#include <math.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

static int failures = 0;

static void Fail(const char *what, const char *subject, size_t subject_length, const char *mode,
                 size_t mode_length, long got, long expected) {
  fprintf(stderr, "%s: subject '%.*s' (%lu bytes), mode '%.*s': %ld, expected %ld\n", what,
          (int)subject_length, subject, (unsigned long)subject_length, (int)mode_length, mode, got,
          expected);
  ++failures;
}

static void Report(const char *part, int failures_before) {
  printf("%s: %s\n", part, failures == failures_before ? "ok" : "WRONG");
}

struct CheckCase {
  const char *subject;
  size_t subject_length;
  const char *mode;
  size_t mode_length;
  size_t first_disallowed;
};

#define KALVOSH_CHECK_CASE(group, subject, mode, first_disallowed) \
  {subject, sizeof(subject) - 1, mode, sizeof(mode) - 1, first_disallowed},
static const struct CheckCase kCheckCases[] = {
#include "check/testing/check_cases.inc"
};
#undef KALVOSH_CHECK_CASE
#define COUNT(array) (sizeof(array) / sizeof((array)[0]))

// The check's answers for one case, from the calls as the header gives them to C (macros that
// call the kernel inline) and from the functions behind them (their names in parentheses).
static void ExpectCheck(const struct CheckCase *c, const kalvosh_compiled_mode *compiled) {
  const long truth = c->first_disallowed == 0 ? -1 : 0;
  const char *names[4];
  long got[4];
  size_t i;
  if (compiled == NULL) {
    names[0] = "kalvosh_first_disallowed";
    got[0] = (long)kalvosh_first_disallowed(c->subject, c->subject_length, c->mode, c->mode_length);
    names[1] = "(kalvosh_first_disallowed)";
    got[1] =
        (long)(kalvosh_first_disallowed)(c->subject, c->subject_length, c->mode, c->mode_length);
    names[2] = "kalvosh_check";
    got[2] = kalvosh_check(c->subject, c->subject_length, c->mode, c->mode_length);
    names[3] = "(kalvosh_check)";
    got[3] = (kalvosh_check)(c->subject, c->subject_length, c->mode, c->mode_length);
  } else {
    names[0] = "kalvosh_compiled_first_disallowed";
    got[0] = (long)kalvosh_compiled_first_disallowed(compiled, c->subject, c->subject_length);
    names[1] = "(kalvosh_compiled_first_disallowed)";
    got[1] = (long)(kalvosh_compiled_first_disallowed)(compiled, c->subject, c->subject_length);
    names[2] = "kalvosh_compiled_check";
    got[2] = kalvosh_compiled_check(compiled, c->subject, c->subject_length);
    names[3] = "(kalvosh_compiled_check)";
    got[3] = (kalvosh_compiled_check)(compiled, c->subject, c->subject_length);
  }
  for (i = 0; i < 4; ++i) {
    const long expected = i < 2 ? (long)c->first_disallowed : truth;
    if (got[i] != expected) {
      Fail(names[i], c->subject, c->subject_length, c->mode, c->mode_length, got[i], expected);
    }
  }
}

static void TestCheck(void) {
  const int before = failures;
  size_t i;
  for (i = 0; i < COUNT(kCheckCases); ++i) ExpectCheck(&kCheckCases[i], NULL);
  // A null text with length 0 is the empty text.
  if (kalvosh_check(NULL, 0, NULL, 0) != -1 || kalvosh_first_disallowed("x", 1, NULL, 0) != 1) {
    fprintf(stderr, "null texts of length 0 are not taken as empty\n");
    ++failures;
  }
  Report("check", before);
}

// A compiled mode where a caller may keep it: at each place a struct of its alignment can have
// within 32 bytes, compiled there and used there, and copied to each other place.
static void TestCompiledMode(void) {
  const int before = failures;
  uint64_t origin[4 + sizeof(kalvosh_compiled_mode) / 8];
  uint64_t copies[4 + sizeof(kalvosh_compiled_mode) / 8];
  size_t i, from, to;
  for (i = 0; i < COUNT(kCheckCases); ++i) {
    const struct CheckCase *c = &kCheckCases[i];
    for (from = 0; from < 4; ++from) {
      kalvosh_compiled_mode *compiled = (kalvosh_compiled_mode *)(void *)(origin + from);
      kalvosh_compile_mode(compiled, c->mode, c->mode_length);
      ExpectCheck(c, compiled);
      for (to = 0; to < 4; ++to) {
        kalvosh_compiled_mode *copy = (kalvosh_compiled_mode *)(void *)(copies + to);
        memcpy(copy, compiled, sizeof *copy);
        ExpectCheck(c, copy);
      }
    }
  }
  Report("compiled mode", before);
}

struct NumberCase {
  double value;
  int digits;
  const char *text;
};

#define KALVOSH_NUMBER_CASE(group, value, digits, text) {value, digits, text},
static const struct NumberCase kNumberCases[] = {
#include "text/testing/number_cases.inc"
};
#undef KALVOSH_NUMBER_CASE

// A text call's result against the expected text: the length, the text in a buffer of exactly
// that length, and nothing written into one a byte shorter or after the text.
static void ExpectText(const char *what, size_t length, const char *buffer, const char *expected) {
  const size_t expected_length = strlen(expected);
  if (length != expected_length || memcmp(buffer, expected, length) != 0) {
    fprintf(stderr, "%s: '%.*s' (%lu bytes), expected '%s'\n", what,
            (int)(length < 64 ? length : 64), buffer, (unsigned long)length, expected);
    ++failures;
  }
}

static void ExpectUntouched(const char *what, const char *buffer, size_t size) {
  size_t i;
  for (i = 0; i < size; ++i) {
    if (buffer[i] != '#') {
      fprintf(stderr, "%s: byte %lu of the buffer written\n", what, (unsigned long)i);
      ++failures;
      return;
    }
  }
}

static void TestNumberTexts(void) {
  const int before = failures;
  size_t i;
  for (i = 0; i < COUNT(kNumberCases); ++i) {
    const struct NumberCase *c = &kNumberCases[i];
    const size_t length = strlen(c->text);
    char buffer[64];
    memset(buffer, '#', sizeof buffer);
    ExpectText("kalvosh_number_text", kalvosh_number_text(buffer, length, c->value, c->digits),
               buffer, c->text);
    ExpectUntouched("kalvosh_number_text, after the text", buffer + length, sizeof buffer - length);
    memset(buffer, '#', sizeof buffer);
    ExpectText("kalvosh_number_textl",
               kalvosh_number_textl(buffer, sizeof buffer, (long double)c->value, c->digits),
               buffer, c->text);
    // Too short by a byte: the length it needs, nothing written.
    memset(buffer, '#', sizeof buffer);
    if (kalvosh_number_text(buffer, length - 1, c->value, c->digits) != length ||
        kalvosh_number_text(NULL, 0, c->value, c->digits) != length) {
      fprintf(stderr, "kalvosh_number_text(%g, %d) into a short buffer: not %lu\n", c->value,
              c->digits, (unsigned long)length);
      ++failures;
    }
    ExpectUntouched("kalvosh_number_text, a short buffer", buffer, sizeof buffer);
  }
  Report("number texts", before);
}

struct DateTimeCase {
  int year, month, day, hour, minute, second;
  const char *date;
  const char *time;
};

#define KALVOSH_DATE_TIME_CASE(year, month, day, hour, minute, second, date, time) \
  {year, month, day, hour, minute, second, date, time},
static const struct DateTimeCase kDateTimeCases[] = {
#include "text/testing/date_time_cases.inc"
};
#undef KALVOSH_DATE_TIME_CASE

static void TestDateAndTimeTexts(void) {
  const int before = failures;
  size_t i;
  for (i = 0; i < COUNT(kDateTimeCases); ++i) {
    const struct DateTimeCase *c = &kDateTimeCases[i];
    char buffer[16];
    memset(buffer, '#', sizeof buffer);
    ExpectText("kalvosh_date_text", kalvosh_date_text(buffer, 10, c->year, c->month, c->day),
               buffer, c->date);
    ExpectUntouched("kalvosh_date_text, after the text", buffer + 10, sizeof buffer - 10);
    memset(buffer, '#', sizeof buffer);
    ExpectText("kalvosh_time_text", kalvosh_time_text(buffer, 8, c->hour, c->minute, c->second),
               buffer, c->time);
    ExpectUntouched("kalvosh_time_text, after the text", buffer + 8, sizeof buffer - 8);
    memset(buffer, '#', sizeof buffer);
    if (kalvosh_date_text(buffer, 9, c->year, c->month, c->day) != 10 ||
        kalvosh_time_text(buffer, 7, c->hour, c->minute, c->second) != 8 ||
        kalvosh_date_text(NULL, 0, c->year, c->month, c->day) != 10) {
      fprintf(stderr, "date or time text into a short buffer: not the length it needs\n");
      ++failures;
    }
    ExpectUntouched("date and time texts, a short buffer", buffer, sizeof buffer);
  }
  Report("date and time texts", before);
}

static void TestRepeatedCharacter(void) {
  const int before = failures;
  char buffer[80];
  memset(buffer, '#', sizeof buffer);
  ExpectText("kalvosh_repeat_first_char(74, \"-\")",
             kalvosh_repeat_first_char(buffer, sizeof buffer, 74, "-", 1), buffer,
             "--------------------------------------------------------------------------");
  ExpectUntouched("kalvosh_repeat_first_char, after the text", buffer + 74, sizeof buffer - 74);
  ExpectText("kalvosh_repeat_first_char(3, \"xyz\")",
             kalvosh_repeat_first_char(buffer, 3, 3, "xyz", 3), buffer, "xxx");
  if (kalvosh_repeat_first_char(buffer, sizeof buffer, 0, "-", 1) != 0 ||
      kalvosh_repeat_first_char(buffer, sizeof buffer, -5, "-", 1) != 0 ||
      kalvosh_repeat_first_char(buffer, sizeof buffer, 2, NULL, 0) != 2 || buffer[0] != 0 ||
      buffer[1] != 0 || kalvosh_repeat_first_char(NULL, 0, INT32_MAX, "-", 1) != INT32_MAX) {
    fprintf(stderr,
            "kalvosh_repeat_first_char: wrong for a count of 0 or less, an empty "
            "pattern or a short buffer\n");
    ++failures;
  }
  Report("repeated character", before);
}

static void TestVersion(void) {
  const int before = failures;
  if (kalvosh_version() != KALVOSH_VERSION ||
      strcmp(kalvosh_version_string(), KALVOSH_VERSION_STRING) != 0) {
    fprintf(stderr, "the library is %d (%s), the header %d (%s)\n", kalvosh_version(),
            kalvosh_version_string(), KALVOSH_VERSION, KALVOSH_VERSION_STRING);
    ++failures;
  }
  // The kernel in use: one of the kernels' names, the same on every call.
  {
    static const char *const kKernels[] = {"scalar",     "portable", "ssse3", "avx2",
                                           "avx512vbmi", "neon",     "sve2"};
    const char *const kernel = kalvosh_kernel_name();
    size_t i;
    int known = 0;
    for (i = 0; kernel != NULL && i < sizeof kKernels / sizeof kKernels[0]; ++i) {
      known |= strcmp(kernel, kKernels[i]) == 0;
    }
    if (!known || kalvosh_kernel_name() != kernel) {
      fprintf(stderr, "kalvosh_kernel_name: %s\n", kernel != NULL ? kernel : "(null)");
      ++failures;
    }
  }
  Report("version", before);
}

// The calls raise no floating-point exception flag of the caller's; under a rounding mode of
// the caller's the texts are the same, and the mode is still there afterwards.
static void TestFloatingPointEnvironment(void) {
  const int before = failures;
  char buffer[KALVOSH_LONGEST_REPORT_NUMBER];
  size_t i;
  feclearexcept(FE_ALL_EXCEPT);
  for (i = 0; i < COUNT(kNumberCases); ++i) {
    char wide[64];
    kalvosh_number_text(wide, sizeof wide, kNumberCases[i].value, kNumberCases[i].digits);
    kalvosh_number_textl(wide, sizeof wide, (long double)kNumberCases[i].value, 25);
  }
  for (i = 0; i < COUNT(kCheckCases); ++i) {
    const struct CheckCase *c = &kCheckCases[i];
    kalvosh_first_disallowed(c->subject, c->subject_length, c->mode, c->mode_length);
  }
  if (fetestexcept(FE_ALL_EXCEPT) != 0) {
    fprintf(stderr, "the calls raised floating-point exception flags: %#x\n",
            (unsigned)fetestexcept(FE_ALL_EXCEPT));
    ++failures;
  }
#if defined(FE_UPWARD)
  if (fesetround(FE_UPWARD) == 0) {
    for (i = 0; i < COUNT(kNumberCases); ++i) {
      const struct NumberCase *c = &kNumberCases[i];
      char wide[64];
      ExpectText("kalvosh_number_text, rounding upwards",
                 kalvosh_number_text(wide, sizeof wide, c->value, c->digits), wide, c->text);
    }
    kalvosh_number_textl(buffer, sizeof buffer, 1.0L / 3, 7);
    if (fegetround() != FE_UPWARD) {
      fprintf(stderr, "the caller's rounding mode was changed\n");
      ++failures;
    }
    fesetround(FE_TONEAREST);
  }
#endif
  Report("floating-point environment", before);
}

static volatile sig_atomic_t interrupted = 0;

static void OnInterrupt(int signal_number) {
  (void)signal_number;
  interrupted = 1;
}

int main(void) {
  signal(SIGINT, OnInterrupt);
  TestCheck();
  TestCompiledMode();
  TestNumberTexts();
  TestDateAndTimeTexts();
  TestRepeatedCharacter();
  TestVersion();
  TestFloatingPointEnvironment();
  fflush(stdout);
  raise(SIGINT);
  printf("own SIGINT handler ran: %s\n", interrupted ? "ok" : "WRONG");
  return failures == 0 && interrupted ? 0 : 1;
}
