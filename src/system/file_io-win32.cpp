// The run's files on Windows. Files stay the C library's small numbers, each
// wrapping a HANDLE (_open_osfhandle), but every read and write goes to the
// handle itself: the C library's text mode would add CRs and stop at 0x1A.

#include "system/file_io.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <thread>

#include "system/handle-win32.h"
#include "system/utf16-win32.h"

namespace {

// ReadFile and WriteFile take a DWORD count.
constexpr std::size_t kMostPerCall = std::size_t{1} << 30;
// A batch of rows is gathered into one buffer of up to this size: Windows
// has no gathered write for ordinary handles, and one call per row would cost
// more than the copy.
constexpr std::size_t kGatherLimit = std::size_t{1} << 20;
constexpr DWORD kLongestWaitMs = 20;
// A pipe gives at most what it buffers at a time.
constexpr DWORD kMostAside = 1 << 16;

bool WriteHandle(HANDLE handle, const unsigned char* bytes, std::size_t count) {
  while (count > 0) {
    const DWORD now = static_cast<DWORD>(std::min(count, kMostPerCall));
    DWORD written = 0;
    // A zero-byte write would make this loop spin; treat it as the failure it is.
    if (!WriteFile(handle, bytes, now, &written, nullptr)) return false;
    if (written == 0) {
      SetLastError(ERROR_WRITE_FAULT);
      return false;
    }
    bytes += written;
    count -= written;
  }
  return true;
}


}  // namespace

bool CloseFile(int file) { return _close(file) == 0; }

std::int64_t ReadAt(int file, unsigned char* buffer, std::size_t count, std::uint64_t offset,
                    std::uint64_t* failed_at) {
  if (offset >= kPastAnyEnd) return 0;
  count = static_cast<std::size_t>(std::min<std::uint64_t>(count, kPastAnyEnd - offset));
  const HANDLE handle = HandleOf(file);
  std::size_t done = 0;
  while (done < count) {
    // The offset travels with each read, 64 bits wide.
    OVERLAPPED at{};
    const std::uint64_t where = offset + done;
    at.Offset = static_cast<DWORD>(where);
    at.OffsetHigh = static_cast<DWORD>(where >> 32);
    DWORD got = 0;
    const DWORD now = static_cast<DWORD>(std::min(count - done, kMostPerCall));
    if (!ReadFile(handle, buffer + done, now, &got, &at)) {
      // Reading at the end is an error here, where POSIX reads nothing.
      if (GetLastError() == ERROR_HANDLE_EOF || GetLastError() == ERROR_BROKEN_PIPE) break;
      if (failed_at != nullptr) *failed_at = where;
      return -1;
    }
    if (got == 0) break;
    done += got;
  }
  return static_cast<std::int64_t>(done);
}

// Windows scatters a read only into whole pages of unbuffered files, so
// each row is read on its own.
std::int64_t ReadRowsAt(int file, unsigned char* rows, unsigned char* /*gap*/, std::size_t width,
                        std::size_t step, std::size_t count, std::uint64_t offset,
                        std::uint64_t* failed_at) {
  return ReadEachRowAt(file, rows, width, step, count, offset, failed_at);
}

std::size_t RowsPerCall() { return 1; }

// Windows takes its read-ahead hint when a file is opened, not later.
void WillReadInOrder(int /*file*/) {}

bool WritePieces(int file, Piece* pieces, int count) {
  const HANDLE handle = HandleOf(file);
  count = std::min(count, kMaxPieces);
  if (count == 1) return WriteHandle(handle, pieces[0].bytes, pieces[0].count);
  std::size_t total = 0;
  for (int k = 0; k < count; ++k) total += pieces[k].count;
  const std::size_t room = std::min(total, kGatherLimit);
  const std::unique_ptr<unsigned char[]> gathered(new (std::nothrow) unsigned char[room]);
  if (!gathered) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  std::size_t held = 0;
  for (int k = 0; k < count; ++k) {
    const Piece& piece = pieces[k];
    if (held + piece.count > room) {
      if (!WriteHandle(handle, gathered.get(), held)) return false;
      held = 0;
    }
    if (piece.count > room) {
      if (!WriteHandle(handle, piece.bytes, piece.count)) return false;
      continue;
    }
    std::copy(piece.bytes, piece.bytes + piece.count, gathered.get() + held);
    held += piece.count;
  }
  return WriteHandle(handle, gathered.get(), held);
}

