// The destination on Windows. A file is replaced through a temporary in its
// folder that is delete-pending from its creation until the block in it is
// complete, so it vanishes however the process ends (even TerminateProcess);
// once complete it is kept and renamed over the destination by its handle.

#include "system/destination.h"

// windows.h first: bcrypt.h takes its types from it.
#include <windows.h>
#include <bcrypt.h>
#include <fcntl.h>
#include <io.h>

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "system/file_io.h"
#include "system/interrupt.h"
#include "system/handle-win32.h"
#include "system/utf16-win32.h"

namespace {

constexpr int kNameAttempts = 100;
// Another program holding the destination open (a viewer, a scanner) often
// lets go within moments: opening it and renaming over it are each tried for
// about a second.
constexpr int kRenameAttempts = 20;
constexpr DWORD kRenamePauseMs = 50;
// A block copied over a file goes through a buffer of this size.
constexpr std::size_t kCopyOverBuffer = std::size_t{1} << 20;
// What the block's file takes over from the one it replaces.
constexpr DWORD kKeptAttributes =
    FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;


// `full` with every short (8.3) part of an existing name in its long form.
std::wstring LongName(const std::wstring& full) {
  const DWORD size = GetLongPathNameW(full.c_str(), nullptr, 0);
  if (size == 0) return full;
  std::wstring long_name(size, L'\0');
  const DWORD length = GetLongPathNameW(full.c_str(), long_name.data(), size);
  if (length == 0 || length >= size) return full;
  long_name.resize(length);
  return long_name;
}

std::wstring FolderOf(const std::wstring& full) {
  const std::size_t slash = full.find_last_of(L"\\/");
  return slash == std::wstring::npos ? L"." : full.substr(0, slash);
}

std::wstring TempName(int attempt) {
  static const wchar_t kLetters[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char noise[8] = {};
  // Without entropy the process id and the attempt still make the names
  // differ; CREATE_NEW keeps a clash harmless either way.
  if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, noise, sizeof noise, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
    const unsigned seed = static_cast<unsigned>(GetCurrentProcessId()) * 131U + static_cast<unsigned>(attempt);
    for (std::size_t i = 0; i < sizeof noise; ++i) noise[i] = static_cast<unsigned char>(seed >> (i % 4 * 8));
  }
  std::wstring name = L".velkris-";
  for (unsigned char c : noise) name += kLetters[c % (sizeof kLetters / sizeof kLetters[0] - 1)];
  return name + L".tmp";
}

bool MarkForDeletion(HANDLE file, bool pending) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = pending ? TRUE : FALSE;
  return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

// The old file's access rules go with its name: a replaced file must not
// become readable by more users than it was. The descriptor's DACL is set
// as it stands, inherited entries, protection and all: SetSecurityInfo would
// merge the folder's inheritable entries into an unprotected one, and the
// temporary starts with those. Where the old file's cannot be read (no
// READ_CONTROL, a file system without them) there are none to keep.
bool KeepSecurity(HANDLE old_file, HANDLE file) {
  DWORD size = 0;
  if (GetKernelObjectSecurity(old_file, DACL_SECURITY_INFORMATION, nullptr, 0, &size) ||
      GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) {
    return true;
  }
  std::vector<unsigned char> descriptor(size);
  if (!GetKernelObjectSecurity(old_file, DACL_SECURITY_INFORMATION, descriptor.data(), size, &size)) return true;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  if (!GetSecurityDescriptorControl(descriptor.data(), &control, &revision) ||
      !GetSecurityDescriptorDacl(descriptor.data(), &present, &dacl, &defaulted)) {
    return false;
  }
  // No DACL to carry: a file system without access rules.
  if (!present) return true;
  SECURITY_INFORMATION what = DACL_SECURITY_INFORMATION;
  what |= (control & SE_DACL_PROTECTED) != 0 ? PROTECTED_DACL_SECURITY_INFORMATION
                                             : UNPROTECTED_DACL_SECURITY_INFORMATION;
  return SetKernelObjectSecurity(file, what, descriptor.data()) != 0;
}

// Written directly: a disk file among them (standard output sent to a file)
// keeps its length, to be cut back to if the block fails, and holds
// interrupts back meanwhile.
Failure WriteDirectly(Destination& destination, UniqueFd file) {
  if (!file.Valid()) return SystemFailure(Fault::Destination, "cannot open it for writing");
  destination.delivery = Delivery::Direct;
  destination.file = std::move(file);
  const HANDLE handle = HandleOf(destination.file.fd);
  if (GetFileType(handle) != FILE_TYPE_DISK) return {};
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(handle, &size)) return SystemFailure(Fault::Destination, "cannot find its length");
  destination.length_before = size.QuadPart;
  if (!HoldInterrupts(destination.interrupts)) {
    return SystemFailure(Fault::Destination, "cannot hold back interrupts");
  }
  return {};
}

