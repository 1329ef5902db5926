#pragma once

#include <signal.h>

#include <string>

#include "unique_fd.h"

// The file the block goes to. A regular file (or a name not yet taken) is
// never written in place: the block goes to a temporary file in the same
// folder, which takes the final name only once it is complete, so a failed
// or interrupted run leaves the old file as it was. Devices and pipes have no
// content to keep and are written directly, and so is a file reached only
// through a link of /proc, which has no name to replace.
struct Destination {
  UniqueFd file;         // where the block is written
  UniqueFd folder;       // the final name's folder, while replacing
  std::string name;      // the final name inside `folder`
  std::string temp;      // the temporary's name; empty while it has none
  bool replace = false;   // false: written directly
  bool in_place = false;  // written directly, but a regular file
  // While a temporary exists, interrupts are held back (see interrupt.h) so
  // that it is always removed first; this is the mask to go back to.
  sigset_t interrupts_before{};
  bool holding_interrupts = false;
};

// Finds out whether `path` can take the block, as creating or truncating it
// would, but without changing it.
bool OpenDestination(const char* path, Destination& destination);

// Standard output as the destination: written directly, from where it
// stands, whatever it is.
bool OpenStandardOutput(Destination& destination);

// Puts the finished block in place; false if anything on the way failed, and
// then the old file is untouched. An interrupt held back meanwhile ends the
// process on the way out, once the file is in place.
bool CommitDestination(Destination& destination);

// Drops an unfinished block; the old file is untouched. An interrupt held
// back meanwhile ends the process on the way out, once nothing is left.
void DiscardDestination(Destination& destination);
