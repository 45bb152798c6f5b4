// The check's calls of the C interface (kalvosh/kalvosh.h), the library's version and kernel.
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
// as the kernels' vector loads like it best, and in its last byte how far from the struct's
// start that is. A copy of the struct at another alignment has its map at the same distance
// from its start, where the kernels' entries take it as well (check/scan.h).
constexpr std::size_t kOffsetByte = sizeof(kalvosh_compiled_mode) - 1;
static_assert(sizeof(kalvosh_compiled_mode) == 64);
static_assert(alignof(CharSet) == 32 && sizeof(CharSet) == 32);
// The furthest the map can lie from the start (31 bytes, at any alignment) leaves the last
// byte free.
static_assert(31 + sizeof(CharSet) <= kOffsetByte);

std::size_t MapOffset(const void* compiled) noexcept {
  return (std::size_t{0} - reinterpret_cast<std::uintptr_t>(compiled)) & 31;
}

// The map of a compiled mode, wherever the struct lies. (The mask keeps a struct that was never
// compiled within its own bytes.)
const unsigned char* MapOf(const kalvosh_compiled_mode* compiled) noexcept {
  const auto* bytes = reinterpret_cast<const unsigned char*>(compiled);
  return bytes + (bytes[kOffsetByte] & 31);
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
  return kalvosh::internal::g_compiled_first_disallowed.load(std::memory_order_relaxed)(
      kalvosh::MapOf(compiled), subject, subject_length);
}

int kalvosh_compiled_check(const kalvosh_compiled_mode* compiled, const char* subject,
                           size_t subject_length) noexcept {
  return kalvosh::internal::g_compiled_first_disallowed.load(std::memory_order_relaxed)(
             kalvosh::MapOf(compiled), subject, subject_length) == 0
             ? -1
             : 0;
}

int kalvosh_version(void) noexcept { return KALVOSH_VERSION; }

const char* kalvosh_version_string(void) noexcept { return KALVOSH_VERSION_STRING; }

// The names are views of string literals, so each is followed by its zero byte.
const char* kalvosh_kernel_name(void) noexcept { return kalvosh::ChosenScanKernel().name.data(); }

}  // extern "C"
