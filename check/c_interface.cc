// The check's calls of the C interface (kalvosh/kalvosh.h) and the library's version.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>

#include "check/char_set.h"
#include "check/kalvosh.h"
#include "check/scan.h"
#include "check/scan_kernels.h"
#include "kalvosh/kalvosh.h"

namespace kalvosh {
namespace {

// A compiled mode holds the set's map where the struct has an address that is a multiple of 32,
// as the map's vector loads want it, and in its last byte how far from the struct's start that
// is. A struct compiled where it lies finds its map there; a copy of it at another alignment
// takes its map from where the original had it, through an aligned copy.
constexpr std::size_t kOffsetByte = sizeof(kalvosh_compiled_mode) - 1;
static_assert(sizeof(kalvosh_compiled_mode) == 64);
static_assert(alignof(CharSet) == 32 && sizeof(CharSet) == 32);
// The furthest the map can lie from the start (31 bytes, at any alignment) leaves the last
// byte free.
static_assert(31 + sizeof(CharSet) <= kOffsetByte);

std::size_t MapOffset(const void* compiled) noexcept {
  return (std::size_t{0} - reinterpret_cast<std::uintptr_t>(compiled)) & 31;
}

// The scan of a copy whose map lies elsewhere than at its own aligned place: an aligned copy of
// the map, made out of the common road's way.
[[gnu::noinline]] std::size_t ScanMoved(const unsigned char* bytes,
                                        std::string_view subject) noexcept {
  CharSet moved;
  std::memcpy(static_cast<void*>(&moved), bytes + (bytes[kOffsetByte] & 31), sizeof moved);
  return Scan(moved, subject);
}

[[gnu::always_inline]] inline std::size_t CompiledFirstDisallowed(
    const kalvosh_compiled_mode* compiled, std::string_view subject) noexcept {
  const auto* bytes = reinterpret_cast<const unsigned char*>(compiled);
  const std::size_t offset = MapOffset(compiled);
  std::size_t index = 0;
  if (bytes[kOffsetByte] == offset) [[likely]] {
    index = internal::g_scan.load(std::memory_order_relaxed)(
        *std::launder(reinterpret_cast<const CharSet*>(bytes + offset)), subject);
  } else {
    index = ScanMoved(bytes, subject);
  }
  return index == subject.size() ? 0 : index + 1;
}

}  // namespace
}  // namespace kalvosh

extern "C" {

size_t kalvosh_first_disallowed(const char* subject, size_t subject_length, const char* mode,
                                size_t mode_length) noexcept {
  return kalvosh::internal::g_first_disallowed.load(std::memory_order_relaxed)(
      subject, subject_length, mode, mode_length);
}

int kalvosh_check(const char* subject, size_t subject_length, const char* mode,
                  size_t mode_length) noexcept {
  return kalvosh::internal::g_first_disallowed.load(std::memory_order_relaxed)(
             subject, subject_length, mode, mode_length) == 0
             ? -1
             : 0;
}

void kalvosh_compile_mode(kalvosh_compiled_mode* compiled, const char* mode,
                          size_t mode_length) noexcept {
  auto* bytes = reinterpret_cast<unsigned char*>(compiled);
  const std::size_t offset = kalvosh::MapOffset(compiled);
  std::memset(static_cast<void*>(compiled), 0, sizeof *compiled);
  new (bytes + offset) kalvosh::CharSet(kalvosh::AllowedSet(std::string_view(mode, mode_length)));
  bytes[kalvosh::kOffsetByte] = static_cast<unsigned char>(offset);
}

size_t kalvosh_compiled_first_disallowed(const kalvosh_compiled_mode* compiled, const char* subject,
                                         size_t subject_length) noexcept {
  return kalvosh::CompiledFirstDisallowed(compiled, std::string_view(subject, subject_length));
}

int kalvosh_compiled_check(const kalvosh_compiled_mode* compiled, const char* subject,
                           size_t subject_length) noexcept {
  return kalvosh::CompiledFirstDisallowed(compiled, std::string_view(subject, subject_length)) == 0
             ? -1
             : 0;
}

int kalvosh_version(void) noexcept { return KALVOSH_VERSION; }

const char* kalvosh_version_string(void) noexcept { return KALVOSH_VERSION_STRING; }

}  // extern "C"