// A new name longer than its file system takes would only be refused by the
// rename, once the block is copied (wine reports it as merely not found).
bool NameFits(HANDLE in_folder, const std::wstring& full) {
  DWORD longest = 0;
  if (!GetVolumeInformationByHandleW(in_folder, nullptr, 0, nullptr, &longest, nullptr, nullptr, 0)) return true;
  const std::size_t slash = full.find_last_of(L"\\/");
  const std::size_t length = full.size() - (slash == std::wstring::npos ? 0 : slash + 1);
  return length <= longest;
}

// The block goes to a temporary beside `full`; `old` is the file now there
// (with its attributes), or nullptr for a new name.
Failure StartTemp(Destination& destination, const std::wstring& full, HANDLE old, DWORD attributes) {
  // Held back before the temporary exists, so that no interrupt can come
  // between its creation and the mark that makes it vanish.
  if (!HoldInterrupts(destination.interrupts)) {
    return SystemFailure(Fault::Destination, "cannot hold back interrupts");
  }
  const char* const no_temp = "cannot create a file beside it";
  const std::wstring folder = FolderOf(full);
  HANDLE temp = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < kNameAttempts && temp == INVALID_HANDLE_VALUE; ++attempt) {
    const std::wstring name = folder + L"\\" + TempName(attempt);
    temp = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE | WRITE_DAC, FILE_SHARE_READ, nullptr,
                       CREATE_NEW, (attributes & kKeptAttributes) | FILE_ATTRIBUTE_NORMAL, nullptr);
    if (temp == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) {
      return SystemFailure(Fault::Destination, no_temp);
    }
    if (temp != INVALID_HANDLE_VALUE) destination.temp = Utf8Name(name.c_str());
  }
  if (temp == INVALID_HANDLE_VALUE) return SystemFailure(Fault::Destination, no_temp);
  if (!MarkForDeletion(temp, true)) {
    const Failure failure = SystemFailure(Fault::Destination, "cannot mark the file beside it for removal");
    CloseHandle(temp);
    DeleteFileW(WideName(destination.temp.c_str()).c_str());
    return failure;
  }
  destination.delivery = Delivery::Replace;
  destination.file = WrapHandle(temp, _O_RDWR);
  if (!destination.file.Valid()) return SystemFailure(Fault::Destination, no_temp);
  destination.name = Utf8Name(full.c_str());
  destination.existed = old != nullptr;
  if (old == nullptr && !NameFits(temp, full)) {
    return PlainFailure(Fault::Destination, "is a name longer than its file system takes");
  }
  if (old != nullptr && !KeepSecurity(old, temp)) {
    return SystemFailure(Fault::Destination, "cannot give the new file its access rules");
  }
  return {};
}

// Renames the complete temporary over the destination by its handle,
// waiting a little for a program that holds the destination open.
bool RenameOver(HANDLE file, const std::wstring& full) {
  const std::size_t bytes = sizeof(FILE_RENAME_INFO) + full.size() * sizeof(wchar_t);
  std::vector<unsigned char> storage(bytes, 0);
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(storage.data());
  rename->ReplaceIfExists = TRUE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(full.size() * sizeof(wchar_t));
  std::copy(full.begin(), full.end(), rename->FileName);
  for (int attempt = 0;; ++attempt) {
    if (SetFileInformationByHandle(file, FileRenameInfo, rename, static_cast<DWORD>(bytes))) return true;
    const DWORD error = GetLastError();
    if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) || attempt + 1 == kRenameAttempts) {
      return false;
    }
    Sleep(kRenamePauseMs);
  }
}

