/*
 * Bytes gather low first in tail_ until eight form a word, which absorb mixes into v_; finish adds
 * the length and runs the final rounds.
 */
#include "base/siphash.hpp"

#include <bit>

namespace torvane::base {

namespace {

void sip_round(std::uint64_t (&v)[4]) {
  v[0] += v[1];
  v[1] = std::rotl(v[1], 13);
  v[1] ^= v[0];
  v[0] = std::rotl(v[0], 32);
  v[2] += v[3];
  v[3] = std::rotl(v[3], 16);
  v[3] ^= v[2];
  v[0] += v[3];
  v[3] = std::rotl(v[3], 21);
  v[3] ^= v[0];
  v[2] += v[1];
  v[1] = std::rotl(v[1], 17);
  v[1] ^= v[2];
  v[2] = std::rotl(v[2], 32);
}

}  // namespace

SipHasher::SipHasher(int c_rounds, int d_rounds, std::uint64_t k0, std::uint64_t k1)
    : c_rounds_(c_rounds),
      d_rounds_(d_rounds),
      v_{k0 ^ 0x736f6d6570736575ull, k1 ^ 0x646f72616e646f6dull, k0 ^ 0x6c7967656e657261ull,
         k1 ^ 0x7465646279746573ull} {}

void SipHasher::absorb(std::uint64_t word) {
  v_[3] ^= word;
  for (int i = 0; i < c_rounds_; ++i) sip_round(v_);
  v_[0] ^= word;
}

void SipHasher::write_le(std::uint64_t value, int size) {
  const auto fill = static_cast<unsigned>(length_ % 8);
  const auto n = static_cast<unsigned>(size);
  // Shifting a 64-bit value by 64 is undefined, so eight bytes skip the mask.
  const std::uint64_t v = n >= 8 ? value : value & ((std::uint64_t{1} << (8 * n)) - 1);
  tail_ |= v << (8 * fill);
  length_ += n;
  if (fill + n >= 8) {
    absorb(tail_);
    const unsigned used = 8 - fill;  // bytes of v that completed the word
    // With fill 6 and n 4, two bytes complete the word and v >> 16 keeps the other two; used is 8
    // only when fill is 0, leaving nothing over.
    tail_ = used >= 8 ? 0 : v >> (8 * used);
  }
}

void SipHasher::write(std::span<const std::uint8_t> bytes) {
  for (std::uint8_t b : bytes) write_le(b, 1);
}

std::uint64_t SipHasher::finish() const {
  SipHasher h = *this;
  // At most seven bytes wait in tail_, so the top byte is free for the length modulo 256.
  h.absorb(h.tail_ | (length_ & 0xff) << 56);
  h.v_[2] ^= 0xff;
  for (int i = 0; i < h.d_rounds_; ++i) sip_round(h.v_);
  return h.v_[0] ^ h.v_[1] ^ h.v_[2] ^ h.v_[3];
}

}  // namespace torvane::base