bool WriteAll(int file, const unsigned char* buffer, std::size_t count) {
  return WriteHandle(HandleOf(file), buffer, count);
}

// Reserving the block's size up front finds a full disk before anything is
// copied. Only a fresh, empty disk file gets it; the allocation does not
// move the end of the file, so nothing is added where the block does not
// go. File systems without the call (and wine) go without.
bool ReserveSpace(int file, std::uint64_t size) {
  const HANDLE handle = HandleOf(file);
  LARGE_INTEGER length{};
  if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileSizeEx(handle, &length) || length.QuadPart != 0) {
    return true;
  }
  FILE_ALLOCATION_INFO reserve{};
  reserve.AllocationSize.QuadPart = static_cast<LONGLONG>(std::min<std::uint64_t>(size, kPastAnyEnd));
  if (SetFileInformationByHandle(handle, FileAllocationInfo, &reserve, sizeof reserve)) return true;
  return GetLastError() != ERROR_DISK_FULL;
}

// Windows has no file-to-file copy at chosen offsets.
SpanCopy CopyInKernel(int /*source*/, int /*destination*/, std::uint64_t /*offset*/, std::size_t /*count*/,
                      std::size_t& done) {
  done = 0;
  return SpanCopy::Unsupported;
}

// `error` may be another thread's: it is made this one's last error, which
// the failure is taken from.
StreamRead Outcome(bool read, DWORD error, DWORD n, std::size_t& got) {
  if (!read) {
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return StreamRead::Ended;
    SetLastError(error);
    return StreamRead::Failed;
  }
  if (n == 0) return StreamRead::Ended;
  got = n;
  return StreamRead::Got;
}

// One read of a pipe that cannot be looked into, done by a thread of its own
// into a buffer of its own: given up on an interrupt, the read may still
// complete before the process ends, and must land where nothing else lives.
struct ReadOnItsOwn {
  HANDLE handle;
  std::unique_ptr<unsigned char[]> bytes;
  DWORD want;
  DWORD n = 0;
  DWORD error = 0;
  bool read = false;
  std::atomic<bool> done{false};
};

StreamRead ReadAside(HANDLE handle, unsigned char* buffer, DWORD want, std::size_t& got,
                     const HeldInterrupts& interrupts) {
  auto job = std::make_shared<ReadOnItsOwn>();
  job->handle = handle;
  job->want = want;
  job->bytes.reset(new (std::nothrow) unsigned char[want]);
  if (job->bytes == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return StreamRead::Failed;
  }
  try {
    std::thread([job] {
      job->read = ReadFile(job->handle, job->bytes.get(), job->want, &job->n, nullptr) != 0;
      job->error = job->read ? 0 : GetLastError();
      job->done.store(true);
    }).detach();
  } catch (const std::system_error&) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return StreamRead::Failed;
  }
  for (DWORD wait = 0; !job->done.load(); wait = std::min<DWORD>(wait + 1, kLongestWaitMs)) {
    if (InterruptPending(&interrupts)) return StreamRead::Interrupted;
    Sleep(wait);
  }
  std::copy_n(job->bytes.get(), job->n, buffer);
  return Outcome(job->read, job->error, job->n, got);
}

