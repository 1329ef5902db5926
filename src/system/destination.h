#pragma once

#include <cstdint>

#include <string>

#include "system/failure.h"
#include "system/interrupt.h"
#include "system/unique_fd.h"

// How a finished block reaches the destination.
enum class Delivery {
  // Written where it goes: a device, a pipe, standard output, a file that a
  // descriptor of the caller's leads to.
  Direct,
  // A regular file or a new name: a temporary in the same folder takes the
  // name once the block in it is complete.
  Replace,
  // A file that can be written but not replaced (another user's in a sticky
  // folder, a bind mount), or one that is also the source: the block goes to
  // a temporary and is copied onto the destination once complete.
  CopyOver,
};

// The file the block goes to. A regular file (or a name not yet taken) is
// never written before the block is complete, so a failed or interrupted run
// leaves the old file as it was. Devices and pipes have no content to keep
// and are written directly.
struct Destination {
  Delivery delivery = Delivery::Direct;
  UniqueFd file;     // where the block is written
  UniqueFd folder;   // Replace: the final name's folder
  std::string name;  // Replace: the final name inside `folder`
  std::string temp;  // Replace: the temporary's name; empty while it has none
  bool existed = false;  // Replace: the name stood for a file, which is renamed over
  UniqueFd target;   // CopyOver: the destination itself
  bool from_start = false;  // CopyOver: written from offset 0 and cut there
  // A regular file written through a descriptor, directly or by CopyOver:
  // the length to cut it back to when the block fails. -1 otherwise.
  std::int64_t length_before = -1;
  // Direct: a file reopened at its start through /proc, cut to the block.
  bool cut_at_end = false;
  // Direct: the caller's standard output, by whatever name it was reached
  // (-, /dev/stdout, another descriptor onto the same file); the run's
  // texts then go to standard error, as they do for -.
  bool on_standard_output = false;
  // --sync: the commit has the block, then its name, reach the disk before it
  // reports success, so that a power loss or a kernel crash cannot take them.
  bool sync = false;
  // While a temporary exists, or a file is written directly, interrupts are
  // held back (see interrupt.h) so that the run can clean up first.
  HeldInterrupts interrupts;
};

// Finds out whether `path` can take the block, as creating or truncating it
// would, but without changing it. The name is looked up once, part by part:
// every later step acts on the folder and file found then. Fails with
// Fault::Destination, and leaves nothing behind.
Failure OpenDestination(const char* path, Destination& destination);

// Standard output as the destination: written directly, from where it
// stands, whatever it is.
Failure OpenStandardOutput(Destination& destination);

// A destination written directly that is the source itself (one file under
// two names, or unnamed behind /dev/fd) would be overwritten while it is
// read: the block then goes to a temporary first.
Failure KeepApartFromSource(Destination& destination, int source);

// Puts the finished block in place; Fault::Write if anything on the way
// failed, and then the old file is untouched (but for CopyOver, whose last copy may
// leave it part-written). An interrupt held back meanwhile ends the process
// on the way out, once the file is in place.
Failure CommitDestination(Destination& destination);

// Drops an unfinished block; the old file is untouched. An interrupt held
// back meanwhile ends the process on the way out, once nothing is left.
void DiscardDestination(Destination& destination);
