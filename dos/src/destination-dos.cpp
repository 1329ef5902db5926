#include "destination-dos.h"

#include "dos_calls-dos.h"

namespace {

constexpr unsigned kNameTries = 64;

// `folder` (the destination's, with its drive and last separator) followed
// by VKxxxxxx.EXT, xxxxxx six hex digits of `number`.
bool NameBeside(const char* destination, std::uint32_t number, const char* extension, char* name) {
  unsigned folder = 0;
  unsigned length = 0;
  for (; destination[length] != '\0'; ++length) {
    const char c = destination[length];
    if (c == '\\' || c == '/' || c == ':') folder = length + 1;
  }
  if (folder + 13 >= kMaxName) return false;
  unsigned at = 0;
  for (; at < folder; ++at) name[at] = destination[at];
  name[at++] = 'V';
  name[at++] = 'K';
  for (int shift = 20; shift >= 0; shift -= 4) name[at++] = "0123456789ABCDEF"[(number >> shift) & 15U];
  name[at++] = '.';
  for (unsigned i = 0; i < 3; ++i) name[at++] = extension[i];
  name[at] = '\0';
  return true;
}

// A fresh number for each try, starting from the time of day so that names
// left by a machine that stopped are not tried first.
std::uint32_t NextNumber(std::uint32_t number) { return (number * 1103515245U + 12345U) >> 4; }

// Whether the name is a character device, which is written directly.
bool IsDevice(const char* name, bool& device) {
  std::uint16_t handle = 0;
  device = false;
  if (DosOpen(name, kOpenRead, handle) != 0) return true;  // not openable: no device
  std::uint16_t info = 0;
  const bool asked = DosDeviceInfo(handle, info) == 0;
  const bool closed = DosClose(handle) == 0;
  device = asked && (info & 0x80) != 0;
  return asked && closed;
}

}  // namespace

Fault OpenDestination(const char* name, Destination& destination) {
  destination.name = name;
  if (name[0] == '\0') return Fault::Destination;
  bool device = false;
  if (!IsDevice(name, device)) return Fault::Destination;
  if (device) {
    if (DosOpen(name, kOpenWrite, destination.file) != 0) return Fault::Destination;
    destination.open = true;
    destination.device = true;
    return Fault::None;
  }
  const std::uint16_t error = DosGetAttributes(name, destination.attributes);
  if (error == 0) {
    if ((destination.attributes & (kAttributeReadOnly | kAttributeVolume | kAttributeFolder)) != 0) {
      return Fault::Destination;
    }
    destination.existed = true;
  } else if (error != kDosFileNotFound) {
    return Fault::Destination;  // a missing folder, a bad name
  }
  // A hidden or system file stays one: the block is made so from the start,
  // so that nothing is left to fail once it has the name (and DOSBox's DOS
  // would not change them later).
  const std::uint16_t kept = destination.attributes & (kAttributeHidden | kAttributeSystem);
  std::uint32_t number = DosTimeOfDay();
  for (unsigned i = 0; i < kNameTries; ++i, number = NextNumber(number)) {
    if (!NameBeside(name, number, "TMP", destination.temporary)) return Fault::Destination;
    const std::uint16_t made = DosCreateNew(destination.temporary, kept, destination.file);
    if (made == 0) {
      destination.open = true;
      return Fault::None;
    }
    if (made != kDosFileExists) break;
  }
  destination.temporary[0] = '\0';
  return Fault::Destination;
}

Fault CommitDestination(Destination& destination) {
  destination.open = false;
  if (destination.device) return DosClose(destination.file) == 0 ? Fault::None : Fault::Write;
  // The block's data on the disk before it takes the name; DOS before 3.3
  // has no such call, and closing the file writes it all the same.
  const std::uint16_t committed = DosCommit(destination.file);
  const bool closed = DosClose(destination.file) == 0;
  if ((committed != 0 && committed != kDosInvalidFunction) || !closed) {
    DiscardDestination(destination);
    return Fault::Write;
  }
  if (destination.existed) {
    std::uint32_t number = DosTimeOfDay() ^ 0x5A5A5AU;
    std::uint16_t error = kDosAccessDenied;
    for (unsigned i = 0; i < kNameTries && error != 0; ++i, number = NextNumber(number)) {
      if (!NameBeside(destination.name, number, "OLD", destination.aside)) break;
      error = DosRename(destination.name, destination.aside);
      // DOS says "access denied" both for a name in use and for a file it
      // will not move; only a free name helps the first.
      if (error != kDosAccessDenied && error != kDosFileExists) break;
    }
    if (error != 0) {
      destination.aside[0] = '\0';
      DiscardDestination(destination);
      return Fault::Write;
    }
  }
  if (DosRename(destination.temporary, destination.name) != 0) {
    // Put the old file back where it was. Should that fail too, the old
    // content is still whole under the aside name, as after a power loss
    // between the renames; the run fails either way.
    if (destination.existed) DosRename(destination.aside, destination.name);
    DiscardDestination(destination);
    return Fault::Write;
  }
  destination.temporary[0] = '\0';
  if (!destination.existed) return Fault::None;
  return DosDelete(destination.aside) == 0 ? Fault::None : Fault::Write;
}

void DiscardDestination(Destination& destination) {
  if (destination.open) {
    DosClose(destination.file);
    destination.open = false;
  }
  if (!destination.device && destination.temporary[0] != '\0') DosDelete(destination.temporary);
  destination.temporary[0] = '\0';
}
