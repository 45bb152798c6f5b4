#include "check/scan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "check/kalvosh.h"
#include "check/scan_kernels.h"
#include "check/testing/reference.h"

#if defined(__unix__) || defined(__APPLE__)
#include <sys/mman.h>
#include <unistd.h>
#define KALVOSH_HAVE_MMAP 1
#endif

namespace kalvosh {
namespace {

// Each kernel runs by name, so that on a processor without it the test says so instead of
// passing with whatever kernel the dispatch picked.
class ScanKernelTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    const ScanKernel* kernel = FindScanKernel(GetParam());
    if (kernel == nullptr) GTEST_SKIP() << GetParam() << " kernel: not built for this target";
    if (!kernel->supported) GTEST_SKIP() << GetParam() << " kernel: not supported here";
    scan_ = kernel->scan;
    check_ = kernel->check;
    compiled_ = kernel->compiled;
  }

  // The kernel's scan when its entry for compiled modes gives the same answer, with the set's
  // map where a CharSet lies and at an odd address (as in a copy of a C compiled mode); else a
  // failure and an index that no text has.
  std::size_t Scanned(const CharSet& set, std::string_view text) {
    const std::size_t index = scan_(set, text);
    const std::size_t position = index == text.size() ? 0 : index + 1;
    alignas(32) unsigned char moved[1 + sizeof set];
    std::memcpy(moved + 1, set.Bytes(), sizeof set);
    const std::size_t aligned = CompiledTexts(compiled_, set, text);
    const std::size_t odd = compiled_(moved + 1, text.data(), text.size());
    if (aligned == position && odd == position) return index;
    ADD_FAILURE() << "the scan gives position " << position << ", the compiled entry " << aligned
                  << " (map aligned) and " << odd << " (map at an odd address)";
    return std::string_view::npos;
  }

  ScanFunction scan_ = nullptr;
  CheckFunction check_ = nullptr;
  CompiledCheckFunction compiled_ = nullptr;
};

INSTANTIATE_TEST_SUITE_P(Kernels, ScanKernelTest,
                         ::testing::Values("scalar", "portable", "ssse3", "avx2", "avx512vbmi",
                                           "neon", "sve2"),
                         [](const auto& p) { return std::string(p.param); });

// Sets with few ranges (the portable kernel's vector path), many ranges, zero and high bytes.
std::vector<CharSet> TestSets() {
  std::vector<CharSet> sets = {
      AllowedSet(".:/"),
      AllowedSet("H"),
      AllowedSet("R- "),
      AllowedSet("D"),
      AllowedSet("O"),
      AllowedSet("D\x80\xc1\xff"),  // at most one member of each residue modulo 64, high ones too
      AllowedSet(std::string_view("D\0\x80\xff", 4)),
      AllowedSet("D!#%&(*,.;=?[]_{}~"),  // more ranges than the portable kernel takes
  };
  // Runs of bytes below 0x80, which the vector kernels may take by their ends: from 0, up to
  // 0x7F, across the 64th byte, of one byte, and a run with a gap.
  const auto run = [](int first, int last) {
    CharSet set;
    for (int c = first; c <= last; ++c) set.Add(static_cast<unsigned char>(c));
    return set;
  };
  for (const auto& [first, last] :
       {std::pair{0x00, 0x7F}, std::pair{0x00, 0x00}, std::pair{0x7F, 0x7F}, std::pair{0x3F, 0x41},
        std::pair{0x40, 0x7F}, std::pair{0x10, 0x3F}}) {
    sets.push_back(run(first, last));
  }
  CharSet gap = run(0x30, 0x39);
  gap.Add(0x3B);
  sets.push_back(gap);
  std::mt19937 rng(11);
  for (int members : {1, 40, 128, 255}) {
    CharSet set;
    for (int i = 0; i < members; ++i) set.Add(static_cast<unsigned char>(rng()));
    sets.push_back(set);
  }
  // Exactly 16 and 32 members and one more, where a kernel that compares the members one by one
  // takes one row of them, two, or none.
  for (int members : {16, 17, 32, 33}) {
    CharSet set;
    for (int count = 0; count < members;) {
      const auto c = static_cast<unsigned char>(rng());
      if (!set.Contains(c)) ++count;
      set.Add(c);
    }
    sets.push_back(set);
  }
  return sets;
}

std::string Members(const CharSet& set, bool member) {
  std::string bytes;
  for (int c = 0; c < 256; ++c) {
    if (set.Contains(static_cast<unsigned char>(c)) == member) bytes += static_cast<char>(c);
  }
  return bytes;
}

