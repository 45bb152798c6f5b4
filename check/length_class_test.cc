// Every entry point of the check, each kernel by name included, at the lengths where a kernel
// changes its way of reading a text (and one byte either side), with the refused byte first, in
// the middle and last (and in texts longer than 32 bytes either side of the end of their first 32
// bytes, and in texts longer than a vector at byte 10 and either side of the first vector's end,
// which texts look at before anything else), and with modes of as many extra characters as the
// one-call paths take and one more. A boundary moved by one byte, or a comparison there that is
// off by one, gives a wrong answer for some row; so does a read of a byte outside the text, as
// every byte around the text is a refused one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "check/testing/entry_points.h"
#include "check/testing/reference.h"

#if defined(__unix__) || defined(__APPLE__)
#include <sys/mman.h>
#include <unistd.h>
#define KALVOSH_HAVE_MMAP 1
#endif

using namespace std::string_literals;

namespace kalvosh {
namespace {

// Where the kernels' ways of reading change: scalar below 16 bytes (SSSE3, portable, NEON),
// below 32 (AVX2) or up to 32 (AVX-512, one 256-bit register); blocks of 64 (SSSE3, portable,
// NEON, AVX-512) and 128 (AVX2); SVE2's blocks of four vectors (64 bytes with 128-bit vectors,
// 256 with 512-bit ones); the one-call AVX-512 check's first look at 64 bytes, then its pieces
// of 64 up to 256 bytes; aligned blocks of 512 from 512 on; a text of 64 KiB and more.
constexpr std::size_t kBoundaries[] = {1,   16,  32,  48,  64,   128,  192,
                                       256, 320, 512, 576, 1024, 1088, std::size_t{64} << 10};

// Offsets of the text from a 64-byte boundary: aligned, and a head of 63 bytes and of one byte
// before the first aligned one. (A read past the text's end finds refused bytes there, which a
// kernel would take for the end; such reads are shown by a text that ends at a page that may
// not be read, where the platform has one.)
constexpr std::size_t kOffsets[] = {0, 1, 63};
constexpr std::size_t kAtGuard = 64;

// Pages for the text and its surroundings, the last of them one that may not be read where the
// platform allows it: a read past a text that ends there faults.
class Area {
 public:
  explicit Area(std::size_t size) {
#ifdef KALVOSH_HAVE_MMAP
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    size_ = (size + page - 1) / page * page;
    void* map =
        mmap(nullptr, size_ + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map != MAP_FAILED) {
      data_ = static_cast<char*>(map);
      guarded_ = mprotect(data_ + size_, page, PROT_NONE) == 0;
      mapped_ = size_ + page;
      return;
    }
#endif
    size_ = size + 64;
    owned_.resize(size_);
    data_ = owned_.data();
  }
  ~Area() {
#ifdef KALVOSH_HAVE_MMAP
    if (mapped_ != 0) munmap(data_, mapped_);
#endif
  }
  Area(const Area&) = delete;
  Area& operator=(const Area&) = delete;

  char* begin() const { return data_; }
  char* end() const { return data_ + size_; }
  bool guarded() const { return guarded_; }

