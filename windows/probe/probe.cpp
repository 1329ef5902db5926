// Shows that the Windows toolchain does what velkris.exe will need: wide
// arguments, wide file names, 64-bit offsets, libpng and zlib linked in,
// exact exit statuses. windows/test runs it under wine.
//
//   probe args A…             prints each argument as typed, one a line
//   probe exit N              ends with status N
//   probe size FILE           prints FILE's size
//   probe read FILE OFF N     writes N bytes of FILE from offset OFF
//   probe png FILE            writes a 1x1 PNG and reads it back
//
// Statuses: 0 done, 1 usage, 27 a file that cannot be opened, 255 a failed
// read or write.

#include <windows.h>

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

namespace {

constexpr int kUsage = 1;
constexpr int kFileError = 27;
constexpr int kIoError = 255;

bool WriteAll(HANDLE handle, const void* data, DWORD size) {
  DWORD written = 0;
  return WriteFile(handle, data, size, &written, nullptr) && written == size;
}

// A console gets the wide text itself; a file or a pipe gets it as UTF-8.
bool PrintLine(const std::wstring& text) {
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  const std::wstring line = text + L"\r\n";
  DWORD mode = 0;
  if (GetConsoleMode(out, &mode)) {
    DWORD written = 0;
    return WriteConsoleW(out, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  }
  const int size = WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), nullptr,
                                       0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), utf8.data(), size, nullptr,
                      nullptr);
  return WriteAll(out, utf8.data(), static_cast<DWORD>(utf8.size()));
}

HANDLE OpenForReading(const wchar_t* path) {
  return CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

int PrintSize(const wchar_t* path) {
  const HANDLE file = OpenForReading(path);
  if (file == INVALID_HANDLE_VALUE) return kFileError;
  LARGE_INTEGER size{};
  const bool known = GetFileSizeEx(file, &size);
  CloseHandle(file);
  if (!known) return kIoError;
  return PrintLine(std::to_wstring(size.QuadPart)) ? 0 : kIoError;
}

// Reads at a 64-bit offset through OVERLAPPED, as velkris reads its rows.
int PrintBytes(const wchar_t* path, unsigned long long offset, DWORD count) {
  const HANDLE file = OpenForReading(path);
  if (file == INVALID_HANDLE_VALUE) return kFileError;
  std::string buffer(count, '\0');
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  // Reading at or past the end is ERROR_HANDLE_EOF: nothing there to read.
  const bool read = ReadFile(file, buffer.data(), count, &got, &at) || GetLastError() == ERROR_HANDLE_EOF;
  CloseHandle(file);
  if (!read) return kIoError;
  return WriteAll(GetStdHandle(STD_OUTPUT_HANDLE), buffer.data(), got) ? 0 : kIoError;
}

// libpng reports errors by longjmp; nothing here needs unwinding.
bool WritePng(FILE* file, png_byte value) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, 1, 1, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  png_write_row(png, &value);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

bool ReadPng(FILE* file, png_uint_32* width, png_uint_32* height, png_byte* value) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_init_io(png, file);
  png_read_info(png, info);
  *width = png_get_image_width(png, info);
  *height = png_get_image_height(png, info);
  if (*width != 1 || *height != 1 || png_get_rowbytes(png, info) != 1) png_error(png, "not 1x1 gray");
  png_read_row(png, value, nullptr);
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

int PngRoundTrip(const wchar_t* path) {
  FILE* out = _wfopen(path, L"wb");
  if (!out) return kFileError;
  const bool written = WritePng(out, 90);
  if (std::fclose(out) != 0 || !written) return kIoError;
  FILE* in = _wfopen(path, L"rb");
  if (!in) return kFileError;
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  png_byte value = 0;
  const bool read = ReadPng(in, &width, &height, &value);
  std::fclose(in);
  if (!read) return kIoError;
  return PrintLine(std::to_wstring(width) + L"x" + std::to_wstring(height) + L" " + std::to_wstring(value))
             ? 0
             : kIoError;
}

int Usage() {
  static const char text[] = "probe args A... | exit N | size FILE | read FILE OFFSET COUNT | png FILE\r\n";
  WriteAll(GetStdHandle(STD_ERROR_HANDLE), text, sizeof text - 1);
  return kUsage;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring command = argc > 1 ? argv[1] : L"";
  if (command == L"args") {
    for (int i = 2; i < argc; ++i) {
      if (!PrintLine(argv[i])) return kIoError;
    }
    return 0;
  }
  if (command == L"exit" && argc == 3) return static_cast<int>(std::wcstol(argv[2], nullptr, 10));
  if (command == L"size" && argc == 3) return PrintSize(argv[2]);
  if (command == L"read" && argc == 5) {
    return PrintBytes(argv[2], std::wcstoull(argv[3], nullptr, 10),
                      static_cast<DWORD>(std::wcstoul(argv[4], nullptr, 10)));
  }
  if (command == L"png" && argc == 3) return PngRoundTrip(argv[2]);
  return Usage();
}
