#pragma once

#include <cstdint>

// Ctrl-C (INT 23h) and critical errors (INT 24h) belong to the run while it
// lasts: a Ctrl-C is noted, and the run drops its unfinished block and ends;
// a critical error (a drive not ready, a write-protected disk) fails the
// call that met it instead of asking "Abort, Retry, Ignore, Fail?", which
// would stop a batch file run unattended. Both are handed back at the end.
struct TakenVectors {
  std::uint16_t break_segment = 0;
  std::uint16_t break_offset = 0;
  std::uint16_t critical_segment = 0;
  std::uint16_t critical_offset = 0;
};

void TakeBreaks(TakenVectors& taken);
void RestoreBreaks(const TakenVectors& taken);

// True once a Ctrl-C has come since TakeBreaks.
bool BreakSeen();

// Gives DOS the chance to see a Ctrl-C typed meanwhile: without BREAK ON it
// looks for one only at console calls.
void LookForBreak();

// Called before each row of the copy and once more after the last (with the
// block's height): looks for Ctrl-C every 64 rows. The test build also
// raises one at a chosen row.
void AtRow(std::uint32_t row);
