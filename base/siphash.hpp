// SipHash as a streaming hasher: keyed 64-bit hashes of byte streams fed in
// pieces, without allocation. The round counts are parameters, so the usual
// SipHash-2-4 and the faster SipHash-1-3 share one core.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace torvane::base {

class SipHasher {
 public:
  // c compression rounds per 8-byte word, d finalization rounds, keys k0, k1
  // (the 16-byte key read as two little-endian words).
  SipHasher(int c_rounds, int d_rounds, std::uint64_t k0, std::uint64_t k1);

  void write(std::span<const std::uint8_t> bytes);
  // The low `size` bytes of the value (1 to 8), least significant first.
  void write_le(std::uint64_t value, int size);

  // The hash of everything written so far, finished over the total length.
  // The hasher is left as it was.
  std::uint64_t finish() const;

 private:
  void absorb(std::uint64_t word);

  int c_rounds_;
  int d_rounds_;
  std::uint64_t v_[4];
  std::uint64_t tail_ = 0;     // bytes not yet forming a whole word, low first
  std::uint64_t length_ = 0;   // bytes written
};

}  // namespace torvane::base
