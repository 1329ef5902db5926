// The destination on Windows. A file is replaced through a temporary in its
// folder that is delete-pending from its creation until the block in it is
// complete, so it vanishes however the process ends (even TerminateProcess);
// once complete it is kept and renamed over the destination by its handle.

#include "system/destination.h"

#include <aclapi.h>
#include <bcrypt.h>
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <string>
#include <vector>

#include "system/file_io.h"
#include "system/interrupt.h"
#include "system/handle-win32.h"
#include "system/utf16-win32.h"

namespace {

constexpr int kNameAttempts = 100;
// Another program holding the destination open (a viewer, a scanner) often
// lets go within moments.
constexpr int kRenameAttempts = 20;
constexpr DWORD kRenamePauseMs = 50;
// What the block's file takes over from the one it replaces.
constexpr DWORD kKeptAttributes =
    FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;


// Where `path` names the file, whatever the current folder is later.
std::wstring FullPath(const std::wstring& path) {
  const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) return {};
  std::wstring full(size, L'\0');
  const DWORD length = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
  if (length == 0 || length >= size) return {};
  full.resize(length);
  return full;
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
// become readable by more users than it was. Where the old file's cannot be
// read (no READ_CONTROL, a file system without them) there are none to keep.
// SetSecurityInfo returns its error rather than leaving it as the last one.
bool KeepSecurity(HANDLE old_file, HANDLE file) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(old_file, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                      &descriptor) != ERROR_SUCCESS) {
    return true;
  }
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  bool kept = true;
  if (dacl != nullptr && GetSecurityDescriptorControl(descriptor, &control, &revision)) {
    const SECURITY_INFORMATION what = DACL_SECURITY_INFORMATION | ((control & SE_DACL_PROTECTED) != 0
                                                                       ? PROTECTED_DACL_SECURITY_INFORMATION
                                                                       : UNPROTECTED_DACL_SECURITY_INFORMATION);
    const DWORD error = SetSecurityInfo(file, SE_FILE_OBJECT, what, nullptr, nullptr, dacl, nullptr);
    kept = error == ERROR_SUCCESS;
    if (!kept) SetLastError(error);
  }
  LocalFree(descriptor);
  return kept;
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

// A disk file written directly goes back to its old length.
void CutBack(int file, std::int64_t length) {
  if (length < 0) return;
  const HANDLE handle = HandleOf(file);
  LARGE_INTEGER at{};
  at.QuadPart = length;
  if (SetFilePointerEx(handle, at, nullptr, FILE_BEGIN)) (void)SetEndOfFile(handle);
}

}  // namespace

// Opening the name for writing, without creating or truncating it, asks the
// questions that replacing it would (access, a program holding it, a folder
// in its place) and changes nothing.
Failure OpenDestination(const char* path, Destination& destination) {
  const std::wstring wide = WideName(path);
  if (wide.empty()) return PlainFailure(Fault::Destination, "is no valid name");
  const std::wstring full = FullPath(wide);
  if (full.empty()) return SystemFailure(Fault::Destination, "cannot find where it is");
  HANDLE old = CreateFileW(wide.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES | READ_CONTROL,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  Failure failure;
  if (old == INVALID_HANDLE_VALUE) {
    failure = GetLastError() == ERROR_FILE_NOT_FOUND
                  ? StartTemp(destination, full, nullptr, 0)
                  : SystemFailure(Fault::Destination, "cannot open it for writing");
  } else if (GetFileType(old) != FILE_TYPE_DISK) {
    // NUL, COM1, a named pipe: nothing there to keep.
    failure = WriteDirectly(destination, WrapHandle(old, _O_WRONLY));
    old = INVALID_HANDLE_VALUE;
  } else {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(old, &info)) {
      failure = SystemFailure(Fault::Destination, "cannot look at it");
    } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
      // Wine run as root opens a read-only file for writing all the same;
      // Windows would refuse the rename over it after the copy.
      failure = PlainFailure(Fault::Destination, "is read-only");
    } else {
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

// A disk file written directly that is also the source would be overwritten
// while it is read: refused, where POSIX copies it over through a scratch
// file.
// The POSIX side changes the destination here; one interface serves both.
// cppcheck-suppress constParameter
Failure KeepApartFromSource(Destination& destination, int source) {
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
    failure = PlainFailure(Fault::Write, "cannot be copied over here");  // never chosen on Windows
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
  if (destination.delivery == Delivery::Replace && destination.file.Valid()) {
    (void)MarkForDeletion(HandleOf(destination.file.fd), true);
  }
  destination.file.Close();
  destination.target.Close();
  destination.temp.clear();
  ReleaseInterrupts(destination.interrupts);
}
