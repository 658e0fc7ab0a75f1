#include "duplicates/md5_lanes.h"

#include <endian.h>

#include <cstring>
#include <type_traits>

namespace corvale::duplicates {
namespace {

constexpr int kLanes = Md5Lanes::kLanes;
using State = std::uint32_t (*)[kLanes];

// W lanes' words in one vector; one lane's is a plain word, which compiles to tighter code.
template <int W>
struct Vector {
  typedef std::uint32_t Words __attribute__((vector_size(4 * W)));
};
template <>
struct Vector<1> {
  using Words = std::uint32_t;
};

template <class Words>
[[gnu::always_inline]] inline void SetLane(Words& words, int lane, std::uint32_t word) {
  if constexpr (std::is_same_v<Words, std::uint32_t>) {
    words = word;
  } else {
    words[lane] = word;
  }
}

// The 64 steps of one block: the round function, message word, shift and constant of each.
// clang-format off
#define CORVALE_MD5_STEPS \
  STEP(F,  0,  7, 0xd76aa478) STEP(F,  1, 12, 0xe8c7b756) STEP(F,  2, 17, 0x242070db) STEP(F,  3, 22, 0xc1bdceee) \
  STEP(F,  4,  7, 0xf57c0faf) STEP(F,  5, 12, 0x4787c62a) STEP(F,  6, 17, 0xa8304613) STEP(F,  7, 22, 0xfd469501) \
  STEP(F,  8,  7, 0x698098d8) STEP(F,  9, 12, 0x8b44f7af) STEP(F, 10, 17, 0xffff5bb1) STEP(F, 11, 22, 0x895cd7be) \
  STEP(F, 12,  7, 0x6b901122) STEP(F, 13, 12, 0xfd987193) STEP(F, 14, 17, 0xa679438e) STEP(F, 15, 22, 0x49b40821) \
  STEP(G,  1,  5, 0xf61e2562) STEP(G,  6,  9, 0xc040b340) STEP(G, 11, 14, 0x265e5a51) STEP(G,  0, 20, 0xe9b6c7aa) \
  STEP(G,  5,  5, 0xd62f105d) STEP(G, 10,  9, 0x02441453) STEP(G, 15, 14, 0xd8a1e681) STEP(G,  4, 20, 0xe7d3fbc8) \
  STEP(G,  9,  5, 0x21e1cde6) STEP(G, 14,  9, 0xc33707d6) STEP(G,  3, 14, 0xf4d50d87) STEP(G,  8, 20, 0x455a14ed) \
  STEP(G, 13,  5, 0xa9e3e905) STEP(G,  2,  9, 0xfcefa3f8) STEP(G,  7, 14, 0x676f02d9) STEP(G, 12, 20, 0x8d2a4c8a) \
  STEP(H,  5,  4, 0xfffa3942) STEP(H,  8, 11, 0x8771f681) STEP(H, 11, 16, 0x6d9d6122) STEP(H, 14, 23, 0xfde5380c) \
  STEP(H,  1,  4, 0xa4beea44) STEP(H,  4, 11, 0x4bdecfa9) STEP(H,  7, 16, 0xf6bb4b60) STEP(H, 10, 23, 0xbebfbc70) \
  STEP(H, 13,  4, 0x289b7ec6) STEP(H,  0, 11, 0xeaa127fa) STEP(H,  3, 16, 0xd4ef3085) STEP(H,  6, 23, 0x04881d05) \
  STEP(H,  9,  4, 0xd9d4d039) STEP(H, 12, 11, 0xe6db99e5) STEP(H, 15, 16, 0x1fa27cf8) STEP(H,  2, 23, 0xc4ac5665) \
  STEP(I,  0,  6, 0xf4292244) STEP(I,  7, 10, 0x432aff97) STEP(I, 14, 15, 0xab9423a7) STEP(I,  5, 21, 0xfc93a039) \
  STEP(I, 12,  6, 0x655b59c3) STEP(I,  3, 10, 0x8f0ccc92) STEP(I, 10, 15, 0xffeff47d) STEP(I,  1, 21, 0x85845dd1) \
  STEP(I,  8,  6, 0x6fa87e4f) STEP(I, 15, 10, 0xfe2ce6e0) STEP(I,  6, 15, 0xa3014314) STEP(I, 13, 21, 0x4e0811a1) \
  STEP(I,  4,  6, 0xf7537e82) STEP(I, 11, 10, 0xbd3af235) STEP(I,  2, 15, 0x2ad7d2bb) STEP(I,  9, 21, 0xeb86d391)
// clang-format on

// Adds `blocks` blocks to the W lanes from `first` on, each lane from its own data. Written once
// over GCC's generic vectors and compiled for each width and instruction set; always inlined, so
// that it takes the instruction set of the step that calls it.
template <int W>
[[gnu::always_inline]] inline void AddLaneBlocks(State state, int first,
                                                 const unsigned char* const* data,
                                                 std::size_t blocks) {
  using Words = typename Vector<W>::Words;
  Words a0, b0, c0, d0;
  std::memcpy(&a0, state[0] + first, sizeof a0);
  std::memcpy(&b0, state[1] + first, sizeof b0);
  std::memcpy(&c0, state[2] + first, sizeof c0);
  std::memcpy(&d0, state[3] + first, sizeof d0);
  for (std::size_t block = 0; block < blocks; ++block) {
    Words m[16];
    for (int w = 0; w < 16; ++w) {
      for (int lane = 0; lane < W; ++lane) {
        std::uint32_t word;
        std::memcpy(&word, data[first + lane] + block * 64 + 4 * w, 4);
        SetLane(m[w], lane, le32toh(word));
      }
    }
    Words a = a0, b = b0, c = c0, d = d0;
#define F(b, c, d) ((d) ^ ((b) & ((c) ^ (d))))
#define G(b, c, d) ((c) ^ ((d) & ((b) ^ (c))))
#define H(b, c, d) ((b) ^ (c) ^ (d))
#define I(b, c, d) ((c) ^ ((b) | ~(d)))
#define STEP(f, k, s, t)                                      \
  {                                                           \
    const Words x = a + f(b, c, d) + m[k] + std::uint32_t(t); \
    a = d;                                                    \
    d = c;                                                    \
    c = b;                                                    \
    b = b + ((x << (s)) | (x >> (32 - (s))));                 \
  }
    CORVALE_MD5_STEPS
#undef STEP
#undef I
#undef H
#undef G
#undef F
    a0 += a;
    b0 += b;
    c0 += c;
    d0 += d;
  }
  std::memcpy(state[0] + first, &a0, sizeof a0);
  std::memcpy(state[1] + first, &b0, sizeof b0);
  std::memcpy(state[2] + first, &c0, sizeof c0);
  std::memcpy(state[3] + first, &d0, sizeof d0);
}

#if defined(__x86_64__)
[[gnu::target("avx512f")]] void Step16(State state, const unsigned char* const* data,
                                       std::size_t blocks) {
  AddLaneBlocks<16>(state, 0, data, blocks);
}

[[gnu::target("avx2")]] void Step8(State state, const unsigned char* const* data,
                                   std::size_t blocks) {
  AddLaneBlocks<8>(state, 0, data, blocks);
  AddLaneBlocks<8>(state, 8, data, blocks);
}
#endif

void Step4(State state, const unsigned char* const* data, std::size_t blocks) {
  for (int first = 0; first < kLanes; first += 4) AddLaneBlocks<4>(state, first, data, blocks);
}

bool Runs(int width) {
#if defined(__x86_64__)
  if (width == 16) return __builtin_cpu_supports("avx512f");
  if (width == 8) return __builtin_cpu_supports("avx2");
#endif
  return width == 4;
}

}  // namespace

std::vector<int> Md5Lanes::Widths() {
  std::vector<int> widths;
  for (int width : {16, 8, 4}) {
    if (Runs(width)) widths.push_back(width);
  }
  return widths;
}

Md5Lanes::Md5Lanes()
    : Md5Lanes([] {
        static const int widest = Widths().front();
        return widest;
      }()) {}

Md5Lanes::Md5Lanes(int width) : step_(Step4), fewestForStep_(7) {
  // A vector step costs the same however few lanes are busy. Measured on one core, one lane alone
  // digests 660 MB/s, sixteen lanes together 4,900 MB/s with AVX-512, 2,750 with AVX2 and 1,670
  // with four-lane steps: below 3, 4 and 7 busy lanes, one lane after the other is faster.
#if defined(__x86_64__)
  if (width == 16 && Runs(16)) {
    step_ = Step16;
    fewestForStep_ = 3;
  }
  if (width == 8 && Runs(8)) {
    step_ = Step8;
    fewestForStep_ = 4;
  }
#endif
  for (int lane = 0; lane < kLanes; ++lane) Begin(lane);
}

void Md5Lanes::Begin(int lane) {
  state_[0][lane] = 0x67452301;
  state_[1][lane] = 0xefcdab89;
  state_[2][lane] = 0x98badcfe;
  state_[3][lane] = 0x10325476;
  length_[lane] = 0;
}

void Md5Lanes::AddBlocks(const LaneData& data, std::size_t blocks) {
  int busy = 0, some = 0;
  for (int lane = 0; lane < kLanes; ++lane) {
    if (!data[lane]) continue;
    ++busy;
    some = lane;
  }
  if (busy == 0 || blocks == 0) return;
  if (busy < fewestForStep_) {
    for (int lane = 0; lane < kLanes; ++lane) {
      if (data[lane]) AddLaneBlocks<1>(state_, lane, data.data(), blocks);
    }
  } else {
    // An idle lane digests a busy lane's bytes, and its own state is put back afterwards.
    LaneData filled = data;
    for (auto& lane : filled) {
      if (!lane) lane = data[some];
    }
    std::uint32_t saved[4][kLanes];
    std::memcpy(saved, state_, sizeof saved);
    step_(state_, filled.data(), blocks);
    for (int lane = 0; lane < kLanes; ++lane) {
      if (data[lane]) continue;
      for (int word = 0; word < 4; ++word) state_[word][lane] = saved[word][lane];
    }
  }
  for (int lane = 0; lane < kLanes; ++lane) {
    if (data[lane]) length_[lane] += blocks * kBlockBytes;
  }
}

resultlist::Digest Md5Lanes::Finish(int lane, const unsigned char* tail, std::size_t length) {
  // The tail, a one bit, zeros, and the message length in bits: one block, or two when the
  // length no longer fits after the tail.
  unsigned char last[2 * kBlockBytes] = {};
  if (length > 0) std::memcpy(last, tail, length);
  last[length] = 0x80;
  const std::size_t blocks = length < kBlockBytes - 8 ? 1 : 2;
  const std::uint64_t bits = (length_[lane] + length) * 8;
  for (int i = 0; i < 8; ++i) last[blocks * kBlockBytes - 8 + i] = std::uint8_t(bits >> (8 * i));
  LaneData data{};
  data[lane] = last;
  AddLaneBlocks<1>(state_, lane, data.data(), blocks);
  resultlist::Digest digest;
  for (int word = 0; word < 4; ++word) {
    for (int i = 0; i < 4; ++i) digest[4 * word + i] = std::uint8_t(state_[word][lane] >> (8 * i));
  }
  Begin(lane);
  return digest;
}

}  // namespace corvale::duplicates
