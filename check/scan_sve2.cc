// The SVE2 kernel, for sets of up to 32 bytes (the digit sets with a few extra characters):
// NMATCH compares each byte of a vector with 16 bytes at once, the set's members, and gives
// the lanes that equal none of them; a second one, over those lanes alone, compares them with
// members 17 to 32. The text's last bytes are loaded through a predicate, so nothing past its
// end is read. Larger sets go to the NEON kernel. For one call of the check the members are
// the digit set's letters and the extra characters as they are, copied side by side (a byte
// twice over matches as once): no map is built.
//
// This file alone is compiled for SVE2 (check/CMakeLists.txt); its kernel runs only where the
// processor has it (scan.cc).
#include <arm_sve.h>

#include <bit>
#include <cstdint>
#include <cstring>

#include "check/scan_kernels.h"

namespace kalvosh {
namespace {

// The set's members into `members`, 16 a row, the rows that are not full filled with copies of
// the first member; their number.
std::size_t Members(const CharSet& set, std::uint8_t (&members)[2][16]) noexcept {
  std::size_t count = 0;
  for (int w = 0; w < 4; ++w) {
    for (std::uint64_t bits = set.Word(w); bits != 0; bits &= bits - 1) {
      if (count == kSve2MaxMembers) return count + 1;
      members[count / 16][count % 16] = static_cast<std::uint8_t>(w * 64 + std::countr_zero(bits));
      ++count;
    }
  }
  for (std::size_t k = count; k < kSve2MaxMembers; ++k) members[k / 16][k % 16] = members[0][0];
  return count;
}

// The lanes of `v` active in `pg` whose byte is in neither row of members.
template <bool kTwoRows>
inline svbool_t Refused(svbool_t pg, svuint8_t v, svuint8_t row0, svuint8_t row1) noexcept {
  const svbool_t refused = svnmatch_u8(pg, v, row0);
  if constexpr (kTwoRows) return svnmatch_u8(refused, v, row1);
  return refused;
}

template <bool kTwoRows>
std::size_t ScanMembers(const std::uint8_t (&members)[2][16], std::string_view text) noexcept {
  const auto* const p = reinterpret_cast<const std::uint8_t*>(text.data());
  const std::size_t n = text.size();
  const svbool_t all = svptrue_b8();
  // Each row of members repeated in every 128-bit segment, as NMATCH compares within one.
  const svuint8_t row0 = svld1rq_u8(all, members[0]);
  const svuint8_t row1 = svld1rq_u8(all, members[1]);
  const std::size_t lanes = svcntb();
  std::size_t i = 0;
  // Four whole vectors at a time while they fit; the block with a refused byte is looked at
  // again below.
  for (; i + 4 * lanes <= n; i += 4 * lanes) {
    const svbool_t a = Refused<kTwoRows>(all, svld1_u8(all, p + i), row0, row1);
    const svbool_t b = Refused<kTwoRows>(all, svld1_u8(all, p + i + lanes), row0, row1);
    const svbool_t c = Refused<kTwoRows>(all, svld1_u8(all, p + i + 2 * lanes), row0, row1);
    const svbool_t d = Refused<kTwoRows>(all, svld1_u8(all, p + i + 3 * lanes), row0, row1);
    if (svptest_any(all, svorr_b_z(all, svorr_b_z(all, a, b), svorr_b_z(all, c, d)))) break;
  }
  for (; i < n; i += lanes) {
    const svbool_t live = svwhilelt_b8_u64(i, n);
    const svbool_t refused = Refused<kTwoRows>(live, svld1_u8(live, p + i), row0, row1);
    if (svptest_any(live, refused)) {
      return i + svcntp_b8(live, svbrkb_b_z(live, refused));  // the lanes before the first
    }
  }
  return n;
}

// The members of each digit set, by DigitSetIndex.
constexpr std::string_view kDigitMembers[] = {kDecimalDigits, kDecimalDigits, kOctalDigits,
                                              kHexadecimalDigits, kRomanDigits};

}  // namespace

std::size_t ScanSve2(const CharSet& set, std::string_view text) noexcept {
  std::uint8_t members[2][16];
  const std::size_t count = Members(set, members);
  if (count > kSve2MaxMembers) return ScanNeon(set, text);
  if (count == 0) return 0;  // the empty set refuses any first byte; an empty text is 0 too
  if (count <= 16) return ScanMembers<false>(members, text);
  return ScanMembers<true>(members, text);
}

std::size_t CheckSve2(const char* subject_data, std::size_t subject_length, const char* mode_data,
                      std::size_t mode_length) noexcept {
  const std::string_view subject(subject_data, subject_length);
  const std::string_view mode(mode_data, mode_length);
  const DigitSetIndex digits = SelectedDigitSet(mode);
  const std::string_view extras = ExtraCharacters(mode, digits);
  const std::string_view letters = kDigitMembers[digits];
  std::size_t index = 0;
  if (letters.size() + extras.size() > kSve2MaxMembers) {
    index = ScanNeon(AllowedSet(mode), subject);
  } else {
    std::uint8_t members[2][16];
    std::memset(members, letters.front(), sizeof members);
    std::memcpy(&members[0][0], letters.data(), letters.size());
    if (!extras.empty()) std::memcpy(&members[0][0] + letters.size(), extras.data(), extras.size());
    index = letters.size() + extras.size() <= 16 ? ScanMembers<false>(members, subject)
                                                 : ScanMembers<true>(members, subject);
  }
  return index == subject.size() ? 0 : index + 1;
}

}  // namespace kalvosh
