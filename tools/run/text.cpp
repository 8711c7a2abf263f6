// Numbers and quoted input for the run command's messages and summary.
#include "text.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace morvane::run {

std::string fixed(double value, int decimals) {
  // The first call only measures: with a null buffer snprintf returns the length without the NUL,
  // so 1.5 with two decimals gives 4.
  const int length = std::snprintf(nullptr, 0, "%.*f", decimals, value);
  std::string text(static_cast<std::size_t>(length), '\0');
  // The extra byte lands on the string's own terminator; without it the last digit would be lost.
  std::snprintf(text.data(), text.size() + 1, "%.*f", decimals, value);
  return text;
}

std::string quote(std::string_view input) {
  constexpr std::size_t most = 80;
  std::size_t kept = std::min(input.size(), most);
  // input[kept] is the first byte left out. With a two-byte character at bytes 79 and 80, the cut
  // moves from 80 to 79.
  while (kept < input.size() && kept > 0 && (static_cast<unsigned char>(input[kept]) & 0xc0) == 0x80) {
    --kept;  // not inside a UTF-8 character
  }
  std::string text = "'";
  for (const char c : input.substr(0, kept)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      std::array<char, 8> escaped{};
      std::snprintf(escaped.data(), escaped.size(), "\\x%02x", byte);
      text += escaped.data();
    } else {
      text += c;
    }
  }
  text += '\'';
  if (kept < input.size()) {
    text += "... (" + std::to_string(input.size()) + " bytes)";
  }
  return text;
}

}  // namespace morvane::run
