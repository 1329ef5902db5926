// Feeds arbitrary text to the count rule and checks it against a plain
// reading of the rule: blanks, an optional '+', digits only, 0..65535.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "call/counts.h"

namespace {

bool Expected(const std::string& text, std::uint16_t& value) {
  std::size_t i = 0;
  while (i < text.size() && std::string(" \t\n\v\f\r").find(text[i]) != std::string::npos) ++i;
  if (i < text.size() && text[i] == '+') ++i;
  const std::size_t digits = i;
  unsigned long long magnitude = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (magnitude <= 65535) magnitude = magnitude * 10 + static_cast<unsigned>(text[i] - '0');
  }
  if (i == digits || i != text.size() || magnitude > 65535) return false;
  value = static_cast<std::uint16_t>(magnitude);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A command-line argument ends at its first NUL.
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.c_str();
  std::uint16_t got = 1234, want = 1234;
  const bool accepted = ParseCount(text.c_str(), got);
  if (accepted != Expected(text, want) || got != want) std::abort();
  return 0;
}