// Whether two handles are one file.
bool SameFile(HANDLE one, HANDLE other) {
  BY_HANDLE_FILE_INFORMATION a{};
  BY_HANDLE_FILE_INFORMATION b{};
  return GetFileInformationByHandle(one, &a) && GetFileInformationByHandle(other, &b) &&
         a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

// The run's own standard output or error when it is `file`: the caller sent
// it there (`>> LOG.TXT`) and holds the file open, so that it can be neither
// opened for writing (cmd shares it for reading only) nor renamed over.
HANDLE StandardHandleOn(HANDLE file) {
  for (const DWORD which : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    const HANDLE standard = GetStdHandle(which);
    if (standard != nullptr && standard != INVALID_HANDLE_VALUE && GetFileType(standard) == FILE_TYPE_DISK &&
        SameFile(standard, file)) {
      return standard;
    }
  }
  return nullptr;
}

// The caller's file behind a standard handle cannot be replaced: the block
// goes to a temporary and is copied over it once complete, as on POSIX for
// a file that can be written but not replaced, through a copy of `handle`.
// That must be able to cut the file (not merely append), which setting its
// end where it stands asks without changing anything.
Failure StartCopyOver(Destination& destination, const std::wstring& full, HANDLE handle) {
  HANDLE own = INVALID_HANDLE_VALUE;
  if (!DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &own, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
    return SystemFailure(Fault::Destination, "cannot open it for writing");
  }
  UniqueFd target = WrapHandle(own, _O_WRONLY);
  if (!target.Valid()) return SystemFailure(Fault::Destination, "cannot open it for writing");
  LARGE_INTEGER size{};
  FILE_END_OF_FILE_INFO end{};
  if (!GetFileSizeEx(own, &size)) return SystemFailure(Fault::Destination, "cannot find its length");
  end.EndOfFile = size;
  if (!SetFileInformationByHandle(own, FileEndOfFileInfo, &end, sizeof end)) {
    return SystemFailure(Fault::Destination, "cannot open it for writing");
  }
  if (Failure failure = StartTemp(destination, full, nullptr, 0)) return failure;
  destination.delivery = Delivery::CopyOver;
  destination.target = std::move(target);
  destination.from_start = true;
  return {};
}

// The complete block, copied from its temporary over the destination from
// its start, which is then cut to the block's length.
Failure CopyOver(const Destination& destination) {
  const char* const failed = "cannot copy the block over it";
  const HANDLE target = HandleOf(destination.target.fd);
  const std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[kCopyOverBuffer]);
  if (!buffer) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return SystemFailure(Fault::Write, failed);
  }
  LARGE_INTEGER start{};
  if (!SetFilePointerEx(target, start, nullptr, FILE_BEGIN)) return SystemFailure(Fault::Write, failed);
  for (std::uint64_t offset = 0;;) {
    const std::int64_t n = ReadAt(destination.file.fd, buffer.get(), kCopyOverBuffer, offset);
    if (n < 0) return SystemFailure(Fault::Write, failed);
    if (n == 0) break;
    if (!WriteAll(destination.target.fd, buffer.get(), static_cast<std::size_t>(n))) {
      return SystemFailure(Fault::Write, failed);
    }
    offset += static_cast<std::uint64_t>(n);
  }
  if (!SetEndOfFile(target)) return SystemFailure(Fault::Write, failed);
  if (destination.sync && !FlushFileBuffers(target)) return SystemFailure(Fault::Write, "cannot sync the block");
  return {};
}

// A disk file written directly goes back to its old length.
void CutBack(int file, std::int64_t length) {
  if (length < 0) return;
  const HANDLE handle = HandleOf(file);
  LARGE_INTEGER at{};
  at.QuadPart = length;
  if (SetFilePointerEx(handle, at, nullptr, FILE_BEGIN)) (void)SetEndOfFile(handle);
}

