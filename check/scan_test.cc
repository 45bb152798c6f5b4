#include "check/scan.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace kalvosh {
namespace {

// The processor's kernel must find exactly the byte the scalar kernel finds, for every length
// (below, at and around the vector width), every offset of the bad byte, and any set.
TEST(ScanTest, AgreesWithScalarKernel) {
  std::mt19937 rng(7);
  for (int round = 0; round < 400; ++round) {
    CharSet set;
    const int members = static_cast<int>(rng() % 256);
    for (int i = 0; i < members; ++i) set.Add(static_cast<unsigned char>(rng()));
    std::string allowed;
    for (int c = 0; c < 256; ++c) {
      if (set.Contains(static_cast<unsigned char>(c))) allowed += static_cast<char>(c);
    }
    if (allowed.empty()) continue;
    const std::size_t length = rng() % 80;
    std::string text(length, '\0');
    for (char& c : text) c = allowed[rng() % allowed.size()];
    ASSERT_EQ(Scan(set, text), text.size());
    for (std::size_t bad = 0; bad < length; ++bad) {
      std::string t = text;
      t[bad] = static_cast<char>(rng());
      ASSERT_EQ(Scan(set, t), ScanScalar(set, t)) << "length " << length << " bad " << bad;
    }
  }
}

TEST(ScanTest, EveryByteValueInEveryLane) {
  // One set per high nibble boundary case: all bytes but one, for each byte value.
  for (int excluded = 0; excluded < 256; ++excluded) {
    CharSet set;
    for (int c = 0; c < 256; ++c) {
      if (c != excluded) set.Add(static_cast<unsigned char>(c));
    }
    std::string text(40, static_cast<char>(excluded == 0 ? 1 : 0));
    for (std::size_t lane = 0; lane < 32; ++lane) {
      std::string t = text;
      t[lane] = static_cast<char>(excluded);
      ASSERT_EQ(Scan(set, t), lane) << excluded;
    }
  }
}

}  // namespace
}  // namespace kalvosh
