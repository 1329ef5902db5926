#include "system/failure.h"

#include <windows.h>

#include <string>

#include "system/utf16-win32.h"

int LastSystemError() { return static_cast<int>(GetLastError()); }

// FormatMessage's text, which ends in ".\r\n"; the line end goes, the
// system's words stay as they are.
std::string SystemReason(int code) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  if (length == 0 || text == nullptr) return "error " + std::to_string(static_cast<DWORD>(code));
  std::wstring wide(text, length);
  LocalFree(text);
  while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L' ')) wide.pop_back();
  return Utf8Name(wide.c_str());
}
