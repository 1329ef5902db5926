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

