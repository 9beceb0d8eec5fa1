// SipHash-2-4 against the published test vectors (key 00..0f, message
// 00 01 .. of each length), and SipHash-1-3 with zero keys against values
// from an independent implementation (CPython's string hash with its hash
// seed set to 0). Feeding in pieces gives the same value as one write.
#include "base/siphash.hpp"

#include <gtest/gtest.h>

#include <numeric>
#include <string_view>
#include <vector>

namespace torvane::base {
namespace {

std::vector<std::uint8_t> counting_bytes(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  std::iota(v.begin(), v.end(), std::uint8_t{0});
  return v;
}

std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(SipHash, TwoFourMatchesThePublishedVectors) {
  const std::uint64_t k0 = 0x0706050403020100ull, k1 = 0x0f0e0d0c0b0a0908ull;
  const std::pair<std::size_t, std::uint64_t> cases[] = {
      {0, 0x726fdb47dd0e0e31ull},  {1, 0x74f839c593dc67fdull},  {7, 0xab0200f58b01d137ull},
      {8, 0x93f5f5799a932462ull},  {9, 0x9e0082df0ba9e4b0ull},  {15, 0xa129ca6149be45e5ull},
      {16, 0x3f2acc7f57c29bdbull}, {63, 0x958a324ceb064572ull},
  };
  for (const auto& [length, want] : cases) {
    const auto msg = counting_bytes(length);
    SipHasher whole(2, 4, k0, k1);
    whole.write(msg);
    EXPECT_EQ(whole.finish(), want) << length;
    // The same bytes in uneven pieces, some through write_le.
    SipHasher pieces(2, 4, k0, k1);
    std::size_t i = 0;
    for (; i + 4 <= length; i += 4)
      pieces.write_le(std::uint64_t{msg[i]} | std::uint64_t{msg[i + 1]} << 8 | std::uint64_t{msg[i + 2]} << 16 |
                          std::uint64_t{msg[i + 3]} << 24,
                      4);
    pieces.write(std::span(msg).subspan(i));
    EXPECT_EQ(pieces.finish(), want) << length;
  }
}

TEST(SipHash, OneThreeWithZeroKeys) {
  const std::pair<std::string_view, std::uint64_t> cases[] = {
      {"abc", 0xc03bc3a0042630f2ull},
      {"hello world, 17 bytes", 0x96f1dd2c2df8633cull},
  };
  for (const auto& [text, want] : cases) {
    SipHasher h(1, 3, 0, 0);
    h.write(bytes_of(text));
    EXPECT_EQ(h.finish(), want) << text;
  }
  SipHasher h(1, 3, 0, 0);
  h.write(counting_bytes(40));
  const std::uint64_t first = h.finish();
  EXPECT_EQ(first, 0x95bc321ab41d8206ull);
  EXPECT_EQ(h.finish(), first);  // finishing leaves the stream as it was
}

}  // namespace
}  // namespace torvane::base
