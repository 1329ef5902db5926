// VELKRIS.COM: the classic call of velkris for MS-DOS.
//
//   VELKRIS <filedest> <file source1> ScreenWidth CutWidth CutHeight
//
// The same texts, statuses and bytes as the other builds' classic call, with
// CR LF line ends; the counts are read by the same rule and the rows found by
// the same arithmetic. Options are not built in: one is refused as the other
// builds refuse an unknown option.

#include <cstdint>

#include "block/block_layout.h"
#include "breaks-dos.h"
#include "call/classic_texts.h"
#include "call/counts.h"
#include "command_tail-dos.h"
#include "copy-dos.h"
#include "destination-dos.h"
#include "dos_calls-dos.h"
#include "fault-dos.h"
#include "text-dos.h"

namespace {


// The first refusal of the command line, in the other builds' words.
struct Refusal {
  const char* text = nullptr;  // a whole text, or the start of one about an option
  const char* option = nullptr;  // an option's name, up to its '=' or end
  unsigned option_length = 0;
};

void PrintRefusal(const Refusal& refusal) {
  if (refusal.option == nullptr) {
    PrintText(refusal.text);
    return;
  }
  char text[140];
  unsigned at = 0;
  for (const char* p = "unknown option --"; *p != '\0'; ++p) text[at++] = *p;
  for (unsigned i = 0; i < refusal.option_length && at < sizeof text - 2; ++i) text[at++] = refusal.option[i];
  text[at++] = '!';
  text[at] = '\0';
  PrintText(text);
}

// The leading arguments that begin with "--", up to and including a bare
// "--", as the other builds read options; every one is unknown here. Returns
// the position of the first classic argument.
int SkipOptions(int argc, char** argv, Refusal& refusal) {
  int position = 1;
  while (position < argc && argv[position][0] == '-' && argv[position][1] == '-') {
    const char* name = argv[position++] + 2;
    if (*name == '\0') break;
    if (refusal.option != nullptr) continue;
    refusal.option = name;
    while (name[refusal.option_length] != '\0' && name[refusal.option_length] != '=') ++refusal.option_length;
  }
  return position;
}

bool ReadCount(char** argv, int argc, int position, const char* missing, const char* invalid,
               std::uint16_t& value, Refusal& refusal) {
  const char* problem = position >= argc ? missing : !ParseCount(argv[position], value) ? invalid : nullptr;
  if (problem == nullptr) return true;
  refusal.text = problem;
  return false;
}

// Opens the source for reading, with its size: a file, not a device or a
// folder.
Fault OpenSource(const char* name, std::uint16_t& source, std::uint32_t& size) {
  if (name == nullptr || DosOpen(name, kOpenRead, source) != 0) return Fault::NoSource;
  std::uint16_t info = 0;
  const bool file = DosDeviceInfo(source, info) == 0 && (info & 0x80) == 0;
  if (!file || DosSeek(source, 2, 0, size) != 0) {
    DosClose(source);
    return Fault::NoSource;
  }
  return Fault::None;
}

int Report(Fault fault) {
  switch (fault) {
    case Fault::None:
      return kStatusDone;
    case Fault::Interrupted:
      return kStatusIoFailed;
    case Fault::Destination:
      // A status that is the text's length promises the text.
      return PrintText(kDestinationError) ? kStatusDestinationError : kStatusIoFailed;
    case Fault::NoSource:
      PrintText(kSourceNotFound);
      return kStatusSourceNotFound;
    case Fault::Read:
      PrintText(kReadError);
      return kStatusIoFailed;
    case Fault::Write:
      PrintText(kWriteError);
      return kStatusIoFailed;
  }
  return kStatusIoFailed;
}

// The classic call: counts, destination, source, the block, its name.
int Run(int argc, char** argv) {
  Refusal refusal;
  const int first = SkipOptions(argc, argv, refusal);
  argc -= first - 1;
  argv += first - 1;
  if (argc < 2) {
    if (refusal.option != nullptr) {
      PrintRefusal(refusal);
      return kStatusBadCommandLine;
    }
    return PrintText(kUsage) ? kStatusDone : kStatusIoFailed;
  }
  const char* destination_name = argv[1];
  const char* source_name = argc > 2 ? argv[2] : nullptr;
  PrintText(kBanner);
  PrintText(destination_name);
  BlockLayout layout;
  // A call with the destination alone goes on to report the missing source.
  if (refusal.option == nullptr && argc > 2 &&
      ReadCount(argv, argc, 3, "missing ScreenWidth!", "invalid ScreenWidth!", layout.ScreenWidth, refusal) &&
      ReadCount(argv, argc, 4, "missing CutWidth!", "invalid CutWidth!", layout.CutWidth, refusal)) {
    ReadCount(argv, argc, 5, "missing CutHeight!", "invalid CutHeight!", layout.CutHeight, refusal);
  }
  if (refusal.option != nullptr || refusal.text != nullptr) {
    PrintRefusal(refusal);
    return kStatusBadCommandLine;
  }

  Destination destination;
  Fault fault = OpenDestination(destination_name, destination);
  std::uint16_t source = 0;
  std::uint32_t size = 0;
  if (fault == Fault::None) fault = OpenSource(source_name, source, size);
  if (fault == Fault::None) {
    fault = CopyBlock(source, size, destination.file, layout);
    // Closed before the block takes the name: the source may be the
    // destination, and DOS renames no open file.
    if (DosClose(source) != 0 && fault == Fault::None) fault = Fault::Read;
  }
  if (fault == Fault::None && BreakSeen()) fault = Fault::Interrupted;
  if (fault == Fault::None) {
    fault = CommitDestination(destination);
  } else {
    DiscardDestination(destination);
  }
  return Report(fault);
}

}  // namespace

extern "C" int VelkrisMain() {
  TakenVectors taken;
  TakeBreaks(taken);
  Arguments arguments;
  ReadArguments(arguments);
  const int status = Run(arguments.argc, arguments.argv);
  RestoreBreaks(taken);
  return status;
}
