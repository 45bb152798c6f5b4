// The digit-class check.
//
// Does every byte of a text belong to a digit set, widened by extra characters that the caller
// allows? The digit set is chosen by the first character of a mode text, folded to upper case:
//
//   "D" decimal      0123456789
//   "O" octal        01234567
//   "H" hexadecimal  0123456789AaBbCcDdEeFf
//   "R" Roman        IiVvXx
//
// The rest of the mode are extra characters, taken exactly as written. A mode whose first
// character is no mode letter (the empty mode included) selects the decimal digits, and all of
// it, first character included, are extra characters. Texts are counted byte strings: every byte
// value, zero included, is an ordinary character, and bytes compare exactly. Only the mode
// letter is recognised without regard to case, and only for ASCII letters.
//
//   KALVOSH("0.2:4/6.8", ".:/")  == -1   // decimal digits, full stop, colon, slash
//   KALVOSH(" IVX-12 ", "R- ")   ==  0   // Roman digits, minus, blank: the 1 is not allowed
//   FirstDisallowed(" IVX-12 ", "R- ") == 6
//
// Both calls are pure, thread-safe, allocate nothing, never fail, and can be evaluated at
// compile time:
//
//   static_assert(kalvosh::KALVOSH("0.2:4/6.8", ".:/") == -1);
//
// Every call is in namespace kalvosh (kalvosh::KALVOSH, kalvosh::CompiledMode); kalvosh::check
// is the name of the library's CMake target, not a namespace.
//
// Which to use: the two calls above take their mode anew on every call. Unless the kernel
// compares the extra characters with the subject directly (the AVX-512 VBMI kernel up to 4 of
// them, the SVE2 kernel up to 32 allowed characters in all), each call first builds the mode's
// 256-bit set, one step per extra character: with 20 extras that takes longer than checking a
// subject of 1 KiB against a set that is already built. They suit a few subjects per mode, or a
// mode that changes from call to call. For many subjects against one mode, build its set once
// in a CompiledMode and check each subject with its KALVOSH or FirstDisallowed.
#ifndef KALVOSH_CHECK_KALVOSH_H_
#define KALVOSH_CHECK_KALVOSH_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "check/api.h"
#include "check/char_set.h"
#include "check/scan.h"
#include "check/version.h"
#include "kalvosh/kalvosh.h"

namespace kalvosh {

// The 1-based position of the first byte of `subject` that is outside the set allowed by
// `mode`, or 0 when every byte is allowed (always so for an empty subject).
constexpr std::size_t FirstDisallowed(std::string_view subject, std::string_view mode) noexcept;

// -1 (true) when every byte of `subject` is in the set allowed by `mode`, 0 (false) otherwise.
constexpr std::int16_t KALVOSH(std::string_view subject, std::string_view mode) noexcept {
  return FirstDisallowed(subject, mode) == 0 ? -1 : 0;
}

// The set that one mode allows, built once, for checking any number of subjects against that
// mode: the same answers as the calls above with the same mode, without building the set again
// on each call. Building it costs about what one call with the mode costs.
//
//   const kalvosh::CompiledMode dates(".:/");
//   for (std::string_view line : lines) if (dates.KALVOSH(line) == 0) ...
class CompiledMode {
 public:
  constexpr explicit CompiledMode(std::string_view mode) noexcept : set_(AllowedSet(mode)) {}

  constexpr std::size_t FirstDisallowed(std::string_view subject) const noexcept {
    if (std::is_constant_evaluated()) {
      const std::size_t index = ScanScalar(set_, subject);
      return index == subject.size() ? 0 : index + 1;
    }
    return internal::CompiledFirstDisallowed(set_, subject);
  }
  constexpr std::int16_t KALVOSH(std::string_view subject) const noexcept {
    return FirstDisallowed(subject) == 0 ? -1 : 0;
  }

  constexpr const CharSet& allowed() const noexcept { return set_; }

 private:
  CharSet set_;
};

namespace internal {
// FirstDisallowed at run time: the processor's fastest kernel, chosen on the first call. It
// takes its texts as the C interface does (kalvosh/kalvosh.h): a pointer and a length each.
// It has a C name, so that the C interface's inline calls (kalvosh/kalvosh.h) read it too.
using CheckFunctionPointer = std::size_t (*)(const char*, std::size_t, const char*,
                                             std::size_t) noexcept;
extern "C" KALVOSH_C_API std::atomic<CheckFunctionPointer> kalvosh_internal_first_disallowed;
inline constexpr std::atomic<CheckFunctionPointer>& g_first_disallowed =
    kalvosh_internal_first_disallowed;

// FirstDisallowed for a subject of one byte, `c`, with the mode's set not built: the digit set's
// map, then a search of the extra characters.
constexpr std::size_t FirstDisallowedOfOne(unsigned char c, std::string_view mode) noexcept {
  const DigitSetIndex digits = SelectedDigitSet(mode);
  if (kDigitSets[digits].Contains(c)) return 0;
  return ExtraCharacters(mode, digits).find(static_cast<char>(c)) == std::string_view::npos ? 1 : 0;
}
}  // namespace internal

// At compile time the scalar kernel, which defines the answer; at run time the fast kernels. A
// subject of one byte is answered here: the call through the kernel's pointer would cost more.
constexpr std::size_t FirstDisallowed(std::string_view subject, std::string_view mode) noexcept {
  if (std::is_constant_evaluated()) return CompiledMode(mode).FirstDisallowed(subject);
  if (subject.size() == 1) {
    return internal::FirstDisallowedOfOne(static_cast<unsigned char>(subject[0]), mode);
  }
  return internal::g_first_disallowed.load(std::memory_order_relaxed)(
      subject.data(), subject.size(), mode.data(), mode.size());
}

// The kernel that the check runs with in this process, by name: "avx512vbmi", "avx2", "ssse3",
// "portable" or "scalar" on x86, "sve2", "neon", "portable" or "scalar" on 64-bit ARM. It is
// chosen once, on the first call of the check (or of this), as the fastest that the processor
// runs, unless the environment variable KALVOSH_KERNEL then names another kernel that this
// build has and the processor runs (KALVOSH_KERNEL=avx2, for comparing kernels or for avoiding
// one); any other value is ignored, without a word.
inline std::string_view KernelName() noexcept { return kalvosh_kernel_name(); }

// The version of the library that the program runs with, which KALVOSH_VERSION and
// KALVOSH_VERSION_STRING give for the headers that it was compiled with: with a shared library
// the two can differ.
inline int Version() noexcept { return kalvosh_version(); }
inline std::string_view VersionString() noexcept { return kalvosh_version_string(); }

}  // namespace kalvosh

#endif  // KALVOSH_CHECK_KALVOSH_H_
