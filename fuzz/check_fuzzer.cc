// The check against the plain reading of its rules: the allowed set as a joined text (extra
// characters, then the digit set) and a byte-by-byte search of it; and the processor's scan
// kernel against the scalar one.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "check/kalvosh.h"
#include "check/scan.h"
#include "check/testing/reference.h"

namespace {

// Modes of any length up to this many bytes.
constexpr std::size_t kLongestMode = 400;

[[noreturn]] void Finding(const char* what, std::string_view subject, std::string_view mode) {
  std::fprintf(stderr, "%s differs for a subject of %zu bytes and a mode of %zu bytes\n", what,
               subject.size(), mode.size());
  std::abort();
}

}  // namespace

// Input: two bytes giving the mode's length (little-endian, modulo kLongestMode + 1), the mode,
// then the subject.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  const std::size_t mode_length =
      std::min<std::size_t>((data[0] | data[1] << 8) % (kLongestMode + 1), size - 2);
  const std::string_view mode = all.substr(2, mode_length);
  const std::string_view subject = all.substr(2 + mode_length);

  const std::size_t position = kalvosh::FirstDisallowed(subject, mode);
  if (position != kalvosh::testing::ReferenceFirstDisallowed(subject, mode)) {
    Finding("FirstDisallowed", subject, mode);
  }
  if (kalvosh::KALVOSH(subject, mode) != (position == 0 ? -1 : 0)) {
    Finding("KALVOSH", subject, mode);
  }
  const kalvosh::CharSet set = kalvosh::AllowedSet(mode);
  if (kalvosh::Scan(set, subject) != kalvosh::ScanScalar(set, subject)) {
    Finding("Scan", subject, mode);
  }
  return 0;
}