// Opens the name to look at it without reading or writing, which no
// program's sharing stands against.
HANDLE OpenToLookAt(const std::wstring& name) {
  return CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES | READ_CONTROL,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Opening the name for writing, without creating or truncating it, asks the
// questions that replacing it would (access, a program holding it, a folder
// in its place) and changes nothing. A program that holds it open sharing
// reading only (as most viewers do) is waited for as the rename would be.
HANDLE OpenToProbe(const std::wstring& name) {
  HANDLE old = INVALID_HANDLE_VALUE;
  for (int attempt = 0;; ++attempt) {
    old = CreateFileW(name.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES | READ_CONTROL,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (old != INVALID_HANDLE_VALUE || GetLastError() != ERROR_SHARING_VIOLATION) return old;
    // The caller's own redirection (`>> LOG.TXT`) does not let go while the
    // run lasts: no use waiting for it.
    const HANDLE looked = OpenToLookAt(name);
    const bool ours = looked != INVALID_HANDLE_VALUE && StandardHandleOn(looked) != nullptr;
    if (looked != INVALID_HANDLE_VALUE) CloseHandle(looked);
    if (ours || attempt + 1 == kRenameAttempts) {
      SetLastError(ERROR_SHARING_VIOLATION);
      return INVALID_HANDLE_VALUE;
    }
    Sleep(kRenamePauseMs);
  }
}

}  // namespace

Failure OpenDestination(const char* path, Destination& destination) {
  const std::wstring wide = WideName(path);
  if (wide.empty()) return PlainFailure(Fault::Destination, "is no valid name");
  std::wstring full = FullName(wide);
  if (full.empty()) return SystemFailure(Fault::Destination, "cannot find where it is");
  // `out.raw:stream` names a stream of out.raw: no file renames into one, and
  // writing it in place could leave it half-written.
  const std::size_t slash = full.find_last_of(L'\\');
  const bool device = full.rfind(L"\\\\.\\", 0) == 0;
  if (!device && full.find(L':', slash == std::wstring::npos ? 0 : slash) != std::wstring::npos) {
    return PlainFailure(Fault::Destination, "names a stream of a file, which cannot be replaced safely");
  }
  HANDLE old = OpenToProbe(full);
  Failure failure;
  if (old == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    HANDLE standard = nullptr;
    if (error == ERROR_SHARING_VIOLATION) {
      const HANDLE looked = OpenToLookAt(full);
      if (looked != INVALID_HANDLE_VALUE) {
        standard = StandardHandleOn(looked);
        CloseHandle(looked);
      }
    }
    if (error == ERROR_FILE_NOT_FOUND) {
      failure = StartTemp(destination, full, nullptr, 0);
    } else if (standard != nullptr) {
      failure = StartCopyOver(destination, full, standard);
    } else if (error == ERROR_SHARING_VIOLATION) {
      SetLastError(error);
      failure = SystemFailure(Fault::Write, "is held open by another program");
    } else {
      SetLastError(error);
      failure = SystemFailure(Fault::Destination, "cannot open it for writing");
    }
  } else if (GetFileType(old) != FILE_TYPE_DISK) {
    // NUL, COM1, a named pipe: nothing there to keep.
    failure = WriteDirectly(destination, WrapHandle(old, _O_WRONLY));
    old = INVALID_HANDLE_VALUE;
  } else {
    BY_HANDLE_FILE_INFORMATION info{};
    const HANDLE standard = StandardHandleOn(old);
    if (!GetFileInformationByHandle(old, &info)) {
      failure = SystemFailure(Fault::Destination, "cannot look at it");
    } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
      // Wine run as root opens a read-only file for writing all the same;
      // Windows would refuse the rename over it after the copy.
      failure = PlainFailure(Fault::Destination, "is read-only");
    } else if (standard != nullptr) {
      // Through the handle opened here, which may cut the file where the
      // caller's may only append.
      failure = StartCopyOver(destination, full, old);
    } else {
      // A short (8.3) name would be the new file's only name: it takes the
      // old one's long name.
      full = LongName(full);
      failure = StartTemp(destination, full, old, info.dwFileAttributes);
    }
  }
  // Closed before the rename: a name with open handles cannot be renamed over.
  if (old != INVALID_HANDLE_VALUE && !CloseHandle(old) && !failure) {
    failure = SystemFailure(Fault::Destination, "cannot close it");
  }
  if (failure) DiscardDestination(destination);
  return failure;
}

Failure OpenStandardOutput(Destination& destination) {
  // A handle of its own, so that closing it reports the end of the writes
  // as closing a file would, and standard output stays open.
  HANDLE own = INVALID_HANDLE_VALUE;
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  if (output == nullptr || output == INVALID_HANDLE_VALUE) {
    return PlainFailure(Fault::Destination, "is closed");
  }
  if (!DuplicateHandle(GetCurrentProcess(), output, GetCurrentProcess(), &own, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
    return SystemFailure(Fault::Destination, "cannot open it for writing");
  }
  return WriteDirectly(destination, WrapHandle(own, _O_WRONLY));
}

namespace {

// The source under the name a block takes: Windows renames over no file
// that is open, however it is shared, and with --tiles the source stays open
// for the tiles after this one. Its bytes go to a scratch copy beside the
// destination that vanishes as it closes, however the process ends, and the
// run goes on reading that under the same number.
Failure ReadFromScratchCopy(const Destination& destination, int source) {
  const char* const failed = "cannot copy the source aside to be replaced";
  const std::wstring folder = FolderOf(WideName(destination.name.c_str()));
  HANDLE scratch = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < kNameAttempts && scratch == INVALID_HANDLE_VALUE; ++attempt) {
    const std::wstring name = folder + L"\\" + TempName(attempt);
    scratch = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                          nullptr, CREATE_NEW,
                          FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (scratch == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
  }
  UniqueFd copy = WrapHandle(scratch, _O_RDWR);
  if (!copy.Valid()) return SystemFailure(Fault::Destination, failed);
  const std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[kCopyOverBuffer]);
  if (!buffer) return NoMemory();
  for (std::uint64_t offset = 0;;) {
    if (InterruptPending(&destination.interrupts)) return Interrupted();
    const std::int64_t n = ReadAt(source, buffer.get(), kCopyOverBuffer, offset);
    if (n < 0) return ReadFailure(offset);
    if (n == 0) break;
    if (!WriteAll(copy.fd, buffer.get(), static_cast<std::size_t>(n))) return SystemFailure(Fault::Write, failed);
    offset += static_cast<std::uint64_t>(n);
  }
  // The source's number now stands for the copy; its own handle closes.
  if (_dup2(copy.fd, source) != 0) return SystemFailure(Fault::Destination, failed);
  return {};
}

}  // namespace

