#pragma once

// Names travel through the run as UTF-8; Windows takes them as UTF-16 in its
// wide-character calls, the only ones that reach every name a user can type.

#include <windows.h>
#include <io.h>

#include <string>

// Empty for a name that is not valid UTF-8 (or is empty): no file has it.
inline std::wstring WideName(const char* name) {
  if (name == nullptr || *name == '\0') return {};
  const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, nullptr, 0);
  if (size <= 1) return {};
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, wide.data(), size) != size) return {};
  wide.resize(static_cast<std::size_t>(size - 1));
  return wide;
}

inline std::string Utf8Name(const wchar_t* name) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, name, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return {};
  std::string utf8(static_cast<std::size_t>(size), '\0');
  if (WideCharToMultiByte(CP_UTF8, 0, name, -1, utf8.data(), size, nullptr, nullptr) != size) return {};
  utf8.resize(static_cast<std::size_t>(size - 1));
  return utf8;
}

// Where `path` names a file, whatever the current folder is later, as an
// extended path (\\?\C:\..., \\?\UNC\server\...), which neither MAX_PATH nor
// the clean-up of dots and spaces applies to: a temporary beside a
// destination whose folder takes 250 characters still opens. Device names
// (\\.\NUL) stay as they are. Empty when it cannot be found.
inline std::wstring FullName(const std::wstring& path) {
  const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) return {};
  std::wstring full(size, L'\0');
  const DWORD length = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
  if (length == 0 || length >= size) return {};
  full.resize(length);
  if (full.rfind(L"\\\\?\\", 0) == 0 || full.rfind(L"\\\\.\\", 0) == 0) return full;
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  if (full.size() >= 3 && full[1] == L':' && full[2] == L'\\') return L"\\\\?\\" + full;
  return full;
}