 private:
  std::vector<char> owned_;
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t mapped_ = 0;
  bool guarded_ = false;
};

struct ModeCase {
  std::string mode;
  char refused;  // a byte outside the mode's set: around the text, and at the refused position
};

// Extra characters 0 to 4 (the most the one-call paths compare one by one; each count of them
// is read into their word of extra characters in its own pattern) and 5, lettered or not; sets that
// are one run of bytes (refused just outside it, below and above, and far above it), that are not,
// with high members, with a zero byte, and with more runs than the portable kernel takes.
const ModeCase kModes[] = {
    {"", 'x'},
    {"D", '/'},
    {"D", ':'},
    {"O", '\xb0'},
    {".", '/'},
    {"H:", 'G'},
    {"D.:", '/'},
    {"O+-,", '8'},
    {".:/-", ';'},
    {"D.:/-", ','},
    {"R- \x80\xff", '\x81'},
    {".:/-+", ','},
    {"O\0\x7f+-,"s, '8'},
    {"D\xe9"
     "abcd",
     '\xe8'},
    {"D!#%&(*,.;=?[]_{}~", '"'},
    {"\x80\x81\x82\x83\x84", '\x7f'},
};

// The mode's members, each tried alone against the plain reading of the rules.
std::string Members(std::string_view mode) {
  std::string members;
  for (int c = 0; c < 256; ++c) {
    const char byte = static_cast<char>(c);
    if (testing::ReferenceFirstDisallowed(std::string_view(&byte, 1), mode) == 0) {
      members += byte;
    }
  }
  return members;
}

std::string Placement(std::size_t offset) {
  return offset == kAtGuard ? "ending at the guard page" : "offset " + std::to_string(offset);
}

TEST(LengthClassTest, EveryEntryPointAtEveryLengthBoundary) {
  std::vector<std::size_t> lengths = {0};
  for (const std::size_t b : kBoundaries) {
    for (const std::size_t n : {b - 1, b, b + 1}) {
      if (n != lengths.back()) lengths.push_back(n);
    }
  }
  const std::vector<testing::EntryPoint> entries = testing::EntryPoints();
  constexpr std::size_t kMargin = 64;
  const Area area(kMargin + lengths.back() + 2 * kMargin);
  // A 64-byte boundary in the area, with a margin before it.
  char* const base =
      area.begin() + kMargin + (64 - reinterpret_cast<std::uintptr_t>(area.begin()) % 64) % 64;
  std::vector<std::size_t> placements(std::begin(kOffsets), std::end(kOffsets));
  if (area.guarded()) placements.push_back(kAtGuard);

  std::vector<std::string> failures;
  for (const ModeCase& m : kModes) {
    const std::string members = Members(m.mode);
    ASSERT_EQ(members.find(m.refused), std::string::npos) << "mode '" << m.mode << "'";
    std::fill(area.begin(), area.end(), m.refused);
    for (const std::size_t n : lengths) {
      for (const std::size_t offset : placements) {
        // Past the blocks' lengths one offset is enough.
        if (n > 4096 && offset != 0 && offset != kAtGuard) continue;
        char* const text = offset == kAtGuard ? area.end() - n : base + offset;
        for (std::size_t i = 0; i < n; ++i) text[i] = members[(i * 7) % members.size()];
        const std::string_view subject(text, n);
        std::vector<std::size_t> positions = {n};  // none refused
        if (n > 0) positions.insert(positions.end(), {0, n / 2, n - 1});
        // Refused early, at byte 10, and either side of the end of the first 32 bytes, which
        // texts of 33 bytes or more look at first, and of a long text's first vector.
        if (n > 32) positions.insert(positions.end(), {31, 32});
        if (n > 64) positions.insert(positions.end(), {9, 63, 64});
        for (const std::size_t at : positions) {
          const char saved = at < n ? text[at] : '\0';
          if (at < n) text[at] = m.refused;
          const std::size_t expected = at < n ? at + 1 : 0;
          for (const testing::EntryPoint& entry : entries) {
            const std::size_t answer = entry.answer(subject, m.mode);
            if (answer != entry.Expected(expected) && failures.size() < 40) {
              failures.push_back(entry.name + ": mode '" + m.mode + "', length " +
                                 std::to_string(n) + ", " + Placement(offset) + ", refused at " +
                                 std::to_string(at) + ": " + std::to_string(answer) +
                                 " instead of " + std::to_string(entry.Expected(expected)));
            }
          }
          if (at < n) text[at] = saved;
        }
        std::fill(text, text + n, m.refused);
      }
    }
  }
  for (const std::string& failure : failures) ADD_FAILURE() << failure;
}

}  // namespace
}  // namespace kalvosh
