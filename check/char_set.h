// A set of bytes as a 256-bit bitmap, the digit sets of the check, and the set a mode allows.
#ifndef KALVOSH_CHECK_CHAR_SET_H_
#define KALVOSH_CHECK_CHAR_SET_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "check/api.h"

namespace kalvosh {

// Bit c of the map says whether byte c is a member. In memory on a little-endian processor the
// map is 32 bytes, byte c / 8 holding bit c % 8: the vector kernels read it in that form.
class alignas(32) CharSet {
 public:
  constexpr CharSet() = default;

  // The set of the bytes of `chars`. The four words stay in registers while the bytes are added:
  // no read-modify-write on memory per byte.
  constexpr explicit CharSet(std::string_view chars) : CharSet(CharSet{}.With(chars)) {}

  // This set with the bytes of `chars` added, in registers as above. (Built as the union of two
  // sets, the words would be stored one by one and read back two at a time, a read that waits
  // for the stores to drain.)
  constexpr CharSet With(std::string_view chars) const {
    std::uint64_t w0 = words_[0], w1 = words_[1], w2 = words_[2], w3 = words_[3];
    for (const char ch : chars) {
      const auto c = static_cast<unsigned char>(ch);
      const std::uint64_t bit = std::uint64_t{1} << (c & 63);
      // Masks rather than branches: which word a byte goes to is as random as the byte.
      const unsigned word = c >> 6;
      w0 |= bit & -std::uint64_t{word == 0};
      w1 |= bit & -std::uint64_t{word == 1};
      w2 |= bit & -std::uint64_t{word == 2};
      w3 |= bit & -std::uint64_t{word == 3};
    }
    CharSet with;
    with.words_[0] = w0;
    with.words_[1] = w1;
    with.words_[2] = w2;
    with.words_[3] = w3;
    return with;
  }

  constexpr void Add(unsigned char c) { words_[c >> 6] |= std::uint64_t{1} << (c & 63); }
  constexpr bool Contains(unsigned char c) const { return ((words_[c >> 6] >> (c & 63)) & 1) != 0; }
  // Bits 64w..64w+63 of the map.
  constexpr std::uint64_t Word(int w) const { return words_[w]; }
  // The map as 32 bytes (see above), aligned to 32.
  const unsigned char* Bytes() const { return reinterpret_cast<const unsigned char*>(words_); }

  constexpr CharSet operator|(const CharSet& other) const {
    CharSet u;
    for (int i = 0; i < 4; ++i) u.words_[i] = words_[i] | other.words_[i];
    return u;
  }
  constexpr bool operator==(const CharSet&) const = default;

 private:
  std::uint64_t words_[4] = {};
};

// The digit sets, in the order in which the mode letters are tried.
inline constexpr std::string_view kDecimalDigits = "0123456789";
inline constexpr std::string_view kOctalDigits = "01234567";
inline constexpr std::string_view kHexadecimalDigits = "0123456789AaBbCcDdEeFf";
inline constexpr std::string_view kRomanDigits = "IiVvXx";

inline constexpr CharSet kDecimalSet(kDecimalDigits);
inline constexpr CharSet kOctalSet(kOctalDigits);
inline constexpr CharSet kHexadecimalSet(kHexadecimalDigits);
inline constexpr CharSet kRomanSet(kRomanDigits);

// Folds a byte to upper case with a fixed table that ignores the locale: ASCII a-z, and seven
// letters of code page 437 (u, e and a with marks, c cedilla, o umlaut, n tilde).
constexpr unsigned char FoldUpper(unsigned char c) {
  if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - ('a' - 'A'));
  switch (c) {
    case 0x81:
      return 0x9A;
    case 0x82:
      return 0x90;
    case 0x84:
      return 0x8E;
    case 0x86:
      return 0x8F;
    case 0x87:
      return 0x80;
    case 0x94:
      return 0x99;
    case 0xA4:
      return 0xA5;
    default:
      return c;
  }
}

// The digit set that a mode's first byte selects, as an index into kDigitSets. A mode whose
// first byte is no mode letter (or an empty mode) is unlettered: the decimal digits, and the
// whole mode as extra characters.
enum DigitSetIndex : unsigned char { kUnlettered, kDecimal, kOctal, kHexadecimal, kRoman };

inline constexpr CharSet kDigitSets[] = {kDecimalSet, kDecimalSet, kOctalSet, kHexadecimalSet,
                                         kRomanSet};

// The digit set selected by each first byte, from the folding above.
inline constexpr auto kDigitSetOfFirstByte = [] {
  struct {
    DigitSetIndex of[256] = {};
  } table;
  for (int b = 0; b < 256; ++b) {
    switch (FoldUpper(static_cast<unsigned char>(b))) {
      case 'D':
        table.of[b] = kDecimal;
        break;
      case 'O':
        table.of[b] = kOctal;
        break;
      case 'H':
        table.of[b] = kHexadecimal;
        break;
      case 'R':
        table.of[b] = kRoman;
        break;
      default:
        table.of[b] = kUnlettered;
    }
  }
  return table;
}();

constexpr DigitSetIndex SelectedDigitSet(std::string_view mode) {
  return mode.empty() ? kUnlettered
                      : kDigitSetOfFirstByte.of[static_cast<unsigned char>(mode.front())];
}

// The extra characters of `mode`: all of it when unlettered, else all but the mode letter.
constexpr std::string_view ExtraCharacters(std::string_view mode, DigitSetIndex digits) {
  const std::size_t letter = digits == kUnlettered ? 0 : 1;
  return {mode.data() + letter, mode.size() - letter};
}

// The set of bytes that `mode` allows: its extra characters and its digit set.
constexpr CharSet AllowedSet(std::string_view mode) {
  const DigitSetIndex digits = SelectedDigitSet(mode);
  return kDigitSets[digits].With(ExtraCharacters(mode, digits));
}

// The 0-based index of the first byte of `text` that is not in `set`, or text.size(). This is
// the scalar kernel: it defines the answer that every faster kernel must give.
constexpr std::size_t ScanScalar(const CharSet& set, std::string_view text) noexcept {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!set.Contains(static_cast<unsigned char>(text[i]))) return i;
  }
  return text.size();
}

}  // namespace kalvosh

#endif  // KALVOSH_CHECK_CHAR_SET_H_
