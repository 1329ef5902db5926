#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "system/failure.h"
#include "system/interrupt.h"
#include "system/past_any_end.h"
#include "system/unique_fd.h"

// Every call that reaches the system for the run's files, behind one
// interface with one implementation per system (file_io-posix.cpp). Files
// are the small numbers of the C library, descriptors on POSIX. A call that
// returns no Failure of its own leaves the system's reason for
// LastSystemError() when it fails.

// Reads until `count` bytes are in or the file ends; -1 on a real error,
// and then `failed_at`, where given, holds the offset of the read that failed
// (past `offset` when the bytes before it were read).
std::int64_t ReadAt(int file, unsigned char* buffer, std::size_t count, std::uint64_t offset,
                    std::uint64_t* failed_at = nullptr);

// Reads the rows of the source's stretch [offset, offset + step * (count -
// 1) + width), step > width: each row's `width` bytes go to `rows`, packed
// one after another, and the `step - width` bytes between two rows to
// `gap`, which holds that many, read and dropped. Returns the stretch's
// length when the file holds all of it, else how far into the stretch the
// rows were read: the file holds no byte of a row from there on (it ends
// there, or in the gap before). Nothing past that is written. -1 on a real
// error, and then `failed_at`, where given, holds the offset of the read
// that failed.
std::int64_t ReadRowsAt(int file, unsigned char* rows, unsigned char* gap, std::size_t width,
                        std::size_t step, std::size_t count, std::uint64_t offset,
                        std::uint64_t* failed_at = nullptr);

// ReadRowsAt for systems without a gathered read: a read a row.
std::int64_t ReadEachRowAt(int file, unsigned char* rows, std::size_t width, std::size_t step,
                           std::size_t count, std::uint64_t offset, std::uint64_t* failed_at);

// How many rows one system call of ReadRowsAt takes; 1 where every row needs
// a call of its own.
std::size_t RowsPerCall();

// Tells the system that `file` is read front to back, so that it reads
// further ahead of the reads; only a hint, which systems without one skip.
void WillReadInOrder(int file);

// A piece of memory to write; a batch of rows is written as one gathered
// write of up to kMaxPieces pieces.
struct Piece {
  const unsigned char* bytes;
  std::size_t count;
};
inline constexpr int kMaxPieces = 1024;

// Writes every byte of pieces[0..count) from where the file stands, carrying
// on after partial writes, and waiting while a pipe the caller made
// non-blocking is full. `pieces` is used up on the way.
bool WritePieces(int file, Piece* pieces, int count);
bool WriteAll(int file, const unsigned char* buffer, std::size_t count);

// Reserves `size` bytes for the block in a fresh, empty destination written
// from its start; anything else goes without. False only when there is no
// room (a full disk, a file size limit).
bool ReserveSpace(int file, std::uint64_t size);

// The system's own file-to-file copy of up to `count` source bytes from
// `offset` to where `destination` stands; `done` says how many moved (fewer
// only where the source ends). Unsupported: not between these two files, and
// nothing was moved.
enum class SpanCopy { Copied, Unsupported, ReadFailed, WriteFailed };
SpanCopy CopyInKernel(int source, int destination, std::uint64_t offset, std::size_t count,
                      std::size_t& done);

// Reads what a stream (a pipe) has, up to `room` bytes, waiting for it in
// short slices so that an interrupt held back meanwhile is still seen.
enum class StreamRead { Got, Ended, Failed, Interrupted };
StreamRead ReadStream(int file, unsigned char* buffer, std::size_t room, std::size_t& got,
                      const HeldInterrupts* interrupts);

// Lets a pipe hold more, where the system allows, so that fewer and larger
// reads take it.
void WidenPipe(int file);

// Opens a source for reading: a regular file or a device, never anything
// else, with its size (what the end is found at). Fault::NoSource when it
// is none.
Failure OpenSource(const char* name, UniqueFd& source, std::int64_t& size);

// The size of an open source, or -1 when it has none. A file that reports
// a size it does not hold (those of /proc say 0, those of /sys a page) is
// counted by reading it, a piece at a time.
std::int64_t SourceSize(int source);

// Whether two open files are one: the same file, or the same block device
// under two names. False when either cannot be looked at.
bool IsSameFile(int first, int second);

// Whether the file is a regular file on a disk (not a device or a pipe).
bool IsDiskFile(int file);

// Standard input as a source of its own, taken before any file is opened;
// invalid when the caller left it closed.
UniqueFd TakeStandardInput();

// Gives standard input, output and error that the caller left closed a
// stand-in, before the run opens anything: a file the run opens would
// otherwise take the number, and a text meant for standard error would land
// in it (the block's own file, say). The stand-in fails every read and
// write as a closed one does, and is never taken for the caller's own.
bool StandInForClosedStreams();

bool IsTerminal(int file);

// Prints one of the run's texts (UTF-8) on `stream` and flushes it; false
// when it could not be printed. Texts are written as they stand, never used
// as a format: a file name may hold a '%'. Windows ends their lines with
// CRLF, and writes them to a console as the wide characters they are.
bool PrintText(std::FILE* stream, const char* text);

// The command line with every argument in UTF-8, which every name the run
// opens is taken in. POSIX hands argv over as it is; Windows rebuilds it
// from the wide command line, the only one that holds every name.
char** CommandLineInUtf8(int& argc, char** argv);
