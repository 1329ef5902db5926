// What GCC's code expects of a C library and of libgcc, which VELKRIS.COM
// runs without: libgcc's 32-bit helpers cannot be linked into 16-bit code.
#include <cstddef>
#include <cstdint>

namespace {

// 64-bit division by shifting and subtracting.
std::uint64_t DivideWithRest(std::uint64_t dividend, std::uint64_t divisor, std::uint64_t& rest) {
  std::uint64_t quotient = 0;
  rest = 0;
  for (int bit = 63; bit >= 0; --bit) {
    rest = rest << 1 | ((dividend >> bit) & 1U);
    if (rest >= divisor) {
      rest -= divisor;
      quotient |= std::uint64_t{1} << bit;
    }
  }
  return quotient;
}

}  // namespace

extern "C" {

// Four bytes a step, then the rest. SI, DI and CX are 16-bit here (no
// address-size prefix), which every buffer of a .COM fits.
void* memcpy(void* to, const void* from, std::size_t count) {
  auto* t = static_cast<unsigned char*>(to);
  const auto* f = static_cast<const unsigned char*>(from);
  std::size_t words = count / 4;
  std::size_t rest = count % 4;
  asm volatile("rep movsl" : "+D"(t), "+S"(f), "+c"(words) : : "memory");
  asm volatile("rep movsb" : "+D"(t), "+S"(f), "+c"(rest) : : "memory");
  return to;
}

void* memmove(void* to, const void* from, std::size_t count) {
  auto* t = static_cast<unsigned char*>(to);
  const auto* f = static_cast<const unsigned char*>(from);
  if (t <= f || t >= f + count) return memcpy(to, from, count);
  for (std::size_t i = count; i > 0; --i) t[i - 1] = f[i - 1];
  return to;
}

void* memset(void* to, int byte, std::size_t count) {
  auto* t = static_cast<unsigned char*>(to);
  const std::uint32_t fill = (byte & 0xFFU) * 0x01010101U;
  std::size_t words = count / 4;
  std::size_t rest = count % 4;
  asm volatile("rep stosl" : "+D"(t), "+c"(words) : "a"(fill) : "memory");
  asm volatile("rep stosb" : "+D"(t), "+c"(rest) : "a"(fill) : "memory");
  return to;
}

int memcmp(const void* a, const void* b, std::size_t count) {
  const auto* x = static_cast<const unsigned char*>(a);
  const auto* y = static_cast<const unsigned char*>(b);
  for (std::size_t i = 0; i < count; ++i) {
    if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
  }
  return 0;
}

// libgcc's names for 64-bit division, which GCC's 32-bit code calls.
// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
std::uint64_t __udivdi3(std::uint64_t dividend, std::uint64_t divisor) {
  std::uint64_t rest = 0;
  return DivideWithRest(dividend, divisor, rest);
}

std::uint64_t __umoddi3(std::uint64_t dividend, std::uint64_t divisor) {
  std::uint64_t rest = 0;
  DivideWithRest(dividend, divisor, rest);
  return rest;
}
// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)

}  // extern "C"
