// The MD5 digest of a file's bytes, as the duplicate run computes it and a row keeps it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace corvale::resultlist {

using Digest = std::array<std::uint8_t, 16>;

// The 32 lower-case hexadecimal digits of column 8.
inline std::string DigestText(const Digest& digest) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text(32, '0');
  for (std::size_t i = 0; i < digest.size(); ++i) {
    text[2 * i] = kHex[digest[i] >> 4];
    text[2 * i + 1] = kHex[digest[i] & 15];
  }
  return text;
}

}  // namespace corvale::resultlist
