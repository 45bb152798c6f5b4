// A set of bytes as a 256-bit bitmap, and the digit sets of the check.
#ifndef KALVOSH_CHECK_CHAR_SET_H_
#define KALVOSH_CHECK_CHAR_SET_H_

#include <cstdint>
#include <string_view>

namespace kalvosh {

class CharSet {
 public:
  constexpr CharSet() = default;
  constexpr explicit CharSet(std::string_view chars) {
    for (char c : chars) Add(static_cast<unsigned char>(c));
  }

  constexpr void Add(unsigned char c) { bits_[c >> 6] |= std::uint64_t{1} << (c & 63); }
  constexpr bool Contains(unsigned char c) const { return ((bits_[c >> 6] >> (c & 63)) & 1) != 0; }

  // Bits 16h..16h+15 of the map: the members whose high nibble is h, bit l for low nibble l.
  constexpr std::uint16_t Row(int h) const {
    return static_cast<std::uint16_t>(bits_[h >> 2] >> ((h & 3) * 16));
  }

  constexpr CharSet operator|(const CharSet& other) const {
    CharSet u;
    for (int i = 0; i < 4; ++i) u.bits_[i] = bits_[i] | other.bits_[i];
    return u;
  }
  constexpr bool operator==(const CharSet&) const = default;

 private:
  std::uint64_t bits_[4] = {};
};

// The digit sets, in the order in which the mode letters are tried.
inline constexpr std::string_view kDecimalDigits = "0123456789";
inline constexpr std::string_view kOctalDigits = "01234567";
inline constexpr std::string_view kHexadecimalDigits = "0123456789AaBbCcDdEeFf";
inline constexpr std::string_view kRomanDigits = "IiVvXx";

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

// The set of bytes that `mode` allows: its extra characters and its digit set.
constexpr CharSet AllowedSet(std::string_view mode) {
  constexpr CharSet kDecimal(kDecimalDigits);
  constexpr CharSet kOctal(kOctalDigits);
  constexpr CharSet kHexadecimal(kHexadecimalDigits);
  constexpr CharSet kRoman(kRomanDigits);
  if (!mode.empty()) {
    const CharSet extras(mode.substr(1));
    switch (FoldUpper(static_cast<unsigned char>(mode.front()))) {
      case 'D':
        return extras | kDecimal;
      case 'O':
        return extras | kOctal;
      case 'H':
        return extras | kHexadecimal;
      case 'R':
        return extras | kRoman;
      default:
        break;
    }
  }
  return CharSet(mode) | kDecimal;
}

}  // namespace kalvosh

#endif  // KALVOSH_CHECK_CHAR_SET_H_