// A blocking ReadFile on a silent pipe cannot be cancelled, and would keep a
// held-back Ctrl-C from ending the run: a pipe is only read once it has
// something, looked at in waits that lengthen while it stays silent.
StreamRead ReadStream(int file, unsigned char* buffer, std::size_t room, std::size_t& got,
                      const HeldInterrupts* interrupts) {
  got = 0;
  const HANDLE handle = HandleOf(file);
  DWORD want = static_cast<DWORD>(std::min(room, kMostPerCall));
  if (GetFileType(handle) == FILE_TYPE_PIPE) {
    for (DWORD wait = 0;; wait = std::min<DWORD>(wait + 1, kLongestWaitMs)) {
      DWORD available = 0;
      if (!PeekNamedPipe(handle, nullptr, 0, nullptr, &available, nullptr)) {
        if (GetLastError() == ERROR_BROKEN_PIPE) return StreamRead::Ended;
        // A pipe that cannot be looked into (wine's, inherited from Unix:
        // ERROR_NOT_SUPPORTED) is read as it comes, aside while interrupts
        // are held back.
        if (InterruptPending(interrupts)) return StreamRead::Interrupted;
        if (interrupts != nullptr && interrupts->holding) {
          return ReadAside(handle, buffer, std::min<DWORD>(want, kMostAside), got, *interrupts);
        }
        break;
      }
      if (available > 0) {
        want = std::min(want, available);
        break;
      }
      if (InterruptPending(interrupts)) return StreamRead::Interrupted;
      Sleep(wait);
    }
  }
  DWORD n = 0;
  const bool read = ReadFile(handle, buffer, want, &n, nullptr) != 0;
  return Outcome(read, read ? 0 : GetLastError(), n, got);
}

// Windows pipes keep the size their creator gave them.
void WidenPipe(int /*file*/) {}

// Devices have no size (reading finds their end), pipes none at all.
std::int64_t SourceSize(int source) {
  const HANDLE handle = HandleOf(source);
  switch (GetFileType(handle)) {
    case FILE_TYPE_DISK: {
      LARGE_INTEGER size{};
      return GetFileSizeEx(handle, &size) ? size.QuadPart : -1;
    }
    case FILE_TYPE_CHAR:
      return 0;
    default:
      return -1;
  }
}

// Opened for reading only, sharing everything: the tool never writes to its
// source and must not keep others from it. A folder does not open without
// FILE_FLAG_BACKUP_SEMANTICS, so it is no source; pipes are refused.
Failure OpenSource(const char* name, UniqueFd& source, std::int64_t& size) {
  source = UniqueFd();
  if (name == nullptr) return PlainFailure(Fault::NoSource, nullptr);
  const std::wstring wide = WideName(name);
  if (wide.empty()) return PlainFailure(Fault::NoSource, "is no valid name");
  const std::wstring full = FullName(wide);
  if (full.empty()) return SystemFailure(Fault::NoSource, "cannot find where it is");
  UniqueFd file = WrapHandle(CreateFileW(full.c_str(), GENERIC_READ,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr),
                             _O_RDONLY);
  if (!file.Valid()) return SystemFailure(Fault::NoSource, "cannot open it");
  const DWORD type = GetFileType(HandleOf(file.fd));
  if (type != FILE_TYPE_DISK && type != FILE_TYPE_CHAR) {
    return PlainFailure(Fault::NoSource, "is neither a file nor a device");
  }
  size = SourceSize(file.fd);
  if (size < 0) return SystemFailure(Fault::NoSource, "cannot find its size");
  source = std::move(file);
  return {};
}

bool IsSameFile(int first, int second) {
  const HANDLE a = HandleOf(first);
  const HANDLE b = HandleOf(second);
  // Only files on a disk have an index to tell them by; pipes and consoles
  // are taken to be apart.
  if (GetFileType(a) != FILE_TYPE_DISK || GetFileType(b) != FILE_TYPE_DISK) return false;
  BY_HANDLE_FILE_INFORMATION one{};
  BY_HANDLE_FILE_INFORMATION other{};
  if (!GetFileInformationByHandle(a, &one) || !GetFileInformationByHandle(b, &other)) return false;
  return one.dwVolumeSerialNumber == other.dwVolumeSerialNumber && one.nFileIndexHigh == other.nFileIndexHigh &&
         one.nFileIndexLow == other.nFileIndexLow;
}

bool IsDiskFile(int file) { return GetFileType(HandleOf(file)) == FILE_TYPE_DISK; }

