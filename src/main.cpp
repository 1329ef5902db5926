// velkris: cuts the top-left block out of a raw raster file.
//
//   velkris <filedest> <file source1> ScreenWidth CutWidth CutHeight
//
// Every text goes to standard output; the exit status says how the run ended.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>

#include "copy_block.h"
#include "counts.h"
#include "destination.h"
#include "interrupt.h"
#include "unique_fd.h"

namespace {

constexpr int kStatusDone = 0;
constexpr int kStatusSourceNotFound = 1;
constexpr int kStatusBadCommandLine = 2;
// The length of the destination message, which the status has always been.
constexpr int kStatusDestinationError = 27;
constexpr int kStatusIoFailed = 255;

constexpr const char* kUsage =
    "\n    VELKRIS <filedest> <file source1> ScreenWidth CutWidth CutHeight] \n\n";
constexpr const char* kBanner = "\nNom du fichier destination: ";
constexpr const char* kDestinationError = "file error on destination !";
constexpr const char* kSourceNotFound = "source file not found!";
constexpr const char* kWriteError = "write error on destination !";
constexpr const char* kReadError = "read error on source!";

struct Counts {
  std::uint16_t ScreenWidth = 0;
  std::uint16_t CutWidth = 0;
  std::uint16_t CutHeight = 0;
};

// Texts are written as they stand, never used as a format: a file name may
// hold a '%'. A failed print only changes the status where a message is the
// whole answer (the destination error).
bool PrintText(const char* text) {
  return std::fputs(text, stdout) >= 0 && std::fflush(stdout) == 0;
}

// Reads the count at `position` of the command line; a missing or
// malformed one is named in the message and refuses the call.
bool ReadCount(int argc, char** argv, int position, const char* missing, const char* invalid,
               std::uint16_t& value) {
  const char* problem = position >= argc                       ? missing
                        : !ParseCount(argv[position], value) ? invalid
                                                             : nullptr;
  if (problem == nullptr) return true;
  PrintText(problem);
  return false;
}

// The size of the source, or -1 when it cannot be read as a file. Opened for
// reading only: the tool never writes to its source. O_NONBLOCK keeps a FIFO
// from hanging the probe; lseek() then refuses it, as it refuses pipes and
// sockets.
std::int64_t SourceSize(const char* name) {
  if (name == nullptr) return -1;
  UniqueFd file(open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!file.Valid()) return -1;
  struct stat st {};
  if (fstat(file.fd, &st) != 0 || S_ISDIR(st.st_mode)) return -1;
  const off_t size = lseek(file.fd, 0, SEEK_END);
  if (!file.Close()) return -1;
  return size;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    PrintText(kUsage);
    return kStatusDone;
  }
  // A closed pipe and the file size limit must show up as write errors with
  // their status, not kill the run before it can clean up.
  if (std::signal(SIGPIPE, SIG_IGN) == SIG_ERR || std::signal(SIGXFSZ, SIG_IGN) == SIG_ERR) {
    return kStatusIoFailed;
  }

  PrintText(kBanner);
  PrintText(argv[1]);

  // A call with the destination alone goes on to report the missing source;
  // from the source name on, all three counts must be there and well formed,
  // and the first one that is not is named.
  Counts counts;
  if (argc > 2 &&
      !(ReadCount(argc, argv, 3, "missing ScreenWidth!", "invalid ScreenWidth!", counts.ScreenWidth) &&
        ReadCount(argc, argv, 4, "missing CutWidth!", "invalid CutWidth!", counts.CutWidth) &&
        ReadCount(argc, argv, 5, "missing CutHeight!", "invalid CutHeight!", counts.CutHeight))) {
    return kStatusBadCommandLine;
  }

  // The destination is checked first, without changing it, so a run that
  // stops at the source leaves it exactly as it was.
  Destination destination;
  if (!OpenDestination(argv[1], destination)) {
    return PrintText(kDestinationError) ? kStatusDestinationError : kStatusIoFailed;
  }

  // A source that passed the probe but cannot be opened again (replaced in
  // between) is just as missing.
  UniqueFd source;
  if (SourceSize(argc > 2 ? argv[2] : nullptr) != -1) {
    source = UniqueFd(open(argv[2], O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  }
  if (!source.Valid()) {
    DiscardDestination(destination);
    PrintText(kSourceNotFound);
    return kStatusSourceNotFound;
  }

  const CopyResult copied = CopyBlock(source.fd, destination.file.fd, counts.ScreenWidth,
                                      counts.CutWidth, counts.CutHeight);
  const bool source_closed = source.Close();
  // An interrupt held back during the copy drops the block, and then ends
  // the run by its signal.
  if (copied == CopyResult::Interrupted || InterruptPending()) {
    DiscardDestination(destination);
    return kStatusIoFailed;
  }
  if (copied != CopyResult::Copied || !source_closed) {
    DiscardDestination(destination);
    PrintText(copied == CopyResult::WriteFailed ? kWriteError : kReadError);
    return kStatusIoFailed;
  }
  if (!CommitDestination(destination)) {
    PrintText(kWriteError);
    return kStatusIoFailed;
  }
  return kStatusDone;
}
