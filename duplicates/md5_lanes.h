// Md5Lanes: sixteen MD5 computations (RFC 1321) advanced together, one 32-bit lane of the
// core's vector registers each. MD5 is a chain of dependent steps that one file cannot
// spread over the vector units, but sixteen files can: with AVX-512 the sixteen lanes digest
// about seven times the bytes OpenSSL's MD5 digests on the same core, with AVX2 about four times.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "resultlist/digest.h"

namespace corvale::duplicates {

class Md5Lanes {
 public:
  static constexpr int kLanes = 16;
  static constexpr std::size_t kBlockBytes = 64;
  using LaneData = std::array<const unsigned char*, kLanes>;

  // Lanes per vector step of each kind of step this core can run, widest first: 16 (AVX-512),
  // 8 (AVX2), 4 (any core). Every kind gives the same digests.
  static std::vector<int> Widths();

  // With the widest step this core can run, or with the given one of Widths().
  Md5Lanes();
  explicit Md5Lanes(int width);

  void Begin(int lane);
  // Adds `blocks` whole 64-byte blocks to each lane whose data is set; the other lanes stay as
  // they were. A few busy lanes are digested one after the other, without vectors: faster then.
  void AddBlocks(const LaneData& data, std::size_t blocks);
  // The lane's digest, after the bytes that follow its last whole block (fewer than 64); the
  // lane then begins afresh.
  resultlist::Digest Finish(int lane, const unsigned char* tail, std::size_t length);

 private:
  using Step = void (*)(std::uint32_t (*state)[kLanes], const unsigned char* const* data,
                        std::size_t blocks);
  Step step_;
  int fewestForStep_;  // busy lanes from which a vector step is worth it
  // The running a, b, c and d of each lane: a row of the sixteen lanes is one vector.
  alignas(64) std::uint32_t state_[4][kLanes];
  std::uint64_t length_[kLanes] = {};
};

}  // namespace corvale::duplicates
