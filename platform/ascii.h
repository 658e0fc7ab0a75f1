// ASCII letter case, the only case the program folds (INI names, URL schemes and hosts, size
// units, the ".xls" ending): bytes beyond ASCII, UTF-8 included, stay as they are.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace corvale::platform {

inline char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

inline std::string LowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = LowerAscii(c);
  return lower;
}

inline bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

}  // namespace corvale::platform
