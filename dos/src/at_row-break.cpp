// The test build's AtRow: raises INT 23h itself when the copy reaches the
// row named by the environment variable VKBREAK, since DOSBox never calls
// INT 23h for a Ctrl-C typed at it. Row N is reached once the rows before it
// are in the buffer; the count of rows reaches the block's height once all
// are copied, before the block takes the destination's name.
#include "breaks-dos.h"
#include "dos_calls-dos.h"

namespace {

// The value of VKBREAK as a number; false when it is not set.
bool ChosenRow(std::uint32_t& row) {
  const std::uint16_t environment =
      static_cast<std::uint16_t>(PeekPsp(0x2C) | PeekPsp(0x2D) << 8);
  const char name[] = "VKBREAK=";
  std::uint16_t at = 0;
  while (PeekFar(environment, at) != 0) {
    std::uint16_t i = 0;
    while (name[i] != '\0' &&
           PeekFar(environment, static_cast<std::uint16_t>(at + i)) == static_cast<unsigned char>(name[i])) {
      ++i;
    }
    if (name[i] == '\0') {
      row = 0;
      for (unsigned char c = 0; (c = PeekFar(environment, static_cast<std::uint16_t>(at + i))) >= '0' && c <= '9';
           ++i) {
        row = row * 10 + (c - '0');
      }
      return true;
    }
    while (PeekFar(environment, at) != 0) ++at;
    ++at;
  }
  return false;
}

}  // namespace

void AtRow(std::uint32_t row) {
  std::uint32_t chosen = 0;
  if (ChosenRow(chosen) && row == chosen) asm volatile("int $0x23" ::: "memory");
  LookForBreak();
}