// Every length up to a few hundred and lengths around the long texts' blocks (512 bytes and
// more, aligned to 64) and past 64 KiB, the disallowed byte at every
// position, the text at every offset from a 64-byte boundary over the sweep.
TEST_P(ScanKernelTest, AgreesWithScalarKernel) {
  std::mt19937 rng(7);
  std::vector<std::size_t> lengths;
  for (std::size_t length = 0; length <= 300; ++length) lengths.push_back(length);
  for (const std::size_t length : {511, 512, 513, 575, 576, 1023, 1088, 1601}) {
    lengths.push_back(length);
  }
  alignas(64) static char buffer[64 + (65 << 10)];
  for (const CharSet& set : TestSets()) {
    const std::string allowed = Members(set, true);
    const std::string refused = Members(set, false);
    for (const std::size_t length : lengths) {
      char* const text = buffer + (length * 7) % 64;
      for (std::size_t i = 0; i < length; ++i) text[i] = allowed[rng() % allowed.size()];
      const std::string_view view(text, length);
      ASSERT_EQ(Scanned(set, view), length) << "length " << length;
      if (refused.empty()) continue;
      for (std::size_t bad = 0; bad < length; ++bad) {
        const char saved = text[bad];
        text[bad] = refused[rng() % refused.size()];
        // A second refused byte later must not matter.
        const std::size_t later = bad + 1 + rng() % (length - bad);
        const char saved_later = later < length ? text[later] : '\0';
        if (later < length) text[later] = refused[rng() % refused.size()];
        ASSERT_EQ(Scanned(set, view), bad) << "length " << length << " offset " << text - buffer;
        if (later < length) text[later] = saved_later;
        text[bad] = saved;
      }
    }
    // A text past 64 KiB, refused near its start, middle and end.
    const std::size_t length = 65 << 10;
    char* const text = buffer + 9;
    for (std::size_t i = 0; i < length; ++i) text[i] = allowed[rng() % allowed.size()];
    ASSERT_EQ(Scanned(set, std::string_view(text, length)), length);
    if (refused.empty()) continue;
    for (const std::size_t bad :
         {std::size_t{100}, std::size_t{4000}, length / 2, length - 600, length - 1}) {
      const char saved = text[bad];
      text[bad] = refused[rng() % refused.size()];
      ASSERT_EQ(Scanned(set, std::string_view(text, length)), bad) << "long text";
      text[bad] = saved;
    }
  }
}

// The whole check, mode included, on modes with few and many extra characters, lettered or not.
TEST_P(ScanKernelTest, CheckAgreesWithScalarKernel) {
  std::mt19937 rng(5);
  const std::string pool =
      std::string("0123456789AaFfGIiVvXxDdOoHhRr .:/-", 34) + '\0' + "\x80\xff";
  auto byte = [&] { return rng() % 4 == 0 ? static_cast<char>(rng()) : pool[rng() % pool.size()]; };
  for (int round = 0; round < 20000; ++round) {
    std::string mode(rng() % 14, '\0');
    for (char& c : mode) c = byte();
    const CharSet set = AllowedSet(mode);
    const std::string allowed = Members(set, true);
    // Mostly short subjects, some past the long texts' first block.
    std::string subject(round % 8 == 0 ? rng() % 1200 : rng() % 300, '\0');
    for (char& c : subject) c = allowed[rng() % allowed.size()];
    if (!subject.empty() && round % 2 == 0) subject[rng() % subject.size()] = byte();
    const std::size_t index = ScanScalar(set, subject);
    ASSERT_EQ(CheckTexts(check_, subject, mode), index == subject.size() ? 0 : index + 1)
        << "mode size " << mode.size() << " subject size " << subject.size();
  }
}

// Every byte value as the whole subject, which the inline calls answer themselves, against the
// plain reading of the rules: mode letters in either case (the letter itself then refused), none
// to many extra characters, a zero byte and high bytes among them, and unlettered modes, whose
// first byte is an extra character.
TEST(InlineOneByteTest, EveryByteValue) {
  using namespace std::string_literals;
  const std::string many = "abcdefghijklmnopqrstuvwxyz!#%&(*";
  for (const std::string& mode : {""s, "D"s, "d"s, "h"s, "O"s, "r"s, ".:/"s, "R-+ ."s, "D" + many,
                                  "H\0"s + many + "\x80\xa0\xc3\xff", "O\0\x7f"s, "\x84"s + "D"}) {
    const CompiledMode compiled(mode);
    for (int c = 0; c < 256; ++c) {
      const char byte = static_cast<char>(c);
      const std::string_view subject(&byte, 1);
      const std::size_t expected = testing::ReferenceFirstDisallowed(subject, mode);
      ASSERT_EQ(FirstDisallowed(subject, mode), expected)
          << "mode size " << mode.size() << ", byte " << c;
      ASSERT_EQ(compiled.FirstDisallowed(subject), expected)
          << "mode size " << mode.size() << ", byte " << c;
      ASSERT_EQ(Scan(compiled.allowed(), subject), expected == 0 ? 1u : 0u) << "byte " << c;
    }
  }
}

