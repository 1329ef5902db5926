#pragma once

#include <cstdint>

#include "fault-dos.h"

// The destination of a run, replaced safely: the block goes to a new file
// in the destination's folder, created only if its name is new (5Bh), and
// takes the destination's place only once it is complete. DOS cannot rename
// over a file, so the old one is first moved aside under a second new name
// and deleted only after the block has its name; at every moment the old
// content is on the disk under one of the two names. A character device
// (NUL, PRN) has no content to keep and is written directly.
inline constexpr unsigned kMaxName = 140;
struct Destination {
  const char* name = nullptr;  // as typed
  char temporary[kMaxName] = {};
  char aside[kMaxName] = {};
  std::uint16_t file = 0;  // where the block is written
  bool open = false;
  bool device = false;
  bool existed = false;
  std::uint16_t attributes = 0;  // the old file's
};

// Fault::Destination when the name cannot take a block: a folder, a
// read-only file, a missing folder, a folder where no new file can be made.
Fault OpenDestination(const char* name, Destination& destination);

// Gives the complete block the destination's name; Fault::Write when it
// cannot, the old file then as it was and nothing left beside it.
Fault CommitDestination(Destination& destination);

// Drops an unfinished block: the old destination stays as it was.
void DiscardDestination(Destination& destination);
