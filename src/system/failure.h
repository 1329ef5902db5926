#pragma once

#include <cstdint>
#include <string>

// Why a run failed, carried as one value from the call that failed up to the
// entry point, which alone turns it into the run's text and status. The
// texts never change with the reason, as batch files read them; --verbose
// adds the reason on a line of its own.

// The text a failure is reported with, and so its status.
enum class Fault : std::uint8_t {
  None,
  Destination,  // the destination cannot take the block
  NoSource,     // the source cannot be opened
  Read,         // reading the source (or getting memory to read it into)
  Write,        // writing the block or putting it in place
  Interrupted,  // a held-back interrupt: no text, the run ends by its signal
  NoWholeTile,  // --tiles: the source holds not one whole tile
};

inline constexpr std::uint64_t kNoOffset = UINT64_MAX;

struct Failure {
  Fault fault = Fault::None;
  // What the run was doing, in words ("cannot create a file beside it"),
  // or nullptr where there is nothing to add to the text.
  const char* step = nullptr;
  // The system's own error code (errno; GetLastError() on Windows), 0 when
  // the step alone is the reason.
  int code = 0;
  // Where in the source a read failed.
  std::uint64_t offset = kNoOffset;

  // True for a failure, so that `if (Failure f = Step())` reads as it runs.
  explicit operator bool() const { return fault != Fault::None; }
};

// The system's code for why its last call failed; read at once, before any
// other call can change it. One implementation per system (failure-posix.cpp).
int LastSystemError();

// The system's own message for `code`, in UTF-8 and without a line end.
std::string SystemReason(int code);

// A failure of the system call just made.
inline Failure SystemFailure(Fault fault, const char* step) {
  return Failure{fault, step, LastSystemError(), kNoOffset};
}

// A failure that the step explains on its own.
inline Failure PlainFailure(Fault fault, const char* step) { return Failure{fault, step, 0, kNoOffset}; }

// A read of the source at `offset` that the system refused.
inline Failure ReadFailure(std::uint64_t offset) {
  return Failure{Fault::Read, "read at offset", LastSystemError(), offset};
}

inline Failure WriteFailure() { return SystemFailure(Fault::Write, "cannot write the block"); }

// The block's room, reserved before it is written, where a full disk shows.
inline Failure NoRoom() { return SystemFailure(Fault::Write, "cannot reserve room for the block"); }

// Memory for a buffer: without it the source cannot be read.
inline Failure NoMemory() { return PlainFailure(Fault::Read, "out of memory"); }

inline Failure Interrupted() { return Failure{Fault::Interrupted, nullptr, 0, kNoOffset}; }

// The line --verbose shows for a failure of `file`: "velkris: FILE: STEP:
// REASON"; empty when the failure has no step to tell.
std::string DescribeFailure(const Failure& failure, const std::string& file);
