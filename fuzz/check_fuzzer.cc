// The check against the plain reading of its rules (the allowed set as a joined text of extra
// characters and the digit set, searched byte by byte), through every entry point: KALVOSH and
// FirstDisallowed, a CompiledMode, and each scan kernel the processor runs, by name, as a scan
// and as a whole check (check/testing/entry_points.h).
//
// Subjects reach every length at which a kernel changes its way of reading: the fuzzed bytes can
// follow or precede a lead of allowed bytes of up to 64 KiB and one byte past it. The text starts
// at any offset from a 64-byte boundary, and a read past its end faults: a short text lies in an
// allocation of its own, one with a lead before a page that may not be read, or against it.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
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
constexpr std::size_t kLeads[] = {0,   15,  16,  31,  32,  63,   64,   127,   128,
                                  255, 256, 511, 512, 575, 1023, 1024, 65535, 65536};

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

// Memory for one text, aligned to 64 bytes, ending where the text ends: a read past the end is
// the address sanitizer's finding.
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

// Memory for the texts with a lead, mapped once (fresh memory for each would cost more than
// the check), and a page after it that may not be read: such a text lies at its offset from a
// 64-byte boundary, or ends where the page begins, so that a read past its end faults.
class LongTexts {
 public:
  static constexpr std::size_t kSize = std::size_t{256} << 10;

  LongTexts() {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    void* map =
        mmap(nullptr, kSize + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED || mprotect(static_cast<char*>(map) + kSize, page, PROT_NONE) != 0) {
      std::abort();
    }
    data_ = static_cast<char*>(map);
  }
  char* data() const { return data_; }
  char* end() const { return data_ + kSize; }

 private:
  char* data_ = nullptr;
};

}  // namespace

// Input: two bytes giving the mode's length (little-endian, modulo kLongestMode + 1); a byte
// whose low six bits are the subject's offset from a 64-byte boundary (bit 6 puts a text with a
// lead against the page after it instead, bit 7 the lead after the fuzzed bytes); a byte
// choosing the lead (an index into kLeads; none for the bytes past its end, so that most inputs
// are short); the mode; then the fuzzed bytes of the subject.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  const std::size_t mode_length =
      std::min<std::size_t>((data[0] | data[1] << 8) % (kLongestMode + 1), size - 4);
  const std::size_t offset = data[2] & 63;
  const std::size_t lead = data[3] < std::size(kLeads) ? kLeads[data[3]] : 0;
  const std::string_view mode = all.substr(4, mode_length);
  const std::string_view tail = all.substr(4 + mode_length);

  // The members of the mode's set by the reference. The lead is made of them, so the reference's
  // answer for the whole text follows from its answer for the fuzzed bytes.
  const std::string joined = kalvosh::testing::ReferenceAllowed(mode);
  bool member[256] = {};
  for (const char c : joined) member[static_cast<unsigned char>(c)] = true;
  std::string members;
  for (int c = 0; lead > 0 && c < 256; ++c) {
    if (member[c]) members += static_cast<char>(c);
  }
  if (joined.empty()) std::abort();  // the digit set is always allowed

  const std::size_t length = lead + tail.size();
  static const LongTexts long_texts;
  std::optional<Text> own;
  char* start = nullptr;
  if (lead > 0 && length + 64 <= LongTexts::kSize) {
    start = data[2] & 64 ? long_texts.end() - length : long_texts.data() + 64 + offset;
  } else {
    own.emplace(offset, length);
    start = own->text();
  }
  // Bytes before the text that are refused, where any are, so that a read of them shows.
  int refused = 0;
  while (refused < 255 && member[refused]) ++refused;
  std::memset(start - offset, refused, offset);
  // The lead before the fuzzed bytes, or after them.
  const bool lead_after = (data[2] & 128) != 0;
  char* const filler = lead_after ? start + tail.size() : start;
  if (!tail.empty()) std::memcpy(lead_after ? start : start + lead, tail.data(), tail.size());
  // The members in an order of their own, then that copied over and over.
  for (std::size_t i = 0; i < std::min(lead, members.size()); ++i) {
    filler[i] = members[(i * 7 + tail.size()) % members.size()];
  }
  for (std::size_t done = members.size(); done < lead; done *= 2) {
    std::memcpy(filler + done, filler, std::min(done, lead - done));
  }
  const std::string_view subject(start, length);

  const std::size_t in_tail = kalvosh::testing::ReferenceFirstDisallowed(tail, mode);
  const std::size_t expected = in_tail == 0 || lead_after ? in_tail : lead + in_tail;
  for (const kalvosh::testing::EntryPoint& entry : Entries()) {
    const std::size_t answer = entry.answer(subject, mode);
    if (answer != entry.Expected(expected)) {
      Finding(entry.name, answer, entry.Expected(expected), subject, mode, offset);
    }
  }
  return 0;
}
