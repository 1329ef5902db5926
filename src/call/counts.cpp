#include "call/counts.h"

namespace {

// The C locale's white space; isspace() would follow the user's locale.
bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Optional leading white space, an optional '+', then decimal digits and
// nothing else, up to `limit`.
bool ParseDecimal(const char* text, std::uint64_t limit, std::uint64_t& value) {
  if (text == nullptr) return false;
  const char* p = text;
  while (IsBlank(*p)) ++p;
  if (*p == '+') ++p;
  if (*p < '0' || *p > '9') return false;
  std::uint64_t magnitude = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    const auto digit = static_cast<std::uint64_t>(*p - '0');
    // Checked before every digit so a long run of digits cannot wrap back
    // into range; leading zeros never trip it.
    if (magnitude > (limit - digit) / 10) return false;
    magnitude = magnitude * 10 + digit;
  }
  if (*p != '\0') return false;
  value = magnitude;
  return true;
}

}  // namespace

bool ParseCount(const char* text, std::uint16_t& value) {
  std::uint64_t magnitude = 0;
  if (!ParseDecimal(text, UINT16_MAX, magnitude)) return false;
  value = static_cast<std::uint16_t>(magnitude);
  return true;
}

bool ParseOffset(const char* text, std::uint64_t& value) {
  return ParseDecimal(text, UINT64_MAX, value);
}
