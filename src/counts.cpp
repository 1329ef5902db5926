#include "counts.h"

namespace {

// The C locale's white space; isspace() would follow the user's locale.
bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

bool ParseCount(const char* text, std::uint16_t& value) {
  if (text == nullptr) return false;
  const char* p = text;
  while (IsBlank(*p)) ++p;
  if (*p == '+') ++p;
  if (*p < '0' || *p > '9') return false;
  std::uint32_t magnitude = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    magnitude = magnitude * 10 + static_cast<std::uint32_t>(*p - '0');
    // Checked at every digit so a long run of digits cannot wrap back into
    // range; leading zeros never trip it.
    if (magnitude > UINT16_MAX) return false;
  }
  if (*p != '\0') return false;
  value = static_cast<std::uint16_t>(magnitude);
  return true;
}