// Windows hands no numbered descriptors on: a file the run opens never
// takes a closed stream's place.
bool StandInForClosedStreams() { return true; }

// A handle of its own, so that closing it leaves standard input open.
UniqueFd TakeStandardInput() {
  HANDLE own = INVALID_HANDLE_VALUE;
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (input == nullptr || input == INVALID_HANDLE_VALUE ||
      !DuplicateHandle(GetCurrentProcess(), input, GetCurrentProcess(), &own, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
    return UniqueFd();
  }
  return WrapHandle(own, _O_RDONLY);
}

// A console, not merely a character device (NUL is one too).
bool IsTerminal(int file) {
  DWORD mode = 0;
  return GetConsoleMode(HandleOf(file), &mode) != 0;
}

namespace {

// An argument in UTF-8. An unpaired surrogate, which Windows names may hold
// but no UTF-8 can, is kept as the three bytes it would take if it could:
// they are no valid UTF-8, so such a name is refused where it is opened
// instead of standing for another name (U+FFFD) that may be someone's file.
std::string ArgumentInUtf8(const wchar_t* arg) {
  std::string utf8;
  for (const wchar_t* c = arg; *c != L'\0'; ++c) {
    std::uint32_t code = static_cast<std::uint16_t>(*c);
    if (code >= 0xD800 && code < 0xDC00 && c[1] >= 0xDC00 && c[1] < 0xE000) {
      code = 0x10000 + ((code - 0xD800) << 10) + (static_cast<std::uint16_t>(c[1]) - 0xDC00U);
      ++c;
    }
    if (code < 0x80) {
      utf8 += static_cast<char>(code);
    } else if (code < 0x800) {
      utf8 += static_cast<char>(0xC0 | code >> 6);
      utf8 += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      utf8 += static_cast<char>(0xE0 | code >> 12);
      utf8 += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      utf8 += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      utf8 += static_cast<char>(0xF0 | code >> 18);
      utf8 += static_cast<char>(0x80 | (code >> 12 & 0x3F));
      utf8 += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      utf8 += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return utf8;
}

}  // namespace

// The C runtime's narrow arguments lose every character outside the code
// page; the wide command line has them all. Converted once, they live as
// long as the process, as argv does.
char** CommandLineInUtf8(int& argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return argv;
  auto* const utf8 = new (std::nothrow) char*[static_cast<std::size_t>(count) + 1];
  if (utf8 == nullptr) return argv;
  for (int i = 0; i < count; ++i) {
    const std::string arg = ArgumentInUtf8(wide[i]);
    utf8[i] = new (std::nothrow) char[arg.size() + 1];
    if (utf8[i] == nullptr) return argv;
    std::copy(arg.c_str(), arg.c_str() + arg.size() + 1, utf8[i]);
  }
  utf8[count] = nullptr;
  LocalFree(wide);
  argc = count;
  return utf8;
}

bool PrintText(std::FILE* stream, const char* text) {
  const HANDLE out = HandleOf(_fileno(stream));
  DWORD mode = 0;
  // Redirected, the C runtime's text mode adds the CR before each LF.
  if (out == INVALID_HANDLE_VALUE || GetConsoleMode(out, &mode) == 0) {
    return std::fputs(text, stream) >= 0 && std::fflush(stream) == 0;
  }
  // A console shows any name typed, whatever its code page, only through
  // its wide-character output. Bytes that are no UTF-8 show as U+FFFD.
  if (std::fflush(stream) != 0) return false;
  const int size = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  if (size <= 0) return false;
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  if (MultiByteToWideChar(CP_UTF8, 0, text, -1, wide.data(), size) != size) return false;
  wide.resize(static_cast<std::size_t>(size - 1));
  std::wstring lines;
  for (const wchar_t c : wide) {
    if (c == L'\n') lines += L'\r';
    lines += c;
  }
  for (std::size_t done = 0; done < lines.size();) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(lines.size() - done, 16384));
    if (WriteConsoleW(out, lines.data() + done, chunk, &written, nullptr) == 0 || written == 0) return false;
    done += written;
  }
  return true;
}