// Sets of all bytes but one: each byte value refused in every lane of the vectors and blocks.
TEST_P(ScanKernelTest, EveryByteValueInEveryLane) {
  for (int refused = 0; refused < 256; ++refused) {
    CharSet set;
    for (int c = 0; c < 256; ++c) {
      if (c != refused) set.Add(static_cast<unsigned char>(c));
    }
    std::string text(600, static_cast<char>(refused ^ 0x80));
    ASSERT_EQ(Scanned(set, text), text.size());
    for (std::size_t lane = 0; lane < text.size(); ++lane) {
      text[lane] = static_cast<char>(refused);
      ASSERT_EQ(Scanned(set, text), lane) << "byte " << refused;
      text[lane] = static_cast<char>(refused ^ 0x80);
    }
  }
}

// Every byte value in a subject of the whole check, against each digit set with and without
// extra characters: the digit sets' tables of one member per residue modulo 64 refuse the bytes
// that share a digit's residue, and the residues that hold no digit. Subjects within the first
// 64 bytes that every one-call check looks at, up to 256 bytes and beyond, the byte in lanes on
// either side of the first 64.
TEST_P(ScanKernelTest, CheckEveryByteValueAgainstEachDigitSet) {
  using namespace std::string_literals;
  for (const std::string& mode : {"D"s, "o"s, "H"s, "r"s, ""s, ".:/"s, "R-+ ."s, "H\0\x80\xff"s}) {
    const CharSet set = AllowedSet(mode);
    const char member = Members(set, true).front();
    for (const std::size_t length : {16, 64, 200, 600}) {
      std::string subject(length, member);
      for (int c = 0; c < 256; ++c) {
        const std::size_t lane = (static_cast<std::size_t>(c) * 37) % length;
        subject[lane] = static_cast<char>(c);
        const std::size_t expected = set.Contains(static_cast<unsigned char>(c)) ? 0 : lane + 1;
        ASSERT_EQ(CheckTexts(check_, subject, mode), expected)
            << "mode size " << mode.size() << ", length " << length << ", byte " << c;
        subject[lane] = member;
      }
    }
  }
}

#ifdef KALVOSH_HAVE_MMAP
// A page of data between two pages that may not be read: a text that ends right before the
// second, or starts right after the first, is scanned without touching them.
class GuardedPage {
 public:
  GuardedPage() {
    size_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    void* map = mmap(nullptr, 3 * size_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) return;
    base_ = static_cast<char*>(map);
    if (mprotect(page(), size_, PROT_READ | PROT_WRITE) != 0) page_ok_ = false;
  }
  ~GuardedPage() {
    if (base_ != nullptr) munmap(base_, 3 * size_);
  }
  bool ok() const { return base_ != nullptr && page_ok_; }
  char* page() const { return base_ + size_; }
  // `text` copied so that it ends at the page's end or starts at its beginning.
  std::string_view AtEnd(std::string_view text) const {
    char* at = page() + size_ - text.size();
    std::memcpy(at, text.data(), text.size());
    return {at, text.size()};
  }
  std::string_view AtStart(std::string_view text) const {
    std::memcpy(page(), text.data(), text.size());
    return {page(), text.size()};
  }

 private:
  char* base_ = nullptr;
  std::size_t size_ = 0;
  bool page_ok_ = true;
};

TEST_P(ScanKernelTest, ReadsNothingOutsideTheText) {
  const GuardedPage guarded;
  ASSERT_TRUE(guarded.ok());
  const CharSet set = AllowedSet(".:/");
  for (std::size_t length = 0; length <= 300; ++length) {
    std::string text(length, '5');
    for (const bool last_refused : {false, true}) {
      if (last_refused && length > 0) text.back() = 'x';
      const std::size_t expected = last_refused && length > 0 ? length - 1 : length;
      ASSERT_EQ(Scanned(set, guarded.AtEnd(text)), expected) << "before the guard, " << length;
      ASSERT_EQ(Scanned(set, guarded.AtStart(text)), expected) << "after the guard, " << length;
    }
  }
}

// The whole check, with the mode's bytes against a guard page too.
TEST_P(ScanKernelTest, CheckReadsNothingOutsideSubjectOrMode) {
  const GuardedPage subject_page;
  const GuardedPage mode_page;
  ASSERT_TRUE(subject_page.ok() && mode_page.ok());
  for (const std::string_view mode :
       {"", "H", ".", "R- ", ".:/", "D.:/-", "Dabcdefghijklmnopqrstuvwxyz"}) {
    for (std::size_t length = 0; length <= 300; ++length) {
      const std::string text(length, '1');
      const std::size_t expected = mode.starts_with('R') && length > 0 ? 1 : 0;
      for (const std::string_view s : {subject_page.AtEnd(text), subject_page.AtStart(text)}) {
        ASSERT_EQ(CheckTexts(check_, s, mode_page.AtEnd(mode)), expected) << mode << " " << length;
        ASSERT_EQ(CheckTexts(check_, s, mode_page.AtStart(mode)), expected)
            << mode << " " << length;
      }
    }
  }
}
#endif

}  // namespace
}  // namespace kalvosh
