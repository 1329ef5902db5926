/*
 * Polls for Ctrl-C at rows 0, 64, 128 and so on, sparing the other rows a DOS call.
 */
#include "breaks-dos.h"

void AtRow(std::uint32_t row) {
  if ((row & 63U) == 0) LookForBreak();
}