// A disk file written directly that is also the source would be overwritten
// while it is read: refused, where POSIX copies it over through a scratch
// file. A file to be replaced that is the source is read from a scratch copy.
// The POSIX side changes the destination here; one interface serves both.
// cppcheck-suppress constParameter
Failure KeepApartFromSource(Destination& destination, int source) {
  if (destination.delivery == Delivery::Replace && destination.existed) {
    const HANDLE looked = OpenToLookAt(WideName(destination.name.c_str()));
    const bool same = looked != INVALID_HANDLE_VALUE && SameFile(looked, HandleOf(source));
    if (looked != INVALID_HANDLE_VALUE) CloseHandle(looked);
    return same ? ReadFromScratchCopy(destination, source) : Failure{};
  }
  if (destination.delivery != Delivery::Direct || destination.length_before < 0) return {};
  BY_HANDLE_FILE_INFORMATION written{};
  BY_HANDLE_FILE_INFORMATION read{};
  // Wine cannot tell which file a standard handle it inherited from Unix
  // is (ERROR_INVALID_HANDLE): such a file was opened by the caller, not
  // by name, and is taken to be apart.
  if (!GetFileInformationByHandle(HandleOf(destination.file.fd), &written) ||
      !GetFileInformationByHandle(HandleOf(source), &read)) {
    if (GetLastError() == ERROR_INVALID_HANDLE) return {};
    return SystemFailure(Fault::Destination, "cannot tell it from the source");
  }
  if (written.dwVolumeSerialNumber != read.dwVolumeSerialNumber ||
      written.nFileIndexHigh != read.nFileIndexHigh || written.nFileIndexLow != read.nFileIndexLow) {
    return {};
  }
  return PlainFailure(Fault::Destination, "is the source itself");
}

Failure CommitDestination(Destination& destination) {
  Failure failure;
  // --sync: the block reaches the disk before it takes the name. A pipe is
  // not flushed, which would wait for its reader.
  const HANDLE written = HandleOf(destination.file.fd);
  if (destination.sync && GetFileType(written) == FILE_TYPE_DISK && !FlushFileBuffers(written)) {
    failure = SystemFailure(Fault::Write, "cannot sync the block");
    DiscardDestination(destination);
    return failure;
  }
  if (destination.delivery == Delivery::Replace) {
    const HANDLE file = written;
    // Kept from here on: an interrupt is held back until the rename is done
    // or the mark is set again.
    if (!MarkForDeletion(file, false)) failure = SystemFailure(Fault::Write, "cannot keep the block's file");
    if (!failure && !RenameOver(file, WideName(destination.name.c_str()))) {
      failure = SystemFailure(Fault::Write, "cannot give the block its name");
    }
    if (failure) {
      DiscardDestination(destination);
      return failure;
    }
    destination.temp.clear();
  } else if (destination.delivery == Delivery::CopyOver) {
    // The temporary stays delete-pending and vanishes as it closes.
    failure = CopyOver(destination);
    if (!destination.target.Close() && !failure) failure = SystemFailure(Fault::Write, "cannot close it");
    destination.temp.clear();
  }
  // A replaced file is in place by now; its close failing is still a failed
  // write, as a delayed error would be.
  if (!destination.file.Close() && !failure) failure = SystemFailure(Fault::Write, "cannot close it");
  if (!ReleaseInterrupts(destination.interrupts) && !failure) {
    failure = SystemFailure(Fault::Write, "cannot let interrupts through");
  }
  return failure;
}

void DiscardDestination(Destination& destination) {
  if (destination.delivery == Delivery::Direct && destination.file.Valid()) {
    CutBack(destination.file.fd, destination.length_before);
  }
  // The temporary vanishes with its handle once marked again.
  if ((destination.delivery == Delivery::Replace || destination.delivery == Delivery::CopyOver) &&
      destination.file.Valid()) {
    (void)MarkForDeletion(HandleOf(destination.file.fd), true);
  }
  destination.file.Close();
  destination.target.Close();
  destination.temp.clear();
  ReleaseInterrupts(destination.interrupts);
}
