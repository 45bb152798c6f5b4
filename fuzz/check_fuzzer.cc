// The check against the plain reading of its rules (the allowed set as a joined text of extra
// characters and the digit set, searched byte by byte), through every entry point: KALVOSH and
// FirstDisallowed, a CompiledMode, and each scan kernel the processor runs, by name, as a scan
// and as a whole check (check/testing/entry_points.h).
//
// Subjects reach every length at which a kernel changes its way of reading: the fuzzed bytes can
// follow a lead of allowed bytes of up to 64 KiB and more, and the text starts at any offset from
// a 64-byte boundary, in an allocation of its own that ends where it ends.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "check/testing/entry_points.h"
#include "check/testing/reference.h"

namespace {

// Modes of any length up to this many bytes.
constexpr std::size_t kLongestMode = 400;

// Leads of allowed bytes before the fuzzed subject: none, and up to each length at which a
// kernel changes its way of reading (16, 32, 64, 128, 256, 512 bytes and 64 KiB), one short of it
// and at it, so that a short subject ends on either side.
constexpr std::size_t kLeads[] = {0,   15,  16,  31,  32,   63,   64,    127,   128,   255,
                                  256, 511, 512, 575, 1023, 1024, 65535, 65536, 65600, 131071};

[[noreturn]] void Finding(const std::string& what, std::size_t answer, std::size_t expected,
                          std::string_view subject, std::string_view mode, std::size_t offset) {
  std::fprintf(stderr,
               "%s gives %zu instead of %zu for a subject of %zu bytes (at %zu bytes from a "
               "64-byte boundary) and a mode of %zu bytes\n",
               what.c_str(), answer, expected, subject.size(), offset, mode.size());
  std::abort();
}

const std::vector<kalvosh::testing::EntryPoint>& Entries() {
  static const std::vector<kalvosh::testing::EntryPoint> entries = kalvosh::testing::EntryPoints();
  return entries;
}

// Memory for one text, aligned to 64 bytes, ending where the text ends.
class Text {
 public:
  Text(std::size_t offset, std::size_t size)
      : data_(static_cast<char*>(::operator new (offset + size, std::align_val_t{64}))),
        text_(data_ + offset) {}
  ~Text() { ::operator delete (data_, std::align_val_t{64}); }
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;
  char* data() const { return data_; }
  char* text() const { return text_; }

 private:
  char* data_;
  char* text_;
};

}  // namespace

// Input: two bytes giving the mode's length (little-endian, modulo kLongestMode + 1); a byte
// whose low six bits are the subject's offset from a 64-byte boundary; a byte choosing the lead
// (kLeads, modulo its size); the mode; then the subject, which follows the lead.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  const std::size_t mode_length =
      std::min<std::size_t>((data[0] | data[1] << 8) % (kLongestMode + 1), size - 4);
  const std::size_t offset = data[2] & 63;
  const std::size_t lead = kLeads[data[3] % std::size(kLeads)];
  const std::string_view mode = all.substr(4, mode_length);
  const std::string_view tail = all.substr(4 + mode_length);

  // The members of the mode's set by the reference, byte by byte: the lead is made of them, so
  // the reference's answer for the whole text follows from its answer for the fuzzed bytes.
  std::string members;
  for (int c = 0; c < 256; ++c) {
    const char byte = static_cast<char>(c);
    if (kalvosh::testing::ReferenceFirstDisallowed({&byte, 1}, mode) == 0) members += byte;
  }
  if (members.empty()) std::abort();  // the digit set is always allowed

  const Text text(offset, lead + tail.size());
  // Bytes before the text that are refused, where any are, so that a read of them shows.
  char refused = 0;
  while (members.find(refused) != std::string::npos && refused != static_cast<char>(255)) {
    ++refused;
  }
  std::memset(text.data(), refused, offset);
  for (std::size_t i = 0; i < lead; ++i) {
    text.text()[i] = members[(i * 7 + tail.size()) % members.size()];
  }
  if (!tail.empty()) std::memcpy(text.text() + lead, tail.data(), tail.size());
  const std::string_view subject(text.text(), lead + tail.size());

  const std::size_t in_tail = kalvosh::testing::ReferenceFirstDisallowed(tail, mode);
  const std::size_t expected = in_tail == 0 ? 0 : lead + in_tail;
  for (const kalvosh::testing::EntryPoint& entry : Entries()) {
    const std::size_t answer = entry.answer(subject, mode);
    if (answer != entry.Expected(expected)) {
      Finding(entry.name, answer, entry.Expected(expected), subject, mode, offset);
    }
  }
  return 0;
}
