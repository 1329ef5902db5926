// What windows/test needs of a Windows program besides velkris.exe itself,
// run under wine next to it:
//
//   hold FILE MS          opens FILE sharing reading only, as a viewer does,
//                         creates FILE.held once it holds it, lets go MS
//                         milliseconds later
//   dacl FILE             prints FILE's DACL in SDDL
//   short FILE            prints FILE's short (8.3) name
//   run EXE ARG...        runs EXE with ARGs, where each \uD800 in an ARG
//                         stands for an unpaired surrogate (no UTF-8 can
//                         carry one); ends with EXE's status

#include <windows.h>
#include <sddl.h>
#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

int Hold(const wchar_t* name, const wchar_t* ms) {
  const HANDLE file =
      CreateFileW(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 2;
  const std::wstring marker = std::wstring(name) + L".held";
  const HANDLE held = CreateFileW(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                  nullptr);
  if (held == INVALID_HANDLE_VALUE) return 3;
  CloseHandle(held);
  Sleep(static_cast<DWORD>(std::wcstoul(ms, nullptr, 10)));
  return CloseHandle(file) ? 0 : 4;
}

int PrintDacl(const wchar_t* name) {
  const HANDLE file = CreateFileW(name, READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 2;
  DWORD size = 0;
  GetKernelObjectSecurity(file, DACL_SECURITY_INFORMATION, nullptr, 0, &size);
  std::vector<unsigned char> descriptor(size);
  wchar_t* text = nullptr;
  if (size == 0 || !GetKernelObjectSecurity(file, DACL_SECURITY_INFORMATION, descriptor.data(), size, &size) ||
      !ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor.data(), SDDL_REVISION_1,
                                                            DACL_SECURITY_INFORMATION, &text, nullptr)) {
    return 3;
  }
  std::printf("%ls\n", text);
  LocalFree(text);
  CloseHandle(file);
  return 0;
}

int PrintShort(const wchar_t* name) {
  wchar_t short_name[MAX_PATH];
  const DWORD length = GetShortPathNameW(name, short_name, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return 2;
  std::printf("%ls\n", short_name);
  return 0;
}

std::wstring Quoted(std::wstring arg) {
  for (std::size_t at = arg.find(L"\\uD800"); at != std::wstring::npos; at = arg.find(L"\\uD800")) {
    arg.replace(at, 6, 1, static_cast<wchar_t>(0xD800));
  }
  return L"\"" + arg + L"\"";
}

int Run(int count, wchar_t** args) {
  std::wstring line = Quoted(args[0]);
  for (int i = 1; i < count; ++i) line += L" " + Quoted(args[i]);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(args[0], line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
    return 200;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 201;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(status);
}

}  // namespace

int main() {
  int count = 0;
  wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
  if (args == nullptr || count < 3) return 100;
  const std::wstring what = args[1];
  if (what == L"hold" && count == 4) return Hold(args[2], args[3]);
  if (what == L"dacl" && count == 3) return PrintDacl(args[2]);
  if (what == L"short" && count == 3) return PrintShort(args[2]);
  if (what == L"run") return Run(count - 2, args + 2);
  return 100;
}
