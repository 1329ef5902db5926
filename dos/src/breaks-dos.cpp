#include "breaks-dos.h"

#include "dos_calls-dos.h"

// Set by the INT 23h handler, which has nowhere else to leave it.
extern "C" {
volatile unsigned char velkris_break_seen = 0;
void VelkrisBreakHandler();
void VelkrisCriticalHandler();
}

// Both handlers run with DOS's DS, so they reach the flag through CS. An
// IRET from INT 23h lets DOS carry on with the call it was in; AL = 3 from
// INT 24h makes that call fail with an error code.
asm(R"(
        .code16
        .text
        .globl VelkrisBreakHandler
VelkrisBreakHandler:
        movb    $1, %cs:velkris_break_seen
        iret
        .globl VelkrisCriticalHandler
VelkrisCriticalHandler:
        movb    $3, %al
        iret
        .code16gcc
)");

namespace {

std::uint16_t HandlerOffset(void (*handler)()) {
  return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(handler));
}

}  // namespace

void TakeBreaks(TakenVectors& taken) {
  DosGetVector(0x23, taken.break_segment, taken.break_offset);
  DosGetVector(0x24, taken.critical_segment, taken.critical_offset);
  DosSetVector(0x23, OwnSegment(), HandlerOffset(VelkrisBreakHandler));
  DosSetVector(0x24, OwnSegment(), HandlerOffset(VelkrisCriticalHandler));
}

void RestoreBreaks(const TakenVectors& taken) {
  DosSetVector(0x23, taken.break_segment, taken.break_offset);
  DosSetVector(0x24, taken.critical_segment, taken.critical_offset);
}

bool BreakSeen() { return velkris_break_seen != 0; }

void LookForBreak() { DosCheckKeyboard(); }
